// SPDX-License-Identifier: Apache-2.0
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

// Google Test takes ownership of the environment object. The pointer is kept only so the
// registration runs while statics are set up, before any test starts.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new ProgramFolderEnvironment);

// Records every frame of the tool's end of the segment into a capture file.
class Recorder {
public:
    // If any step fails, m_dump stays null, so Ok() reports false and no reader thread is started.
    // The thread starts only once the capture file is open.
    Recorder(const std::string& interface, const std::string& path)
    {
        char error[PCAP_ERRBUF_SIZE] = {};
        m_pcap = pcap_create(interface.c_str(), error);
        if (!m_pcap)
            return;
        // A snap length of 65535 keeps whole frames. Immediate mode hands each frame over as it
        // arrives, rather than when a kernel buffer fills.
        pcap_set_snaplen(m_pcap, 65535);
        pcap_set_immediate_mode(m_pcap, 1);
        // A 16 MiB buffer (16 << 20 = 16,777,216 bytes) lets bursts of frames wait in the kernel
        // between polls instead of being dropped.
        pcap_set_buffer_size(m_pcap, 16 << 20);
        // Non-blocking mode makes pcap_dispatch return 0 once nothing is pending, and that is what
        // ends Drain's loop. The handle is closed and nulled on failure, so Stop does not close it
        // again.
        if (pcap_activate(m_pcap) < 0 || pcap_setnonblock(m_pcap, 1, error) != 0) {
            pcap_close(m_pcap);
            m_pcap = nullptr;
            return;
        }
        // The dump file takes its link type and snap length from the live handle.
        m_dump = pcap_dump_open(m_pcap, path.c_str());
        if (m_dump)
            m_reader = std::thread([this] { Read(); });
    }
    // Stop nulls what it closes and joins only a joinable thread, so calling it explicitly and
    // then again here does no harm.
    ~Recorder() { Stop(); }
    bool Ok() const { return m_dump != nullptr; }

