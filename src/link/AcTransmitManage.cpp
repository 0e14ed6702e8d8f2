// SPDX-License-Identifier: Apache-2.0
#include "AcTransmitManage.h"

#include <pcap/pcap.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <system_error>

#include "CSqlManagement.h"
#include "DebugLog.h"
#include "FrameAcceptance.h"
#include "OutcomeJournal.h"
#include "PacketCapture.h"
#include "ResultLog.h"
#include "TransmitKinds.h"

namespace kestrune {

namespace {

// The receive thread's kernel buffer: a burst of answers from a thousand
// devices at once must fit while the thread drains it.
constexpr int kReceiveBufferBytes = 4 << 20;
// The broadcast capture only sends; the smallest ring will do.
constexpr int kBroadcastBufferBytes = 32 << 10;
// Frames handled per wake-up before the manage thread is signalled.
constexpr int kDrainBatch = 256;
// How long Init waits for the receive thread to report ready; after it, the manage thread is
// started anyway.
constexpr auto kReceiveReadyWait = std::chrono::seconds(2);

// Adds one to an eventfd counter to wake whatever polls it; a descriptor of -1 is ignored and the
// write's result is not checked.
void Signal(int fd)
{
    if (fd < 0)
        return;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(fd, &one, sizeof one);
}

// Reads and clears the eventfd counter; the descriptors are made non-blocking, so with nothing
// pending the read returns at once.
void Drain(int fd)
{
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t got = read(fd, &count, sizeof count);
}

// Setting -1 makes a second close, or a later Signal, a no-op.
void CloseFd(int& fd)
{
    if (fd >= 0)
        close(fd);
    fd = -1;
}

// localtime_r fills a local struct instead of the shared one localtime returns.
std::tm LocalNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

// Appends each named libpcap device to names; false only when pcap_findalldevs fails.
bool SystemCaptureDevices(std::vector<std::string>& names)
{
    char message[PCAP_ERRBUF_SIZE] = {};
    pcap_if_t* devices = nullptr;
    if (pcap_findalldevs(&devices, message) < 0)
        return false;
    for (pcap_if_t* device = devices; device; device = device->next)
        if (device->name)
            names.emplace_back(device->name);
    pcap_freealldevs(devices);
    return true;
}

}  // namespace

AcTransmitManage* AcTransmitManage::Instance()
{
    // Made on the first call and destroyed at program exit.
    static AcTransmitManage instance;
    return &instance;
}

// The system's adapter source and libpcap's device list are the defaults; the setters replace
// them.
AcTransmitManage::AcTransmitManage()
    : m_adapterSource(SystemAdapterSource()), m_captureDeviceSource(SystemCaptureDevices)
{
    // Obtained here so that the database outlives this manager at exit.
    m_sql.store(CSqlManagement::GetInstance());
}

AcTransmitManage::~AcTransmitManage()
{
    // Both threads end before their eventfds close, so neither polls or signals a closed
    // descriptor.
    StopThreads();
    CloseFd(m_event);
    CloseFd(m_recvWake);
}

void AcTransmitManage::GetAdapterList(AdapterList& list)
{
    // Read under m_adapterLock so it does not race SetAdapterSource.
    std::lock_guard guard(m_adapterLock);
    ReadAdapterList(m_adapterSource, list);
}

bool AcTransmitManage::SelectCaptureDevice(const adapter_info_stu& adapter)
{
    std::vector<std::string> names;
    CaptureDeviceSource source;
    CaptureListFailureHook hook;
    {
        // The source and hook are copied under the lock and called outside it, so a slow device
        // list or a hook that calls a setter does not wait on m_adapterLock.
        std::lock_guard guard(m_adapterLock);
        source = m_captureDeviceSource;
        hook = m_captureListFailureHook;
    }
    if (!source || !source(names)) {
        if (hook)
            hook("pcap_findalldevs error");
        return false;
    }
    const int index = FindCaptureDevice(names, FieldText(adapter.adapterName));
    // No device name matched the adapter; the current capture name stays as it was.
    if (index < 0)
        return false;
    SetCaptureName(names[static_cast<size_t>(index)]);
    return true;
}

bool AcTransmitManage::ApplyAdapter(const adapter_info_stu& adapter)
{
    MacAddress mac{};
    // The MAC is set even when selecting the capture device then fails.
    std::memcpy(mac.data(), adapter.mac, mac.size());
    SetAdapterMac(mac);
    return SelectCaptureDevice(adapter);
}

MacAddress AcTransmitManage::AdapterMac() const
{
    std::lock_guard guard(m_selectionLock);
    return m_adapterMac;
}

std::string AcTransmitManage::CaptureName() const
{
    std::lock_guard guard(m_selectionLock);
    return m_captureName;
}

void AcTransmitManage::SetAdapterMac(const MacAddress& mac)
{
    std::lock_guard guard(m_selectionLock);
    m_adapterMac = mac;
    // Both setters hand the name and MAC together to the journal while holding m_selectionLock, so
    // it never gets a name from one selection with a MAC from another.
    SetJournalAdapter(m_captureName, MacText(m_adapterMac.data()));
}

void AcTransmitManage::SetCaptureName(const std::string& name)
{
    std::lock_guard guard(m_selectionLock);
    // The record field holds 259 characters and a NUL.
    m_captureName = name.substr(0, 259);
    SetJournalAdapter(m_captureName, MacText(m_adapterMac.data()));
}

void AcTransmitManage::SetAdapterSource(AdapterSource source)
{
    std::lock_guard guard(m_adapterLock);
    m_adapterSource = std::move(source);
}

void AcTransmitManage::SetCaptureDeviceSource(CaptureDeviceSource source)
{
    std::lock_guard guard(m_adapterLock);
    m_captureDeviceSource = std::move(source);
}

void AcTransmitManage::SetCaptureListFailureHook(CaptureListFailureHook hook)
{
    std::lock_guard guard(m_adapterLock);
    m_captureListFailureHook = std::move(hook);
}

void AcTransmitManage::StopReceive()
{
    if (!m_recvThread.joinable())
        return;
    // The flag is set before the wake so the receive thread sees it right after WaitForever
    // returns; it is cleared after the join so the next Init starts clean.
    m_stopRecv = true;
    Signal(m_recvWake);
    m_recvThread.join();
    m_stopRecv = false;
}

void AcTransmitManage::StopManage()
{
    if (!m_manageThread.joinable())
        return;
    // Same order as StopReceive: flag, then wake, then join, then clear.
    m_stopManage = true;
    Signal(m_event);
    m_manageThread.join();
    m_stopManage = false;
}

void AcTransmitManage::StopThreads()
{
    // The receive thread, which fills the queue and signals m_event, ends before the manage thread
    // that empties it.
    StopReceive();
    StopManage();
}

bool AcTransmitManage::Init()
{
    // Both threads end before their descriptors are replaced.
    StopThreads();
    {
        // Answers of an earlier scan must not reach the new device table.
        std::lock_guard guard(m_answerLock);
        m_answerQueue.clear();
    }
    CloseFd(m_event);
    CloseFd(m_recvWake);
    // Non-blocking, so Drain never waits.
    m_event = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_recvWake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // A half-made pair is closed too, so no single eventfd is left open.
    if (m_event < 0 || m_recvWake < 0) {
        WriteDebugLog(__PRETTY_FUNCTION__, 1, __LINE__, "create event_manage_discover fail");
        CloseFd(m_event);
        CloseFd(m_recvWake);
        return false;
    }

    {
        std::lock_guard guard(m_readyLock);
        // Cleared before the thread starts so the wait below sees only this run's readiness.
        m_recvReady = false;
    }
    try {
        // The thread gets the name, MAC and wake descriptor as they are now; a later
        // SetCaptureName or SetAdapterMac reaches it only at the next Init.
        m_recvThread = std::thread(&AcTransmitManage::ReceiveThread, this, CaptureName(),
                                   AdapterMac(), m_recvWake);
    } catch (const std::system_error&) {
        WriteDebugLog(__PRETTY_FUNCTION__, 1, __LINE__, "create thread_recv_discover fail");
        return false;
    }
    {
        std::unique_lock lock(m_readyLock);
        // A receive thread that fails to open or filter its capture still marks ready, so this
        // wait ends early instead of running the full two seconds.
        m_readyChanged.wait_for(lock, kReceiveReadyWait, [this] { return m_recvReady; });
    }

    try {
        m_manageThread = std::thread(&AcTransmitManage::ManageThread, this, m_event);
    } catch (const std::system_error&) {
        WriteDebugLog(__PRETTY_FUNCTION__, 1, __LINE__, "create thread_manage_discover fail");
        return false;
    }
    return true;
}

bool AcTransmitManage::BroadcastDiscover()
{
    // Each broadcast opens its own small capture, apart from the receive thread's.
    auto capture = PacketCapture::Open(CaptureName(), kBroadcastBufferBytes);
    if (!capture)
        return false;
    return capture->Send(BuildDiscoverRequest(AdapterMac()));
}

void AcTransmitManage::ClearDeviceTable()
{
    m_devices.Clear();
}

TransmitContext AcTransmitManage::Context() const
{
    return {CaptureName(), AdapterMac(), Database()};
}

void AcTransmitManage::ReceiveThread(std::string captureName, MacAddress adapterMac, int wakeFd)
{
    // Called on every path before the loop, so Init's wait ends as soon as the outcome is known.
    auto markReady = [this] {
        std::lock_guard guard(m_readyLock);
        m_recvReady = true;
        m_readyChanged.notify_all();
    };
    auto capture = PacketCapture::Open(captureName, kReceiveBufferBytes);
    // The filter lets through only frames addressed to the adapter's MAC with the EtherType named
    // in it.
    if (!capture || !capture->SetFilter("ether dst " + MacTextLower(adapterMac.data()) +
                                        " and ether proto 0x6262")) {
        markReady();
        return;
    }
    // Set before markReady so a caller woken by readiness already sees the thread receiving.
    m_receiving = true;
    markReady();

    transmit_frame_stu frame;
    while (!m_stopRecv) {
        const auto waited = capture->WaitForever(wakeFd);
        if (m_stopRecv)
            break;
        // A wake without stop only empties the counter and goes back to waiting.
        if (waited == PacketCapture::WaitResult::Woken) {
            Drain(wakeFd);
            continue;
        }
        if (waited == PacketCapture::WaitResult::Error) {
            // A vanished interface keeps reporting errors; do not spin on it.
            pollfd wake{wakeFd, POLLIN, 0};
            // Sleeps at most 10 ms, less if woken, then still tries to read.
            poll(&wake, 1, 10);
        }
        bool queued = false;
        // Reads until ReadOne returns anything but 1 or a stop comes; when answers were queued,
        // the manage thread is signalled after every kDrainBatch frames, e.g. at handled 255, 511
        // and so on, so it starts on a burst before the burst is read.
        for (int handled = 0; !m_stopRecv; ++handled) {
            if (capture->ReadOne(frame) != 1)
                break;
            queued = TakeFrame(frame, adapterMac) || queued;
            if (queued && handled % kDrainBatch == kDrainBatch - 1) {
                Signal(m_event);
                queued = false;
            }
        }
        // Signals for the last, partial batch.
        if (queued)
            Signal(m_event);
    }
    m_receiving = false;
}

bool AcTransmitManage::TakeFrame(const transmit_frame_stu& frame, const MacAddress& adapterMac)
{
    // True only when a discover answer was queued; any other frame is handled right here on the
    // receive thread.
    if (FrameTypeOf(frame) != FrameDiscover || FrameOpOf(frame) != OpAck) {
        DispatchFrame(frame);
        return false;
    }
    // Only what can be a device is queued, and never more than a full
    // table's worth: a flood of answers stays bounded.
    if (!IsDeviceSource(frame.srcMac, adapterMac) || m_devices.Full())
        return false;
    std::lock_guard guard(m_answerLock);
    // The queue is capped at the table's limit; past it, answers are dropped until the manage
    // thread swaps the queue out.
    if (m_answerQueue.size() >= m_devices.Limit())
        return false;
    m_answerQueue.push_back(frame);
    return true;
}

void AcTransmitManage::DispatchFrame(const transmit_frame_stu& frame)
{
    // Every other frame (block acknowledgements included) is not ours to read.
    const KindResult result = ResultOfFrame(FrameTypeOf(frame), FrameOpOf(frame));
    // A frame type and operation with no result kind is ignored.
    if (!result.kind)
        return;
    const std::string mac = MacTextOf(frame);
    const int32_t kind = result.kind->operateKind;
    // ResultAccepted fills status; it stays WaitOperate when the device is not in the table or
    // there is no database.
    int32_t status = WaitOperate;
    if (!ResultAccepted(mac, kind, status))
        return;
    // Every accepted result goes to the result log and the journal; the database changes only when
    // the stored status is not WaitOperate.
    WriteResultLog(kind, mac, result.applied);
    JournalDeviceResult(mac, kind, result.Status());
    // A late result for a kind the current delivery does not send is kept in
    // the logs only: the grid belongs to the current delivery.
    CSqlManagement* sql = Database();
    if (sql && status != WaitOperate)
        SetKindStatus(*sql, *result.kind, mac, result.Status());
}

bool AcTransmitManage::ResultAccepted(const std::string& mac, int32_t kind, int32_t& status)
{
    // The database is asked only for devices already in the table.
    const bool known = m_devices.Contains(mac);
    status = WaitOperate;
    CSqlManagement* sql = Database();
    if (known && sql)
        sql->GetOperateStatus(mac, kind, status);
    // A kind this program sent the device in this run is believed even after
    // a new delivery reset its status.
    return AcceptResult(known, status) || WasDeliverySent(mac, kind);
}

void AcTransmitManage::ManageThread(int eventFd)
{
    for (;;) {
        pollfd event{eventFd, POLLIN, 0};
        // Waits with no time-out; EINTR is retried and any other poll error ends the thread.
        if (poll(&event, 1, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // Drained before the stop check; StopManage sets the flag before it signals, so the stop
        // is seen on the wake it sends.
        Drain(eventFd);
        if (m_stopManage)
            return;
        ManageQueuedAnswers();
    }
}

void AcTransmitManage::ManageQueuedAnswers()
{
    std::deque<transmit_frame_stu> answers;
    {
        std::lock_guard guard(m_answerLock);
        // The swap takes the whole queue under the lock at once, so the receive thread waits only
        // briefly; answers are handled after the lock is gone.
        answers.swap(m_answerQueue);
    }
    HandleAnswers(answers);
}

void AcTransmitManage::HandleAnswers(std::deque<transmit_frame_stu>& answers)
{
    for (const transmit_frame_stu& frame : answers) {
        // Each record is stamped with local time when it is handled, not when the frame arrived.
        const ap_discover_stu record =
            BuildDiscoverRecord(frame.srcMac, frame.deviceInfo, LocalNow());
        const std::string mac = FieldText(record.mac);
        AddAnswer(mac, record);
        // After its row exists, so that its statuses can be set at once.
        AnswerHook hook;
        {
            // The hook is copied under m_hookLock and called outside it, so SetAnswerHook never
            // waits on a running hook.
            std::lock_guard guard(m_hookLock);
            hook = m_answerHook;
        }
        if (hook)
            hook(mac);
    }
}

void AcTransmitManage::AddAnswer(const std::string& mac, const ap_discover_stu& record)
{
    // The row is written under the table's lock, so a result of a device in
    // the table always finds its row. Lock order: the table's lock, then the
    // database's own lock.
    m_devices.Add(mac, record, [this](const ap_discover_stu& device) {
        if (CSqlManagement* sql = Database())
            sql->AddDevice(device);
    });
}

void AcTransmitManage::SetAnswerHook(AnswerHook hook)
{
    std::lock_guard guard(m_hookLock);
    m_answerHook = std::move(hook);
}

bool BuildTransmitJob(transmit_job_stu& job, const std::string& deviceMacText, int32_t kind,
                      const std::string& configPath, const std::string& logoPath,
                      const std::string& jsonText)
{
    // Fills in the singleton's current adapter MAC as the job's source.
    return BuildTransmitJob(job, AcTransmitManage::Instance()->AdapterMac(), deviceMacText, kind,
                            configPath, logoPath, jsonText);
}

bool StartTransmitThread(std::unique_ptr<transmit_job_stu> job)
{
    // The job gets the capture name, MAC and database of the singleton as they are at this call.
    return StartTransmitJob(std::move(job), AcTransmitManage::Instance()->Context());
}

}  // namespace kestrune
