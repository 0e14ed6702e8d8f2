// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QString>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "AntiTheft.h"
#include "BatchSheet.h"
#include "DeviceConfigRecord.h"
#include "OutcomeJournal.h"

// The one delivery of the window and the command line: a plan goes in; the
// per-device files are prepared in list order (off the caller's thread when it
// wishes), every status is set through SetKindStatus, what is sent is noted in
// the outcome journal, and the jobs are handed to the transfer engine.
namespace kestrune {

class CSqlManagement;

// What one delivery sends to which devices.
struct DeliveryPlan {
    std::vector<std::string> macs;  // the devices, in order
    // The configuration file chosen, and with a batch in use the sheet's rows;
    // row i of batchRows belongs to device i. The per-device files are made
    // when prepareConfig is set (the window makes them for a logo alone too)
    // and sent when sendConfig is.
    QString configPath;
    bool prepareConfig = false;
    bool sendConfig = false;
    bool dualBand = false;
    bool batchInUse = false;
    std::vector<DeviceConfigRecord> batchRows;
    std::vector<int> batchSheetRows;  // the sheet's row number of each batch row
    std::string logoPath;             // empty: no logo
    std::string antiTheftText;        // the settings' JSON text; empty: none
    bool SendsConfig() const { return sendConfig; }
    bool SendsLogo() const { return !logoPath.empty(); }
    bool SendsAntiTheft() const { return !antiTheftText.empty(); }
    // The operation kinds sent. Files and the anti-theft text may go in one
    // plan (the command line's): the text then follows once the files crossed.
    std::vector<int32_t> Kinds() const;
};

// One device made ready for its job.
struct PreparedDevice {
    size_t index = 0;
    std::string mac;
    bool configReady = true;  // false: the per-device file could not be made
    std::string configPath;
    QString note;  // English note of a failed preparation; may be empty
    std::optional<int> batchRow;
    std::optional<std::string> loid;
    // What goes out as the configuration, digested here, off the window thread.
    SentPayload configPayload;
};

// Reads the batch sheet's row of each of the plan's devices into the plan,
// matched by the MAC in its first column (AssignBatchRowsByMac), with its row
// number, and checks the rows. The one place where rows meet devices.
// Unreadable comes with the reader's note or none (the caller then shows
// "Obtaining excel format information is incorrect!"), RuleBroken with the
// broken rule's note.
enum class BatchRowsRead { Read, Unreadable, RuleBroken };
BatchRowsRead ReadPlanBatchRows(DeliveryPlan& plan, const std::string& sheetPath,
                                const DeviceConfigRecord& templ, bool wirelessColumns,
                                BatchOtherRows otherRows, QString& note);

// The name, size and SHA-256 of a file's bytes, or of a text.
SentPayload FilePayload(const std::string& path);
SentPayload TextPayload(const std::string& text);

// Starts a delivery: what the last one still waits for is written as
// "no-result", every stored status goes back to "Wait operate", and a new
// delivery begins in the journal.
void BeginDelivery(CSqlManagement* sql);

// Prepares device index of the plan (its per-device file). Any thread.
PreparedDevice PrepareDevice(const DeliveryPlan& plan, size_t index);

// What the plan sends every device alike, digested once.
struct PlanPayloads {
    SentPayload logo;
    SentPayload antiTheft;
};
PlanPayloads DigestPlan(const DeliveryPlan& plan);

// Sets the device's kinds to "Operating" (SetKindStatus), notes what goes
// out, and starts its job. A device whose job cannot start (no per-device
// file, no worker thread) gets "Transmit fail" for its kinds and the outcome
// "not-started"; the logo of a device whose configuration could not be made
// still goes. True when a job started.
bool StartDevice(CSqlManagement* sql, const DeliveryPlan& plan, const PlanPayloads& payloads,
                 const PreparedDevice& device, const TransmitStarter& start);

// The anti-theft text of a plan that sends files as well, once the device's
// files crossed: notes it and starts its job as StartDevice does.
bool StartDeviceAntiTheft(CSqlManagement* sql, const DeliveryPlan& plan,
                          const PlanPayloads& payloads, const PreparedDevice& device,
                          const TransmitStarter& start);

// Prepares the plan's devices on a thread of its own, in list order; the
// caller takes them in the same order as they become ready. wake is called
// on that thread whenever the first device of an empty queue is ready.
class DevicePreparer {
public:
    DevicePreparer(std::shared_ptr<const DeliveryPlan> plan, std::function<void()> wake);
    // Stops and joins the thread.
    ~DevicePreparer();
    DevicePreparer(const DevicePreparer&) = delete;
    DevicePreparer& operator=(const DevicePreparer&) = delete;

    // The next prepared device; false when none is ready yet.
    bool Take(PreparedDevice& device);
    bool HasReady();

private:
    std::shared_ptr<const DeliveryPlan> m_plan;
    std::mutex m_lock;
    std::deque<PreparedDevice> m_ready;
    std::atomic<bool> m_stop{false};
    std::thread m_worker;
};

// A whole delivery on the calling thread: begins it, prepares each device in
// order and starts its job. prepared is told of each device once its job was
// handed over (or refused). Returns the number of jobs started.
int RunDelivery(CSqlManagement* sql, const DeliveryPlan& plan, const TransmitStarter& start,
                const std::function<void(const PreparedDevice&, bool started)>& prepared = {});

// Ends the delivery's watch: every kind of it without a final outcome is
// written as "no-result".
void EndDeliveryWatch(CSqlManagement* sql);

}  // namespace kestrune
