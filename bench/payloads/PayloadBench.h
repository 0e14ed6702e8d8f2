// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>
#include <vector>

#include "BenchReport.h"

// bench_payloads: one program, one source file per payload area. Each file
// registers its areas with KESTRUNE_PAYLOAD_BENCH; main runs them in name
// order, or those whose name contains the first argument.
namespace kestrune::bench {

struct PayloadBenchContext {
    std::string programFolder;  // temporary, with ModifyXml/ and the rest; ends in '/'
    std::string sourceDir;      // the source tree (fixtures)
};

using PayloadBenchFunction = void (*)(const PayloadBenchContext& context);

struct PayloadBenchArea {
    const char* name;
    PayloadBenchFunction run;
};

std::vector<PayloadBenchArea>& PayloadBenchAreas();

struct PayloadBenchRegistration {
    PayloadBenchRegistration(const char* name, PayloadBenchFunction run)
    {
        PayloadBenchAreas().push_back({name, run});
    }
};

}  // namespace kestrune::bench

#define KESTRUNE_PAYLOAD_BENCH(name)                                                         \
    static void PayloadBench_##name(const kestrune::bench::PayloadBenchContext& context);    \
    static const kestrune::bench::PayloadBenchRegistration kPayloadBenchRegistration_##name{ \
        #name, &PayloadBench_##name};                                                        \
    static void PayloadBench_##name(const kestrune::bench::PayloadBenchContext& context)
