#include "FrameAcceptance.h"

#include "DeviceRecords.h"
#include "TransmitFrame.h"

namespace kestrune {

bool AcceptResult(size_t frameLength, bool inDeviceTable, int32_t kindStatus)
{
    return frameLength >= kFrameSize && inDeviceTable && kindStatus != WaitOperate;
}

}  // namespace kestrune
