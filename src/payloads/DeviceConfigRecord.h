// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>
#include <cstdint>

// One device's configuration values: the template record read from the chosen
// configuration file, one record per row of the batch sheet, and the input of
// the per-device rewrite. Text fields are NUL-terminated UTF-8 of the given
// widths (terminator included).
namespace kestrune {

inline constexpr int kMaxWanInstances = 10;

struct DeviceConfigRecord {
    char mac[64];
    char wanName[kMaxWanInstances][64];
    char vid[kMaxWanInstances][64];
    char pppUser[kMaxWanInstances][64];
    char pppPassword[kMaxWanInstances][64];
    char channelMode[kMaxWanInstances][8];
    int32_t wanCount;
    char ssid5g[33];
    char wlanPsk5g[64];
    char ssid24g[33];
    char wlanPsk24g[64];
    char loid[32];
    char loidPassword[32];
    char loginPassword[32];
    char ploamPassword[32];
    int32_t dualBand;
};
static_assert(offsetof(DeviceConfigRecord, wanName) == 64);
static_assert(offsetof(DeviceConfigRecord, vid) == 704);
static_assert(offsetof(DeviceConfigRecord, pppUser) == 1344);
static_assert(offsetof(DeviceConfigRecord, pppPassword) == 1984);
static_assert(offsetof(DeviceConfigRecord, channelMode) == 2624);
static_assert(offsetof(DeviceConfigRecord, wanCount) == 2704);
static_assert(offsetof(DeviceConfigRecord, ssid5g) == 2708);
static_assert(offsetof(DeviceConfigRecord, wlanPsk5g) == 2741);
static_assert(offsetof(DeviceConfigRecord, ssid24g) == 2805);
static_assert(offsetof(DeviceConfigRecord, wlanPsk24g) == 2838);
static_assert(offsetof(DeviceConfigRecord, loid) == 2902);
static_assert(offsetof(DeviceConfigRecord, loidPassword) == 2934);
static_assert(offsetof(DeviceConfigRecord, loginPassword) == 2966);
static_assert(offsetof(DeviceConfigRecord, ploamPassword) == 2998);
static_assert(offsetof(DeviceConfigRecord, dualBand) == 3032);
static_assert(sizeof(DeviceConfigRecord) == 3036);

}  // namespace kestrune
