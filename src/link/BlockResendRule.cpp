#include "BlockResendRule.h"

#include <algorithm>

namespace kestrune {

BlockResendRule::Step BlockResendRule::Next(Duration sinceFirstSend)
{
    // A sender that woke late catches up on the sends it owes, as long as
    // the block has not timed out.
    if (m_sends < kBlockSends && sinceFirstSend >= m_sends * kResendAfter &&
        (m_sends == 0 || sinceFirstSend < kBlockTimeout)) {
        ++m_sends;
        return {Action::Send, sinceFirstSend};
    }
    if (sinceFirstSend >= kBlockTimeout)
        return {Action::GiveUp, sinceFirstSend};
    Duration wakeAt = kBlockTimeout;
    if (m_sends < kBlockSends)
        wakeAt = std::min<Duration>(wakeAt, m_sends * kResendAfter);
    return {Action::Wait, wakeAt};
}

}  // namespace kestrune
