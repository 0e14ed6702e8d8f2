// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QString>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Delivery.h"
#include "ProvisionRule.h"

// Line mode over the delivery core: every device that answers the discovery
// gets the plan as soon as its first answer arrives, as ProvisionRule says.
// The command line's loop and the devices page drive it from one thread each
// (answers, a poll every few tens of milliseconds, the end); it keeps no timer
// and no thread of its own.
namespace kestrune {

class Workbook;

// What line mode sends: the plan without devices. With a batch the sheet is
// loaded once; each device takes the row with its MAC.
struct LinePlan {
    DeliveryPlan plan;           // macs and batch rows stay empty
    DeviceConfigRecord templ{};  // the configuration's values, for the batch rows
    std::string batchPath;       // empty: no batch
};

class LineDelivery {
public:
    using Time = std::chrono::steady_clock::time_point;
    // How long a device has to report its result once its file has arrived.
    static constexpr std::chrono::seconds kResultWait{30};

    struct Event {
        enum class Kind {
            Started,           // its job was handed over
            Outcome,           // one kind's final outcome (record)
            NoBatchRow,        // skipped once; recorded with reason no-batch-row
            AlreadySucceeded,  // the journal holds a success of the same payloads
            Refused,           // its batch row breaks a rule (note) or its job did not start
        };
        Kind kind;
        std::string mac;
        OutcomeRecord record;  // Outcome, NoBatchRow
        QString note;          // Refused: why
    };

    LineDelivery(CSqlManagement* sql, LinePlan plan, ProvisionRule::Settings settings,
                 TransmitStarter start, Time now);
    ~LineDelivery();
    LineDelivery(const LineDelivery&) = delete;
    LineDelivery& operator=(const LineDelivery&) = delete;

    // Loads the batch sheet when one is named and checks its MAC column (no
    // row without a MAC, no MAC twice). False with a note (empty: the sheet
    // is not one) when it cannot serve. Call once before the first answer.
    bool Begin(QString& note);

    // A device answered the discovery.
    void Answer(const std::string& mac, Time now, std::vector<Event>& events);
    // Outcomes of the running devices; the anti-theft text once a device's
    // files crossed; no-result for a device silent past kResultWait.
    void Poll(Time now, std::vector<Event>& events);
    // The run ends: what still runs is recorded "interrupted".
    void Interrupt(std::vector<Event>& events);

    const ProvisionRule& Rule() const { return m_rule; }
    // The devices whose delivery runs now.
    std::vector<std::string> RunningDevices() const;

private:
    struct Running {
        PreparedDevice device;
        bool antiTheftPending = false;  // files first, then the text
        std::map<int32_t, Time> arrived;
    };
    bool BatchRow(const std::string& mac, QString& note);
    bool SameAsSucceeded(const PreparedDevice& device) const;
    std::vector<int32_t> StartedKinds(const Running& running) const;

    CSqlManagement* m_sql;
    LinePlan m_line;
    ProvisionRule m_rule;
    TransmitStarter m_start;
    PlanPayloads m_payloads;
    std::unique_ptr<Workbook> m_book;
    std::map<std::string, int> m_sheetMacs;  // MAC text -> rows naming it
    std::map<std::string, Running> m_running;
};

}  // namespace kestrune
