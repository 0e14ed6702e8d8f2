// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdio>
#include <memory>
#include <stdexcept>

#include "BenchFolder.h"
#include "VirtualSegment.h"

// The virtual segment a benchmark runs on, or null with the reason printed
// (root is needed, say).
inline std::unique_ptr<kestrune::netns::VirtualSegment> MakeBenchSegment(const char* what)
{
    try {
        return std::make_unique<kestrune::netns::VirtualSegment>();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench: %s not measured: %s\n", what, error.what());
        return nullptr;
    }
}

// Runs a link benchmark: fn(segment, folder) on a fresh segment, with a
// temporary program folder that is removed afterwards. The exit code of the
// benchmark program.
template <typename Measure>
int RunOnBenchSegment(const char* what, Measure&& measure)
{
    const BenchFolder folder;
    if (!folder.Ok())
        return 1;
    const auto segment = MakeBenchSegment(what);
    if (!segment)
        return 1;
    measure(*segment, folder.Path());
    return 0;
}
