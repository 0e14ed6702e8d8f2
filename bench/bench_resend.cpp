// SPDX-License-Identifier: Apache-2.0
// The resend rule under a starved machine: 200 deliveries to devices that
// never answer, with every core kept busy by spinning threads, and a tap on
// the device end that stamps each send in the kernel. The shortest gap between
// two sends of one block is the figure: the rule sends again a full second
// after the last send left, however late its thread woke.

#include <linux/net_tstamp.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <thread>
#include <utility>
#include <vector>

#include "AcTransmitManage.h"
#include "BenchReport.h"
#include "BenchSegment.h"
#include "MacText.h"
#include "TransmitEngine.h"
#include "bench_link_common.h"

using namespace kestrune;
using namespace kestrune::bench;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kDevices = 200;

// Every frame the tool sends to the device end, with the kernel's receive
// time, until stopped.
class StampingTap {
public:
    explicit StampingTap(int fd) : m_fd(fd)
    {
        const int on = 1;
        setsockopt(m_fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
        m_thread = std::thread([this] { Run(); });
    }
    ~StampingTap()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        close(m_fd);
    }
    // (destination MAC, seq) -> the times its sends arrived, in ns.
    std::map<std::pair<std::string, uint16_t>, std::vector<int64_t>> Sends()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        return m_sends;
    }

private:
    void Run()
    {
        transmit_frame_stu frame{};
        alignas(cmsghdr) char control[256];
        while (!m_stop) {
            pollfd ready{m_fd, POLLIN, 0};
            if (poll(&ready, 1, 50) <= 0)
                continue;
            iovec vector{&frame, sizeof frame};
            msghdr message{};
            message.msg_iov = &vector;
            message.msg_iovlen = 1;
            message.msg_control = control;
            message.msg_controllen = sizeof control;
            if (recvmsg(m_fd, &message, MSG_DONTWAIT) < 20 || ntohs(frame.op) != OpParaBlock)
                continue;
            int64_t ns = -1;
            for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c))
                if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
                    timespec stamp{};
                    std::memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
                    ns = stamp.tv_sec * 1'000'000'000LL + stamp.tv_nsec;
                }
            if (ns >= 0)
                m_sends[{MacText(frame.dstMac), ntohs(frame.seq)}].push_back(ns);
        }
    }

    int m_fd;
    std::atomic<bool> m_stop{false};
    std::map<std::pair<std::string, uint16_t>, std::vector<int64_t>> m_sends;
    std::thread m_thread;
};

void MeasureResendGaps(const netns::VirtualSegment& segment, const std::string& folder)
{
    int tapFd = -1;
    segment.RunInDeviceNetwork([&] { tapFd = OpenPacketSocket(segment.DeviceInterface()); });
    if (tapFd < 0) {
        std::fprintf(stderr, "bench: no tap on the device end\n");
        return;
    }
    AcTransmitManage& manage = *AcTransmitManage::Instance();
    manage.SetCaptureName(segment.ToolInterface());
    manage.SetAdapterMac(segment.ToolMac());
    const std::string path = folder + "4k.xml";
    WriteFile(path, 4 << 10, 7);

    StampingTap tap(tapFd);
    std::atomic<bool> stopHog{false};
    std::vector<std::thread> hog;
    for (unsigned i = 0; i < std::max(2u, std::thread::hardware_concurrency()); ++i)
        hog.emplace_back([&stopHog] {
            volatile unsigned long spin = 0;
            while (!stopHog.load(std::memory_order_relaxed))
                spin = spin + 1;
        });
    for (int i = 0; i < kDevices; ++i) {
        char mac[18];
        std::snprintf(mac, sizeof mac, "02:6B:73:5E:%02X:%02X", i >> 8, i & 0xFF);
        auto job = std::make_unique<transmit_job_stu>();
        BuildTransmitJob(*job, mac, TransmitConfig, path, "", "");
        StartTransmitThread(std::move(job));
    }
    WaitTransmitJobsIdle(std::chrono::seconds(60));
    stopHog = true;
    for (std::thread& t : hog)
        t.join();

    int64_t shortest = -1;
    size_t sends = 0;
    for (auto& [key, times] : tap.Sends()) {
        std::sort(times.begin(), times.end());
        sends += times.size();
        for (size_t i = 1; i < times.size(); ++i) {
            const int64_t gap = times[i] - times[i - 1];
            if (shortest < 0 || gap < shortest)
                shortest = gap;
        }
    }
    std::fprintf(stderr, "bench: %zu sends to %d silent devices\n", sends, kDevices);
    // The clock's tick (4 ms at 250 Hz) is the margin the kernel's stamps have.
    ReportBench("resend_min_gap_under_load_ms", shortest / 1e6, "ms", ">=", 996);
}

}  // namespace

int main()
{
    return RunOnBenchSegment("the resend gap under load", MeasureResendGaps);
}
