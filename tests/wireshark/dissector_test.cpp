// The Wireshark dissector decodes frames recorded on the virtual segment: a
// scan, a delivery with resends and an anti-theft exchange, field by field
// against the bytes that crossed the wire.
#include <pcap/pcap.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <map>

#include "LinkTestSupport.h"

using namespace kestrune;
using namespace kestrune::linktest;
using namespace std::chrono_literals;

namespace {

const auto* const environment = ::testing::AddGlobalTestEnvironment(new ProgramFolderEnvironment);

// Records every frame of the tool's end of the segment into a capture file.
class Recorder {
public:
    Recorder(const std::string& interface, const std::string& path)
    {
        char error[PCAP_ERRBUF_SIZE] = {};
        m_pcap = pcap_create(interface.c_str(), error);
        if (!m_pcap)
            return;
        pcap_set_snaplen(m_pcap, 65535);
        pcap_set_immediate_mode(m_pcap, 1);
        pcap_set_buffer_size(m_pcap, 16 << 20);
        if (pcap_activate(m_pcap) < 0 || pcap_setnonblock(m_pcap, 1, error) != 0) {
            pcap_close(m_pcap);
            m_pcap = nullptr;
            return;
        }
        m_dump = pcap_dump_open(m_pcap, path.c_str());
        if (m_dump)
            m_reader = std::thread([this] { Read(); });
    }
    ~Recorder() { Stop(); }
    bool Ok() const { return m_dump != nullptr; }

    // Frames are written to the file until this returns.
    void Stop()
    {
        m_stop = true;
        if (m_reader.joinable())
            m_reader.join();
        if (m_dump) {
            Drain();
            pcap_dump_close(m_dump);
            m_dump = nullptr;
        }
        if (m_pcap) {
            pcap_close(m_pcap);
            m_pcap = nullptr;
        }
    }

private:
    static void Write(u_char* user, const pcap_pkthdr* header, const u_char* bytes)
    {
        pcap_dump(user, header, bytes);
    }
    void Drain()
    {
        while (pcap_dispatch(m_pcap, -1, &Recorder::Write, reinterpret_cast<u_char*>(m_dump)) > 0) {
        }
    }
    void Read()
    {
        const int fd = pcap_get_selectable_fd(m_pcap);
        while (!m_stop) {
            pollfd ready{fd, POLLIN, 0};
            if (poll(&ready, 1, 20) > 0)
                Drain();
        }
    }

    pcap_t* m_pcap = nullptr;
    pcap_dumper_t* m_dump = nullptr;
    std::atomic<bool> m_stop{false};
    std::thread m_reader;
};

// One decoded frame: field name -> shown value, as tshark prints them.
using Decoded = std::map<std::string, std::string>;

const std::vector<std::string> kFields = {"eth.src",
                                          "eth.dst",
                                          "frame.len",
                                          "kestrune.kind",
                                          "kestrune.type",
                                          "kestrune.op",
                                          "kestrune.seq",
                                          "kestrune.file_count",
                                          "kestrune.ssid2",
                                          "kestrune.ssid5",
                                          "kestrune.wpakey2",
                                          "kestrune.wpakey5",
                                          "kestrune.block_flag",
                                          "kestrune.payload_len",
                                          "kestrune.json",
                                          "_ws.expert.message"};

std::string Shell(const std::string& command)
{
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t got;
        while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            out.append(buffer, got);
        pclose(pipe);
    }
    return out;
}

std::vector<Decoded> Dissect(const std::string& capture)
{
    const std::string script =
        std::string(std::getenv("KESTRUNE_SOURCE_DIR")) + "/tools/wireshark/kestrune.lua";
    std::string command = "tshark -n -r '" + capture + "' -X lua_script:'" + script +
                          "' -Y kestrune -T fields -E separator=/t -E occurrence=f";
    for (const std::string& field : kFields)
        command += " -e " + field;
    command += " 2>/dev/null";
    std::vector<Decoded> frames;
    std::istringstream lines(Shell(command));
    for (std::string line; std::getline(lines, line);) {
        Decoded decoded;
        std::istringstream cells(line);
        std::string cell;
        for (const std::string& field : kFields) {
            if (!std::getline(cells, cell, '\t'))
                cell.clear();
            decoded[field] = cell;
        }
        frames.push_back(decoded);
    }
    return frames;
}

