// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "DeviceRecords.h"
#include "DeviceTable.h"
#include "FrameAcceptance.h"
#include "LocalAdapter.h"
#include "MacText.h"
#include "TransmitEngine.h"
#include "TransmitFrame.h"

namespace kestrune {

class CSqlManagement;

// The process-wide transport manager. It holds the chosen adapter (its MAC
// and capture device), sends the discovery broadcast, and runs two threads:
// the receive thread reads every protocol frame addressed to the adapter
// (discovery answers and device results), the manage thread turns discovery
// answers into device records and database rows. No thread is ever killed:
// each has a stop flag and is woken through an eventfd.
class AcTransmitManage {
public:
    // The single instance, created on first use.
    static AcTransmitManage* Instance();

    ~AcTransmitManage();
    AcTransmitManage(const AcTransmitManage&) = delete;
    AcTransmitManage& operator=(const AcTransmitManage&) = delete;

    // --- Adapters ---------------------------------------------------------
    // Reads the adapter list under adapterLock (empty when there is none).
    void GetAdapterList(AdapterList& list);
    // Stores the capture device of the adapter in captureName; false when no
    // capture device matches or the device list cannot be read (reported
    // through the capture-list hook; captureName keeps its value then).
    bool SelectCaptureDevice(const adapter_info_stu& adapter);
    // Applies an adapter: adapterMac from its MAC, then SelectCaptureDevice.
    bool ApplyAdapter(const adapter_info_stu& adapter);

    MacAddress AdapterMac() const;
    std::string CaptureName() const;
    void SetAdapterMac(const MacAddress& mac);
    void SetCaptureName(const std::string& name);

    // Tests feed made-up adapter and capture device lists through these.
    void SetAdapterSource(AdapterSource source);
    using CaptureDeviceSource = std::function<bool(std::vector<std::string>& names)>;
    void SetCaptureDeviceSource(CaptureDeviceSource source);
    // Called with "pcap_findalldevs error" when the capture device list cannot
    // be read; the window layer shows it as a message box.
    using CaptureListFailureHook = std::function<void(const std::string& text)>;
    void SetCaptureListFailureHook(CaptureListFailureHook hook);

    // --- Discovery --------------------------------------------------------
    // New wake-up event, both threads restarted on the current adapter. The
    // receive capture is open (or has failed) when this returns, so answers to
    // a broadcast sent right after are not lost.
    bool Init();
    // Sends one discovery request on the current adapter.
    bool BroadcastDiscover();
    // Empties the device table (the caller empties the database as well).
    void ClearDeviceTable();
    // Ends both threads (also done by Init before restarting, and at exit).
    void StopThreads();

    // Told on the manage thread of every discovery answer, also of a device
    // already in the table (line mode starts a device on its first answer and
    // retries it on a later one). Set before Init, or with no threads running.
    using AnswerHook = std::function<void(const std::string& mac)>;
    void SetAnswerHook(AnswerHook hook);

    // A copy of the device table, in order of arrival.
    std::vector<ap_discover_stu> DeviceTable() const { return m_devices.Rows(); }
    size_t DeviceCount() const { return m_devices.Count(); }
    // Whether this scan's device table reached its bound; later answers are
    // dropped until the next scan empties it.
    bool DeviceTableFull() const { return m_devices.Full(); }
    // The bound: kMaxDevicesPerScan (tests set a smaller one).
    size_t DeviceTableLimit() const { return m_devices.Limit(); }
    void SetDeviceTableLimit(size_t limit) { m_devices.SetLimit(limit); }
    // The receive thread's step for one frame read on the adapter (zero-filled
    // where a short frame ended): a discovery answer that can be a device's is queued for the
    // manage thread (true); any other frame is dispatched at once (device
    // results to the result logs and the database). The manage thread's step:
    // every queued answer becomes a device record and a database row. The
    // threads run these; the fuzz tests drive them directly.
    bool TakeFrame(const transmit_frame_stu& frame, const MacAddress& adapterMac);
    void ManageQueuedAnswers();

    // Whether the receive thread holds an open capture.
    bool Receiving() const { return m_receiving.load(); }

    // The results database the threads and transfers write to (the process
    // instance unless a test set another).
    CSqlManagement* Database() const { return m_sql.load(); }
    void SetDatabase(CSqlManagement* sql) { m_sql.store(sql); }

    // What a delivery started now takes from this manager.
    TransmitContext Context() const;

private:
    AcTransmitManage();
    void ReceiveThread(std::string captureName, MacAddress adapterMac, int wakeFd);
    void ManageThread(int eventFd);
    void DispatchFrame(const transmit_frame_stu& frame);
    bool ResultAccepted(const std::string& mac, int32_t kind, int32_t& status);
    void HandleAnswers(std::deque<transmit_frame_stu>& answers);
    void AddAnswer(const std::string& mac, const ap_discover_stu& record);
    void StopReceive();
    void StopManage();

    mutable std::mutex m_selectionLock;  // adapterMac and captureName
    MacAddress m_adapterMac{};
    std::string m_captureName;

    std::mutex m_adapterLock;
    AdapterSource m_adapterSource;
    CaptureDeviceSource m_captureDeviceSource;
    CaptureListFailureHook m_captureListFailureHook;

    std::thread m_recvThread;
    std::thread m_manageThread;
    int m_event = -1;     // event_manage_discover: wakes the manage thread
    int m_recvWake = -1;  // wakes the receive thread for its stop flag
    std::atomic<bool> m_stopRecv{false};
    std::atomic<bool> m_stopManage{false};
    std::atomic<bool> m_receiving{false};

    std::mutex m_readyLock;
    std::condition_variable m_readyChanged;
    bool m_recvReady = false;

    std::mutex m_answerLock;
    std::deque<transmit_frame_stu> m_answerQueue;

    kestrune::DeviceTable m_devices;

    std::atomic<CSqlManagement*> m_sql{nullptr};

    std::mutex m_hookLock;
    AnswerHook m_answerHook;
};

}  // namespace kestrune
