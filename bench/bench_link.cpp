// SPDX-License-Identifier: Apache-2.0
// One block's round trip through the engine against a plain AF_PACKET client
// on the same segment and responder, one 64 KiB delivery, the idle cost of
// the transport threads, and opening a capture socket directly and through
// the capture helper.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#include "AcTransmitManage.h"
#include "BenchReport.h"
#include "BenchSegment.h"
#include "CSqlManagement.h"
#include "CaptureRights.h"
#include "TransmitEngine.h"
#include "bench_link_common.h"

using namespace kestrune;
using namespace kestrune::bench;
using Clock = std::chrono::steady_clock;

namespace {

// Round trips per series; the floor and the engine each make this many.
constexpr int kRttRounds = 2000;

// A middle block of the parameter kind with a full payload of 0x5A bytes and the given seq, built
// the same way for both series so they send identical frames.
transmit_frame_stu BlockTo(const MacAddress& device, const MacAddress& tool, uint16_t seq)
{
    transmit_frame_stu frame;
    BuildHeader(frame, device, tool, FramePara, OpParaBlock, 1);
    SetSeq(frame, seq);
    SetBlockFlag(frame, BlockMiddle);
    SetPayloadLen(frame, kPayloadSize);
    std::memset(frame.payload, 0x5A, kPayloadSize);
    return frame;
}

// Returns the floor's median round trip in microseconds (0 when not measured).
double MeasureRtt(const netns::VirtualSegment& segment)
{
    int responderFd = -1;
    // The responder socket is opened inside the device's network namespace, since OpenPacketSocket
    // binds in the namespace of the calling thread.
    segment.RunInDeviceNetwork([&] { responderFd = OpenPacketSocket(segment.DeviceInterface()); });
    if (responderFd < 0) {
        std::fprintf(stderr, "no responder socket\n");
        return 0;
    }
    // Answers on its own thread until it is destroyed at the end of this function.
    EchoResponder responder(responderFd);
    const MacAddress device = segment.DeviceEndMac();
    const MacAddress tool = segment.ToolMac();

    // The floor: a plain socket sending the block and blocking for its answer.
    std::vector<double> floor;
    {
        const int fd = OpenPacketSocket(segment.ToolInterface());
        transmit_frame_stu answer;
        for (int round = 0; round < kRttRounds; ++round) {
            // The seq comes from round + 1 and is the same per round in both series, so each
            // answer can be matched to its block.
            const uint16_t seq = BlockSeq(static_cast<uint32_t>(round + 1));
            const transmit_frame_stu block = BlockTo(device, tool, seq);
            const auto start = Clock::now();
            send(fd, &block, sizeof block, 0);
            // Blocks until the matching answer arrives: frames under 20 bytes, from another
            // source, or not acknowledging this seq are read and dropped.
            for (;;) {
                const ssize_t got = recv(fd, &answer, sizeof answer, 0);
                if (got >= 20 && std::memcmp(answer.srcMac, device.data(), 6) == 0 &&
                    IsBlockAck(answer, FramePara, seq))
                    break;
            }
            floor.push_back(
                std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        }
        close(fd);
    }

    // The engine: the same block through the delivery channel.
    std::vector<double> engine;
    {
        // Without a channel the function returns 0, which the delivery ratio below then reports as
        // 0.
        auto channel = TransmitChannel::Open(segment.ToolInterface(), MacText(device.data()));
        if (!channel) {
            std::fprintf(stderr, "no transmit channel\n");
            return 0;
        }
        for (int round = 0; round < kRttRounds; ++round) {
            const uint16_t seq = BlockSeq(static_cast<uint32_t>(round + 1));
            const transmit_frame_stu block = BlockTo(device, tool, seq);
            const auto start = Clock::now();
            const bool acked = channel->Exchange(block, [seq](const transmit_frame_stu& r) {
                return IsBlockAck(r, FramePara, seq);
            });
            const double us =
                std::chrono::duration<double, std::micro>(Clock::now() - start).count();
            // Only acknowledged exchanges enter the engine series, so its median and p99 may rest
            // on fewer than 2,000 samples.
            if (acked)
                engine.push_back(us);
        }
    }
    const double engineMedian = MedianOf(engine);
    const double floorMedian = MedianOf(floor);
    ReportBench("link_rtt_median_us", engineMedian, "us", "info", 0);
    ReportBench("link_rtt_p99_us", PercentileOf(engine, 0.99), "us", "info", 0);
    ReportBench("link_rtt_floor_median_us", floorMedian, "us", "info", 0);
    // Engine median over floor median, e.g. 60 us against 50 us gives 1.2, under the 1.5 bound; 0
    // when no floor was measured.
    ReportBench("link_rtt_ratio", floorMedian > 0 ? engineMedian / floorMedian : 0, "x", "<", 1.5);
    // The floor median is handed on to the delivery ratio.
    return floorMedian;
}

// A delivery counts until its outcome is written; the worker thread then
// still lets go of the adapter, which the next delivery does not wait for.
void MeasureDelivery64k(const netns::VirtualSegment& segment, const std::string& folder,
                        double floorUs)
{
    const std::string device = "02:6B:73:AA:00:01";
    auto sim = segment.StartDevsim({"--devices", "1", "--base-mac", device, "--no-results"});
    // An empty line means READY did not appear within 10 s.
    if (sim->WaitForLine("READY", std::chrono::seconds(10)).empty()) {
        std::fprintf(stderr, "the simulator did not start\n");
        return;
    }
    AcTransmitManage& manage = *AcTransmitManage::Instance();
    // Points the transmit manager at the tool side of the segment before any job starts.
    manage.SetCaptureName(segment.ToolInterface());
    manage.SetAdapterMac(segment.ToolMac());
    const std::string path = folder + "64k.xml";
    // 64 << 10 = 65,536 bytes, generated from seed 1.
    WriteFile(path, 64 << 10, 1);
    std::vector<double> runs;
    for (int run = 0; run < 11; ++run) {
        auto job = std::make_unique<transmit_job_stu>();
        BuildTransmitJob(*job, device, TransmitConfig, path, "", "");
        const auto start = Clock::now();
        // The time runs from handing over the job until WaitTransmitJobsIdle returns, which waits
        // up to 30 s.
        StartTransmitThread(std::move(job));
        WaitTransmitJobsIdle(std::chrono::seconds(30));
        runs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    const double deliverMs = MedianOf(runs);
    ReportBench("link_deliver_64k_ms", deliverMs, "ms", "<", 2);
    // Compares the delivery with 64 floor round trips, e.g. 1.6 ms against a 20 us floor gives
    // 1,600 / 1,280 = 1.25, under the bound of 4.
    ReportBench("link_deliver_64k_ratio", floorUs > 0 ? deliverMs * 1000.0 / (64 * floorUs) : 0,
                "x", "<", 4);
    sim->Stop();

    // The same delivery to the plain echo responder: the engine's own share,
    // without the simulator's turnaround.
    int responderFd = -1;
    segment.RunInDeviceNetwork([&] { responderFd = OpenPacketSocket(segment.DeviceInterface()); });
    if (responderFd < 0)
        return;
    EchoResponder responder(responderFd);
    // The echo series targets the device end's own MAC, which the responder's swapped-address
    // answers carry as their source.
    const std::string echoDevice = MacText(segment.DeviceEndMac().data());
    runs.clear();
    for (int run = 0; run < 11; ++run) {
        auto job = std::make_unique<transmit_job_stu>();
        BuildTransmitJob(*job, echoDevice, TransmitConfig, path, "", "");
        const auto start = Clock::now();
        StartTransmitThread(std::move(job));
        WaitTransmitJobsIdle(std::chrono::seconds(30));
        runs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    ReportBench("link_deliver_64k_echo_ms", MedianOf(runs), "ms", "info", 0);
}

void MeasureIdle(const netns::VirtualSegment& segment)
{
    AcTransmitManage& manage = *AcTransmitManage::Instance();
    manage.SetCaptureName(segment.ToolInterface());
    manage.SetAdapterMac(segment.ToolMac());
    // Both a successful thread start and a running receiver are required before the idle cost is
    // sampled.
    if (!manage.Init() || !manage.Receiving()) {
        std::fprintf(stderr, "transport threads did not start\n");
        return;
    }
    // A 200 ms pause lets start-up work pass before the sampled span begins.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const double cpuBefore = ProcessCpuMs();
    const auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(10));
    const double wallMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    // Process-wide CPU over the 10 s sleep, e.g. 20 ms over 10,000 ms gives 0.2 %, against a 0.5 %
    // bound.
    const double cpuMs = ProcessCpuMs() - cpuBefore;
    manage.StopThreads();
    ReportBench("link_idle_cpu_pct", 100.0 * cpuMs / wallMs, "%", "<", 0.5);
}

// A capture socket opened as the link opens it: directly (this process has
// the right) and through the helper, which costs one process start.
void MeasureCaptureOpen(const netns::VirtualSegment& segment)
{
    constexpr int kOpens = 20;
    // The helper is looked for in the simulator's folder.
    const std::string helper =
        (std::filesystem::path(netns::DevsimPath()).parent_path() / "kestrune-capture").string();
    for (const bool viaHelper : {false, true}) {
        // The first pass opens directly with no helper; the second goes through the helper path.
        SetCaptureHelperForTesting(viaHelper ? helper : std::string(), viaHelper);
        std::vector<double> runs;
        for (int i = 0; i < kOpens; ++i) {
            std::string error;
            int fd = -1;
            const double us =
                MicrosecondsOf([&] { fd = OpenCaptureSocket(segment.ToolInterface(), 0, &error); });
            if (fd < 0) {
                std::fprintf(stderr, "no capture socket: %s\n", error.c_str());
                break;
            }
            close(fd);
            runs.push_back(us / 1000.0);
        }
        // A series cut short by a failed open is not reported.
        if (runs.size() != kOpens)
            continue;
        if (viaHelper)
            ReportBench("capture_open_via_helper_ms", MedianOf(runs), "ms", "<", 20);
        else
            ReportBench("capture_open_direct_ms", MedianOf(runs), "ms", "info", 0);
    }
    // Resets the helper setting to the direct pass's values.
    SetCaptureHelperForTesting({}, false);
}

}  // namespace

int main()
{
    // Round trips run first because their floor median feeds the delivery ratio; the idle and
    // capture figures follow.
    return RunOnBenchSegment("the link figures",
                             [](const netns::VirtualSegment& segment, const std::string& folder) {
                                 const double floorUs = MeasureRtt(segment);
                                 MeasureDelivery64k(segment, folder, floorUs);
                                 MeasureIdle(segment);
                                 MeasureCaptureOpen(segment);
                             });
}
