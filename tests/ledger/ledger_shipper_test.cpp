// SPDX-License-Identifier: Apache-2.0
// The ledger shipper against a real PostgreSQL server: several benches at
// once, a server that goes away, a crash between the server's confirmation
// and the position file, logins and URLs that fail, and journals that are
// not what they should be.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>

#include "LedgerJournalFixture.h"
#include "LedgerRowsCompare.h"
#include "LedgerShipper.h"
#include "PgCluster.h"
#include "TempFolder.h"
#include "WaitFor.h"

namespace kestrune::ledger {
namespace {

using namespace std::chrono_literals;
using ledger_test::DayName;
using ledger_test::Expected;
using ledger_test::JournalLines;
using ledger_test::TableRows;
using ledger_test::WriteJournal;

// The notices a shipper told, safe to read from the test's thread.
struct Notices {
    std::mutex lock;
    std::vector<LedgerNotice> told;
    LedgerNoticeHook Hook()
    {
        return [this](const LedgerNotice& notice) {
            std::lock_guard guard(lock);
            told.push_back(notice);
        };
    }
    std::vector<LedgerNotice> Of(LedgerNotice::Kind kind)
    {
        std::lock_guard guard(lock);
        std::vector<LedgerNotice> found;
        for (const auto& notice : told)
            if (notice.kind == kind)
                found.push_back(notice);
        return found;
    }
    size_t Count()
    {
        std::lock_guard guard(lock);
        return told.size();
    }
    // What was told, for a failing expectation.
    std::string Texts()
    {
        std::lock_guard guard(lock);
        std::string all;
        for (const auto& notice : told)
            all += notice.text + "\n";
        return all;
    }
};

LedgerConfig Config(const std::string& url, const std::string& programFolder,
                    const std::string& bench)
{
    LedgerConfig config;
    config.url = url;
    config.bench = bench;
    config.logFolder = programFolder + "Log/";
    return config;
}

int64_t Count(const PgCluster& server, const std::string& where = "true")
{
    if (server.Scalar("SELECT to_regclass('kestrune_outcomes') IS NULL") == "t")
        return 0;
    return std::stoll(server.Scalar("SELECT count(*) FROM kestrune_outcomes WHERE " + where));
}

uint64_t Pending(const std::string& programFolder)
{
    uint64_t lines = 0;
    for (const auto& [day, count] : PendingByDay(programFolder + "Log/"))
        lines += count;
    return lines;
}

class LedgerShipperTest : public ::testing::Test {
protected:
    void TearDown() override { SetResultLogClock({}); }
};

TEST_F(LedgerShipperTest, ThreeBenchesShipAtOnceEachLineOnce)
{
    PgCluster server;
    TempFolder benches[3];
    for (auto& bench : benches)
        WriteJournal(bench.Path(), 50);
    Notices notices;
    std::vector<std::unique_ptr<LedgerShipper>> shippers;
    for (int b = 0; b < 3; ++b) {
        LedgerConfig config = Config(server.Url(), benches[b].Path(), "bench-" + std::to_string(b));
        config.batchRows = 40;  // several batches each, interleaved with the others
        shippers.push_back(std::make_unique<LedgerShipper>(config, notices.Hook()));
    }
    for (auto& shipper : shippers)
        shipper->Start();
    ASSERT_TRUE(WaitFor([&] { return Count(server) == 450; }, 60s)) << Count(server);
    // Lines written while the shippers run go too.
    WriteJournal(benches[1].Path(), 5, 13, 50);
    for (auto& shipper : shippers)
        shipper->Nudge();
    ASSERT_TRUE(WaitFor([&] { return Count(server) == 465; }, 60s)) << Count(server);
    // The rows stand once the server commits; a shipper moves its position
    // when it has read the answer, a moment later.
    ASSERT_TRUE(WaitFor(
        [&] {
            for (auto& bench : benches)
                if (Pending(bench.Path()) != 0)
                    return false;
            return true;
        },
        60s));
    for (auto& shipper : shippers)
        shipper->Stop();

    for (const char* kind : {"configuration", "logo", "anti-theft"})
        EXPECT_EQ(Count(server, std::string("kind = '") + kind + "'"), 155) << kind;
    for (int b = 0; b < 3; ++b) {
        EXPECT_EQ(TableRows(server, "bench-" + std::to_string(b)), JournalLines(benches[b].Path()));
        EXPECT_EQ(Pending(benches[b].Path()), 0u);
    }
    EXPECT_EQ(notices.Count(), 0u) << notices.Texts();
    // The indexes the factory's queries use.
    EXPECT_EQ(server.Scalar("SELECT count(*) FROM pg_indexes WHERE tablename = 'kestrune_outcomes' "
                            "AND indexname IN ('kestrune_outcomes_mac', 'kestrune_outcomes_time', "
                            "'kestrune_outcomes_sha256')"),
              "3");
}

TEST_F(LedgerShipperTest, ServerStoppedAndStartedThenSyncShipsEveryLineOnce)
{
    PgCluster server;
    TempFolder bench;
    WriteJournal(bench.Path(), 20);
    Notices notices;
    LedgerShipper shipper(Config(server.Url(), bench.Path(), "b"), notices.Hook());
    shipper.Start();
    ASSERT_TRUE(WaitFor([&] { return Count(server) == 60; }, 30s));

    server.Stop();
    WriteJournal(bench.Path(), 20, 13, 20);
    WriteJournal(bench.Path(), 10, 14, 40);  // a new day while the server is away
    shipper.Nudge();
    ASSERT_TRUE(WaitFor([&] { return !notices.Of(LedgerNotice::Kind::Unreachable).empty(); }, 30s));
    EXPECT_EQ(Pending(bench.Path()), 90u);  // the lines wait in the journal
    server.Start();
    WriteJournal(bench.Path(), 5, 14, 50);
    shipper.Stop();

    LedgerPass sync(Config(server.Url(), bench.Path(), "b"), notices.Hook());
    EXPECT_EQ(sync.Run(), Failure::None);
    EXPECT_EQ(Pending(bench.Path()), 0u);
    const Expected journal = JournalLines(bench.Path());
    EXPECT_EQ(journal.size(), 165u);
    EXPECT_EQ(TableRows(server, "b"), journal);
    EXPECT_EQ(notices.Of(LedgerNotice::Kind::Unreachable).size(), 1u);
}

TEST_F(LedgerShipperTest, KilledBetweenConfirmationAndPositionNeitherDuplicatesNorLoses)
{
    PgCluster server;
    TempFolder bench;
    WriteJournal(bench.Path(), 34);  // 102 lines
    LedgerConfig config = Config(server.Url(), bench.Path(), "b");
    config.batchRows = 40;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The program with its shipper thread, as the window or deliver runs it.
        ::setenv("KESTRUNE_LEDGER_TEST_KILL_BEFORE_POSITION", "1", 1);
        LedgerShipper shipper(config, {});
        shipper.Start();
        std::this_thread::sleep_for(60s);
        ::_exit(3);  // never reached when the hook works
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    // The server has the first batch; the position file does not know it.
    EXPECT_EQ(Count(server), 40);
    EXPECT_EQ(Pending(bench.Path()), 102u);

    LedgerPass again(config, {});
    EXPECT_EQ(again.Run(), Failure::None);
    EXPECT_EQ(TableRows(server, "b"), JournalLines(bench.Path()));
    EXPECT_EQ(Pending(bench.Path()), 0u);
}

// A port on 127.0.0.1 that nothing listens on, checked.
int ClosedPort()
{
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(probe);
    const int check = ::socket(AF_INET, SOCK_STREAM, 0);
    const bool refused =
        ::connect(check, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0;
    ::close(check);
    return refused ? ntohs(address.sin_port) : -1;
}

// A socket that takes connections (the kernel completes them) and never answers.
struct SilentServer {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    int port = 0;
    SilentServer()
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(fd, 16);
        socklen_t length = sizeof address;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
    }
    ~SilentServer() { ::close(fd); }
};

TEST_F(LedgerShipperTest, FailingServerToldOnceLinesWaitJournalKeepsWriting)
{
    PgCluster server;
    server.Query("CREATE ROLE bench LOGIN PASSWORD 'right-secret'");
    SilentServer silent;
    const int closed = ClosedPort();
    ASSERT_GT(closed, 0);
    struct Case {
        const char* name;
        std::string url;
        LedgerNotice::Kind kind;
    };
    const Case cases[] = {
        {"wrong password", server.Url("bench", "wrong-secret"), LedgerNotice::Kind::Refused},
        {"closed port",
         "postgresql://bench:wrong-secret@127.0.0.1:" + std::to_string(closed) + "/postgres",
         LedgerNotice::Kind::Unreachable},
        {"silent server",
         "postgresql://bench:wrong-secret@127.0.0.1:" + std::to_string(silent.port) + "/postgres",
         LedgerNotice::Kind::TimedOut},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder bench;
        WriteJournal(bench.Path(), 10);
        Notices notices;
        LedgerConfig config = Config(c.url, bench.Path(), "b");
        config.timeout = 300ms;
        LedgerShipper shipper(config, notices.Hook());
        shipper.Start();
        // The journal goes on being written while the shipper fails.
        for (int round = 0; round < 5; ++round) {
            WriteJournal(bench.Path(), 2, 13, 10 + 2 * round);
            shipper.Nudge();
            std::this_thread::sleep_for(200ms);
        }
        // Past the first retries (1 s, then 2 s): still told once.
        std::this_thread::sleep_for(2500ms);
        shipper.Stop();
        ASSERT_EQ(notices.Count(), 1u);
        const LedgerNotice notice = notices.Of(c.kind).at(0);
        EXPECT_EQ(notice.text.find("wrong-secret"), std::string::npos) << notice.text;
        EXPECT_NE(notice.text.find("lines wait"), std::string::npos) << notice.text;
        EXPECT_EQ(Pending(bench.Path()), 60u);
    }
    EXPECT_EQ(Count(server), 0);
}

TEST_F(LedgerShipperTest, InsertOnlyRoleShipsWithPasswordFile)
{
    PgCluster server;
    TempFolder bench;
    WriteJournal(bench.Path(), 5);
    server.Query("CREATE ROLE bench LOGIN PASSWORD 'pw-secret'");
    const std::string passFile = bench.Path() + "pgpass";
    {
        std::ofstream out(passFile);
        out << "*:*:*:bench:pw-secret\n";
    }
    std::filesystem::permissions(
        passFile, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    ::setenv("PGPASSFILE", passFile.c_str(), 1);
    Notices notices;
    LedgerPass pass(Config(server.Url("bench"), bench.Path(), "b"), notices.Hook());
    // The role may not create the table: told once, the lines wait.
    EXPECT_EQ(pass.Run(), Failure::Refused);
    EXPECT_EQ(pass.Run(), Failure::Refused);
    ASSERT_EQ(notices.Count(), 1u);
    EXPECT_NE(notices.Of(LedgerNotice::Kind::Refused).at(0).text.find("permission denied"),
              std::string::npos);
    EXPECT_EQ(Pending(bench.Path()), 15u);
    // The owner makes it (kestrune-cli ledger init) and grants INSERT alone.
    LedgerPass init(Config(server.Url(), bench.Path(), "b"), {});
    ASSERT_EQ(init.Database().EnsureTable(), Failure::None);
    server.Query("GRANT INSERT ON kestrune_outcomes TO bench");
    EXPECT_EQ(pass.Run(), Failure::None) << pass.Database().Error();
    ::unsetenv("PGPASSFILE");
    // Twice shipped, once stored: the unique key does it for an INSERT-only role too.
    std::filesystem::remove(bench.Path() + "Log/" + DayName(13) + "/Outcomes.ledger");
    LedgerPass twice(Config(server.Url(), bench.Path(), "b"), notices.Hook());
    EXPECT_EQ(twice.Run(), Failure::None);
    EXPECT_EQ(TableRows(server, "b"), JournalLines(bench.Path()));
    EXPECT_EQ(notices.Of(LedgerNotice::Kind::Recovered).size(), 1u);
    EXPECT_EQ(notices.Count(), 2u);
}

TEST_F(LedgerShipperTest, BadLinesAreSkippedByNameValidLinesAllGo)
{
    PgCluster server;
    TempFolder bench;
    WriteJournal(bench.Path(), 1);  // lines 1-3
    const std::string day = DayName(13);
    const std::string journal = bench.Path() + "Log/" + day + "/Outcomes.jsonl";
    std::string valid;
    {
        std::ifstream in(journal);
        std::getline(in, valid);
    }
    const std::string half = valid.substr(0, valid.size() / 2);
    {
        std::ofstream out(journal, std::ios::app | std::ios::binary);
        out << "not json at all\n"  // 4
            << R"({"time":"2026-12-13T09:00:00.000+01:00","colour":"red"})"
               "\n"  // 5
            << R"({"time":"yesterday","mac":"02:6A:00:00:00:09"})"
               "\n"  // 6
            << R"({"time":"2026-12-13T09:00:00.000+01:00","status":"two"})"
               "\n"           // 7
            << "[1,2]\n"      // 8
            << valid << "\n"  // 9
            << half;          // a crash
    }
    Notices notices;
    LedgerPass pass(Config(server.Url(), bench.Path(), "b"), notices.Hook());
    EXPECT_EQ(pass.Run(), Failure::None);
    EXPECT_EQ(Count(server), 4);
    const auto bad = notices.Of(LedgerNotice::Kind::BadLine);
    ASSERT_EQ(bad.size(), 5u);
    for (size_t i = 0; i < bad.size(); ++i)
        EXPECT_NE(bad[i].text.find(journal + ":" + std::to_string(4 + i) + ":"), std::string::npos)
            << bad[i].text;
    EXPECT_NE(bad[1].text.find("colour"), std::string::npos);
    EXPECT_EQ(Pending(bench.Path()), 0u);  // the half line is not whole yet

    // The half line is finished (the writer came back): it goes, once.
    {
        std::ofstream out(journal, std::ios::app | std::ios::binary);
        out << valid.substr(half.size()) << "\n";
    }
    EXPECT_EQ(pass.Run(), Failure::None);
    EXPECT_EQ(Count(server), 5);
    EXPECT_EQ(notices.Of(LedgerNotice::Kind::BadLine).size(), 5u);
}

TEST_F(LedgerShipperTest, DayFolderDeletedWhilePendingOthersStillGo)
{
    PgCluster server;
    TempFolder bench;
    WriteJournal(bench.Path(), 3, 12);
    WriteJournal(bench.Path(), 3, 13, 3);
    LedgerConfig config = Config(server.Url(), bench.Path(), "b");
    server.Stop();
    Notices notices;
    LedgerPass pass(config, notices.Hook());
    EXPECT_EQ(pass.Run(), Failure::Unreachable);
    std::filesystem::remove_all(bench.Path() + "Log/" + DayName(12));
    // A pass that had listed the day before it went reads nothing from it.
    const Chunk gone = ReadChunk(config.logFolder, DayName(12), {}, 10);
    EXPECT_TRUE(gone.missing);
    server.Start();
    EXPECT_EQ(pass.Run(), Failure::None);
    EXPECT_EQ(Count(server), 9);
    EXPECT_EQ(TableRows(server, "b"), JournalLines(bench.Path()));
}

TEST_F(LedgerShipperTest, TableMadeBySomeoneElseWithoutAColumnIsToldThenTaken)
{
    PgCluster server;
    server.Query(
        "CREATE TABLE kestrune_outcomes (bench text, journal_day date, "
        "journal_offset bigint, time timestamptz, host text, program text, version text, "
        "adapter text, adapter_mac text, mac text, kind text, status integer, "
        "status_text text, outcome text, reason text, file text, bytes bigint, "
        "batch_row integer, UNIQUE (bench, journal_day, journal_offset))");
    TempFolder bench;
    WriteJournal(bench.Path(), 4);
    Notices notices;
    LedgerPass pass(Config(server.Url(), bench.Path(), "b"), notices.Hook());
    EXPECT_EQ(pass.Run(), Failure::Table);
    EXPECT_EQ(pass.Run(), Failure::Table);
    const auto told = notices.Of(LedgerNotice::Kind::Table);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].text.find("sha256, loid"), std::string::npos) << told[0].text;
    EXPECT_EQ(Pending(bench.Path()), 12u);
    server.Query("ALTER TABLE kestrune_outcomes ADD COLUMN sha256 text, ADD COLUMN loid text");
    EXPECT_EQ(pass.Run(), Failure::None);
    EXPECT_EQ(TableRows(server, "b"), JournalLines(bench.Path()));
    EXPECT_EQ(notices.Of(LedgerNotice::Kind::Recovered).size(), 1u);
}

TEST_F(LedgerShipperTest, UrlsLibpqRefusesAreToldWithoutTheirPassword)
{
    TempFolder bench;
    WriteJournal(bench.Path(), 1);
    for (const std::string& url :
         {std::string("postgresql:///postgres?host=/tmp&bogus=1&password=pw-secret"),
          std::string("postgresql://u:pw-secret@/postgres?sslmode=sideways"),
          std::string("host=/tmp password=pw-secret dbname")}) {
        SCOPED_TRACE(url);
        Notices notices;
        LedgerPass pass(Config(url, bench.Path(), "b"), notices.Hook());
        EXPECT_EQ(pass.Run(), Failure::BadUrl);
        const auto told = notices.Of(LedgerNotice::Kind::BadUrl);
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].text.find("pw-secret"), std::string::npos) << told[0].text;
        EXPECT_EQ(Pending(bench.Path()), 3u);
    }
}

TEST(LedgerUrl, PasswordsAreTakenOut)
{
    const std::pair<std::string, std::string> cases[] = {
        {"postgresql://bench:s3cret@db.factory/ledger", "postgresql://bench@db.factory/ledger"},
        {"postgres://bench:s3cret@db:5433/ledger?sslmode=require",
         "postgres://bench@db:5433/ledger?sslmode=require"},
        {"postgresql://db/ledger?password=s3cret&user=bench", "postgresql://db/ledger?user=bench"},
        {"postgresql://db/ledger?user=bench&password=s3cret", "postgresql://db/ledger?user=bench"},
        {"postgresql://bench@db/ledger", "postgresql://bench@db/ledger"},
        {"host=db password='s 3cret' dbname=ledger", "host=db dbname=ledger"},
        {"host=db dbname=ledger password=s3cret", "host=db dbname=ledger"},
    };
    for (const auto& [url, shown] : cases)
        EXPECT_EQ(UrlWithoutPassword(url), shown) << url;
}

}  // namespace
}  // namespace kestrune::ledger
