// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "ProgramFolder.h"

namespace kestrune {

// A program folder of the test program's own in the temporary folder, set
// before any test runs (so before the transport manager or the database
// exist) and removed with everything in it when the program's tests end.
class TemporaryProgramFolder : public ::testing::Environment {
public:
    explicit TemporaryProgramFolder(std::string prefix) : m_prefix(std::move(prefix)) {}

    void SetUp() override
    {
        std::string pattern =
            (std::filesystem::temp_directory_path() / (m_prefix + "-XXXXXX")).string();
        ASSERT_NE(nullptr, mkdtemp(pattern.data()));
        m_folder = pattern;
        OverrideProgramFolder(m_folder + "/");
    }
    void TearDown() override
    {
        std::error_code ignored;
        if (!m_folder.empty())
            std::filesystem::remove_all(m_folder, ignored);
    }

private:
    std::string m_prefix;
    std::string m_folder;
};

}  // namespace kestrune
