// SPDX-License-Identifier: Apache-2.0
#include "FrameAcceptance.h"

#include <algorithm>
#include <cstring>

#include "DeviceRecords.h"
#include "TransmitFrame.h"

namespace kestrune {

bool IsDeviceSource(const uint8_t* source, const MacAddress& adapterMac)
{
    // A source starting 0xFF (broadcast) or 0x01 (multicast) ends here with false; one starting
    // 0x00 or 0x02 moves on.
    if ((source[0] & 0x01) != 0)
        return false;
    if (std::all_of(source, source + 6, [](uint8_t byte) { return byte == 0; }))
        return false;
    // source is read for as many bytes as the adapter's address holds.
    return std::memcmp(source, adapterMac.data(), adapterMac.size()) != 0;
}

bool AcceptResult(bool inDeviceTable, int32_t kindStatus)
{
    return inDeviceTable && kindStatus != WaitOperate;
}

}  // namespace kestrune
