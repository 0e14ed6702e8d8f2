// SPDX-License-Identifier: Apache-2.0
#include "Delivery.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <cstring>

#include "BatchRules.h"
#include "CSqlManagement.h"
#include "ConfigXml.h"
#include "Language.h"
#include "RecordText.h"
#include "TransmitEngine.h"
#include "TransmitKinds.h"

namespace kestrune {

namespace {

// Writes nothing when sql is null or KindOfOperate knows no kind of that number, so every caller
// may pass a missing database.
void SetStatus(CSqlManagement* sql, const std::string& mac, int32_t kind, int32_t status)
{
    const KindInfo* info = KindOfOperate(kind);
    if (sql && info)
        SetKindStatus(*sql, *info, mac, status);
}

// toHex gives two lowercase hex digits per byte, so a 32-byte SHA-256 digest becomes 64
// characters.
std::string Hex(const QByteArray& digest)
{
    return digest.toHex().toStdString();
}

// The kinds one job of the device sends: the files, or the anti-theft text
// in a phase of its own; the configuration drops out when its file could not
// be made.
std::vector<int32_t> JobKinds(const DeliveryPlan& plan, const PreparedDevice& device,
                              bool antiTheft)
{
    // The anti-theft phase carries only the text, whatever files the plan also names.
    if (antiTheft)
        return {KindAntiTheft};
    std::vector<int32_t> kinds;
    if (plan.SendsLogo())
        kinds.push_back(KindLogo);
    // A plan with a logo and a configuration whose file failed yields {KindLogo} alone, so the
    // logo still goes.
    if (plan.SendsConfig() && device.configReady)
        kinds.push_back(KindPara);
    return kinds;
}

// Must agree with JobKinds: logo and ready configuration give TransmitLogoAndConfig, a ready
// configuration alone gives TransmitConfig, and anything else gives TransmitLogo; with no kinds at
// all StartJob returns before this value is used.
int32_t JobTransmitKind(const DeliveryPlan& plan, const PreparedDevice& device, bool antiTheft)
{
    if (antiTheft)
        return TransmitAntiTheft;
    const bool config = plan.SendsConfig() && device.configReady;
    if (config && plan.SendsLogo())
        return TransmitLogoAndConfig;
    return config ? TransmitConfig : TransmitLogo;
}

// Any kind other than the logo and the anti-theft text is taken to be the device's configuration.
SentPayload PayloadOf(const PlanPayloads& payloads, const PreparedDevice& device, int32_t kind)
{
    if (kind == KindLogo)
        return payloads.logo;
    if (kind == KindAntiTheft)
        return payloads.antiTheft;
    return device.configPayload;
}

// Covers all of plan.Kinds(), the anti-theft kind included, so a plan sending files and text marks
// the text "Operating" before its later pass.
void MarkOperating(CSqlManagement* sql, const DeliveryPlan& plan, const std::string& mac)
{
    for (const int32_t kind : plan.Kinds())
        SetStatus(sql, mac, kind, Operating);
}

bool StartJob(CSqlManagement* sql, const DeliveryPlan& plan, const PlanPayloads& payloads,
              const PreparedDevice& device, const TransmitStarter& start, bool antiTheft)
{
    const std::string& mac = device.mac;
    // Each kind is noted in the journal before the job is built, so a job that then fails to start
    // still has a noted payload for its failure outcome.
    const std::vector<int32_t> kinds = JobKinds(plan, device, antiTheft);
    for (const int32_t kind : kinds)
        NoteDeliverySent(mac, kind, PayloadOf(payloads, device, kind));
    // A configuration that could not be made never starts.
    if (!antiTheft && plan.SendsConfig() && !device.configReady) {
        // The failed configuration is noted with its file name only, since PrepareDevice gave it
        // no size or hash, then failed once here; it is not in kinds, so the loop below cannot
        // fail it twice.
        NoteDeliverySent(mac, KindPara, PayloadOf(payloads, device, KindPara));
        SetStatus(sql, mac, KindPara, TransmitFail);
        JournalTransferOutcome(mac, KindPara, TransmitFail, OutcomeReason::NotStarted);
    }
    // A configuration-only plan whose file failed ends here, with its failure already written
    // above and no job built.
    if (kinds.empty())
        return false;
    // If BuildTransmitJob fails, start is never called and the job is freed on return; otherwise
    // ownership passes to start.
    auto job = std::make_unique<transmit_job_stu>();
    // A MAC text that does not parse has no device to send to.
    if (BuildTransmitJob(*job, mac, JobTransmitKind(plan, device, antiTheft), device.configPath,
                         antiTheft ? std::string() : plan.logoPath,
                         antiTheft ? plan.antiTheftText : std::string()) &&
        start(std::move(job)))
        return true;
    // No worker will ever report on this device: say so instead of leaving
    // it "Operating".
    for (const int32_t kind : kinds) {
        // Each kind this job carried gets both the stored status and the journal outcome.
        SetStatus(sql, mac, kind, TransmitFail);
        JournalTransferOutcome(mac, kind, TransmitFail, OutcomeReason::NotStarted);
    }
    return false;
}

// Decides which pass a plan needs: with no files, StartJob is sent straight to the anti-theft
// phase.
bool SendsFiles(const DeliveryPlan& plan)
{
    return plan.SendsLogo() || plan.SendsConfig();
}

}  // namespace

// Order is logo, configuration, anti-theft; MarkOperating walks this list.
std::vector<int32_t> DeliveryPlan::Kinds() const
{
    std::vector<int32_t> kinds;
    if (SendsLogo())
        kinds.push_back(KindLogo);
    if (SendsConfig())
        kinds.push_back(KindPara);
    if (SendsAntiTheft())
        kinds.push_back(KindAntiTheft);
    return kinds;
}

// Both row vectors are emptied first, so an unreadable sheet leaves none of an earlier read's rows
// behind.
BatchRowsRead ReadPlanBatchRows(DeliveryPlan& plan, const std::string& sheetPath,
                                const DeviceConfigRecord& templ, bool wirelessColumns,
                                BatchOtherRows otherRows, QString& note)
{
    plan.batchRows.clear();
    plan.batchSheetRows.clear();
    if (!ReadBatchSheet(sheetPath, templ, wirelessColumns, plan.macs, plan.batchRows, note,
                        otherRows, &plan.batchSheetRows))
        return BatchRowsRead::Unreadable;
    // Rows are checked one at a time so the note can name the sheet row: a broken row at index 2
    // read from sheet row 5 gets "Row 5: " before the rule's note.
    for (size_t i = 0; i < plan.batchRows.size(); ++i) {
        if (!ValidateBatchRows({plan.batchRows[i]}, templ, wirelessColumns, note)) {
            // The note names the MAC and the column; the operator mends a row.
            note = FormatNote(Translate(QStringLiteral("Row %d: ")),
                              {QString::number(plan.batchSheetRows[i])}) +
                   note;
            return BatchRowsRead::RuleBroken;
        }
    }
    // Set only after every row passed, so PrepareDevice uses rows only from a fully checked sheet.
    plan.batchInUse = true;
    return BatchRowsRead::Read;
}

// The name is filled in even when the file cannot be opened; size and hash only when the whole
// file was hashed.
SentPayload FilePayload(const std::string& path)
{
    SentPayload payload;
    // No path: the device's file was never made, and there is nothing to hash.
    if (path.empty())
        return payload;
    const QString name = QString::fromStdString(path);
    // Only the last path component is kept, without the directory.
    payload.file = QFileInfo(name).fileName().toStdString();
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly))
        return payload;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // addData returns false on a read error, leaving bytes and sha256 at their defaults rather
    // than describing part of a file.
    if (hash.addData(&file)) {
        payload.bytes = static_cast<uint64_t>(file.size());
        payload.sha256 = Hex(hash.result());
    }
    return payload;
}