std::string Lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

class DissectorTest : public LinkSegmentTest {
protected:
    void SetUp() override
    {
        LinkSegmentTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_EQ(0, std::system("command -v tshark >/dev/null")) << "tshark is not installed";
        folder = MakeFolder("dissector");
        ASSERT_FALSE(folder.empty());
    }
    std::string folder;
};

}  // namespace

TEST_F(DissectorTest, DecodesScanDeliveryWithResendAndAntiTheft)
{
    const MacAddress base = Mac(0x02, 0x6B, 0x73, 0x20, 0x00, 0x01);
    const std::string configured = NthMac(base, 0), locked = NthMac(base, 1);
    // Every second block goes unacknowledged, so the delivery resends; the
    // results come after the last resend has been acknowledged.
    auto sim = segment->StartDevsimReady({"--devices", "2", "--base-mac", configured, "--ack-every",
                                          "2", "--lock-code", "abc", "--ssid2", "Bench {n}",
                                          "--result-delay", "2500"});
    const std::string capture = folder + "/session.pcap";
    Recorder recorder(segment->ToolInterface(), capture);
    ASSERT_TRUE(recorder.Ok());

    ASSERT_TRUE(manage->Init());
    ASSERT_TRUE(manage->BroadcastDiscover());
    ASSERT_TRUE(WaitUntil([&] { return RowCount() == 2; }, 5s));

    const std::string config = PatternBytes(2500, 7);
    const std::string configPath = folder + "/config.xml";
    WriteWholeFile(configPath, config);
    const std::string json =
        R"({"Lockcode":"abc","Enable":"1","ACName":"bench","DNS1":"8.8.8.8","DNS2":""})";
    ASSERT_TRUE(StartJob(configured, TransmitConfig, configPath));
    ASSERT_TRUE(StartJob(locked, TransmitAntiTheft, "", "", json));
    ASSERT_TRUE(WaitTransmitJobsIdle(30s));
    ASSERT_TRUE(WaitUntil([&] { return Row(configured).para_status == 2; }, 5s))
        << "configuration status " << Row(configured).para_status;
    ASSERT_TRUE(WaitUntil([&] { return Row(locked).antitheft_status == 2; }, 5s));
    recorder.Stop();

    // Read the capture back with libpcap: the bytes that crossed the wire.
    char error[PCAP_ERRBUF_SIZE] = {};
    pcap_t* file = pcap_open_offline(capture.c_str(), error);
    ASSERT_NE(file, nullptr) << error;
    std::vector<transmit_frame_stu> sent;
    std::vector<std::string> sources;
    pcap_pkthdr* header = nullptr;
    const u_char* bytes = nullptr;
    while (pcap_next_ex(file, &header, &bytes) == 1) {
        if (header->caplen < 14 || bytes[12] != 0x62 || bytes[13] != 0x62)
            continue;
        transmit_frame_stu frame{};
        ReadFrame(std::span<const uint8_t>(bytes, header->caplen), frame);
        sent.push_back(frame);
        sources.push_back(MacTextOf(frame));
    }
    pcap_close(file);

    const std::vector<Decoded> decoded = Dissect(capture);
    ASSERT_EQ(decoded.size(), sent.size());
    ASSERT_GT(sent.size(), 8u);

    std::map<std::string, int> kinds;
    std::map<uint16_t, int> configSends;
    for (size_t i = 0; i < sent.size(); ++i) {
        const transmit_frame_stu& frame = sent[i];
        const Decoded& d = decoded[i];
        SCOPED_TRACE("frame " + std::to_string(i) + " " + d.at("kestrune.kind"));
        ++kinds[d.at("kestrune.kind")];
        EXPECT_EQ(Lower(sources[i]), d.at("eth.src"));
        EXPECT_EQ("1286", d.at("frame.len"));
        EXPECT_EQ(std::to_string(FrameTypeOf(frame)), d.at("kestrune.type"));
        EXPECT_EQ(std::to_string(FrameOpOf(frame)), d.at("kestrune.op"));
        EXPECT_EQ(std::to_string(SeqOf(frame)), d.at("kestrune.seq"));
        EXPECT_EQ(std::to_string(FileCountOf(frame)), d.at("kestrune.file_count"));
        EXPECT_EQ(std::to_string(BlockFlagOf(frame)), d.at("kestrune.block_flag"));
        EXPECT_EQ(std::to_string(PayloadLenOf(frame)), d.at("kestrune.payload_len"));
        EXPECT_EQ("", d.at("_ws.expert.message"));
        if (FrameTypeOf(frame) == FramePara && FrameOpOf(frame) == OpParaBlock)
            ++configSends[SeqOf(frame)];
        if (d.at("kestrune.kind") == "Discovery answer") {
            const std::string n = sources[i] == configured ? "1" : "2";
            EXPECT_EQ("Bench " + n, d.at("kestrune.ssid2"));
            EXPECT_EQ("KST-" + n + "-5G", d.at("kestrune.ssid5"));
            EXPECT_EQ("key2-" + Plain(sources[i]), d.at("kestrune.wpakey2"));
        }
        if (d.at("kestrune.kind") == "Anti-theft settings") {
            EXPECT_EQ(json, d.at("kestrune.json"));
        }
    }
    EXPECT_EQ(1, kinds["Discovery request"]);
    EXPECT_EQ(2, kinds["Discovery answer"]);
    EXPECT_GE(kinds["Anti-theft settings"], 1);  // resent too when unacknowledged
    EXPECT_EQ(1, kinds["Anti-theft acknowledgement"]);
    EXPECT_EQ(1, kinds["Result: Configuration applied"]);
    EXPECT_EQ(1, kinds["Result: Anti-theft settings applied"]);
    // Three blocks of 2,500 bytes; the unacknowledged ones were sent again.
    EXPECT_EQ(3u, configSends.size());
    EXPECT_GT(kinds["Configuration block"], 3);
    EXPECT_GE(kinds["Block acknowledgement"], 3);
}

