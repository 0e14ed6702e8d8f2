// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>
#include <vector>

namespace kestrune {

// What the devices page needs of a delivery dialog: the ticked devices.
class DeliveryPage {
public:
    virtual ~DeliveryPage() = default;
    // Replaces the dialog's device list with the MAC texts of the ticked rows.
    virtual void SetDeviceList(const std::vector<std::string>& macs) = 0;
    // Puts the keyboard focus where the operator starts typing.
    virtual void FocusFirstField() {}
};

}  // namespace kestrune