    // Frames are written to the file until this returns.
    void Stop()
    {
        // The flag is set first, and the reader notices it within one 20 ms poll. It is joined
        // before this thread touches the handles, so the pcap handle is never used from two
        // threads at once.
        m_stop = true;
        if (m_reader.joinable())
            m_reader.join();
        if (m_dump) {
            // A last drain after the join writes frames that arrived after the reader's final
            // poll. Closing the dumper then flushes the file so it can be read back.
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
    // Has the pcap_handler signature. user is the dumper pointer that Drain passes through.
    static void Write(u_char* user, const pcap_pkthdr* header, const u_char* bytes)
    {
        pcap_dump(user, header, bytes);
    }
    void Drain()
    {
        // A count of -1 takes every packet in the current buffer. The return is 0 when nothing is
        // pending and -1 on error, so either one ends the loop.
        while (pcap_dispatch(m_pcap, -1, &Recorder::Write, reinterpret_cast<u_char*>(m_dump)) > 0) {
        }
    }
    void Read()
    {
        const int fd = pcap_get_selectable_fd(m_pcap);
        // With a 20 ms poll timeout, the stop flag is checked at least that often even on a silent
        // segment.
        while (!m_stop) {
            pollfd ready{fd, POLLIN, 0};
            if (poll(&ready, 1, 20) > 0)
                Drain();
        }
    }

    pcap_t* m_pcap = nullptr;
    pcap_dumper_t* m_dump = nullptr;
    // Atomic because Stop writes it on one thread while Read reads it on the reader thread.
    std::atomic<bool> m_stop{false};
    std::thread m_reader;
};

// One decoded frame: field name -> shown value, as tshark prints them.
using Decoded = std::map<std::string, std::string>;

// The order matters: tshark prints one tab-separated column per -e field in this order, and
// Dissect maps the columns back to names by position.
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
                                          "kestrune.payload",
                                          "kestrune.file.len",
                                          "json.key",
                                          "xml.tag",
                                          "_ws.expert.message"};

// Runs the command through the shell and returns its standard output. If popen fails the result is
// empty, which Dissect turns into no frames. The exit status is not looked at.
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

// Every frame tshark shows; with exportDir, the dissector also writes the
// files it put together there.
std::vector<Decoded> Dissect(const std::string& capture, const std::string& exportDir = "")
{
    const std::string script =
        std::string(std::getenv("KESTRUNE_SOURCE_DIR")) + "/tools/wireshark/kestrune.lua";
    // -n prints eth.src as a bare MAC, and -Y kestrune keeps only the frames the Lua dissector
    // claims. occurrence=f keeps the first value of a repeated field, so json.key shows the first
    // key, "Lockcode".
    std::string command = "tshark -n -r '" + capture + "' -X lua_script:'" + script +
                          "' -Y kestrune -T fields -E separator=/t -E occurrence=f";
    if (!exportDir.empty())
        command += " -o 'kestrune.export_dir:" + exportDir + "'";
    for (const std::string& field : kFields)
        command += " -e " + field;
    // tshark's errors are discarded. A failing run therefore shows up as fewer decoded frames,
    // which the callers catch by comparing counts.
    command += " 2>/dev/null";
    std::vector<Decoded> frames;
    std::istringstream lines(Shell(command));
    for (std::string line; std::getline(lines, line);) {
        Decoded decoded;
        std::istringstream cells(line);
        std::string cell;
        for (const std::string& field : kFields) {
            // A frame with trailing empty fields yields fewer cells. The rest are set empty, so
            // every name in kFields is present and at() never throws.
            if (!std::getline(cells, cell, '\t'))
                cell.clear();
            decoded[field] = cell;
        }
        frames.push_back(decoded);
    }
    return frames;
}

// Each byte is cast to unsigned char before tolower, which is required for bytes above 127. Used
// to compare a MAC text with tshark's lowercase eth.src.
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
        // Stops when the base setup failed fatally, so no folder is made for a test that is
        // already ending.
        if (HasFatalFailure())
            return;
        // command -v exits with 0 only when tshark is found on the PATH.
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
    // Two device MACs taken from one base. The simulator gets the first one as --base-mac, and its
    // second device answers as the second MAC.
    const std::string configured = NthMac(base, 0), locked = NthMac(base, 1);
    // Every second block goes unacknowledged, so the delivery resends; the
    // results come after the last resend has been acknowledged.
    auto sim = segment->StartDevsimReady({"--devices", "2", "--base-mac", configured, "--ack-every",
                                          "2", "--lock-code", "abc", "--ssid2", "Bench {n}",
                                          "--result-delay", "2500"});
    const std::string capture = folder + "/session.pcap";
    // Recording starts before Init and the broadcast, so the single discovery request is in the
    // capture.
    Recorder recorder(segment->ToolInterface(), capture);
    ASSERT_TRUE(recorder.Ok());

    ASSERT_TRUE(manage->Init());
    ASSERT_TRUE(manage->BroadcastDiscover());
    ASSERT_TRUE(WaitUntil([&] { return RowCount() == 2; }, 5s));

