// SPDX-License-Identifier: Apache-2.0
#pragma once

// Page numbers of the main window and the notices of the delivery dialogs.
namespace kestrune {

enum PageId : int {
    PageSelectAdapter = 160,
    PageDevicesControl = 161,
    PageDeviceCustomization = 162,
    PageAntiTheftProtection = 163,
};

// The operation-started notices the delivery dialogs send the devices page.
inline constexpr int kOperationStartedAntiTheft = 1124;
inline constexpr int kOperationStartedCustomization = 1125;

}  // namespace kestrune
