// SPDX-License-Identifier: Apache-2.0
// bench_payloads [AREA]: payload preparation and delivery figures.
#include <QDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "PayloadBench.h"
#include "ProgramFolder.h"

namespace kestrune::bench {

// A function-local static exists from the first call, whatever order the statics of other files
// are built in.
std::vector<PayloadBenchArea>& PayloadBenchAreas()
{
    static std::vector<PayloadBenchArea> areas;
    return areas;
}

}  // namespace kestrune::bench

int main(int argc, char** argv)
{
    using namespace kestrune;
    using namespace kestrune::bench;
    // mkdtemp overwrites the six X in place, so the name must be a writable array.
    char folder[] = "/tmp/kestrune-bench-payloads-XXXXXX";
    if (!mkdtemp(folder)) {
        std::perror("mkdtemp");
        return 1;
    }
    PayloadBenchContext context;
    context.programFolder = std::string(folder) + "/";
    for (const char* sub : {"ModifyXml", "ModifyExcel", "ModifyPicture", "IniTemplate"})
        std::filesystem::create_directories(context.programFolder + sub);
    // From here on ProgramFolder, DataFolder and LogFolder all resolve inside the temporary
    // folder.
    OverrideProgramFolder(context.programFolder);
    const char* source = std::getenv("KESTRUNE_SOURCE_DIR");
    context.sourceDir = source ? source : ".";

    // The areas are copied and sorted by name, so the output order is the same on every run.
    std::vector<PayloadBenchArea> areas = PayloadBenchAreas();
    std::sort(areas.begin(), areas.end(), [](const PayloadBenchArea& a, const PayloadBenchArea& b) {
        return std::strcmp(a.name, b.name) < 0;
    });
    for (const PayloadBenchArea& area : areas) {
        // The argument matches any part of the name, so "xl" also runs the xls area.
        if (argc > 1 && !std::strstr(area.name, argv[1]))
            continue;
        std::printf("# %s\n", area.name);
        area.run(context);
    }
    std::filesystem::remove_all(folder);
    return 0;
}
