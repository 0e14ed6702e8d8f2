// SPDX-License-Identifier: Apache-2.0
// Our workbooks against the real spreadsheet program (LibreOffice headless,
// with a profile of the test's own) and a second, independent reader.
#include "BatchLayout.h"
#include "BatchSheet.h"
#include "BatchTestSupport.h"
#include "Workbook.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <filesystem>

namespace kestrune {
namespace {

// Each test gets its own temporary folder, made in SetUp before soffice is looked for on the PATH;
// an ASSERT failure there skips the test body.
class Interop : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = std::make_unique<QTemporaryDirLike>();
        ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty())
            << "LibreOffice is not installed (scripts/install-deps.sh)";
    }

    // mkdtemp makes the folder under a unique name built from the XXXXXX pattern, and the
    // destructor removes it with everything LibreOffice wrote into it, profile included.
    struct QTemporaryDirLike {
        QTemporaryDirLike()
        {
            std::string pattern =
                (std::filesystem::temp_directory_path() / "kestrune-lo-XXXXXX").string();
            // mkdtemp rewrites the X's in the string itself, hence data(); a constructor cannot
            // return a failure, so it throws.
            if (!::mkdtemp(pattern.data()))
                throw std::runtime_error("mkdtemp failed");
            path = QString::fromStdString(pattern);
        }
        ~QTemporaryDirLike() { QDir(path).removeRecursively(); }
        QString path;
    };

    QString Path(const QString& name) const { return m_dir->path + QLatin1Char('/') + name; }

    // Converts a file with LibreOffice headless into the test's folder; the
    // profile lives there too and goes with it.
    QString Convert(const QString& input, const QString& filter, const QString& outExt,
                    const QStringList& extra = {})
    {
        QProcess lo;
        // UserInstallation takes a URL, so the local profile folder is turned into a file URL, and
        // LibreOffice keeps its profile inside the test folder rather than the user's.
        QStringList args{QStringLiteral("-env:UserInstallation=") +
                             QUrl::fromLocalFile(Path(QStringLiteral("profile"))).toString(),
                         QStringLiteral("--headless"), QStringLiteral("--norestore")};
        args << extra << QStringLiteral("--convert-to") << filter << QStringLiteral("--outdir")
             << Path(QStringLiteral("out")) << input;
        lo.start(QStringLiteral("soffice"), args);
        // EXPECT, not ASSERT, because this function returns a value; a timeout or nonzero exit is
        // recorded and the predicted path is still returned, so the caller's open or Load then
        // fails.
        EXPECT_TRUE(lo.waitForFinished(180000)) << "LibreOffice did not finish";
        EXPECT_EQ(lo.exitCode(), 0) << lo.readAllStandardError().toStdString();
        // The output name is predicted from completeBaseName and outExt: ours.xls converted to csv
        // becomes out/ours.csv.
        const QString out = Path(QStringLiteral("out/")) + QFileInfo(input).completeBaseName() +
                            QLatin1Char('.') + outExt;
        EXPECT_TRUE(QFileInfo::exists(out))
            << lo.readAllStandardOutput().toStdString() << lo.readAllStandardError().toStdString();
        return out;
    }

    std::unique_ptr<QTemporaryDirLike> m_dir;
};

// Parses CSV as LibreOffice writes it: comma separated, double-quoted texts
// with doubled quotes inside.
std::vector<std::vector<QString>> ParseCsv(const QString& text)
{
    // Starts with one empty row so the first cell has a row to join; the last row is settled after
    // the loop.
    std::vector<std::vector<QString>> rows(1);
    QString cell;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == QLatin1Char('"')) {
                // Inside quotes, a doubled quote stands for one quote and the second is skipped,
                // so "a""b" reads a"b; a lone quote closes the quoting.
                if (i + 1 < text.size() && text[i + 1] == QLatin1Char('"')) {
                    cell += c;
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                cell += c;
            }
        } else if (c == QLatin1Char('"')) {
            // Opening a quote does not clear the cell, so any text before the quote stays in the
            // cell.
            quoted = true;
        } else if (c == QLatin1Char(',')) {
            rows.back().push_back(cell);
            cell.clear();
        } else if (c == QLatin1Char('\n')) {
            rows.back().push_back(cell);
            cell.clear();
            rows.emplace_back();
        } else if (c != QLatin1Char('\r')) {
            cell += c;
        }
    }
    // After a final newline the open row and cell are both empty and the row is dropped, so
    // "a,b\n" gives one row [a, b]; otherwise the last cell is kept even when empty, as in "a,"
    // giving [a, ""].
    if (!cell.isEmpty() || !rows.back().empty())
        rows.back().push_back(cell);
    else
        rows.pop_back();
    return rows;
}

