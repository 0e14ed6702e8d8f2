// SPDX-License-Identifier: Apache-2.0
#include "TransmitEngine.h"

#include <arpa/inet.h>
#include <sys/stat.h>

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "CSqlManagement.h"
#include "DeviceRecords.h"
#include "OutcomeJournal.h"
#include "TransmitClock.h"
#include "TransmitPort.h"

namespace kestrune {

namespace {

// Deliveries whose outcome is not written yet, and worker threads that have
// not ended yet (a thread may still be letting go of the port after its
// outcome).
struct Counter {
    std::mutex lock;
    std::condition_variable idle;
    int running = 0;

    void Up()
    {
        std::lock_guard guard(lock);
        ++running;
    }
    void Down()
    {
        std::lock_guard guard(lock);
        if (--running == 0)
            idle.notify_all();
    }
    int Count()
    {
        std::lock_guard guard(lock);
        return running;
    }
    bool WaitIdle(std::chrono::milliseconds limit)
    {
        std::unique_lock guard(lock);
        return idle.wait_for(guard, limit, [this] { return running == 0; });
    }
};

// Detached worker threads may still count down while the process exits, so
// the counters live as long as the process and are never destroyed.
Counter& Jobs()
{
    static Counter& counter = *new Counter;
    return counter;
}

Counter& Threads()
{
    static Counter& counter = *new Counter;
    return counter;
}

void SetWords(transmit_frame_stu& frame, uint16_t type, uint16_t op, uint16_t fileCount)
{
    frame.frameType = htons(type);
    frame.op = htons(op);
    frame.fileCount = htons(fileCount);
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// The whole of a regular file; false when it cannot be read, is no regular
// file, or changes length while it is read (it is not delivered half). The
// 16-bit sequence numbers keep files far below what memory holds.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes)
{
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rbe"));
    if (!file)
        return false;
    struct stat info {};
    if (fstat(fileno(file.get()), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    const auto length = static_cast<uint64_t>(info.st_size);
    if (BlockCount(length) > kMaxBlocks)
        return false;
    bytes.resize(static_cast<size_t>(length));
    if (!bytes.empty() && std::fread(bytes.data(), 1, bytes.size(), file.get()) != bytes.size())
        return false;
    return std::fgetc(file.get()) == EOF;
}

void TransmitJobEntry(transmit_job_stu* job, const TransmitContext& context)
{
    {
        // The port stays open until the outcome is written: closing it makes
        // the kernel wait for a grace period, which is no part of a delivery.
        const auto hold = TransmitPort::Acquire(context.captureName);
        TransmitJobThread(std::unique_ptr<transmit_job_stu>(job), context);
        Jobs().Down();
    }
    Threads().Down();
}

}  // namespace

// --- TransmitChannel ------------------------------------------------------

struct TransmitChannel::Impl {
    std::unique_ptr<TransmitPort::Mailbox> mailbox;
    transmit_frame_stu received;
};

TransmitChannel::TransmitChannel(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
TransmitChannel::~TransmitChannel() = default;

std::unique_ptr<TransmitChannel> TransmitChannel::Open(const std::string& captureName,
                                                       const std::string& deviceMacText)
{
    MacAddress device{};
    if (!ParseMacText(deviceMacText, device))
        return nullptr;
    std::shared_ptr<TransmitPort> port;
    for (int attempt = 0; attempt < kCaptureOpenAttempts && !port; ++attempt) {
        if (attempt > 0)
            std::this_thread::sleep_for(kCaptureOpenPause);
        port = TransmitPort::Acquire(captureName);
    }
    if (!port)
        return nullptr;
    auto impl = std::make_unique<Impl>();
    // Waits while another delivery to the same device runs.
    impl->mailbox = port->Claim(device);
    return std::unique_ptr<TransmitChannel>(new TransmitChannel(std::move(impl)));
}

bool TransmitChannel::Exchange(const transmit_frame_stu& frame, const AckTest& isAck)
{
    const std::shared_ptr<const TransmitClock> clock = CurrentTransmitClock();
    TransmitPort::Mailbox& mailbox = *m_impl->mailbox;
    transmit_frame_stu& received = m_impl->received;
    const auto first = clock->Now();
    BlockResendRule rule;
    for (;;) {
        const BlockResendRule::Step step = rule.Next(clock->Now() - first);
        m_lastSends = rule.Sends();
        if (step.action == BlockResendRule::Action::Send) {
            // A send the adapter refused counts as lost; the rule sends again.
            mailbox.Port().Send(frame);
            rule.SentAt(clock->Now() - first);
            continue;
        }
        if (step.action == BlockResendRule::Action::GiveUp)
            return false;
        const auto wakeAt = clock->RealTimeOf(first + step.wakeAt);
        while (mailbox.Next(received, wakeAt))
            if (isAck(received))
                return true;
    }
}

bool TransmitChannel::ExchangeBlocks(transmit_frame_stu& frame, uint16_t blockType,
                                     const std::function<bool()>& next)
{
    const std::shared_ptr<const TransmitClock> clock = CurrentTransmitClock();
    return m_impl->mailbox->SendBlocks(frame, blockType, next, *clock);
}

// --- Jobs -----------------------------------------------------------------

bool BuildTransmitJob(transmit_job_stu& job, const MacAddress& adapterMac,
                      const std::string& deviceMacText, int32_t kind, const std::string& configPath,
                      const std::string& logoPath, const std::string& jsonText)
{
    std::memset(&job, 0, sizeof job);
    MacAddress device{};
    if (!ParseMacText(deviceMacText, device))
        return false;
    // A cut text would reach the device as broken settings: refuse it whole.
    if (jsonText.size() >= sizeof job.jsonText)
        return false;
    std::memcpy(job.deviceMac, device.data(), 6);
    std::memcpy(job.adapterMac, adapterMac.data(), 6);
    job.etherType[0] = 0x62;
    job.etherType[1] = 0x62;
    job.transmitKind = kind;
    CopyField(job.configPath, configPath);
    CopyField(job.logoPath, logoPath);
    CopyField(job.jsonText, jsonText);
    return true;
}

bool StartTransmitJob(std::unique_ptr<transmit_job_stu> job, TransmitContext context)
{
    if (!job)
        return false;
    transmit_job_stu* owned = job.release();
    Jobs().Up();
    Threads().Up();
    for (int attempt = 0; attempt < kThreadStartAttempts; ++attempt) {
        try {
            std::thread(TransmitJobEntry, owned, context).detach();
            return true;
        } catch (const std::system_error&) {
        }
    }
    delete owned;
    Jobs().Down();
    Threads().Down();
    return false;
}

int TransmitJobThread(std::unique_ptr<transmit_job_stu> job, const TransmitContext& context)
{
    const transmit_job_stu copy = *job;
    job.reset();
    RunTransmitJob(copy, context);
    return 0;
}

void RunTransmitJob(const transmit_job_stu& job, const TransmitContext& context)
{
    // The job's addresses and EtherType are the head of every frame it sends.
    transmit_frame_stu header;
    std::memset(&header, 0, sizeof header);
    std::memcpy(header.dstMac, job.deviceMac, sizeof header.dstMac);
    std::memcpy(header.srcMac, job.adapterMac, sizeof header.srcMac);
    std::memcpy(header.etherType, job.etherType, sizeof header.etherType);
    const std::string mac = MacText(job.deviceMac);
    CSqlManagement* sql = context.database;
    const auto steps = TransmitSteps(job.transmitKind);
    const auto fileCount = static_cast<uint16_t>(steps.size());
    // Each kind goes whatever became of the one before (the configuration
    // after a failed logo, say).
    for (const KindInfo* kind : steps) {
        SetWords(header, kind->frameType, kind->dataOp, fileCount);
        bool sent = false;
        if (kind->operateKind == KindAntiTheft)
            sent = TransmitJson(header, FieldText(job.jsonText), mac, context.captureName);
        else
            sent = TransmitFile(
                header, kind->frameType,
                FieldText(kind->operateKind == KindLogo ? job.logoPath : job.configPath), mac,
                context.captureName);
        // A device quick to report its result may have done so already; the
        // outcome of the transfer never replaces that answer.
        if (sql)
            sql->UpdateTransferStatus(mac, kind->operateKind, sent ? TransmitFinish : TransmitFail);
        // A failed transfer is final unless the device has reported already.
        if (!sent)
            JournalTransferOutcome(mac, kind->operateKind, TransmitFail,
                                   OutcomeReason::TransferFailed);
    }
}

bool TransmitFile(const transmit_frame_stu& header, uint16_t expectedType, const std::string& path,
                  const std::string& macText, const std::string& captureName)
{
    auto channel = TransmitChannel::Open(captureName, macText);
    if (!channel)
        return false;
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(path, bytes))
        return false;
    transmit_frame_stu frame = header;
    BlockCutter cutter(frame, bytes);
    // Beyond 65535 blocks the 16-bit sequence numbers would repeat.
    if (!cutter.Fits() || !cutter.Next())
        return false;
    return channel->ExchangeBlocks(frame, expectedType, [&cutter] { return cutter.Next(); });
}

bool TransmitJson(const transmit_frame_stu& header, const std::string& text,
                  const std::string& macText, const std::string& captureName)
{
    MacAddress device{}, adapter{};
    std::memcpy(device.data(), header.dstMac, device.size());
    std::memcpy(adapter.data(), header.srcMac, adapter.size());
    transmit_frame_stu frame;
    if (!BuildAntiTheftFrame(frame, device, adapter, text))
        return false;
    auto channel = TransmitChannel::Open(captureName, macText);
    if (!channel)
        return false;
    return channel->Exchange(frame, IsAntiTheftAck);
}

int RunningTransmitJobs()
{
    return Jobs().Count();
}

bool WaitTransmitJobsIdle(std::chrono::milliseconds limit)
{
    return Jobs().WaitIdle(limit);
}

int RunningTransmitThreads()
{
    return Threads().Count();
}

bool WaitTransmitThreadsEnded(std::chrono::milliseconds limit)
{
    return Threads().WaitIdle(limit);
}

}  // namespace kestrune
