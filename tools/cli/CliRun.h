// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>

// What a run of kestrune-cli holds beyond its arguments: the signals that end
// it early, and the folder of its database under XDG_RUNTIME_DIR.
namespace kestrune::cli {

// The exit code of a run ended by Ctrl+C or a termination signal.
inline constexpr int kInterruptedExit = 130;

// SIGINT and SIGTERM ask the run to end: it stops waiting, writes what it has
// and exits 130. A second signal ends the process at once (its run folder is
// then removed by the next run).
void InstallInterruptHandlers();
bool Interrupted();

// This run's database folder, "<base>/kestrune-cli-XXXXXX/", with a lock file
// that this process holds while it lives; removed by Remove() or on
// destruction. Making it first removes the folders of earlier runs that were
// killed (their lock is free).
class RunFolder {
public:
    explicit RunFolder(const std::string& base);
    ~RunFolder();
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;

    void Remove();
    const std::string& Path() const { return m_path; }  // "" when it could not be made
    const std::string& Error() const { return m_error; }

private:
    std::string m_path;
    std::string m_error;
    int m_lock = -1;
};

// The base folder of run folders: $XDG_RUNTIME_DIR, or /tmp without one.
std::string RunFolderBase();

// Removes base's kestrune-cli-* folders of this user whose lock file no process
// holds. A folder without a lock file, or of another user, is left alone.
// Returns how many were removed.
int RemoveStaleRunFolders(const std::string& base);

}  // namespace kestrune::cli