    // 2,500 bytes make three blocks of 1,024 payload bytes each: 1,024 + 1,024 + 452.
    const std::string config = PatternBytes(2500, 7);
    const std::string configPath = folder + "/config.xml";
    WriteWholeFile(configPath, config);
    const std::string json =
        R"({"Lockcode":"abc","Enable":"1","ACName":"bench","DNS1":"8.8.8.8","DNS2":""})";
    ASSERT_TRUE(StartJob(configured, TransmitConfig, configPath));
    ASSERT_TRUE(StartJob(locked, TransmitAntiTheft, "", "", json));
    ASSERT_TRUE(WaitTransmitJobsIdle(30s));
    // Waiting for both results before stopping the recorder puts both result frames in the
    // capture.
    ASSERT_TRUE(WaitUntil([&] { return Row(configured).para_status == 2; }, 5s))
        << "configuration status " << Row(configured).para_status;
    ASSERT_TRUE(WaitUntil([&] { return Row(locked).antitheft_status == 2; }, 5s));
    // The file must be flushed and closed before libpcap and tshark read it.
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
        // The same EtherType check, 0x6262 in bytes 12 and 13, that selects the protocol's frames.
        // This keeps the list aligned index by index with what tshark decodes, and the size
        // comparison below enforces that.
        if (header->caplen < 14 || bytes[12] != 0x62 || bytes[13] != 0x62)
            continue;
        transmit_frame_stu frame{};
        ReadFrame(std::span<const uint8_t>(bytes, header->caplen), frame);
        sent.push_back(frame);
        sources.push_back(MacTextOf(frame));
    }
    pcap_close(file);

    const std::string exported = MakeFolder("dissector-exported");
    ASSERT_FALSE(exported.empty());
    const std::vector<Decoded> decoded = Dissect(capture, exported);
    ASSERT_EQ(decoded.size(), sent.size());
    // A lower bound only: discovery, answers, blocks, acknowledgements and results together exceed
    // eight frames.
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
        // Only what carries a payload has a block flag and a payload, cut to
        // its length (tshark prints the bytes as two hex digits each).
        const bool carries = d.at("kestrune.kind") == "Configuration block" ||
                             d.at("kestrune.kind") == "Anti-theft settings";
        EXPECT_EQ(carries ? std::to_string(BlockFlagOf(frame)) : "", d.at("kestrune.block_flag"));
        EXPECT_EQ(carries ? std::to_string(PayloadLenOf(frame)) : "", d.at("kestrune.payload_len"));
        // Hex text takes two characters per byte. For example, the last configuration block of 452
        // bytes prints as 904 characters.
        EXPECT_EQ(carries ? 2u * PayloadLenOf(frame) : 0u, d.at("kestrune.payload").size());
        EXPECT_EQ("", d.at("_ws.expert.message"));
        // Counted per sequence number, so the resends fall under the sequence they repeat. That
        // makes the number of keys the number of distinct blocks.
        if (FrameTypeOf(frame) == FramePara && FrameOpOf(frame) == OpParaBlock)
            ++configSends[SeqOf(frame)];
        if (d.at("kestrune.kind") == "Discovery answer") {
            // A discovery answer comes from the device itself. The first MAC stands for the {n}
            // value "1" in the simulator's SSID pattern.
            const std::string n = sources[i] == configured ? "1" : "2";
            EXPECT_EQ("Bench " + n, d.at("kestrune.ssid2"));
            EXPECT_EQ("KST-" + n + "-5G", d.at("kestrune.ssid5"));
            EXPECT_EQ("key2-" + Plain(sources[i]), d.at("kestrune.wpakey2"));
        }
        if (d.at("kestrune.kind") == "Anti-theft settings") {
            EXPECT_EQ(json, d.at("kestrune.json"));
            // The text is handed to the JSON dissector.
            EXPECT_EQ("Lockcode", d.at("json.key"));
            EXPECT_EQ(std::to_string(json.size()), d.at("kestrune.file.len"));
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
    // One file per device and kind, put together from the blocks whatever the
    // resends, byte for byte what was sent.
    EXPECT_EQ(config, ReadWholeFile(exported + "/" + Plain(configured) + ".configuration.bin"));
    EXPECT_EQ(json, ReadWholeFile(exported + "/" + Plain(locked) + ".anti-theft.json"));
}