// Cells that every reader must return exactly, in a sheet big enough for
// the shared strings to run over many records.
Workbook SampleWorkbook(bool longText = true)
{
    Workbook book;
    WorkbookSheet& sheet = book.AddSheet(QStringLiteral("Sheet1"));
    const QStringList titles{QStringLiteral("mac(*This column cannot be modified*)"),
                             QStringLiteral("WanName1(*This column cannot be modified*)"),
                             QStringLiteral("vid1"), QStringLiteral("ssid_2.4g"),
                             QStringLiteral("loid")};
    for (int c = 0; c < titles.size(); ++c)
        sheet.WriteText(0, c, titles[c]);
    // Ten samples covering multibyte and four-byte UTF-8, a quote and a comma that CSV must
    // escape, 300-character texts, and digit strings such as 0100 that must come back as text.
    const QStringList samples{
        QString::fromUtf8("中国电信-宽带"),
        QString::fromUtf8("Café crème à la française"),
        QString::fromUtf8("Größe ÄÖÜ ß"),
        QString::fromUtf8("日本語とEnglish混在"),
        QString::fromUtf8("emoji 😀 pair"),
        QStringLiteral("quote \" and , comma"),
        QString(300, QLatin1Char('x')),
        QString(300, QChar(0x4E2D)),
        QStringLiteral("0100"),
        QStringLiteral("4094"),
    };
    // Rows 1 to 1000 sit below the title row; the long text later adds row 1001.
    for (int r = 1; r <= 1000; ++r) {
        // The MAC is built from the row number in hex: r = 300 gives 01 and 2C, so
        // 02:00:00:00:01:2C.
        sheet.WriteText(r, 0,
                        QStringLiteral("02:00:00:00:%1:%2")
                            .arg(r / 256, 2, 16, QLatin1Char('0'))
                            .arg(r % 256, 2, 16, QLatin1Char('0'))
                            .toUpper());
        // Columns 1 and 3 take samples by r % 10 and 7r % 10, so row 3 gets samples[3] and
        // samples[1] followed by 3.
        sheet.WriteText(r, 1, samples[r % samples.size()]);
        sheet.WriteText(r, 2, QString::number(r));
        sheet.WriteText(r, 3, samples[(r * 7) % samples.size()] + QString::number(r));
        // Column 4 is left empty on every third row, so every reader must give an empty string
        // there.
        if (r % 3)
            sheet.WriteText(r, 4, QString::fromUtf8("行%1").arg(r));
    }
    // One long text that has to be continued in a second record.
    if (longText)
        sheet.WriteText(1001, 1, QString(5000, QChar(0x00E9)) + QString(1000, QChar(0x4E2D)));
    return book;
}

// Compares the first five columns of every row; the row counts must match exactly, and a cell
// missing from a short row of got counts as empty.
void ExpectSameCells(const WorkbookSheet& expected, const std::vector<std::vector<QString>>& got)
{
    ASSERT_EQ(static_cast<int>(got.size()), expected.RowCount());
    int mismatches = 0;
    for (int r = 0; r < expected.RowCount(); ++r) {
        for (int c = 0; c < 5; ++c) {
            const QString have = static_cast<size_t>(c) < got[static_cast<size_t>(r)].size()
                                     ? got[static_cast<size_t>(r)][static_cast<size_t>(c)]
                                     : QString();
            // Every mismatch is counted, but only the first four are reported, each text cut to 60
            // characters.
            if (have != expected.ReadText(r, c) && ++mismatches < 5)
                ADD_FAILURE() << "cell " << r << "," << c << ": " << have.left(60).toStdString()
                              << " instead of " << expected.ReadText(r, c).left(60).toStdString();
        }
    }
    EXPECT_EQ(mismatches, 0);
}

