#include "Language.h"
#include "ResultsCsv.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

using namespace kestrune;

namespace {

ap_info_stu Row(const char* mac, int32_t para, int32_t logo, int32_t anti)
{
    ap_info_stu row{};
    CopyField(row.mac, mac);
    row.para_status = para;
    row.logo_status = logo;
    row.antitheft_status = anti;
    return row;
}

std::string Golden(const char* name)
{
    const char* source = std::getenv("KESTRUNE_SOURCE_DIR");
    std::ifstream file(std::string(source ? source : ".") + "/tests/records/data/" + name,
                       std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace

// Each status kind, both failure routes, an unknown code (an empty field that
// keeps its column) and a success beside a failure, against the file byte for
// byte.
TEST(ResultsCsv, RowsInOrderWithStatusTextsAndResults)
{
    InitLanguageForLocale("/nonexistent/", 1033);  // no table: English
    const std::vector<ap_info_stu> rows = {
        Row("02:6B:73:00:00:01", OperateSuccess, WaitOperate, WaitOperate),
        Row("02:6B:73:00:00:02", TransmitFail, WaitOperate, WaitOperate),
        Row("02:6B:73:00:00:03", Operating, TransmitFinish, WaitOperate),
        Row("02:6B:73:00:00:04", WaitOperate, WaitOperate, LockcodeMismatch),
        Row("02:6B:73:00:00:05", WaitOperate, WaitOperate, WaitOperate),
        Row("02:6B:73:00:00:06", 9, OperateSuccess, DeviceRespondTimeout),
    };
    const std::string expected = Golden("results.csv");
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(ResultsCsv(rows), expected);
    EXPECT_EQ(ResultsCsv({}), expected.substr(0, expected.find("\r\n") + 2));
}
