// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdio>
#include <ctime>
#include <string>

#include "DeviceRecords.h"
#include "OutcomeJournal.h"
#include "ProgramFolder.h"
#include "ResultLog.h"

// Journals written by the program's own journal writer, for the ledger tests
// and benchmark: each device gets the three kinds, every seventh a failure.
namespace kestrune::ledger_test {

// Builds the journal clock's time for 09:00 on the given day; tm_mon counts from zero, so 11 is
// the twelfth month, the same month DayName writes.
inline std::tm JournalDay(int day)
{
    std::tm t{};
    t.tm_year = 2026 - 1900;
    t.tm_mon = 11;
    t.tm_mday = day;
    t.tm_hour = 9;
    return t;
}

// Gives the day folder's name for the same day JournalDay builds; %02d pads, so day 3 ends in
// "-03".
inline std::string DayName(int day)
{
    char text[16];
    std::snprintf(text, sizeof text, "2026-12-%02d", day);
    return text;
}

// Writes devices x 3 lines into programFolder's Log/2026-12-<day>/Outcomes.jsonl.
inline void WriteJournal(const std::string& programFolder, int devices, int day = 13,
                         int firstDevice = 0)
{
    // The folder and clock are set before any write, so every line lands in this folder under the
    // chosen day.
    OverrideProgramFolder(programFolder);
    SetResultLogClock([day] { return JournalDay(day); });
    SetJournalProgram("kestrune-cli", "test");
    for (int i = firstDevice; i < firstDevice + devices; ++i) {
        char mac[32];
        // The low 24 bits of i become the last three MAC bytes; for example, i = 258 gives
        // 02:6A:00:00:01:02.
        std::snprintf(mac, sizeof mac, "02:6A:00:%02X:%02X:%02X", (i >> 16) & 0xFF, (i >> 8) & 0xFF,
                      i & 0xFF);
        for (int32_t kind : {KindPara, KindLogo, KindAntiTheft}) {
            SentPayload sent;
            // An anti-theft delivery carries no file, size or hash. Only the parameter kind gets a
            // batch row and a LOID.
            if (kind != KindAntiTheft) {
                sent.file = kind == KindPara ? "Config \"A\".xml" : "logo.bmp";
                sent.bytes = 1000 + uint64_t(i);
                sent.sha256 = std::string(64, kind == KindPara ? 'a' : 'b');
            }
            if (kind == KindPara) {
                sent.batchRow = i + 2;
                sent.loid = "LOID-" + std::to_string(i);
            }
            NoteDeliverySent(mac, kind, sent);
            // i % 7 == 0 fails all three kinds of devices 0, 7, 14 and so on.
            JournalDeviceResult(mac, kind, i % 7 == 0 ? OperateFail : OperateSuccess);
        }
    }
    // Passes an empty clock, so the fixed-day lambda set above does not stay installed after this
    // call.
    SetResultLogClock({});
}

}  // namespace kestrune::ledger_test