// No file name is set: the size is the text's byte count and the hash is over those same bytes.
SentPayload TextPayload(const std::string& text)
{
    SentPayload payload;
    payload.bytes = text.size();
    payload.sha256 =
        Hex(QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Sha256));
    return payload;
}

// With no database only the journal side runs; with one, the last delivery's open outcomes are
// closed before statuses are reset.
void BeginDelivery(CSqlManagement* sql)
{
    if (sql) {
        // Whatever the last delivery is still waiting for ends without a result.
        JournalNoResults(*sql);
        sql->ResetAllStatus();
    }
    BeginJournalDelivery();
}

// Reads only the plan, so the worker of DevicePreparer can call it while the caller's thread reads
// the same plan.
PreparedDevice PrepareDevice(const DeliveryPlan& plan, size_t index)
{
    PreparedDevice device;
    device.index = index;
    device.mac = plan.macs.at(index);
    // With no file to prepare, configReady stays true and the payload stays empty, so neither
    // JobKinds nor StartJob fails the device.
    if (!plan.prepareConfig)
        return device;
    DeviceConfigRecord empty;
    // An all-zero record is used for a device with no batch row, including a device whose index is
    // past the rows read.
    std::memset(&empty, 0, sizeof empty);
    const bool rowGiven = plan.batchInUse && index < plan.batchRows.size();
    const DeviceConfigRecord& record = rowGiven ? plan.batchRows[index] : empty;
    if (rowGiven) {
        if (index < plan.batchSheetRows.size())
            device.batchRow = plan.batchSheetRows[index];
        const std::string_view loid = RecordText(record.loid);
        // A blank LOID cell leaves loid unset rather than an empty string.
        if (!loid.empty())
            device.loid = std::string(loid);
    }
    const PrepareConfigResult prepared = PrepareDeviceConfigFile(device.mac, record, plan.dualBand,
                                                                 plan.configPath, plan.batchInUse);
    // Only a file that is sent can fail the device.
    device.configReady = prepared.ok || !plan.SendsConfig();
    device.configPath = prepared.path.toStdString();
    device.note = prepared.note;
    // A file that could not be made is named, with nothing sent.
    device.configPayload = FilePayload(prepared.ok ? device.configPath : std::string());
    // A failed file is named from the path PrepareDeviceConfigFile returned, with no size or hash.
    if (!prepared.ok)
        device.configPayload.file = QFileInfo(prepared.path).fileName().toStdString();
    device.configPayload.batchRow = device.batchRow;
    device.configPayload.loid = device.loid;
    return device;
}

