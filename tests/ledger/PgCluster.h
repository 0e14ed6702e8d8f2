// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <libpq-fe.h>
#include <sys/stat.h>
#include <unistd.h>

#include <glob.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// A private PostgreSQL cluster for one test or benchmark: initdb and pg_ctl
// from Debian's server package, the data and the Unix socket in a temporary
// folder of its own, no TCP at all. The server refuses to run as root, so
// under root it runs as nobody with the folder handed over. Stopped and
// removed when the object goes, also when the test failed.
class PgCluster {
public:
    using Row = std::vector<std::optional<std::string>>;

    // fastDisk turns fsync off: the tests do not measure the disk.
    explicit PgCluster(bool fastDisk = true)
    {
        m_bin = ServerBin();
        if (m_bin.empty())
            throw std::runtime_error("no PostgreSQL server binaries under /usr/lib/postgresql");
        std::string pattern = "/tmp/kestrune-pg-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        m_folder = pattern;
        if (::geteuid() == 0) {
            m_asUser = "setpriv --reuid=65534 --regid=65534 --clear-groups -- ";
            if (::chown(m_folder.c_str(), 65534, 65534) != 0)
                throw std::runtime_error("cannot hand the cluster folder over");
        }
        Command(m_bin + "/initdb -D " + Data() + " -U admin --auth=trust -E UTF8 --locale=C" +
                (fastDisk ? " --no-sync" : "") + " >" + m_folder + "/initdb.log 2>&1");
        {
            std::ofstream hba(Data() + "/pg_hba.conf", std::ios::trunc);
            hba << "local all admin trust\nlocal all all scram-sha-256\n";
            std::ofstream conf(Data() + "/postgresql.conf", std::ios::app);
            conf << "listen_addresses = ''\nunix_socket_directories = '" << m_folder << "'\n"
                 << "password_encryption = 'scram-sha-256'\n";
            if (fastDisk)
                conf << "fsync = off\nsynchronous_commit = off\n";
        }
        if (::geteuid() == 0)
            Command("chown 65534:65534 " + Data() + "/pg_hba.conf " + Data() + "/postgresql.conf");
        Start();
    }
    ~PgCluster()
    {
        Stop();
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
    PgCluster(const PgCluster&) = delete;
    PgCluster& operator=(const PgCluster&) = delete;

    void Start()
    {
        Command(m_bin + "/pg_ctl -D " + Data() + " -l " + m_folder +
                "/server.log -w -t 60 start >/dev/null");
        m_running = true;
    }
    void Stop()
    {
        if (!m_running)
            return;
        // A server that will not stop is left to the folder's removal; the
        // test has its answer already.
        const int stopped = std::system(
            (m_asUser + m_bin + "/pg_ctl -D " + Data() + " -m fast -w stop >/dev/null 2>&1")
                .c_str());
        (void)stopped;
        m_running = false;
    }

    const std::string& Folder() const { return m_folder; }
    // A libpq URL to the cluster's postgres database as user (admin: trusted).
    std::string Url(const std::string& user = "admin", const std::string& password = "") const
    {
        std::string url = "postgresql:///postgres?host=" + m_folder + "&user=" + user;
        if (!password.empty())
            url += "&password=" + password;
        return url;
    }

    // Runs SQL as admin; throws with the server's message on an error.
    std::vector<Row> Query(const std::string& sql) const
    {
        PGconn* connection = PQconnectdb(Url().c_str());
        if (PQstatus(connection) != CONNECTION_OK) {
            const std::string message = PQerrorMessage(connection);
            PQfinish(connection);
            throw std::runtime_error(message);
        }
        PGresult* result = PQexec(connection, sql.c_str());
        const ExecStatusType status = PQresultStatus(result);
        std::vector<Row> rows;
        if (status == PGRES_TUPLES_OK) {
            for (int r = 0; r < PQntuples(result); ++r) {
                Row row;
                for (int c = 0; c < PQnfields(result); ++c)
                    row.push_back(PQgetisnull(result, r, c)
                                      ? std::nullopt
                                      : std::optional<std::string>(PQgetvalue(result, r, c)));
                rows.push_back(std::move(row));
            }
        }
        const std::string message = PQresultErrorMessage(result);
        PQclear(result);
        PQfinish(connection);
        if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK)
            throw std::runtime_error(sql + ": " + message);
        return rows;
    }
    std::string Scalar(const std::string& sql) const
    {
        const auto rows = Query(sql);
        return rows.empty() || rows[0].empty() || !rows[0][0] ? std::string() : *rows[0][0];
    }

private:
    static std::string ServerBin()
    {
        glob_t found{};
        std::string bin;
        if (::glob("/usr/lib/postgresql/*/bin/pg_ctl", 0, nullptr, &found) == 0 && found.gl_pathc)
            bin = std::filesystem::path(found.gl_pathv[found.gl_pathc - 1]).parent_path().string();
        ::globfree(&found);
        return bin;
    }
    std::string Data() const { return m_folder + "/data"; }
    void Command(const std::string& command) const
    {
        if (std::system((m_asUser + command).c_str()) != 0)
            throw std::runtime_error("failed: " + command + " (see " + m_folder + ")");
    }

    std::string m_bin;
    std::string m_folder;
    std::string m_asUser;
    bool m_running = false;
};