TEST_F(Interop, LibreOfficeReadsEveryCellOfOurWorkbook)
{
    const Workbook book = SampleWorkbook();
    const QString xls = Path(QStringLiteral("ours.xls"));
    ASSERT_TRUE(book.Save(xls.toStdString()));
    // CSV in UTF-8, every text quoted.
    const QString csv =
        Convert(xls, QStringLiteral("csv:Text - txt - csv (StarCalc):44,34,76,1,,0,true"),
                QStringLiteral("csv"));
    QFile in(csv);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    // The CSV bytes are decoded as UTF-8, and the parsed rows are compared with the sheet as it
    // was written.
    ExpectSameCells(*book.Sheet(0), ParseCsv(QString::fromUtf8(in.readAll())));
}

TEST_F(Interop, XlrdReadsEveryCellOfOurWorkbook)
{
    const Workbook book = SampleWorkbook();
    const QString xls = Path(QStringLiteral("ours.xls"));
    ASSERT_TRUE(book.Save(xls.toStdString()));
    QProcess python;
    // xlrd reads the file in a separate Python process and prints every cell of the first sheet as
    // one JSON array of rows.
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import json, sys, xlrd\n"
                                 "s = xlrd.open_workbook(sys.argv[1]).sheet_by_index(0)\n"
                                 "print(json.dumps([[s.cell_value(r, c) for c in range(s.ncols)]"
                                 " for r in range(s.nrows)]))\n"),
                  xls});
    ASSERT_TRUE(python.waitForFinished(120000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    const QJsonArray rows = QJsonDocument::fromJson(python.readAllStandardOutput()).array();
    std::vector<std::vector<QString>> got;
    for (const auto& row : rows) {
        got.emplace_back();
        // QJsonValue::toString gives an empty string for anything that is not a string, so a cell
        // that xlrd reads as a number shows up as a mismatch.
        for (const auto& cell : row.toArray())
            got.back().push_back(cell.toString());
    }
    ExpectSameCells(*book.Sheet(0), got);
}

TEST_F(Interop, OurSheetSavedAgainByLibreOfficeReadsBackTheSame)
{
    // What happens when the operator saves the working copy unchanged. (A text
    // of thousands of characters may come back spread over three records,
    // which the reader refuses; no batch value is that long.)
    Workbook book = SampleWorkbook(false);
    const QString xls = Path(QStringLiteral("saved.xls"));
    ASSERT_TRUE(book.Save(xls.toStdString()));
    // The output goes to out/saved.xls, beside the input in the folder's root rather than over it.
    const QString again = Convert(xls, QStringLiteral("xls:MS Excel 97"), QStringLiteral("xls"));
    Workbook reread;
    ASSERT_TRUE(reread.Load(again.toStdString()));
    const WorkbookSheet* sheet = reread.Sheet(0);
    ASSERT_NE(sheet, nullptr);
    std::vector<std::vector<QString>> got;
    for (int r = 0; r < sheet->RowCount(); ++r) {
        got.emplace_back();
        for (int c = 0; c < 5; ++c)
            got.back().push_back(sheet->ReadText(r, c));
    }
    ExpectSameCells(*book.Sheet(0), got);
}

TEST_F(Interop, TypedValuesStoredByLibreOfficeReadAsTheOperatorMeantThem)
{
    // The operator's typing as the spreadsheet program stores it: numbers as
    // numbers, a cleared cell as nothing.
    const QString csv = Path(QStringLiteral("typed.csv"));
    QFile out(csv);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    // The second row puts numbers in text columns: 4094.0 as a VLAN, and 2024 and 99 as the PPP
    // user and password.
    out.write(QStringLiteral("mac(*This column cannot be modified*),WanName1(*This column cannot "
                             "be modified*),vid1,pppUser1,pppPassword1,ssid_2.4g,wlanPsk_2.4g,"
                             "loid,loidPassword,ploamPassword,loginPassword\n"
                             "02:00:00:00:00:01,INTERNET,100,user1,pass1,家里的网,12345678,,,,"
                             "admin\n"
                             "02:00:00:00:00:02,INTERNET,4094.0,2024,99,Net-2,87654321,"
                             "LOID2,12,1234567890,123456\n")
                  .toUtf8());
    out.close();
    const QString xls = Convert(csv, QStringLiteral("xls:MS Excel 97"), QStringLiteral("xls"),
                                {QStringLiteral("--infilter=CSV:44,34,76,1")});

    const DeviceConfigRecord templ = TemplateRecord({{"100", "2"}});
    std::vector<DeviceConfigRecord> records;
    QString note;
    ASSERT_TRUE(ReadBatchSheet(xls.toStdString(), templ, true,
                               {"02:00:00:00:00:01", "02:00:00:00:00:02"}, records, note))
        << note.toStdString();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].wanCount, 1);
    EXPECT_STREQ(records[0].vid[0], "100");
    EXPECT_STREQ(records[0].ssid24g, "家里的网");
    EXPECT_STREQ(records[0].wlanPsk24g, "12345678");
    // The empty loid field reads as an empty string.
    EXPECT_STREQ(records[0].loid, "");
    EXPECT_STREQ(records[0].loginPassword, "admin");
    // 4094.0 comes back as 4094, so a whole number read from a numeric cell loses its .0.
    EXPECT_STREQ(records[1].vid[0], "4094");
    EXPECT_STREQ(records[1].pppUser[0], "2024");
    EXPECT_STREQ(records[1].pppPassword[0], "99");
    EXPECT_STREQ(records[1].loidPassword, "12");
    EXPECT_STREQ(records[1].ploamPassword, "1234567890");
    EXPECT_STREQ(records[1].loginPassword, "123456");
    // The Chinese name is read whole and then refused by its rule.
    EXPECT_FALSE(ValidateBatchRows(records, templ, true, note));
    // The note names the device by its MAC and the column by its title.
    EXPECT_TRUE(note.startsWith(QStringLiteral("The MAC:02:00:00:00:00:01 ssid_2.4g is invalid")))
        << note.toStdString();
}

