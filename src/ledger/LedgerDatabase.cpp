// SPDX-License-Identifier: Apache-2.0
#include "LedgerDatabase.h"

#include <libpq-fe.h>
#include <poll.h>

#include <regex>
#include <utility>

namespace kestrune::ledger {

namespace {

PGconn* Pg(void* connection)
{
    return static_cast<PGconn*>(connection);
}

// The columns in the order of the insert's values.
const char* const kColumns =
    "bench, journal_day, journal_offset, time, host, program, version, adapter, adapter_mac, "
    "mac, kind, status, status_text, outcome, reason, file, bytes, sha256, batch_row, loid";
// One SQL type per column of kColumns, in the same order; InsertBatch casts each parameter to its
// type, so every value travels as text and the server converts it.
const char* const kColumnTypes[] = {"text", "date",    "bigint", "timestamptz", "text",
                                    "text", "text",    "text",   "text",        "text",
                                    "text", "integer", "text",   "text",        "text",
                                    "text", "bigint",  "text",   "integer",     "text"};
constexpr size_t kColumnCount = sizeof kColumnTypes / sizeof kColumnTypes[0];
// The first three columns (bench, journal_day, journal_offset) come from InsertBatch's arguments;
// the rest are one per journal key.
static_assert(kColumnCount == 3 + kJournalKeys.size());

// Benches that start at once against a new server would each make the table
// and its indexes, and the losers of that race get errors ("relation ... already
// exists", "type ... already exists") that IF NOT EXISTS does not cover. The
// statements run as one transaction, so a lock taken first lets one bench make
// them and the others find them made.
const char* const kCreateTable =
    "SELECT pg_advisory_xact_lock(hashtext('kestrune_outcomes'));"
    "CREATE TABLE IF NOT EXISTS kestrune_outcomes ("
    " bench text NOT NULL, journal_day date NOT NULL, journal_offset bigint NOT NULL,"
    " time timestamptz NOT NULL, host text, program text, version text, adapter text,"
    " adapter_mac text, mac text, kind text, status integer, status_text text, outcome text,"
    " reason text, file text, bytes bigint, sha256 text, batch_row integer, loid text,"
    " UNIQUE (bench, journal_day, journal_offset));"
    "CREATE INDEX IF NOT EXISTS kestrune_outcomes_mac ON kestrune_outcomes (mac);"
    "CREATE INDEX IF NOT EXISTS kestrune_outcomes_time ON kestrune_outcomes (time);"
    "CREATE INDEX IF NOT EXISTS kestrune_outcomes_sha256 ON kestrune_outcomes (sha256);";

// Whether a whole (not partial) unique index covers exactly the line's key.
const char* const kUniqueKey =
    "SELECT count(*) FROM pg_index i WHERE i.indrelid = to_regclass('kestrune_outcomes') "
    "AND i.indisunique AND i.indpred IS NULL AND i.indnkeyatts = 3 AND "
    "(SELECT array_agg(a.attname::text ORDER BY a.attname) FROM pg_attribute a "
    "WHERE a.attrelid = i.indrelid AND a.attnum = ANY(i.indkey::int2[])) "
    "= ARRAY['bench', 'journal_day', 'journal_offset']";

// libpq's connection messages are the only sign of why a login failed.
Failure ConnectFailure(const std::string& message)
{
    static const std::regex refused(
        "authentication failed|password|no pg_hba.conf entry|role .* does not exist|"
        "database .* does not exist|permission denied",
        std::regex::icase);
    static const std::regex badUrl("invalid|unrecognized|unknown|missing", std::regex::icase);
    // Matched case-insensitively and in this order, so a message that names both a password and an
    // invalid option counts as Refused.
    if (std::regex_search(message, refused))
        return Failure::Refused;
    // "onnection refused" matches both letter cases of its first word; a refused TCP connect means
    // the server is unreachable even if the text also holds a word like "missing".
    if (std::regex_search(message, badUrl) &&
        message.find("onnection refused") == std::string::npos)
        return Failure::BadUrl;
    return Failure::Unreachable;
}

std::string Trimmed(std::string text)
{
    // libpq's messages end in a newline; trailing newlines and blanks are dropped so the stored
    // text does not end in a line break.
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

}  // namespace

// Collects every answer of one command: the SQLSTATE of the first error, and the rows of every
// answer that returns rows, each value as text.
struct LedgerDatabase::Result {
    std::string state;  // SQLSTATE of an error
    std::vector<std::vector<std::string>> rows;
};

std::string UrlWithoutPassword(const std::string& url)
{
    static const std::regex userInfo("^(postgres(?:ql)?://[^:@/?]*):[^@/?]*@");
    static const std::regex queryPassword("([?&])password=[^&]*&?");
    static const std::regex keyPassword("(^|\\s)password\\s*=\\s*('([^'\\\\]|\\\\.)*'|\\S*)\\s*");
    std::string text = std::regex_replace(url, userInfo, "$1@");
    // "...?a=1&password=x" becomes "...?a=1&" and "...?password=x" becomes "...?"; the dangling
    // separator is dropped next.
    text = std::regex_replace(text, queryPassword, "$1");
    if (!text.empty() && (text.back() == '?' || text.back() == '&'))
        text.pop_back();
    if (text.find("://") == std::string::npos)
        text = std::regex_replace(text, keyPassword, "$1");
    // Drops the blank left when password was the last keyword: "host=h password=x" gives "host=h".
    return Trimmed(text);
}

LedgerDatabase::LedgerDatabase(std::string url, std::chrono::milliseconds timeout,
                               const std::atomic<bool>* stop)
    : m_url(std::move(url)), m_timeout(timeout), m_stop(stop)
{
}

LedgerDatabase::~LedgerDatabase()
{
    Close();
}

bool LedgerDatabase::Connected() const
{
    // A connection the server dropped reads CONNECTION_BAD here, so the next Connect starts a new
    // one.
    return m_connection && PQstatus(Pg(m_connection)) == CONNECTION_OK;
}

void LedgerDatabase::Close()
{
    if (m_connection)
        PQfinish(Pg(m_connection));
    m_connection = nullptr;
}

// True when the socket is ready; false on a stop request, the deadline, no socket, or a poll error
// other than EINTR. Both callers report false as TimedOut, a stop request included.
bool LedgerDatabase::WaitSocket(bool forWrite, std::chrono::steady_clock::time_point deadline)
{
    // Short slices, so a program that stops is not held by a silent server.
    for (;;) {
        if (m_stop && m_stop->load())
            return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd watch{PQsocket(Pg(m_connection)), short(forWrite ? POLLOUT : POLLIN), 0};
        if (watch.fd < 0)
            return false;
        // Each wait lasts at most 100 ms, so the stop flag is seen within about that long; a zero
        // return or EINTR loops back to the checks above.
        const int ready = ::poll(&watch, 1, int(std::min<long long>(left.count(), 100)));
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            return false;
    }
}

Failure LedgerDatabase::Connect()
{
    if (Connected())
        return Failure::None;
    // Drops a handle left in a bad state before starting anew.
    Close();
    char* parseError = nullptr;
    // Parsed first only to tell a malformed URL (BadUrl, with libpq's reason) from a server that
    // cannot be reached; the parsed options are freed unused.
    PQconninfoOption* options = PQconninfoParse(m_url.c_str(), &parseError);
    if (!options) {
        m_error = Trimmed(parseError ? parseError : "the URL cannot be read");
        PQfreemem(parseError);
        return Failure::BadUrl;
    }
    PQconninfoFree(options);
    // A non-blocking start: m_timeout bounds the whole handshake, from the socket connect through
    // login.
    m_connection = PQconnectStart(m_url.c_str());
    if (!m_connection) {
        m_error = "out of memory";
        return Failure::Unreachable;
    }
    const auto deadline = std::chrono::steady_clock::now() + m_timeout;
    // libpq's connect loop begins by waiting for the socket to become writable; each PQconnectPoll
    // then says whether to wait for reading or writing next.
    PostgresPollingStatusType state = PGRES_POLLING_WRITING;
    while (PQstatus(Pg(m_connection)) != CONNECTION_BAD && state != PGRES_POLLING_OK &&
           state != PGRES_POLLING_FAILED) {
        if (!WaitSocket(state == PGRES_POLLING_WRITING, deadline)) {
            m_error = "no answer from the server in time";
            Close();
            return Failure::TimedOut;
        }
        state = PQconnectPoll(Pg(m_connection));
    }
    if (PQstatus(Pg(m_connection)) != CONNECTION_OK) {
        m_error = Trimmed(PQerrorMessage(Pg(m_connection)));
        Close();
        return ConnectFailure(m_error);
    }
    // Non-blocking mode keeps PQflush in Run from stalling on a full send buffer; every wait then
    // goes through WaitSocket and its deadline.
    PQsetnonblocking(Pg(m_connection), 1);
    return Failure::None;
}

Failure LedgerDatabase::Run(const std::string& sql, const std::vector<const char*>& values,
                            Result& result)
{
    const Failure connected = Connect();
    if (connected != Failure::None)
        return connected;
    PGconn* connection = Pg(m_connection);
    // Without values PQsendQuery is used, which takes several statements in one string, as
    // kCreateTable needs; with values PQsendQueryParams sends them as text parameters and takes a
    // single statement.
    const int sent = values.empty()
                         ? PQsendQuery(connection, sql.c_str())
                         : PQsendQueryParams(connection, sql.c_str(), int(values.size()), nullptr,
                                             values.data(), nullptr, nullptr, 0);
    // The deadline counts from sending, apart from any time Connect spent.
    const auto deadline = std::chrono::steady_clock::now() + m_timeout;
    // Every transport failure closes the connection, so the next Run reconnects; an empty message
    // takes libpq's own text.
    const auto lost = [&](Failure failure, const std::string& message) {
        m_error = message.empty() ? Trimmed(PQerrorMessage(connection)) : message;
        Close();
        return failure;
    };
    if (!sent)
        return lost(Failure::Unreachable, "");
    // PQflush returns 1 while data is still queued: the socket is awaited for writing and input
    // consumed meanwhile, so replies the server sends cannot stall the send.
    for (int flushed; (flushed = PQflush(connection)) != 0;) {
        if (flushed < 0)
            return lost(Failure::Unreachable, "");
        if (!WaitSocket(true, deadline))
            return lost(Failure::TimedOut, "no answer from the server in time");
        if (!PQconsumeInput(connection))
            return lost(Failure::Unreachable, "");
    }
    for (;;) {
        // PQgetResult is called until it gives null, as libpq needs before the connection takes
        // another command; every wait shares one deadline.
        while (PQisBusy(connection)) {
            if (!WaitSocket(false, deadline))
                return lost(Failure::TimedOut, "no answer from the server in time");
            if (!PQconsumeInput(connection))
                return lost(Failure::Unreachable, "");
        }
        PGresult* answer = PQgetResult(connection);
        if (!answer)
            break;
        const ExecStatusType status = PQresultStatus(answer);
        if (status == PGRES_FATAL_ERROR && result.state.empty()) {
            const char* state = PQresultErrorField(answer, PG_DIAG_SQLSTATE);
            result.state = state ? state : "?????";
            m_error = Trimmed(PQresultErrorMessage(answer));
        } else if (status == PGRES_TUPLES_OK) {
            for (int r = 0; r < PQntuples(answer); ++r) {
                std::vector<std::string> row;
                for (int c = 0; c < PQnfields(answer); ++c)
                    row.emplace_back(PQgetvalue(answer, r, c));
                result.rows.push_back(std::move(row));
            }
        }
        PQclear(answer);
    }
    // A connection lost while reading is closed and reported as Unreachable, even when an error
    // state was read.
    if (PQstatus(connection) == CONNECTION_BAD)
        return lost(Failure::Unreachable, "");
    if (result.state.empty())
        return Failure::None;
    // Undefined column, invalid column reference and undefined table: the table is not the one the
    // insert expects.
    if (result.state == "42703" || result.state == "42P10" || result.state == "42P01")
        return Failure::Table;
    // Insufficient privilege and the authorization class 28 count as Refused; every other error,
    // data errors included, is Rejected.
    if (result.state == "42501" || result.state.rfind("28", 0) == 0)
        return Failure::Refused;
    return Failure::Rejected;
}

Failure LedgerDatabase::Execute(const std::string& sql)
{
    Result result;
    return Run(sql, {}, result);
}

Failure LedgerDatabase::EnsureTable()
{
    // to_regclass gives null for an absent table, so no rows means there is no table yet.
    const std::string columns =
        "SELECT attname FROM pg_attribute WHERE attrelid = to_regclass('kestrune_outcomes') "
        "AND attnum > 0 AND NOT attisdropped";
    Result present;
    Failure failure = Run(columns, {}, present);
    if (failure != Failure::None)
        return failure;
    if (present.rows.empty()) {
        Result made;
        failure = Run(kCreateTable, {}, made);
        // Another client made it at the same moment without taking the lock:
        // the server tells so as a unique violation of its catalogue or as a
        // relation or type that already exists.
        if (failure == Failure::Rejected &&
            (made.state.rfind("23", 0) == 0 || made.state == "42P07" || made.state == "42710")) {
            present = {};
            failure = Run(columns, {}, present);
        }
        // A table made here by kCreateTable has every column and the unique key, so the checks
        // below are skipped.
        return failure;
    }
    std::string missing;
    const std::string all = kColumns;
    // Splits kColumns at ", " and lists each name with no row in present; a table lacking sha256
    // and loid gives missing = "sha256, loid".
    for (size_t start = 0; start < all.size();) {
        size_t end = all.find(',', start);
        if (end == std::string::npos)
            end = all.size();
        const std::string name = all.substr(start, end - start);
        bool found = false;
        for (const auto& row : present.rows)
            found = found || (!row.empty() && row[0] == name);
        if (!found)
            missing += (missing.empty() ? "" : ", ") + name;
        start = end + 1;
        while (start < all.size() && all[start] == ' ')
            ++start;
    }
    if (!missing.empty()) {
        m_error = std::string("table ") + kTableName + " has no column " + missing;
        return Failure::Table;
    }
    Result unique;
    // The index's columns are compared as a name-sorted array, so any key order of the index
    // counts.
    failure = Run(kUniqueKey, {}, unique);
    if (failure != Failure::None)
        return failure;
    // ON CONFLICT DO NOTHING in InsertBatch skips a replayed journal line only when this key
    // exists.
    if (unique.rows.empty() || unique.rows[0].empty() || unique.rows[0][0] == "0") {
        m_error = std::string("table ") + kTableName +
                  " has no unique key on (bench, journal_day, journal_offset)";
        return Failure::Table;
    }
    return Failure::None;
}

Failure LedgerDatabase::InsertBatch(const std::string& bench, const std::string& day,
                                    const std::vector<const JournalRow*>& rows, std::string& state)
{
    // One statement is one transaction: all of the batch is stored or none.
    std::string sql = std::string("INSERT INTO kestrune_outcomes (") + kColumns + ") VALUES ";
    std::vector<std::string> offsets;
    offsets.reserve(rows.size());
    std::vector<const char*> values;
    values.reserve(rows.size() * kColumnCount);
    // Parameters are numbered across rows: with 20 columns, row 0 uses $1 to $20 and row 1 $21 to
    // $40.
    size_t parameter = 1;
    for (size_t r = 0; r < rows.size(); ++r) {
        sql += r ? ",(" : "(";
        for (size_t c = 0; c < kColumnCount; ++c) {
            sql += (c ? ",$" : "$") + std::to_string(parameter++) + "::" + kColumnTypes[c];
        }
        sql += ")";
        // The offset texts must outlive the call to Run, since values points into them.
        offsets.push_back(std::to_string(rows[r]->offset));
    }
    // No conflict target: naming one needs SELECT on its columns, and a role
    // with INSERT alone must do. EnsureTable saw that the unique key exists.
    sql += " ON CONFLICT DO NOTHING";
    for (size_t r = 0; r < rows.size(); ++r) {
        values.push_back(bench.c_str());
        values.push_back(day.c_str());
        values.push_back(offsets[r].c_str());
        for (const auto& value : rows[r]->values)
            values.push_back(value ? value->c_str() : nullptr);
    }
    Result result;
    const Failure failure = Run(sql, values, result);
    // The SQLSTATE is handed back so Insert can tell a bad value from other failures.
    state = result.state;
    return failure;
}

Failure LedgerDatabase::Insert(const std::string& bench, const std::string& day,
                               const std::vector<JournalRow>& rows, std::vector<uint64_t>& refused)
{
    // An empty batch returns None without connecting.
    if (rows.empty())
        return Failure::None;
    std::vector<const JournalRow*> all;
    for (const auto& row : rows)
        all.push_back(&row);
    std::string state;
    Failure failure = InsertBatch(bench, day, all, state);
    // Class 22 (data exception) and class 23 (integrity constraint violation) blame a row's
    // values, not the table or the connection.
    const auto valueError = [](const std::string& code) {
        return code.rfind("22", 0) == 0 || code.rfind("23", 0) == 0;
    };
    if (failure != Failure::Rejected || !valueError(state))
        return failure;
    // A value the server will not take: the others still go, one by one.
    for (const JournalRow* row : all) {
        failure = InsertBatch(bench, day, {row}, state);
        if (failure == Failure::Rejected && valueError(state))
            refused.push_back(row->line);
        else if (failure != Failure::None)
            return failure;
    }
    // None even when rows were refused; refused is appended to, never cleared, and names them.
    return Failure::None;
}

}  // namespace kestrune::ledger
