// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "BlockResendRule.h"
#include "MacText.h"
#include "TransmitFrame.h"
#include "TransmitKinds.h"

// The transfer engine: one worker thread per job delivers a logo, a
// configuration file, both, or the anti-theft text to one device, block by
// block with acknowledgement and resend, and records the outcome per kind in
// the results database (4 "Transmit finish", 5 "Transmit fail").
namespace kestrune {

struct transmit_job_stu {
    uint8_t deviceMac[6];
    uint8_t adapterMac[6];
    uint8_t etherType[2];
    uint8_t reserved[2];
    int32_t transmitKind;
    char configPath[260];
    char logoPath[260];
    char jsonText[512];
};
static_assert(sizeof(transmit_job_stu) == 1052);
static_assert(offsetof(transmit_job_stu, etherType) == 12);
static_assert(offsetof(transmit_job_stu, transmitKind) == 16);
static_assert(offsetof(transmit_job_stu, configPath) == 20);
static_assert(offsetof(transmit_job_stu, logoPath) == 280);
static_assert(offsetof(transmit_job_stu, jsonText) == 540);

// Fixed values of the engine.
inline constexpr int kCaptureOpenAttempts = 10;
inline constexpr auto kCaptureOpenPause = std::chrono::milliseconds(100);
inline constexpr int kThreadStartAttempts = 5;

class CSqlManagement;

// What a delivery takes from the adapter in use: the capture device its frames
// go through, the MAC they come from, and the results database its outcomes
// are written to (none: the journal alone keeps them).
struct TransmitContext {
    std::string captureName;
    MacAddress adapterMac{};
    CSqlManagement* database = nullptr;
};

// A zeroed job for a device from the adapter with adapterMac, with the
// EtherType bytes; the paths are cut to their widths. False when
// deviceMacText is not a MAC text or the JSON text does not fit its 511 bytes.
bool BuildTransmitJob(transmit_job_stu& job, const MacAddress& adapterMac,
                      const std::string& deviceMacText, int32_t kind, const std::string& configPath,
                      const std::string& logoPath, const std::string& jsonText);

// Hands a job to a new detached worker thread, which owns it from then on and
// delivers it in the given context. Thread creation is tried up to five
// times; when all fail the job is dropped and false returned (no status
// changes).
bool StartTransmitJob(std::unique_ptr<transmit_job_stu> job, TransmitContext context);

// The two above in the context of the process's transport manager (its
// adapter, capture device and database at the time of the call); defined
// beside that manager. The deliveries of the pages and the command line use
// these.
bool BuildTransmitJob(transmit_job_stu& job, const std::string& deviceMacText, int32_t kind,
                      const std::string& configPath, const std::string& logoPath,
                      const std::string& jsonText);
bool StartTransmitThread(std::unique_ptr<transmit_job_stu> job);

// The worker: copies the job, releases the caller's block, runs it.
int TransmitJobThread(std::unique_ptr<transmit_job_stu> job, const TransmitContext& context);

// Builds the header from the job, sends by kind and sets the statuses.
void RunTransmitJob(const transmit_job_stu& job, const TransmitContext& context);

// One file, block by block, through the capture device; true when every
// block was acknowledged.
bool TransmitFile(const transmit_frame_stu& header, uint16_t expectedType, const std::string& path,
                  const std::string& macText, const std::string& captureName);

// The anti-theft frame; true when the device acknowledged it (type 3, op 4, seq 1).
bool TransmitJson(const transmit_frame_stu& header, const std::string& text,
                  const std::string& macText, const std::string& captureName);

// Number of deliveries whose outcome is not written yet, and a wait until
// every delivery has written its outcome.
int RunningTransmitJobs();
bool WaitTransmitJobsIdle(std::chrono::milliseconds limit);
// Number of worker threads that have not ended yet, and a wait until none
// runs: a thread may outlive its outcome while it lets go of the adapter.
int RunningTransmitThreads();
bool WaitTransmitThreadsEnded(std::chrono::milliseconds limit);

// One delivery's way to its device over the adapter's shared port: sends a
// frame and waits for the frame from the device that acknowledges it,
// resending and giving up as BlockResendRule says, on the transfer clock.
// Frames that do not match never extend that. While a channel is open no
// other channel to the same device opens.
class TransmitChannel {
public:
    // Opens the adapter's port (10 attempts 100 ms apart) and claims the
    // device's frames, waiting while another delivery to the device runs.
    // Null when the port cannot be opened or the MAC text is not one.
    static std::unique_ptr<TransmitChannel> Open(const std::string& captureName,
                                                 const std::string& deviceMacText);
    ~TransmitChannel();

    using AckTest = std::function<bool(const transmit_frame_stu& received)>;
    // Sends the frame and waits for its acknowledgement; false when it failed.
    bool Exchange(const transmit_frame_stu& frame, const AckTest& isAck);
    // Sends a file's blocks: the block in frame, then each block next() puts
    // there once the one before was acknowledged (IsBlockAck with blockType),
    // until next() says there is none; false when a block failed.
    bool ExchangeBlocks(transmit_frame_stu& frame, uint16_t blockType,
                        const std::function<bool()>& next);
    // Times the frame was sent in the last Exchange.
    int LastSends() const { return m_lastSends; }

private:
    struct Impl;
    explicit TransmitChannel(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
    int m_lastSends = 0;
};

}  // namespace kestrune