// A configuration file of three blocks, the middle one sent twice, to one
// device and a logo of one block to another: each put together and handed to
// the dissector its content calls for.
TEST(Dissector, PutsFilesTogetherAndHandsThemOnByContent)
{
    const std::string folder = MakeFolder("dissector-files");
    ASSERT_FALSE(folder.empty());
    const std::string capture = folder + "/files.pcap";
    // A dead handle provides a link type for writing a capture file without any interface. Frames
    // are built in memory and written straight to the file.
    pcap_t* dead = pcap_open_dead(DLT_EN10MB, 65535);
    pcap_dumper_t* dump = pcap_dump_open(dead, capture.c_str());
    ASSERT_NE(dump, nullptr);
    auto put = [&](const transmit_frame_stu& frame) {
        pcap_pkthdr header{};
        // Each frame is written at the full size of the struct, with an equal captured length and
        // wire length.
        header.caplen = header.len = sizeof frame;
        pcap_dump(reinterpret_cast<u_char*>(dump), &header,
                  reinterpret_cast<const u_char*>(&frame));
    };
    const MacAddress tool = Mac(0x02, 0, 0, 0, 0, 1);
    const MacAddress router = Mac(0x02, 0x6B, 0x73, 0x21, 0, 1);
    const MacAddress other = Mac(0x02, 0x6B, 0x73, 0x21, 0, 2);
    std::string xml = "<?xml version=\"1.0\"?>\r\n<Config>\r\n";
    // The XML grows until it reaches at least 2,300 bytes, so with its closing tag it needs three
    // 1,024-byte blocks. Each line's key is the current size, so no two lines are the same.
    while (xml.size() < 2300)
        xml += "  <Value Name=\"Key" + std::to_string(xml.size()) + "\" Value=\"1\"/>\r\n";
    xml += "</Config>\r\n";
    transmit_frame_stu block{};
    BuildHeader(block, router, tool, FramePara, OpParaBlock, 1);
    BlockCutter cutter(block, std::span(reinterpret_cast<const uint8_t*>(xml.data()), xml.size()));
    int blocks = 0;
    while (cutter.Next()) {
        put(block);
        // Writing the second block twice gives four configuration frames. With the one logo frame
        // that makes the five decoded frames expected below.
        if (++blocks == 2)
            put(block);  // sent again: its acknowledgement was lost
    }
    ASSERT_EQ(3, blocks);
    // The PNG signature followed by 40 filler bytes. At 48 bytes it fits in one block, and its
    // content sends it to the PNG export.
    const std::string png = "\x89PNG\r\n\x1a\n" + std::string(40, '\x01');
    transmit_frame_stu logo{};
    BuildHeader(logo, other, tool, FrameLogo, OpLogoBlock, 1);
    BlockCutter logoCutter(logo,
                           std::span(reinterpret_cast<const uint8_t*>(png.data()), png.size()));
    ASSERT_TRUE(logoCutter.Next());
    put(logo);
    pcap_dump_close(dump);
    pcap_close(dead);

    const std::string exported = MakeFolder("dissector-files-exported");
    ASSERT_FALSE(exported.empty());
    const std::vector<Decoded> decoded = Dissect(capture, exported);
    ASSERT_EQ(5u, decoded.size());
    // Only the frame that ends a file shows it; the XML one is read as XML.
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ("", decoded[i].at("kestrune.file.len")) << i;
        EXPECT_EQ("", decoded[i].at("xml.tag")) << i;
    }
    EXPECT_EQ(std::to_string(xml.size()), decoded[3].at("kestrune.file.len"));
    EXPECT_NE("", decoded[3].at("xml.tag"));
    EXPECT_EQ(std::to_string(png.size()), decoded[4].at("kestrune.file.len"));
    // The last block's payload is cut to its length, not the 1024 bytes it holds.
    EXPECT_EQ(2 * (xml.size() - 2048), decoded[3].at("kestrune.payload").size());
    // This file ends in .xml, not .bin, because its content is XML. The name uses the router's MAC
    // as written in the frame.
    EXPECT_EQ(xml, ReadWholeFile(exported + "/" + Plain(NthMac(router, 0)) + ".configuration.xml"));
    EXPECT_EQ(png, ReadWholeFile(exported + "/" + Plain(NthMac(other, 0)) + ".logo.png"));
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
    // Overwrites the sequence that BuildHeader set with kSeqAny. tshark shows this as 65535 and
    // flags it with the catch-all expert message.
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

    // No export folder is passed, so the export preference is not set for this capture.
    const std::vector<Decoded> decoded = Dissect(capture);
    ASSERT_EQ(2u, decoded.size());
    EXPECT_EQ("Acknowledgement of any outstanding block", decoded[0].at("kestrune.kind"));
    EXPECT_EQ("65535", decoded[0].at("kestrune.seq"));
    EXPECT_EQ("Sequence 0xFFFF acknowledges any outstanding block",
              decoded[0].at("_ws.expert.message"));
    EXPECT_EQ("Result: Configuration failed", decoded[1].at("kestrune.kind"));
    // Only the first 60 bytes of the result were written. The dissector names the frame from its
    // header but reports the short length.
    EXPECT_EQ("Frame shorter than 1286 bytes (60)", decoded[1].at("_ws.expert.message"));
    // Fields beyond the end of a short frame are not invented.
    EXPECT_EQ("", decoded[1].at("kestrune.payload_len"));
}
