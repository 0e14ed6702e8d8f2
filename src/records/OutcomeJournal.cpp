// SPDX-License-Identifier: Apache-2.0
#include "OutcomeJournal.h"

#include "CSqlManagement.h"
#include "DeviceRecords.h"
#include "ResultLog.h"

#include <unistd.h>

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <fstream>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <mutex>
#include <utility>

namespace kestrune {

namespace {

constexpr const char* kJournalName = "Outcomes.jsonl";

// One kind of one device as this run sent it.
struct Delivery {
    // 0 marks an entry that no delivery of this run stamped; NoteDeliverySent copies in the
    // current generation.
    uint64_t generation = 0;
    SentPayload payload;
    bool final = false;  // this delivery has its final line
    std::optional<OutcomeRecord> last;
};

struct Journal {
    Journal()
    {
        // The buffer is zeroed and gethostname gets one byte less than its size, so a truncated
        // name still ends in a NUL.
        char host[256] = {};
        if (::gethostname(host, sizeof host - 1) == 0)
            origin.host = host;
    }
    std::mutex lock;
    JournalOrigin origin;
    uint64_t generation = 0;
    std::map<std::pair<std::string, int32_t>, Delivery> deliveries;
};

Journal& TheJournal()
{
    // A function-local static is initialised once, even when several threads reach it first
    // together.
    static Journal journal;
    return journal;
}

// The length of the valid UTF-8 sequence at text[i], or 0 when it is not one
// (overlong forms, surrogates and code points past U+10FFFF included).
size_t Utf8Length(const std::string& text, size_t i)
{
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    size_t length = 0;
    uint32_t code = 0;
    // Leads C0 and C1 are left out because they could only encode overlong two-byte forms; F5 and
    // above would exceed U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07u;
    } else {
        return 0;
    }
    if (i + length > text.size())
        return 0;
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (byte(i + k) & 0x3Fu);
    }
    // Example: E0 80 80 decodes to code 0, below 0x800, so it is an overlong form and gets 0.
    if ((length == 3 && code < 0x800) || (length == 4 && code < 0x10000) || code > 0x10FFFF ||
        (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

std::string OptionalInt(const std::optional<int>& value)
{
    return value ? std::to_string(*value) : std::string("null");
}

std::string OptionalText(const std::optional<std::string>& value)
{
    return value ? JsonString(*value) : std::string("null");
}

// Claims the final line of a delivery when it has none yet (or always, for a
// device's own report) and remembers the outcome; false when the line is not
// to be written.
bool Claim(OutcomeRecord& record, bool always)
{
    Journal& journal = TheJournal();
    std::lock_guard guard(journal.lock);
    auto found = journal.deliveries.find({record.mac, record.kind});
    if (found != journal.deliveries.end()) {
        // A transfer outcome or no-result line is dropped once the delivery has a final line. A
        // device report (always) is written again and replaces the remembered outcome.
        if (found->second.final && !always)
            return false;
        found->second.final = true;
        // The record takes the payload noted at send time, so its line names the file and hash
        // that were sent.
        record.payload = found->second.payload;
        found->second.last = record;
        return true;
    }
    // A result for a kind this run never sent is not taken by the receive
    // thread; one that comes here anyway is written without a payload.
    Delivery& delivery = journal.deliveries[{record.mac, record.kind}];
    delivery.final = true;
    delivery.last = record;
    return true;
}

void Write(const OutcomeRecord& record)
{
    // CurrentJournalOrigin takes the journal lock itself, so Write must be called only after Claim
    // has released it.
    AppendDayLog(kJournalName, OutcomeJsonLine(record, CurrentJournalOrigin()));
}

OutcomeRecord Record(const std::string& mac, int32_t kind, int32_t status, OutcomeReason reason)
{
    OutcomeRecord record;
    record.time = IsoLocalTimeNow();
    record.mac = mac;
    record.kind = kind;
    record.status = status;
    record.reason = reason;
    return record;
}

}  // namespace

const char* OutcomeReasonName(OutcomeReason reason)
{
    switch (reason) {
        case OutcomeReason::DeviceResult:
            return "device-result";
        case OutcomeReason::TransferFailed:
            return "transfer-failed";
        case OutcomeReason::NoResult:
            return "no-result";
        case OutcomeReason::LockcodeMismatch:
            return "lockcode-mismatch";
        case OutcomeReason::NoBatchRow:
            return "no-batch-row";
        case OutcomeReason::Interrupted:
            return "interrupted";
        case OutcomeReason::NotStarted:
            break;
    }
    // NotStarted and any value outside the enumeration both fall through to "not-started".
    return "not-started";
}

const char* OutcomeKindName(int32_t kind)
{
    switch (kind) {
        case KindPara:
            return "configuration";
        case KindLogo:
            return "logo";
        case KindAntiTheft:
            return "anti-theft";
        default:
            // RecallJournalDay matches these exact names when reading lines back, so renaming one
            // stops earlier lines of the day from being recalled.
            return "";
    }
}

bool OutcomeRecord::Succeeded() const
{
    return status == OperateSuccess;
}

void SetJournalProgram(const std::string& program, const std::string& version)
{
    Journal& journal = TheJournal();
    std::lock_guard guard(journal.lock);
    journal.origin.program = program;
    journal.origin.version = version;
}

void SetJournalAdapter(const std::string& captureName, const std::string& macText)
{
    Journal& journal = TheJournal();
    std::lock_guard guard(journal.lock);
    journal.origin.adapter = captureName;
    journal.origin.adapterMac = macText;
}

JournalOrigin CurrentJournalOrigin()
{
    Journal& journal = TheJournal();
    std::lock_guard guard(journal.lock);
    return journal.origin;
}

std::string JsonString(const std::string& text)
{
    std::string quoted;
    quoted.reserve(text.size() + 2);
    quoted += '"';
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            if (c == '"' || c == '\\') {
                quoted += '\\';
                quoted += static_cast<char>(c);
            } else if (c < 0x20 || c == 0x7F) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                quoted += escaped;
            } else {
                quoted += static_cast<char>(c);
            }
            ++i;
            continue;
        }
        const size_t length = Utf8Length(text, i);
        // A byte that starts no valid sequence is replaced and skipped on its own, so the next
        // byte is tried afresh as a possible lead.
        if (length == 0) {
            quoted += "\xEF\xBF\xBD";  // U+FFFD for a byte that starts no character
            ++i;
            continue;
        }
        quoted.append(text, i, length);
        i += length;
    }
    quoted += '"';
    return quoted;
}

