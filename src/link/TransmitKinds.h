// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "DeviceRecords.h"
#include "TransmitFrame.h"

// The one table of delivered kinds. The records and the wire number them the
// same way (configuration 1, logo 2, anti-theft 3), the transfer job its own
// way (logo 1, configuration 2, both 3, anti-theft 4); everything that maps
// one onto the other reads it here.
namespace kestrune {

class CSqlManagement;

enum TransmitKind : int32_t {
    TransmitLogo = 1,
    TransmitConfig = 2,
    TransmitLogoAndConfig = 3,  // also any value other than 1, 2 and 4
    TransmitAntiTheft = 4,
};

struct KindInfo {
    int32_t operateKind;  // OperateKind
    uint16_t frameType;   // FrameType: the same number
    uint16_t dataOp;      // op of the frames the tool sends
    uint16_t okOp;        // the device's result: applied
    uint16_t failOp;      // the device's result: not applied
    int32_t failStatus;   // status a failure result sets
    bool (CSqlManagement::*setStatus)(const std::string& mac, int32_t code);
};

// The row of an operation kind (1 to 3); null for any other number.
const KindInfo* KindOfOperate(int32_t operateKind);

// The kinds a transfer job delivers, in their order: logo, configuration,
// logo then configuration (also for an unknown number), or anti-theft.
std::span<const KindInfo* const> TransmitSteps(int32_t transmitKind);

// A device's result frame: its kind and whether the payload was applied.
struct KindResult {
    const KindInfo* kind = nullptr;  // null: not a result frame
    bool applied = false;
    int32_t Status() const { return applied ? OperateSuccess : kind->failStatus; }
};
KindResult ResultOfFrame(uint16_t frameType, uint16_t op);

// Sets the kind's status of a device; false when the database refused it.
bool SetKindStatus(CSqlManagement& sql, const KindInfo& kind, const std::string& mac, int32_t code);

}  // namespace kestrune
