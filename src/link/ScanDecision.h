// SPDX-License-Identifier: Apache-2.0
#pragma once

// The rule that ends a device scan, driven by the adapter page's one-second
// timer with the number of devices stored so far. A scan lasts at least four
// ticks and ends at the first multiple of four ticks at which no device was
// added in the window before it; while devices keep arriving the discovery
// request is repeated every twelve ticks.
#include "LinkState.h"

namespace kestrune {

// Why a scan could not listen for answers, so that it stops at once and says
// so instead of settling on an empty list; None when it can listen.
enum class ScanBlock {
    None,
    LinkDown,         // nothing can answer: the operator checks the cable
    NoCaptureRights,  // the process may not capture: root or the capabilities
    NoCapture,        // the capture did not open for another reason
};

// The check after the receive thread was (re)started on the chosen adapter.
ScanBlock ScanBlockOf(LinkState link, bool receiving, bool capturePermitted);

class ScanDecision {
public:
    enum class Action {
        Continue,     // nothing to do this tick
        Rebroadcast,  // send the discovery request again
        Finish,       // the scan is over: show the devices
    };

    // Call once per timer tick with the current device count.
    Action Tick(int deviceCount);
    // Back to the state of a new scan (done by Finish itself as well).
    void Reset();

    int Ticks() const { return m_ticks; }
    int LastCount() const { return m_lastCount; }

private:
    int m_ticks = 0;
    int m_lastCount = 0;
};

}  // namespace kestrune
