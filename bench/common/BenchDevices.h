// SPDX-License-Identifier: Apache-2.0
#pragma once

// Needs tests/ui on the include path (the widget tests' environment).
#include "AppTestEnv.h"

#include <cstdint>

// One made-up adapter and a results table of `count` made-up devices, as the
// page benchmarks fill the devices page.
inline void InstallBenchDevices(int count)
{
    static testenv::FakeAdapters adapters;
    adapters.entries = {{"Bench Ethernet", "kb-none0", 0x20}};
    adapters.Install();
    kestrune::CSqlManagement* sql = kestrune::CSqlManagement::GetInstance();
    sql->DeleteAllDevices();
    for (int i = 0; i < count; ++i)
        sql->AddDevice(testenv::Device(static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i)));
}
