// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The outcome journal: every final outcome of every device and kind, from the
// window and from the command line, as one JSON object per line in
// "Log/<YYYY-MM-DD>/Outcomes.jsonl" beside the success and failure logs. It
// also remembers, for this run, what was sent to which device, so that a
// result arriving after the grid was reset still finds its delivery.
// Plain C++: the transfer engine and the receive thread write to it.
namespace kestrune {

class CSqlManagement;

// Why an outcome is final.
enum class OutcomeReason {
    DeviceResult,      // the device reported it
    TransferFailed,    // the transfer gave up
    NoResult,          // the watch ended without a result
    LockcodeMismatch,  // the device refused the anti-theft text
    NotStarted,        // no transfer could be started
    NoBatchRow,        // line mode: the batch sheet has no row for the device
    Interrupted,       // the run was ended while the delivery still ran
};
// "device-result", "transfer-failed", "no-result", "lockcode-mismatch", "not-started",
// "no-batch-row", "interrupted".
const char* OutcomeReasonName(OutcomeReason reason);
// "configuration", "logo" or "anti-theft" for an OperateKind; "" for another number.
const char* OutcomeKindName(int32_t kind);

// What one delivery sends one device for one kind. Never a password, key or
// lock code: only the name, size and digest of what went out.
struct SentPayload {
    std::string file;                 // the delivered file's name; empty for the anti-theft text
    uint64_t bytes = 0;               // bytes sent
    std::string sha256;               // lowercase hex digest of those bytes
    std::optional<int> batchRow;      // the batch sheet's row number
    std::optional<std::string> loid;  // the LOID sent
};

// One final outcome of one device and kind.
struct OutcomeRecord {
    std::string time;  // ISO 8601 local time with offset, milliseconds
    std::string mac;
    int32_t kind = 0;
    int32_t status = 0;
    OutcomeReason reason = OutcomeReason::DeviceResult;
    SentPayload payload;
    bool Succeeded() const;
};

// Who writes the journal: set by each program at start (program and version)
// and whenever an adapter is applied.
struct JournalOrigin {
    std::string host;
    std::string program = "kestrune";
    std::string version;
    std::string adapter;
    std::string adapterMac;
};
void SetJournalProgram(const std::string& program, const std::string& version);
void SetJournalAdapter(const std::string& captureName, const std::string& macText);
JournalOrigin CurrentJournalOrigin();

// The journal's line for an outcome, ending in LF: exactly the keys time,
// host, program, version, adapter, adapter_mac, mac, kind, status,
// status_text, outcome, reason, file, bytes, sha256, batch_row and loid.
// Every text is escaped (quotes, backslashes, control characters) and invalid
// UTF-8 becomes U+FFFD, so the line is always valid JSON.
std::string OutcomeJsonLine(const OutcomeRecord& record, const JournalOrigin& origin);
// A text as a JSON string, quotes included.
std::string JsonString(const std::string& text);
// The current local time as ISO 8601 with milliseconds and offset.
std::string IsoLocalTimeNow();

// A new delivery begins: the kinds it sends are noted as they go out, and the
// watch's end concerns only them.
void BeginJournalDelivery();
// This program sends a device a payload of one kind.
void NoteDeliverySent(const std::string& mac, int32_t kind, const SentPayload& payload);
// Whether this program sent the device a payload of that kind in this run.
bool WasDeliverySent(const std::string& mac, int32_t kind);
// Whether the kind is part of the current delivery to the device.
bool InCurrentDelivery(const std::string& mac, int32_t kind);

// The device reported a result (status 2, 3 or 7): always written, also after
// another final outcome of the same delivery.
void JournalDeviceResult(const std::string& mac, int32_t kind, int32_t status);
// The transfer's end without the device's word (reason TransferFailed or
// NotStarted): written unless this delivery already has a final outcome.
void JournalTransferOutcome(const std::string& mac, int32_t kind, int32_t status,
                            OutcomeReason reason);
// The watch ended: every kind of the current delivery without a final
// outcome gets one, with its stored status and reason NoResult (Interrupted
// when the run was ended before its time).
void JournalNoResults(CSqlManagement& sql, OutcomeReason reason = OutcomeReason::NoResult);

// The last final outcome of a device's kind in this run; false when none.
bool LastOutcome(const std::string& mac, int32_t kind, OutcomeRecord& record);

// The final outcome of a device's kind in the current delivery; false while
// it has none.
bool CurrentOutcome(const std::string& mac, int32_t kind, OutcomeRecord& record);

// Reads the day's journal back as the last outcomes LastOutcome tells (where
// this run has none of its own), so that line mode knows what an earlier run
// of the day delivered. Lines it cannot read are passed over. Returns the
// number of lines taken.
int RecallJournalDay();

// Tests start a run afresh: no deliveries noted, no outcomes remembered.
void ResetOutcomeJournal();

}  // namespace kestrune
