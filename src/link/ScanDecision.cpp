// SPDX-License-Identifier: Apache-2.0
#include "ScanDecision.h"

namespace kestrune {

ScanDecision::Action ScanDecision::Tick(int deviceCount)
{
    ++m_ticks;
    if (m_ticks == 1)
        m_lastCount = deviceCount;
    if (m_ticks % 4 != 0)
        return Action::Continue;
    if (deviceCount == m_lastCount) {
        Reset();
        return Action::Finish;
    }
    const bool rebroadcast = m_ticks % 6 == 0;
    m_lastCount = deviceCount;
    return rebroadcast ? Action::Rebroadcast : Action::Continue;
}

void ScanDecision::Reset()
{
    m_ticks = 0;
    m_lastCount = 0;
}

ScanBlock ScanBlockOf(LinkState link, bool receiving, bool capturePermitted)
{
    // A link that is down explains a capture that failed with it, too.
    if (link == LinkState::Down)
        return ScanBlock::LinkDown;
    if (receiving)
        return ScanBlock::None;
    return capturePermitted ? ScanBlock::NoCapture : ScanBlock::NoCaptureRights;
}

}  // namespace kestrune
