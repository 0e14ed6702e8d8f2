// SPDX-License-Identifier: Apache-2.0
// The configuration XML reader and rewriter on any file: the values read stay
// inside their record fields, and the rewrite of the file with them ends every
// line in CR LF and drops or adds no line.
#include <QFile>

#include <cstdint>

#include "ConfigXml.h"
#include "PayloadFuzz.h"

using namespace kestrune;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 256 * 1024)
        return 0;
    const QString source = fuzz::WriteScratch("source.xml", data, size);
    DeviceConfigRecord record{};
    const ConfigXmlReadResult read = ReadConfigXml(source, record);
    FUZZ_CHECK(read.opened);
    fuzz::CheckRecordFields(record);

    const QString target =
        QString::fromStdString(fuzz::ScratchFolder()) + QStringLiteral("out.xml");
    if (!WriteDeviceConfigXml(source, target, record, record.dualBand != 0))
        return 0;
    QFile out(target);
    FUZZ_CHECK(out.open(QIODevice::ReadOnly));
    const QByteArray written = out.readAll();
    qsizetype lines = 0;
    for (qsizetype at = written.indexOf('\n'); at >= 0; at = written.indexOf('\n', at + 1)) {
        FUZZ_CHECK(at > 0 && written[at - 1] == '\r');
        ++lines;
    }
    FUZZ_CHECK(written.isEmpty() || written.endsWith("\r\n"));
    // As many lines as the source has: a line ends at LF, CR LF or a lone CR,
    // and a last line without its end counts.
    qsizetype sourceLines = 0;
    bool open = false;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == '\r' || data[i] == '\n') {
            ++sourceLines;
            open = false;
            if (data[i] == '\r' && i + 1 < size && data[i + 1] == '\n')
                ++i;
        } else {
            open = true;
        }
    }
    FUZZ_CHECK(lines == sourceLines + (open ? 1 : 0));
    return 0;
}
