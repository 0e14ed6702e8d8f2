// SPDX-License-Identifier: Apache-2.0
#include "BlockResendRule.h"

#include <algorithm>

namespace kestrune {

// The first call sends whatever the time; a later send needs fewer than kBlockSends so far, time
// left before kBlockTimeout, and kResendAfter since the last send.
BlockResendRule::Step BlockResendRule::Next(Duration sinceFirstSend)
{
    if (m_sends == 0 || (m_sends < kBlockSends && sinceFirstSend < kBlockTimeout &&
                         sinceFirstSend >= m_lastSend + kResendAfter)) {
        ++m_sends;
        m_lastSend = sinceFirstSend;
        return {Action::Send, sinceFirstSend};
    }
    if (sinceFirstSend >= kBlockTimeout)
        return {Action::GiveUp, sinceFirstSend};
    // Last send at 1.2 s and asked at 2.0 s gives Wait until 2.2 s; after five sends only the
    // timeout wakes.
    Duration wakeAt = kBlockTimeout;
    if (m_sends < kBlockSends)
        wakeAt = std::min<Duration>(wakeAt, m_lastSend + kResendAfter);
    return {Action::Wait, wakeAt};
}

void BlockResendRule::SentAt(Duration sinceFirstSend)
{
    m_lastSend = std::max(m_lastSend, sinceFirstSend);
}

}  // namespace kestrune