// Hashed once here and shared by every device's job; a part the plan does not send stays an empty
// payload.
PlanPayloads DigestPlan(const DeliveryPlan& plan)
{
    PlanPayloads payloads;
    if (plan.SendsLogo())
        payloads.logo = FilePayload(plan.logoPath);
    if (plan.SendsAntiTheft())
        payloads.antiTheft = TextPayload(plan.antiTheftText);
    return payloads;
}

bool StartDevice(CSqlManagement* sql, const DeliveryPlan& plan, const PlanPayloads& payloads,
                 const PreparedDevice& device, const TransmitStarter& start)
{
    // With no files in the plan, the single job is the anti-theft one.
    MarkOperating(sql, plan, device.mac);
    return StartJob(sql, plan, payloads, device, start, !SendsFiles(plan));
}

bool StartDeviceAntiTheft(CSqlManagement* sql, const DeliveryPlan& plan,
                          const PlanPayloads& payloads, const PreparedDevice& device,
                          const TransmitStarter& start)
{
    // Does not mark "Operating" again: StartDevice already marked every plan kind, the anti-theft
    // kind included.
    return StartJob(sql, plan, payloads, device, start, true);
}

DevicePreparer::DevicePreparer(std::shared_ptr<const DeliveryPlan> plan, std::function<void()> wake)
    : m_plan(std::move(plan))
{
    // The thread starts inside the constructor and uses this, so it must be joined before the
    // members go; m_stop is checked only between devices, so the destructor waits for at most the
    // device in progress.
    m_worker = std::thread([this, wake = std::move(wake)] {
        for (size_t i = 0; i < m_plan->macs.size() && !m_stop; ++i) {
            PreparedDevice device = PrepareDevice(*m_plan, i);
            bool first = false;
            {
                std::lock_guard guard(m_lock);
                first = m_ready.empty();
                m_ready.push_back(std::move(device));
            }
            // wake runs outside the lock and only when the queue was empty before this push, so a
            // consumer that takes until Take fails is woken once per refill.
            if (first && wake)
                wake();
        }
    });
}

DevicePreparer::~DevicePreparer()
{
    // Set before the join so the worker loop ends after its current device.
    m_stop = true;
    if (m_worker.joinable())
        m_worker.join();
}

// Takes from the front, so devices come out in list order.
bool DevicePreparer::Take(PreparedDevice& device)
{
    std::lock_guard guard(m_lock);
    if (m_ready.empty())
        return false;
    device = std::move(m_ready.front());
    m_ready.pop_front();
    return true;
}

bool DevicePreparer::HasReady()
{
    std::lock_guard guard(m_lock);
    return !m_ready.empty();
}

int RunDelivery(CSqlManagement* sql, const DeliveryPlan& plan, const TransmitStarter& start,
                const std::function<void(const PreparedDevice&, bool started)>& prepared)
{
    BeginDelivery(sql);
    const PlanPayloads payloads = DigestPlan(plan);
    // Every status is set before the first thread starts: the running
    // deliveries would otherwise contend with these writes for the database
    // and the processor, and a thousand devices would take several times as
    // long to start.
    for (const std::string& mac : plan.macs)
        MarkOperating(sql, plan, mac);
    int started = 0;
    std::vector<PreparedDevice> devices;
    devices.reserve(plan.macs.size());
    // Prepared devices are kept so the anti-theft pass reuses them rather than making each file
    // again.
    for (size_t i = 0; i < plan.macs.size(); ++i) {
        devices.push_back(PrepareDevice(plan, i));
        const PreparedDevice& device = devices.back();
        const bool files = SendsFiles(plan);
        const bool ok = StartJob(sql, plan, payloads, device, start, !files);
        started += ok ? 1 : 0;
        if (prepared)
            prepared(device, ok);
    }
    // Only a plan that sends both files and the anti-theft text has a second pass.
    if (!SendsFiles(plan) || !plan.SendsAntiTheft())
        return started;
    // The anti-theft text follows once the files have crossed, so one device
    // never has two deliveries at once.
    WaitTransmitJobsIdle(std::chrono::minutes(10));
    for (const PreparedDevice& device : devices)
        started += StartJob(sql, plan, payloads, device, start, true) ? 1 : 0;
    return started;
}

void EndDeliveryWatch(CSqlManagement* sql)
{
    // With no database nothing is written.
    if (sql)
        JournalNoResults(*sql);
}

}  // namespace kestrune
