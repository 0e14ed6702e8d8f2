#include "ResultsCsv.h"

#include "Language.h"

namespace kestrune {

namespace {

std::string Field(const std::string& text)
{
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

// One CSV line of the fields, each quoted where it needs it.
std::string Line(const std::vector<std::string>& fields)
{
    std::string line;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i > 0)
            line += ',';
        line += Field(fields[i]);
    }
    return line + "\r\n";
}

}  // namespace

const char* ResultEnglishText(ResultClass result)
{
    switch (result) {
        case ResultSuccess:
            return "Success";
        case ResultFail:
            return "Failure";
        case ResultOperating:
            return "Operating";
        case ResultWaiting:
            break;
    }
    return "Waiting";
}

std::string ResultsCsv(const std::vector<ap_info_stu>& rows)
{
    std::vector<std::string> fields;
    for (const char* title : {"MAC Address", "Configuration", "Logo", "Anti-Theft", "Result"})
        fields.push_back(Translate(std::string_view(title)));
    std::string text = Line(fields);
    for (const ap_info_stu& row : rows) {
        const ResultClass result =
            ClassifyResult(row.para_status, row.logo_status, row.antitheft_status);
        text += Line({FieldText(row.mac), StatusText(row.para_status), StatusText(row.logo_status),
                      StatusText(row.antitheft_status),
                      Translate(std::string_view(ResultEnglishText(result)))});
    }
    return text;
}

}  // namespace kestrune
