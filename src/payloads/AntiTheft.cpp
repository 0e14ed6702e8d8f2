// SPDX-License-Identifier: Apache-2.0
#include "AntiTheft.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <memory>

#include "AcTransmitManage.h"
#include "CSqlManagement.h"
#include "Delivery.h"
#include "TransmitEngine.h"

namespace kestrune {

namespace {

bool HasForbiddenCharacter(const QString& text)
{
    return text.contains(QLatin1Char('"')) || text.contains(QLatin1Char('\\'));
}

// The DNS servers are optional: the hint, or a field left empty (or blank),
// is "not given" and goes out as an empty string.
bool IsHint(const QString& dnsText)
{
    return dnsText == QLatin1String(kDnsHint) || dnsText.trimmed().isEmpty();
}

AntiTheftValidation Refuse(const char* message, AntiTheftField focus)
{
    return AntiTheftValidation{false, QString::fromUtf8(message), focus};
}

// The text as it travels: UTF-8.
std::string Narrow(const QString& text)
{
    return text.toStdString();
}

}  // namespace

bool IsValidDnsAddress(const QString& text)
{
    const QByteArray address = text.trimmed().toUtf8();
    if (address.isEmpty())
        return false;
    in6_addr buffer{};
    return inet_pton(AF_INET, address.constData(), &buffer) == 1 ||
           inet_pton(AF_INET6, address.constData(), &buffer) == 1;
}

AntiTheftValidation ValidateAntiTheftSettings(const AntiTheftSettings& settings)
{
    using F = AntiTheftField;
    if (settings.lockCode.isEmpty())
        return Refuse("Please input the Lock Code information!", F::LockCode);
    if (HasForbiddenCharacter(settings.lockCode))
        return Refuse("The input Lock Code cannot contain the characters \" or \\ ", F::LockCode);
    if (!settings.switchOn)
        return {};
    if (settings.confirmLockCode.isEmpty())
        return Refuse("Please input the Confirm Lock Code information!", F::ConfirmLockCode);
    if (HasForbiddenCharacter(settings.confirmLockCode))
        return Refuse("The input Confirm Lock Code cannot contain the characters \" or \\ ",
                      F::ConfirmLockCode);
    if (settings.confirmLockCode != settings.lockCode)
        return Refuse("The input information of the two is inconsistent!", F::ConfirmLockCode);
    if (settings.acName.isEmpty())
        return Refuse("Please input the AC Name information!", F::AcName);
    if (HasForbiddenCharacter(settings.acName))
        return Refuse("The input AC Name cannot contain the characters \" or \\ ", F::AcName);
    if (!IsHint(settings.primaryDns) && !IsValidDnsAddress(settings.primaryDns))
        return Refuse("The Primary DNS is invalid!", F::PrimaryDns);
    if (!IsHint(settings.secondaryDns) && !IsValidDnsAddress(settings.secondaryDns))
        return Refuse("The Secondary DNS is invalid!", F::SecondaryDns);
    return {};
}

std::string BuildAntiTheftPayload(const AntiTheftSettings& settings)
{
    const bool on = settings.switchOn;
    auto dns = [on](const QString& text) {
        return on && !IsHint(text) ? Narrow(text) : std::string();
    };
    std::string payload = "{\"Lockcode\":\"";
    payload += Narrow(settings.lockCode);
    payload += "\",\"Enable\":\"";
    payload += on ? '1' : '0';
    payload += "\",\"ACName\":\"";
    payload += on ? Narrow(settings.acName) : std::string();
    payload += "\",\"DNS1\":\"";
    payload += dns(settings.primaryDns);
    payload += "\",\"DNS2\":\"";
    payload += dns(settings.secondaryDns);
    payload += "\"}";
    return payload;
}

AntiTheftDeliveryResult DeliverAntiTheftSettings(const AntiTheftSettings& settings,
                                                 const std::vector<std::string>& macTexts)
{
    return DeliverAntiTheftSettings(settings, macTexts, StartTransmitThread);
}

AntiTheftDeliveryResult DeliverAntiTheftSettings(const AntiTheftSettings& settings,
                                                 const std::vector<std::string>& macTexts,
                                                 const TransmitStarter& startThread)
{
    AntiTheftDeliveryResult result;
    DeliveryPlan plan;
    plan.macs = macTexts;
    plan.antiTheftText = BuildAntiTheftPayload(settings);
    if (plan.antiTheftText.size() > kMaxAntiTheftPayload) {
        result.note = QStringLiteral("The anti-theft settings are too long to send.");
        return result;
    }
    result.started = RunDelivery(AcTransmitManage::Instance()->Database(), plan, startThread);
    result.ok = true;
    return result;
}

}  // namespace kestrune
