// SPDX-License-Identifier: Apache-2.0
#include "TransmitKinds.h"

#include "CSqlManagement.h"

namespace kestrune {

namespace {

constexpr KindInfo kPara{KindPara,
                         FramePara,
                         OpParaBlock,
                         OpParaOk,
                         OpParaFail,
                         OperateFail,
                         &CSqlManagement::UpdateParaStatus};
constexpr KindInfo kLogo{KindLogo,
                         FrameLogo,
                         OpLogoBlock,
                         OpLogoOk,
                         OpLogoFail,
                         OperateFail,
                         &CSqlManagement::UpdateLogoStatus};
// A rejected anti-theft text means the lock code did not match.
constexpr KindInfo kAntiTheft{KindAntiTheft,
                              FrameAntiTheft,
                              OpAntiTheftData,
                              OpAntiTheftOk,
                              OpAntiTheftFail,
                              LockcodeMismatch,
                              &CSqlManagement::UpdateAntiTheftStatus};

constexpr const KindInfo* kKinds[] = {&kPara, &kLogo, &kAntiTheft};

constexpr const KindInfo* kLogoSteps[] = {&kLogo};
constexpr const KindInfo* kConfigSteps[] = {&kPara};
constexpr const KindInfo* kBothSteps[] = {&kLogo, &kPara};
constexpr const KindInfo* kAntiTheftSteps[] = {&kAntiTheft};

}  // namespace

const KindInfo* KindOfOperate(int32_t operateKind)
{
    for (const KindInfo* kind : kKinds)
        if (kind->operateKind == operateKind)
            return kind;
    return nullptr;
}

std::span<const KindInfo* const> TransmitSteps(int32_t transmitKind)
{
    switch (transmitKind) {
        case TransmitLogo:
            return kLogoSteps;
        case TransmitConfig:
            return kConfigSteps;
        case TransmitAntiTheft:
            return kAntiTheftSteps;
        default:
            return kBothSteps;
    }
}

KindResult ResultOfFrame(uint16_t frameType, uint16_t op)
{
    for (const KindInfo* kind : kKinds) {
        if (kind->frameType != frameType)
            continue;
        if (op == kind->okOp)
            return {kind, true};
        if (op == kind->failOp)
            return {kind, false};
    }
    return {};
}

bool SetKindStatus(CSqlManagement& sql, const KindInfo& kind, const std::string& mac, int32_t code)
{
    return (sql.*kind.setStatus)(mac, code);
}

}  // namespace kestrune