std::string IsoLocalTimeNow()
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // The remainder of the epoch milliseconds gives the fraction of the current second; a negative
    // value, which only a time before the epoch could produce, is printed as 0.
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    // tm_gmtoff is in seconds east of UTC; e.g. 19800 gives offset 330 minutes, printed as
    // "+05:30".
    const long offset = local.tm_gmtoff / 60;
    const long absolute = offset < 0 ? -offset : offset;
    char text[80];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02ld:%02ld",
                  local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                  local.tm_min, local.tm_sec, static_cast<int>(millis < 0 ? 0 : millis),
                  offset < 0 ? '-' : '+', absolute / 60, absolute % 60);
    return text;
}

// Produces one JSON object per line with a fixed key order. status_text uses the untranslated
// English text, so the file reads the same whatever the interface language. An empty file name or
// hash is written as null, which RecallJournalDay reads back as an empty string.
std::string OutcomeJsonLine(const OutcomeRecord& record, const JournalOrigin& origin)
{
    const SentPayload& sent = record.payload;
    const bool named = !sent.file.empty();
    std::string line = "{\"time\":" + JsonString(record.time);
    line += ",\"host\":" + JsonString(origin.host);
    line += ",\"program\":" + JsonString(origin.program);
    line += ",\"version\":" + JsonString(origin.version);
    line += ",\"adapter\":" + JsonString(origin.adapter);
    line += ",\"adapter_mac\":" + JsonString(origin.adapterMac);
    line += ",\"mac\":" + JsonString(record.mac);
    line += ",\"kind\":" + JsonString(OutcomeKindName(record.kind));
    line += ",\"status\":" + std::to_string(record.status);
    line += ",\"status_text\":" + JsonString(StatusEnglishText(record.status));
    line += std::string(",\"outcome\":\"") + (record.Succeeded() ? "success" : "failure") + "\"";
    line += std::string(",\"reason\":\"") + OutcomeReasonName(record.reason) + "\"";
    line += ",\"file\":" + (named ? JsonString(sent.file) : std::string("null"));
    line += ",\"bytes\":" + std::to_string(sent.bytes);
    line += ",\"sha256\":" + (sent.sha256.empty() ? std::string("null") : JsonString(sent.sha256));
    line += ",\"batch_row\":" + OptionalInt(sent.batchRow);
    line += ",\"loid\":" + OptionalText(sent.loid);
    line += "}\n";
    return line;
}

void BeginJournalDelivery()
{
    Journal& journal = TheJournal();
    std::lock_guard guard(journal.lock);
    // Deliveries stamped before this increment no longer count as current, so JournalNoResults and
    // CurrentOutcome ignore them.
    ++journal.generation;
}

void NoteDeliverySent(const std::string& mac, int32_t kind, const SentPayload& payload)
{
    Journal& journal = TheJournal();
    std::lock_guard guard(journal.lock);
    Delivery& delivery = journal.deliveries[{mac, kind}];
    delivery.generation = journal.generation;
    delivery.payload = payload;
    // final is cleared, but last is kept: LastOutcome still reports the previous delivery's
    // outcome, while CurrentOutcome refuses it until this delivery is claimed.
    delivery.final = false;
}

bool WasDeliverySent(const std::string& mac, int32_t kind)
{
    Journal& journal = TheJournal();
    std::lock_guard guard(journal.lock);
    const auto found = journal.deliveries.find({mac, kind});
    return found != journal.deliveries.end() && found->second.generation > 0;
}

