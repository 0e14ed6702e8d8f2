// SPDX-License-Identifier: Apache-2.0
// The per-device rewrite of a 3,000-line export, and per-device files for 100
// devices with a batch in use.
#include <QFile>

#include <cstdio>

#include "ConfigXml.h"
#include "PayloadBench.h"
#include "RecordText.h"

using namespace kestrune;
using namespace kestrune::bench;

namespace {

// A distinct record for device n; for example, n = 300 gives 300/256 = 1 and 300%256 = 44, so
// "00:1A:2B:3C:01:2C". WAN slots are filled up to the count given.
DeviceConfigRecord RecordFor(int n, int wanCount)
{
    DeviceConfigRecord record{};
    char mac[18];
    std::snprintf(mac, sizeof mac, "00:1A:2B:3C:%02X:%02X", n / 256, n % 256);
    SetRecordText(record.mac, mac);
    const std::string id = std::to_string(n);
    record.wanCount = wanCount;
    SetRecordText(record.ssid5g, "Five-" + id);
    SetRecordText(record.wlanPsk5g, "five-key-" + id);
    SetRecordText(record.ssid24g, "Two-" + id);
    SetRecordText(record.wlanPsk24g, "two-key-" + id);
    SetRecordText(record.loid, "LOID" + id);
    SetRecordText(record.loidPassword, "lpw" + id);
    SetRecordText(record.loginPassword, "web" + id);
    SetRecordText(record.ploamPassword, "ploam" + id);
    for (int k = 0; k < wanCount; ++k) {
        SetRecordText(record.vid[k], std::to_string(100 + k));
        SetRecordText(record.pppUser[k], "user" + id);
        SetRecordText(record.pppPassword[k], "pw" + id);
    }
    return record;
}

}  // namespace

KESTRUNE_PAYLOAD_BENCH(config_xml)
{
    // The 3,000-line export from the fixtures is both the template and the rewrite source.
    const QString source =
        QString::fromStdString(context.sourceDir + "/tests/payloads/data/realistic.xml");
    DeviceConfigRecord templ{};
    // Only `opened` is checked; the parsed template supplies the WAN count and the dual-band flag.
    if (!ReadConfigXml(source, templ).opened) {
        std::fprintf(stderr, "cannot read %s\n", source.toLocal8Bit().constData());
        return;
    }

    // The WAN count comes from the template, so the record fills the slots the export has.
    const DeviceConfigRecord one = RecordFor(1, templ.wanCount);
    const QString target = QString::fromStdString(context.programFolder + "one.xml");
    std::vector<double> rewrites;
    // The same target file is written 300 times; a failed write ends the area without a figure.
    for (int round = 0; round < 300; ++round) {
        bool ok = true;
        rewrites.push_back(MicrosecondsOf([&] {
                               ok = WriteDeviceConfigXml(source, target, one, templ.dualBand != 0);
                           }) /
                           1000.0);
        if (!ok) {
            std::fprintf(stderr, "rewrite failed\n");
            return;
        }
    }
    ReportBench("xml_rewrite_3000_lines_ms", MedianOf(rewrites), "ms", "<", 2);

    std::vector<DeviceConfigRecord> records;
    std::vector<std::string> macs;
    // MACs 00 through 99 in the last byte, with each MAC text read back from its record.
    for (int n = 0; n < 100; ++n) {
        records.push_back(RecordFor(n, templ.wanCount));
        macs.emplace_back(RecordText(records.back().mac));
    }
    std::vector<double> batches;
    for (int round = 0; round < 15; ++round) {
        int failed = 0;
        batches.push_back(MicrosecondsOf([&] {
                              // Failures are counted without stopping, so a round's time always
                              // covers all 100 files.
                              for (size_t n = 0; n < records.size(); ++n)
                                  failed +=
                                      PrepareDeviceConfigFile(macs[n], records[n],
                                                              templ.dualBand != 0, source, true)
                                              .ok
                                          ? 0
                                          : 1;
                          }) /
                          1000.0);
        // Any failed file ends the area before xml_prepare_100_devices_ms is reported.
        if (failed) {
            std::fprintf(stderr, "%d per-device files failed\n", failed);
            return;
        }
    }
    ReportBench("xml_prepare_100_devices_ms", MedianOf(batches), "ms", "<", 150);
}
