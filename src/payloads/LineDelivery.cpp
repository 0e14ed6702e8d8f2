// SPDX-License-Identifier: Apache-2.0
#include "LineDelivery.h"

#include "BatchSheet.h"
#include "CSqlManagement.h"
#include "MacText.h"
#include "Workbook.h"

namespace kestrune {

namespace {

// A MAC cell as the device list writes MACs (the sheet may use either case
// and dashes), so a lookup is exact.
std::string SheetMacKey(const QString& text)
{
    // Upper case and dashes to colons come first so the parser sees one form, e.g.
    // "aa-bb-cc-dd-ee-ff" becomes "AA:BB:CC:DD:EE:FF"; a cell that still does not parse is kept as
    // that normalised text, so it counts as a key but can only match a device MAC spelled the same
    // way.
    QString key = text.trimmed().toUpper();
    key.replace(QLatin1Char('-'), QLatin1Char(':'));
    MacAddress mac{};
    if (ParseMacText(key.toStdString(), mac))
        return MacText(mac.data());
    return key.toStdString();
}

bool SendsFiles(const DeliveryPlan& plan)
{
    return plan.SendsLogo() || plan.SendsConfig();
}

int32_t StoredStatus(CSqlManagement* sql, const std::string& mac, int32_t kind)
{
    // WaitOperate is the answer when there is no database or the lookup leaves the status
    // unchanged.
    int32_t status = WaitOperate;
    if (sql)
        sql->GetOperateStatus(mac, kind, status);
    return status;
}

}  // namespace

LineDelivery::LineDelivery(CSqlManagement* sql, LinePlan plan, ProvisionRule::Settings settings,
                           TransmitStarter start, Time now)
    : m_sql(sql), m_line(std::move(plan)), m_rule(settings, now), m_start(std::move(start))
{
    // The per-device lists are filled by Answer one device at a time, and entry i of each belongs
    // to device i, so they must start empty.
    m_line.plan.macs.clear();
    m_line.plan.batchRows.clear();
    m_line.plan.batchSheetRows.clear();
}

LineDelivery::~LineDelivery() = default;

bool LineDelivery::Begin(QString& note)
{
    note.clear();
    // One delivery in the journal for the whole run: each device's kinds are
    // noted as they go out.
    BeginDelivery(m_sql);
    RecallJournalDay();
    // The shared payloads are digested once per run; only the configuration payload is prepared
    // per device.
    m_payloads = DigestPlan(m_line.plan);
    // Without a sheet, Begin succeeds at once and batchInUse keeps the plan's value.
    if (m_line.batchPath.empty())
        return true;
    m_book = std::make_unique<Workbook>();
    std::vector<DeviceConfigRecord> none;
    std::vector<BatchSheetRow> rows;
    if (!m_book->Load(m_line.batchPath) || !ListBatchSheetRows(*m_book, rows))
        return false;
    // Checks the MAC column alone: rows for devices not on the bench yet are
    // the point of a bench-wide sheet.
    if (!ReadBatchRows(*m_book, m_line.templ, false, {}, none, note, BatchOtherRows::Ignore))
        return false;
    // Counts rows per normalised MAC; Answer only asks whether a key is present.
    for (const BatchSheetRow& row : rows)
        ++m_sheetMacs[SheetMacKey(row.mac)];
    m_line.plan.batchInUse = true;
    return true;
}

bool LineDelivery::BatchRow(const std::string& mac, QString& note)
{
    std::vector<DeviceConfigRecord> records;
    std::vector<int> sheetRows;
    // Whether the wireless columns are read is decided per device.
    const bool wireless = BatchUsesWirelessColumns({mac});
    if (!ReadBatchRows(*m_book, m_line.templ, wireless, {mac}, records, note,
                       BatchOtherRows::Ignore, &sheetRows) ||
        !ValidateBatchRows(records, m_line.templ, wireless, note)) {
        // The readers may fail without a note; the page always gets a reason.
        if (note.isEmpty())
            note = QStringLiteral("Obtaining excel format information is incorrect!");
        return false;
    }
    // Row i of the plan belongs to device i: each start of a device adds both.
    m_line.plan.batchRows.push_back(records.front());
    m_line.plan.batchSheetRows.push_back(sheetRows.front());
    return true;
}

bool LineDelivery::SameAsSucceeded(const PreparedDevice& device) const
{
    const std::vector<int32_t> kinds = m_line.plan.Kinds();
    for (const int32_t kind : kinds) {
        // Logo and anti-theft digests are shared by all devices; any other kind uses the device's
        // own configuration digest.
        const std::string& digest = kind == KindLogo        ? m_payloads.logo.sha256
                                    : kind == KindAntiTheft ? m_payloads.antiTheft.sha256
                                                            : device.configPayload.sha256;
        OutcomeRecord last;
        if (digest.empty() || !LastOutcome(device.mac, kind, last) || !last.Succeeded() ||
            last.payload.sha256 != digest)
            return false;
    }
    // Every kind must have a non-empty digest and a last journal outcome that succeeded with that
    // same digest; a plan with no kinds never counts as already delivered.
    return !kinds.empty();
}

void LineDelivery::Answer(const std::string& mac, Time now, std::vector<Event>& events)
{
    const bool batch = m_line.plan.batchInUse;
    // Without a batch every device counts as having a row; with one, only MACs whose key appears
    // in the sheet.
    const ProvisionRule::Verdict verdict =
        m_rule.Answer(mac, !batch || m_sheetMacs.count(mac), now);
    if (verdict == ProvisionRule::Verdict::NoBatchRow) {
        // A device without a row is journaled as sent with an empty payload and left waiting, with
        // reason no-batch-row.
        NoteDeliverySent(mac, KindPara, SentPayload{});
        JournalTransferOutcome(mac, KindPara, WaitOperate, OutcomeReason::NoBatchRow);
        Event event{Event::Kind::NoBatchRow, mac, {}, {}};
        if (!LastOutcome(mac, KindPara, event.record))
            event.record.mac = mac;
        events.push_back(event);
        return;
    }
    // Any other verdict means the rule holds the device back for now; no event is raised.
    if (verdict != ProvisionRule::Verdict::Start)
        return;

    QString note;
    if (batch && !BatchRow(mac, note)) {
        // The device's row breaks a rule: nothing goes out, and it counts as
        // a failed start.
        m_rule.Prepared(mac, false);
        m_rule.Finished(mac, false);
        JournalTransferOutcome(mac, KindPara, TransmitFail, OutcomeReason::NotStarted);
        events.push_back({Event::Kind::Refused, mac, {}, note});
        return;
    }
    // The MAC is appended before PrepareDevice so index size - 1 pairs it with the batch row
    // BatchRow just appended.
    m_line.plan.macs.push_back(mac);
    PreparedDevice device = PrepareDevice(m_line.plan, m_line.plan.macs.size() - 1);
    if (m_rule.Prepared(mac, SameAsSucceeded(device)) != ProvisionRule::Verdict::Start) {
        events.push_back({Event::Kind::AlreadySucceeded, mac, {}, {}});
        return;
    }
    Running running;
    running.device = device;
    // With files to send, the anti-theft kind is held back until Poll sees the files cross.
    running.antiTheftPending = SendsFiles(m_line.plan) && m_line.plan.SendsAntiTheft();
    const bool started = StartDevice(m_sql, m_line.plan, m_payloads, device, m_start);
    events.push_back({started ? Event::Kind::Started : Event::Kind::Refused,
                      mac,
                      {},
                      started ? QString() : device.note});
    // The device is tracked even when its start failed, so Poll reports the outcomes it already
    // has.
    m_running[mac] = std::move(running);
    // A device that could not start has its outcomes already; Poll reports them.
}

std::vector<int32_t> LineDelivery::StartedKinds(const Running& running) const
{
    // The held-back anti-theft kind is left out, so Poll waits for no outcome of a job not yet
    // handed over.
    std::vector<int32_t> kinds = m_line.plan.Kinds();
    if (running.antiTheftPending)
        std::erase(kinds, KindAntiTheft);
    return kinds;
}

void LineDelivery::Poll(Time now, std::vector<Event>& events)
{
    for (auto it = m_running.begin(); it != m_running.end();) {
        const std::string& mac = it->first;
        Running& running = it->second;
        bool all = true, ok = true, filesCrossed = true;
        std::vector<OutcomeRecord> records;
        for (const int32_t kind : StartedKinds(running)) {
            OutcomeRecord record;
            if (!CurrentOutcome(mac, kind, record)) {
                const int32_t status = StoredStatus(m_sql, mac, kind);
                // The file arrived; the device has its time to report.
                if (status == TransmitFinish) {
                    // try_emplace keeps the first time TransmitFinish was seen; e.g. first seen at
                    // 10 s, a poll at 40 s journals no-result, and the re-check below then finds
                    // that outcome.
                    const auto at = running.arrived.try_emplace(kind, now).first->second;
                    if (now - at >= kResultWait)
                        JournalTransferOutcome(mac, kind, status, OutcomeReason::NoResult);
                } else if (status == Operating || status == WaitOperate) {
                    // Only a kind still waiting or running keeps the files from counting as
                    // crossed; any other status, a failure included, lets the anti-theft text go.
                    filesCrossed = false;
                }
            }
            if (CurrentOutcome(mac, kind, record))
                records.push_back(record);
            else
                all = false;
            // ok matters only when every kind has an outcome; otherwise the device is not finished
            // this poll.
            ok = ok && record.Succeeded();
        }
        // After handing over the text the device stays running: the next poll's kinds include
        // anti-theft, so it also waits for that outcome.
        if (running.antiTheftPending && (all || filesCrossed)) {
            // The text follows once the files crossed, so one device never has
            // two deliveries at once.
            running.antiTheftPending = false;
            StartDeviceAntiTheft(m_sql, m_line.plan, m_payloads, running.device, m_start);
            ++it;
            continue;
        }
        if (!all) {
            ++it;
            continue;
        }
        for (const OutcomeRecord& record : records)
            events.push_back({Event::Kind::Outcome, mac, record, {}});
        m_rule.Finished(mac, ok);
        // erase returns the next entry, so the loop advances without skipping one.
        it = m_running.erase(it);
    }
}

void LineDelivery::Interrupt(std::vector<Event>& events)
{
    // Kinds without an outcome get their stored status journaled as interrupted; a kind that still
    // has none is skipped, and a text never sent makes the device count as failed.
    for (const auto& [mac, running] : m_running) {
        bool ok = true;
        // A text still waiting for the files was never sent: nothing to record.
        for (const int32_t kind : StartedKinds(running)) {
            OutcomeRecord record;
            if (!CurrentOutcome(mac, kind, record))
                JournalTransferOutcome(mac, kind, StoredStatus(m_sql, mac, kind),
                                       OutcomeReason::Interrupted);
            if (!CurrentOutcome(mac, kind, record))
                continue;
            ok = ok && record.Succeeded();
            events.push_back({Event::Kind::Outcome, mac, record, {}});
        }
        ok = ok && !running.antiTheftPending;
        m_rule.Finished(mac, ok);
    }
    // The rule has been told about every device, so nothing is left running afterwards.
    m_running.clear();
}

std::vector<std::string> LineDelivery::RunningDevices() const
{
    std::vector<std::string> macs;
    // MACs come out in byte order, the order of the map.
    for (const auto& [mac, running] : m_running)
        macs.push_back(mac);
    return macs;
}

}  // namespace kestrune