bool InCurrentDelivery(const std::string& mac, int32_t kind)
{
    Journal& journal = TheJournal();
    std::lock_guard guard(journal.lock);
    const auto found = journal.deliveries.find({mac, kind});
    // True only for a kind stamped since the latest BeginJournalDelivery.
    return found != journal.deliveries.end() && found->second.generation > 0 &&
           found->second.generation == journal.generation;
}

void JournalDeviceResult(const std::string& mac, int32_t kind, int32_t status)
{
    OutcomeRecord record = Record(
        mac, kind, status,
        status == LockcodeMismatch ? OutcomeReason::LockcodeMismatch : OutcomeReason::DeviceResult);
    if (Claim(record, true))
        Write(record);
}

void JournalTransferOutcome(const std::string& mac, int32_t kind, int32_t status,
                            OutcomeReason reason)
{
    OutcomeRecord record = Record(mac, kind, status, reason);
    if (Claim(record, false))
        Write(record);
}

void JournalNoResults(CSqlManagement& sql, OutcomeReason reason)
{
    // The open keys are copied out under the lock and the lock is released before the database
    // read and Claim. Claim locks the same non-recursive mutex, and it re-checks final, so a
    // device answer arriving in between is not written twice.
    std::vector<std::pair<std::string, int32_t>> open;
    {
        Journal& journal = TheJournal();
        std::lock_guard guard(journal.lock);
        for (const auto& [key, delivery] : journal.deliveries)
            if (delivery.generation == journal.generation && delivery.generation > 0 &&
                !delivery.final)
                open.push_back(key);
    }
    for (const auto& [mac, kind] : open) {
        int32_t status = WaitOperate;
        // If the device has no row, the status stays WaitOperate (0).
        sql.GetOperateStatus(mac, kind, status);
        OutcomeRecord record = Record(mac, kind, status, reason);
        if (Claim(record, false))
            Write(record);
    }
}

bool LastOutcome(const std::string& mac, int32_t kind, OutcomeRecord& record)
{
    Journal& journal = TheJournal();
    std::lock_guard guard(journal.lock);
    const auto found = journal.deliveries.find({mac, kind});
    if (found == journal.deliveries.end() || !found->second.last)
        return false;
    record = *found->second.last;
    return true;
}

bool CurrentOutcome(const std::string& mac, int32_t kind, OutcomeRecord& record)
{
    Journal& journal = TheJournal();
    std::lock_guard guard(journal.lock);
    const auto found = journal.deliveries.find({mac, kind});
    // An outcome counts as current only if it is final and its delivery carries the present,
    // non-zero generation.
    if (found == journal.deliveries.end() || !found->second.last || !found->second.final ||
        found->second.generation != journal.generation || journal.generation == 0)
        return false;
    record = *found->second.last;
    return true;
}

int RecallJournalDay()
{
    std::ifstream file(DayLogPath(kJournalName), std::ios::binary);
    std::map<std::pair<std::string, int32_t>, OutcomeRecord> read;
    int taken = 0;
    // Lines that are not JSON objects are skipped, and so are lines whose mac is empty or whose
    // kind name matches none of the three kinds (kind stays 0). taken counts every accepted line,
    // not distinct devices.
    for (std::string line; std::getline(file, line);) {
        const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(line));
        if (!document.isObject())
            continue;
        const QJsonObject object = document.object();
        auto text = [&](const char* key) {
            return object.value(QLatin1String(key)).toString().toStdString();
        };
        OutcomeRecord record;
        record.mac = text("mac");
        const std::string kind = text("kind");
        for (const int32_t k : {KindPara, KindLogo, KindAntiTheft})
            if (kind == OutcomeKindName(k))
                record.kind = k;
        if (record.mac.empty() || record.kind == 0)
            continue;
        record.time = text("time");
        record.status = object.value(QLatin1String("status")).toInt();
        record.payload.file = text("file");
        record.payload.sha256 = text("sha256");
        record.payload.bytes =
            static_cast<uint64_t>(object.value(QLatin1String("bytes")).toInteger());
        read[{record.mac, record.kind}] = record;  // the later line wins
        ++taken;
    }
    Journal& journal = TheJournal();
    std::lock_guard guard(journal.lock);
    for (auto& [key, record] : read) {
        // Entries that already hold an outcome from this run are left as they are. Any other
        // entry, new or not, is marked final with the recalled outcome.
        Delivery& delivery = journal.deliveries[key];
        if (delivery.last)
            continue;
        // Not sent by this run: a result for it is not taken, and the watch's
        // end does not concern it.
        delivery.final = true;
        delivery.last = record;
    }
    return taken;
}

void ResetOutcomeJournal()
{
    Journal& journal = TheJournal();
    std::lock_guard guard(journal.lock);
    journal.deliveries.clear();
    // Setting the generation back to 0 makes every later check of a current delivery false until
    // the next BeginJournalDelivery. The origin fields are kept.
    journal.generation = 0;
}

}  // namespace kestrune
