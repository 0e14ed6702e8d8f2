// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "TransmitEngine.h"

// The anti-theft settings the operator enters, the rules that accept them,
// the one-line JSON text they travel in, and their delivery to the devices.
namespace kestrune {

// The grey hint of the empty DNS fields; a DNS field holding exactly this
// text counts as not given.
inline constexpr char kDnsHint[] = "e.g. 8.8.8.8";

// The largest payload a transfer job holds (its field keeps a terminator).
inline constexpr size_t kMaxAntiTheftPayload = 511;

struct AntiTheftSettings {
    QString lockCode;
    QString confirmLockCode;  // never sent
    bool switchOn = true;
    QString acName;
    QString primaryDns;
    QString secondaryDns;
};

// The field that receives the keyboard focus after a refused check.
enum class AntiTheftField {
    None,
    LockCode,
    ConfirmLockCode,
    AcName,
    PrimaryDns,
    SecondaryDns,
};

struct AntiTheftValidation {
    bool ok = true;
    QString message;  // English; the dialog translates and shows it
    AntiTheftField focus = AntiTheftField::None;
};

// The ten checks in their order; the first failure decides.
AntiTheftValidation ValidateAntiTheftSettings(const AntiTheftSettings& settings);

// Whether a DNS text (trimmed of white space) is an IPv4 or an IPv6 address.
bool IsValidDnsAddress(const QString& text);

// {"Lockcode":"..","Enable":"1|0","ACName":"..","DNS1":"..","DNS2":".."} as
// UTF-8. With the switch off the last three are empty; a DNS field holding
// the hint is sent empty. Values go as entered (validation keeps quotation
// marks and backslashes out).
std::string BuildAntiTheftPayload(const AntiTheftSettings& settings);

struct AntiTheftDeliveryResult {
    bool ok = false;
    // English text of the note to show (the dialog translates it); empty when
    // there is nothing to show.
    QString note;
    int started = 0;  // jobs handed to worker threads
};

// Starts one delivery per device: resets every stored status, builds the
// payload once, and for each MAC text sets the anti-theft status to 1 and
// hands one job to the transfer engine. A payload over 511 bytes is refused
// with "The anti-theft settings are too long to send." before anything is
// reset or sent. A device whose worker thread cannot be started gets status 5
// instead of staying at 1.
AntiTheftDeliveryResult DeliverAntiTheftSettings(const AntiTheftSettings& settings,
                                                 const std::vector<std::string>& macTexts);

// The same with the step that hands a job to its worker thread given
// (StartTransmitThread above; tests give one that fails).
using TransmitStarter = std::function<bool(std::unique_ptr<transmit_job_stu> job)>;
AntiTheftDeliveryResult DeliverAntiTheftSettings(const AntiTheftSettings& settings,
                                                 const std::vector<std::string>& macTexts,
                                                 const TransmitStarter& startThread);

}  // namespace kestrune
