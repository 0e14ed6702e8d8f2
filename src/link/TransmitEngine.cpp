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

#include "AcTransmitManage.h"
#include "CSqlManagement.h"
#include "DeviceRecords.h"
#include "PcapCapture.h"
#include "TransmitClock.h"

namespace kestrune {

namespace {

// A delivery reads only acknowledgements and results of its own device, one
// at a time, so a small ring is plenty and keeps a hundred jobs frugal.
constexpr int kTransmitBufferBytes = 128 << 10;

struct JobCounter {
    std::mutex lock;
    std::condition_variable idle;
    int running = 0;
};

JobCounter& Jobs()
{
    static JobCounter counter;
    return counter;
}

void JobStarted()
{
    std::lock_guard guard(Jobs().lock);
    ++Jobs().running;
}

void JobEnded()
{
    JobCounter& jobs = Jobs();
    std::lock_guard guard(jobs.lock);
    if (--jobs.running == 0)
        jobs.idle.notify_all();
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
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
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

void TransmitJobEntry(transmit_job_stu* job)
{
    TransmitJobThread(std::unique_ptr<transmit_job_stu>(job));
    JobEnded();
}

}  // namespace

// --- TransmitChannel ------------------------------------------------------

struct TransmitChannel::Impl {
    std::unique_ptr<PcapCapture> capture;
    transmit_frame_stu received;
};

TransmitChannel::TransmitChannel(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
TransmitChannel::~TransmitChannel() = default;

std::unique_ptr<TransmitChannel> TransmitChannel::Open(const std::string& captureName,
                                                       const std::string& deviceMacText)
{
    std::unique_ptr<PcapCapture> capture;
    for (int attempt = 0; attempt < kCaptureOpenAttempts; ++attempt) {
        if (attempt > 0)
            std::this_thread::sleep_for(kCaptureOpenPause);
        capture = PcapCapture::Open(captureName, kTransmitBufferBytes);
        if (capture)
            break;
    }
    if (!capture)
        return nullptr;
    if (!capture->SetFilter("ether src " + deviceMacText + " and ether proto 0x6262"))
        return nullptr;
    auto impl = std::make_unique<Impl>();
    impl->capture = std::move(capture);
    return std::unique_ptr<TransmitChannel>(new TransmitChannel(std::move(impl)));
}

bool TransmitChannel::Exchange(const transmit_frame_stu& frame, const AckTest& isAck)
{
    const std::shared_ptr<const TransmitClock> clock = CurrentTransmitClock();
    PcapCapture& capture = *m_impl->capture;
    transmit_frame_stu& received = m_impl->received;
    const auto first = clock->Now();
    BlockResendRule rule;
    for (;;) {
        const auto now = clock->Now();
        const BlockResendRule::Step step = rule.Next(now - first);
        m_lastSends = rule.Sends();
        if (step.action == BlockResendRule::Action::Send) {
            capture.Send(frame);
            continue;
        }
        if (step.action == BlockResendRule::Action::GiveUp)
            return false;
        const auto wakeAt = clock->RealTimeOf(first + step.wakeAt);
        // Frames already waiting (stale acknowledgements, say) make this return at once.
        const auto waited = capture.WaitUntil(wakeAt);
        if (waited == PcapCapture::WaitResult::Timeout)
            continue;
        if (waited == PcapCapture::WaitResult::Error) {
            // A failing descriptor must not turn the wait into a spin.
            std::this_thread::sleep_until(
                std::min(wakeAt, PcapCapture::Clock::now() + std::chrono::milliseconds(10)));
        }
        while (capture.ReadOne(received) == 1)
            if (isAck(received))
                return true;
    }
}

// --- Jobs -----------------------------------------------------------------

bool BuildTransmitJob(transmit_job_stu& job, const std::string& deviceMacText, int32_t kind,
                      const std::string& configPath, const std::string& logoPath,
                      const std::string& jsonText)
{
    std::memset(&job, 0, sizeof job);
    MacAddress device{};
    if (!ParseMacText(deviceMacText, device))
        return false;
    // A cut text would reach the device as broken settings: refuse it whole.
    if (jsonText.size() >= sizeof job.jsonText)
        return false;
    const MacAddress adapter = AcTransmitManage::Instance()->AdapterMac();
    std::memcpy(job.deviceMac, device.data(), 6);
    std::memcpy(job.adapterMac, adapter.data(), 6);
    job.etherType[0] = 0x62;
    job.etherType[1] = 0x62;
    job.transmitKind = kind;
    CopyField(job.configPath, configPath);
    CopyField(job.logoPath, logoPath);
    CopyField(job.jsonText, jsonText);
    return true;
}

bool StartTransmitThread(std::unique_ptr<transmit_job_stu> job)
{
    if (!job)
        return false;
    transmit_job_stu* owned = job.release();
    JobStarted();
    for (int attempt = 0; attempt < kThreadStartAttempts; ++attempt) {
        try {
            std::thread(TransmitJobEntry, owned).detach();
            return true;
        } catch (const std::system_error&) {
        }
    }
    delete owned;
    JobEnded();
    return false;
}

int TransmitJobThread(std::unique_ptr<transmit_job_stu> job)
{
    const transmit_job_stu copy = *job;
    job.reset();
    RunTransmitJob(copy);
    return 0;
}

void RunTransmitJob(const transmit_job_stu& job)
{
    transmit_frame_stu header;
    std::memset(&header, 0, sizeof header);
    std::memcpy(&header, &job, 14);
    const std::string mac = MacText(job.deviceMac);
    CSqlManagement* sql = AcTransmitManage::Instance()->Database();
    const auto steps = TransmitSteps(job.transmitKind);
    const auto fileCount = static_cast<uint16_t>(steps.size());
    // Each kind goes whatever became of the one before (the configuration
    // after a failed logo, say).
    for (const KindInfo* kind : steps) {
        SetWords(header, kind->frameType, kind->dataOp, fileCount);
        bool sent = false;
        if (kind->operateKind == KindAntiTheft)
            sent = TransmitJson(header, FieldText(job.jsonText), mac);
        else
            sent = TransmitFile(
                header, kind->frameType,
                FieldText(kind->operateKind == KindLogo ? job.logoPath : job.configPath), mac);
        if (sql)
            SetKindStatus(*sql, *kind, mac, sent ? TransmitFinish : TransmitFail);
    }
}

bool TransmitFile(const transmit_frame_stu& header, uint16_t expectedType, const std::string& path,
                  const std::string& macText)
{
    const std::string captureName = AcTransmitManage::Instance()->CaptureName();
    auto channel = TransmitChannel::Open(captureName, macText);
    if (!channel)
        return false;
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(path, bytes))
        return false;
    transmit_frame_stu frame = header;
    BlockCutter cutter(frame, bytes);
    // Beyond 65535 blocks the 16-bit sequence numbers would repeat.
    if (!cutter.Fits())
        return false;
    while (cutter.Next()) {
        const uint16_t seq = SeqOf(frame);
        const bool acked = channel->Exchange(frame, [&](const transmit_frame_stu& received) {
            return IsBlockAck(received, expectedType, seq);
        });
        if (!acked)
            return false;
    }
    return true;
}

bool TransmitJson(const transmit_frame_stu& header, const std::string& text,
                  const std::string& macText)
{
    MacAddress device{}, adapter{};
    std::memcpy(device.data(), header.dstMac, device.size());
    std::memcpy(adapter.data(), header.srcMac, adapter.size());
    transmit_frame_stu frame;
    if (!BuildAntiTheftFrame(frame, device, adapter, text))
        return false;
    const std::string captureName = AcTransmitManage::Instance()->CaptureName();
    auto channel = TransmitChannel::Open(captureName, macText);
    if (!channel)
        return false;
    return channel->Exchange(frame, IsAntiTheftAck);
}

int RunningTransmitJobs()
{
    std::lock_guard guard(Jobs().lock);
    return Jobs().running;
}

bool WaitTransmitJobsIdle(std::chrono::milliseconds limit)
{
    JobCounter& jobs = Jobs();
    std::unique_lock lock(jobs.lock);
    return jobs.idle.wait_for(lock, limit, [&] { return jobs.running == 0; });
}

}  // namespace kestrune
