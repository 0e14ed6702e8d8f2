// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "ProgramFolder.h"

// A fresh folder in the temporary folder for one benchmark run, removed with
// everything in it when the run ends; optionally the program folder as well
// (the run's database and result logs land there).
class BenchFolder {
public:
    enum Use { Plain, AsProgramFolder };

    explicit BenchFolder(Use use = AsProgramFolder)
    {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "kestrune-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) {
            std::perror("mkdtemp");
            return;
        }
        m_path = pattern + "/";
        if (use == AsProgramFolder)
            kestrune::OverrideProgramFolder(m_path);
    }
    ~BenchFolder()
    {
        std::error_code ignored;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ignored);
    }
    BenchFolder(const BenchFolder&) = delete;
    BenchFolder& operator=(const BenchFolder&) = delete;

    bool Ok() const { return !m_path.empty(); }
    // The folder, ending in '/'.
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};