TEST(Dissector, MarksShortFramesAndTheCatchAllAcknowledgement)
{
    const std::string folder = MakeFolder("dissector-short");
    ASSERT_FALSE(folder.empty());
    const std::string capture = folder + "/short.pcap";
    pcap_t* dead = pcap_open_dead(DLT_EN10MB, 65535);
    pcap_dumper_t* dump = pcap_dump_open(dead, capture.c_str());
    ASSERT_NE(dump, nullptr);
    const MacAddress tool = Mac(0x02, 0, 0, 0, 0, 1), device = Mac(0x02, 0x6B, 0x73, 0, 0, 9);
    transmit_frame_stu ack{}, result{};
    BuildHeader(ack, tool, device, FrameLogo, OpAck, 0);
    SetSeq(ack, kSeqAny);
    BuildHeader(result, tool, device, FramePara, OpParaFail, 0);
    auto put = [&](const transmit_frame_stu& frame, uint32_t length) {
        pcap_pkthdr header{};
        header.caplen = header.len = length;
        pcap_dump(reinterpret_cast<u_char*>(dump), &header,
                  reinterpret_cast<const u_char*>(&frame));
    };
    put(ack, sizeof ack);
    put(result, 60);  // a result padded to the Ethernet minimum, as some devices send it
    pcap_dump_close(dump);
    pcap_close(dead);

    const std::vector<Decoded> decoded = Dissect(capture);
    ASSERT_EQ(2u, decoded.size());
    EXPECT_EQ("Acknowledgement of any outstanding block", decoded[0].at("kestrune.kind"));
    EXPECT_EQ("65535", decoded[0].at("kestrune.seq"));
    EXPECT_EQ("Sequence 0xFFFF acknowledges any outstanding block",
              decoded[0].at("_ws.expert.message"));
    EXPECT_EQ("Result: Configuration failed", decoded[1].at("kestrune.kind"));
    EXPECT_EQ("Frame shorter than 1286 bytes (60)", decoded[1].at("_ws.expert.message"));
    // Fields beyond the end of a short frame are not invented.
    EXPECT_EQ("", decoded[1].at("kestrune.payload_len"));
}
