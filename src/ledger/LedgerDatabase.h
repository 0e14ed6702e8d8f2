// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "LedgerJournal.h"

// The ledger's side of the PostgreSQL server: one connection, with every wait
// bounded (a server that accepts and never answers must not hold the shipper
// past its time-out, nor a program that wants to stop).
namespace kestrune::ledger {

constexpr const char* kTableName = "kestrune_outcomes";

// Why a step failed. BadUrl and Refused are the operator's to mend (told once
// per run); the others pass when the server or the network is back.
enum class Failure {
    None,
    BadUrl,       // libpq refuses the URL or one of its options
    Refused,      // the server refused the login or the privilege (password, role, grant)
    Unreachable,  // no connection: server down, port closed, network away
    TimedOut,     // the server did not answer in time
    Table,        // the table lacks columns or its unique key
    Rejected,     // the server refused a statement for another reason
};

// The URL with any password taken out, for messages and status lines.
std::string UrlWithoutPassword(const std::string& url);

class LedgerDatabase {
public:
    // timeout bounds each connection attempt and each statement; stop, when
    // set, ends a wait early (as a failure).
    LedgerDatabase(std::string url, std::chrono::milliseconds timeout,
                   const std::atomic<bool>* stop = nullptr);
    ~LedgerDatabase();
    LedgerDatabase(const LedgerDatabase&) = delete;
    LedgerDatabase& operator=(const LedgerDatabase&) = delete;

    // Connects when not connected.
    Failure Connect();
    bool Connected() const;
    void Close();
    // Creates the table and its indexes when missing; a table someone else
    // made must have every column and the unique key.
    Failure EnsureTable();
    // Inserts the rows of one day in one transaction; a line already stored
    // (same bench, day and offset) is left as it is. Rows the server refuses
    // one by one for their values are listed in refused (their line numbers)
    // and the rest still go in.
    Failure Insert(const std::string& bench, const std::string& day,
                   const std::vector<JournalRow>& rows, std::vector<uint64_t>& refused);
    // Runs a statement; for tests and the status command.
    Failure Execute(const std::string& sql);
    // The server's or libpq's last message, password-free.
    const std::string& Error() const { return m_error; }

private:
    struct Result;
    Failure Run(const std::string& sql, const std::vector<const char*>& values, Result& result);
    Failure InsertBatch(const std::string& bench, const std::string& day,
                        const std::vector<const JournalRow*>& rows, std::string& state);
    bool WaitSocket(bool forWrite, std::chrono::steady_clock::time_point deadline);

    std::string m_url;
    std::chrono::milliseconds m_timeout;
    const std::atomic<bool>* m_stop;
    void* m_connection = nullptr;  // PGconn
    std::string m_error;
};

}  // namespace kestrune::ledger