TEST_F(Interop, AnXlsxWorkbookRenamedIsRefused)
{
    // A small sheet of five titled columns and two device rows, saved as .xls and then converted
    // to .xlsx.
    Workbook book;
    WorkbookSheet& sheet = book.AddSheet(QStringLiteral("Sheet1"));
    const QStringList row0{QStringLiteral("mac"), QStringLiteral("loid"),
                           QStringLiteral("loidPassword"), QStringLiteral("ploamPassword"),
                           QStringLiteral("loginPassword")};
    for (int c = 0; c < row0.size(); ++c)
        sheet.WriteText(0, c, row0[c]);
    sheet.WriteText(1, 0, QStringLiteral("02:00:00:00:00:01"));
    sheet.WriteText(1, 4, QStringLiteral("first"));
    sheet.WriteText(2, 0, QStringLiteral("02:00:00:00:00:02"));
    sheet.WriteText(2, 4, QStringLiteral("second"));
    const QString xls = Path(QStringLiteral("formats.xls"));
    ASSERT_TRUE(book.Save(xls.toStdString()));
    const DeviceConfigRecord templ = TemplateRecord({});

    // An .xlsx workbook renamed to .xls is refused.
    std::vector<DeviceConfigRecord> records(1);
    QString note;
    // LibreOffice makes the .xlsx from our .xls, and it is then copied under an .xls name.
    const QString xlsx = Convert(xls, QStringLiteral("xlsx"), QStringLiteral("xlsx"));
    const QString renamed = Path(QStringLiteral("renamed.xls"));
    ASSERT_TRUE(QFile::copy(xlsx, renamed));
    EXPECT_FALSE(ReadBatchSheet(renamed.toStdString(), templ, false,
                                {"02:00:00:00:00:01", "02:00:00:00:00:02"}, records, note));
    // The refusal comes with no note, and no record is left.
    EXPECT_TRUE(note.isEmpty());
    EXPECT_TRUE(records.empty());
}

}  // namespace
}  // namespace kestrune
