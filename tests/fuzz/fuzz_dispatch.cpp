// SPDX-License-Identifier: Apache-2.0
// The receive thread's frame dispatch and the manage thread's step, driven
// with any sequence of frames. Input: records of one op byte each,
//   0: a frame follows (two bytes of captured length, then that many bytes),
//   1: a delivery starts (six bytes of MAC, one byte of kind): status 1,
//   2: the manage thread runs.
// After the sequence: no device (table entry or database row) that did not
// come from a discovery answer, every device with exactly one row, no result
// log line for a device never seen, and every log line whole.
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "AcTransmitManage.h"
#include "CSqlManagement.h"
#include "FuzzCheck.h"
#include "MacText.h"
#include "ProgramFolder.h"
#include "TransmitFrame.h"

namespace {

using namespace kestrune;

constexpr MacAddress kAdapter{0x02, 0x00, 0x5E, 0x10, 0x20, 0x30};

struct Harness {
    std::string folder;
    AcTransmitManage* manage = nullptr;
    CSqlManagement* sql = nullptr;

    Harness()
    {
        // A memory file system keeps the database and the logs off the disk.
        std::string path = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
        path += "/kestrune-fuzz-dispatch-XXXXXX";
        if (!mkdtemp(path.data()))
            std::abort();
        folder = path + "/";
        // Before the managers exist: their database and logs go here.
        OverrideProgramFolder(folder);
        manage = AcTransmitManage::Instance();
        sql = manage->Database();
        FUZZ_CHECK(sql && sql->IsOpen());
        manage->SetAdapterMac(kAdapter);
    }
    ~Harness()
    {
        std::error_code error;
        std::filesystem::remove_all(folder, error);
    }
};

Harness& TheHarness()
{
    static Harness harness;
    return harness;
}

std::string ReadAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The MACs of every record line of every result log; each line checked whole.
std::set<std::string> LoggedMacs(const std::string& folder)
{
    std::set<std::string> macs;
    std::error_code error;
    for (const auto& day : std::filesystem::directory_iterator(folder + "Log", error)) {
        for (const char* name : {"Success.txt", "Fail.txt"}) {
            const std::string text = ReadAll(day.path() / name);
            size_t start = 0;
            bool header = true;
            while (start < text.size()) {
                const size_t end = text.find("\n\r\n", start);
                FUZZ_CHECK(end != std::string::npos);
                const std::string line = text.substr(start, end - start);
                start = end + 3;
                if (header) {
                    FUZZ_CHECK(line == "MAC\t\t\tType\t\tDate");
                    header = false;
                    continue;
                }
                const size_t tab = line.find('\t');
                FUZZ_CHECK(tab == 17 && line.find('\n') == std::string::npos);
                macs.insert(line.substr(0, tab));
            }
        }
    }
    return macs;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Harness& h = TheHarness();
    h.manage->ClearDeviceTable();
    h.sql->DeleteAllDevices();
    std::error_code error;
    std::filesystem::remove_all(h.folder + "Log", error);

    std::set<std::string> answered;  // sources of discovery answers
    size_t at = 0;
    while (at < size) {
        const uint8_t op = data[at++] % 3;
        if (op == 0) {
            if (size - at < 2)
                break;
            const size_t length = std::min<size_t>(data[at] << 8 | data[at + 1], size - at - 2);
            at += 2;
            transmit_frame_stu frame;
            ReadFrame(std::span<const uint8_t>(data + at, length), frame);
            at += length;
            if (FrameTypeOf(frame) == FrameDiscover && FrameOpOf(frame) == OpAck)
                answered.insert(MacTextOf(frame));
            h.manage->TakeFrame(frame, kAdapter);
        } else if (op == 1) {
            if (size - at < 7)
                break;
            const std::string mac = MacText(data + at);
            const uint8_t kind = data[at + 6] % 3;
            at += 7;
            if (kind == 0)
                h.sql->UpdateParaStatus(mac, Operating);
            else if (kind == 1)
                h.sql->UpdateLogoStatus(mac, Operating);
            else
                h.sql->UpdateAntiTheftStatus(mac, Operating);
        } else {
            h.manage->ManageQueuedAnswers();
        }
    }
    h.manage->ManageQueuedAnswers();

    std::set<std::string> devices;
    for (const ap_discover_stu& device : h.manage->DeviceTable()) {
        FUZZ_CHECK(devices.insert(device.mac).second);
        FUZZ_CHECK(answered.count(device.mac) == 1);
        FUZZ_CHECK(device.mac != MacText(kAdapter.data()));
        // A device's address is unicast and not all zero.
        MacAddress mac{};
        FUZZ_CHECK(ParseMacText(device.mac, mac));
        FUZZ_CHECK((mac[0] & 1) == 0 && mac != MacAddress{});
    }
    DeviceList rows;
    int count = 0, success = 0, fail = 0;
    FUZZ_CHECK(h.sql->QueryDevices(rows, count, success, fail, true, SortByMac));
    FUZZ_CHECK(static_cast<size_t>(count) == devices.size() && rows.size() == devices.size());
    for (const ap_info_stu& row : rows) {
        FUZZ_CHECK(devices.count(row.mac) == 1);
        // Device texts stay inside their fields.
        for (const auto* field : {row.ssid2, row.ssid5})
            FUZZ_CHECK(std::memchr(field, 0, sizeof row.ssid2) != nullptr);
        for (const auto* field : {row.wpakey2, row.wpakey5})
            FUZZ_CHECK(std::memchr(field, 0, sizeof row.wpakey2) != nullptr);
    }
    for (const std::string& mac : LoggedMacs(h.folder))
        FUZZ_CHECK(devices.count(mac) == 1);
    return 0;
}
