// The batch workbook reader on any file: the first byte picks the layout
// (wireless columns or not) and how many device rows are asked for. A sheet
// read whole gives one record per row, every text inside its field, and the
// row rules run on it.
#include <QString>

#include <cstdint>
#include <vector>

#include "BatchSheet.h"
#include "PayloadFuzz.h"

using namespace kestrune;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 1024 * 1024)
        return 0;
    const bool wireless = (data[0] & 1) != 0;
    const int rows = 1 + (data[0] >> 1) % 8;
    const QString path = fuzz::WriteScratch("batch.xls", data + 1, size - 1);
    DeviceConfigRecord templ{};
    templ.wanCount = 2;
    templ.dualBand = 1;
    std::vector<DeviceConfigRecord> records;
    QString note;
    if (!ReadBatchSheet(path.toStdString(), templ, wireless, rows, records, note))
        return 0;
    FUZZ_CHECK(records.size() == static_cast<size_t>(rows));
    for (const DeviceConfigRecord& record : records)
        fuzz::CheckRecordFields(record);
    ValidateBatchRows(records, templ, wireless, note);
    return 0;
}
