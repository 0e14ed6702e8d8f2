#include "CliResults.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "DeviceRecords.h"
#include "MacText.h"

namespace kestrune::cli {

std::string KindName(int kind)
{
    switch (kind) {
        case KindPara:
            return "configuration";
        case KindLogo:
            return "logo";
        case KindAntiTheft:
            return "anti-theft";
        default:
            return "kind " + std::to_string(kind);
    }
}

std::string OutcomeText(int32_t status)
{
    return status == kNotFound ? "Not found in the scan" : StatusText(status);
}

bool Succeeded(int32_t status)
{
    return status == OperateSuccess;
}

namespace {

// A CSV field, quoted when it holds a separator, a quote or a line break.
std::string Field(const std::string& text)
{
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

// The fields of one line; quoted fields may hold separators and quotes.
std::vector<std::string> SplitLine(const std::string& line)
{
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"')
                fields.back() += line[++i];
            else if (c == '"')
                quoted = false;
            else
                fields.back() += c;
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            fields.emplace_back();
        } else if (c != '\r') {
            fields.back() += c;
        }
    }
    return fields;
}

}  // namespace

std::string ResultsCsv(const std::vector<DeliveryOutcome>& outcomes)
{
    std::string csv = "MAC,kind,status code,status text,time\r\n";
    for (const DeliveryOutcome& outcome : outcomes)
        csv += Field(outcome.mac) + ',' + Field(KindName(outcome.kind)) + ',' +
               std::to_string(outcome.status) + ',' + Field(OutcomeText(outcome.status)) + ',' +
               Field(outcome.time) + "\r\n";
    return csv;
}

bool ReadFailedDevices(const std::string& path, std::vector<std::string>& macs, std::string& error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    std::string line;
    if (!std::getline(in, line) || SplitLine(line).at(0) != "MAC") {
        error = path + " is not a results file of kestrune-cli";
        return false;
    }
    macs.clear();
    for (int number = 2; std::getline(in, line); ++number) {
        if (line.empty() || line == "\r")
            continue;
        const std::vector<std::string> fields = SplitLine(line);
        MacAddress mac{};
        char* end = nullptr;
        const long status = fields.size() >= 3 ? std::strtol(fields[2].c_str(), &end, 10) : 0;
        if (fields.size() < 3 || !ParseMacText(fields[0], mac) || fields[2].empty() || *end) {
            error = path + ":" + std::to_string(number) + ": not a results row";
            return false;
        }
        const std::string text = MacText(mac.data());
        if (!Succeeded(static_cast<int32_t>(status)) &&
            std::find(macs.begin(), macs.end(), text) == macs.end())
            macs.push_back(text);
    }
    return true;
}

}  // namespace kestrune::cli
