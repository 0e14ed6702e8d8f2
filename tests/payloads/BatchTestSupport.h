// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "DeviceConfigRecord.h"
#include "DeviceRecords.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

// A program folder of its own for one test executable: the built template
// workbook and the empty working-copy folder, removed at the end.
class BatchFolder {
public:
    // mkdtemp fills in the XXXXXX inside the string's own buffer and creates the directory. m_path
    // then ends in "/" so callers can append names directly. Under it go ExcelTemplate, holding a
    // copy of the built Template.xls, and an empty ModifyExcel.
    BatchFolder()
    {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "kestrune-xls-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        m_path = pattern + "/";
        std::filesystem::create_directories(m_path + "ExcelTemplate");
        std::filesystem::create_directories(m_path + "ModifyExcel");
        const char* build = std::getenv("KESTRUNE_BUILD_DIR");
        if (!build)
            throw std::runtime_error("KESTRUNE_BUILD_DIR is not set");
        std::filesystem::copy_file(std::string(build) + "/bin/ExcelTemplate/Template.xls",
                                   m_path + "ExcelTemplate/Template.xls");
    }
    ~BatchFolder()
    {
        // The error_code overload reports failures in that variable instead of throwing out of the
        // destructor.
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    // Copying is deleted so that only one object removes the folder.
    BatchFolder(const BatchFolder&) = delete;
    BatchFolder& operator=(const BatchFolder&) = delete;

    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

// A template record with the given WAN instances, each {vid, channel mode}.
struct WanSetup {
    const char* vid;
    const char* channelMode;
};

// k numbers the WAN slots in list order. For {{"100","A"},{"200","B"}}, slot 0 gets WAN1, user1,
// pass1 and slot 1 gets WAN2, user2, pass2, and wanCount becomes 2. LOID, PLOAM and login
// passwords are always filled.
inline kestrune::DeviceConfigRecord TemplateRecord(std::initializer_list<WanSetup> wans,
                                                   bool dualBand = false)
{
    kestrune::DeviceConfigRecord t{};
    int k = 0;
    for (const WanSetup& wan : wans) {
        kestrune::CopyField(t.wanName[k], "WAN" + std::to_string(k + 1));
        kestrune::CopyField(t.vid[k], wan.vid);
        kestrune::CopyField(t.channelMode[k], wan.channelMode);
        kestrune::CopyField(t.pppUser[k], "user" + std::to_string(k + 1));
        kestrune::CopyField(t.pppPassword[k], "pass" + std::to_string(k + 1));
        ++k;
    }
    t.wanCount = k;
    // The flag is stored as 1 or 0, not as a bool.
    t.dualBand = dualBand ? 1 : 0;
    kestrune::CopyField(t.loid, "LOID01");
    kestrune::CopyField(t.loidPassword, "lpw");
    kestrune::CopyField(t.ploamPassword, "ploam");
    kestrune::CopyField(t.loginPassword, "admin123");
    return t;
}

// A device's row that passes every rule: MAC 00:1A:2B:3C:4D:5E, one WAN with
// VLAN ID and PPP, both radios.
inline kestrune::DeviceConfigRecord PassingBatchRecord()
{
    // Value-initialising the record leaves every field that is not set here empty or zero.
    kestrune::DeviceConfigRecord r{};
    kestrune::CopyField(r.mac, "00:1A:2B:3C:4D:5E");
    r.wanCount = 1;
    kestrune::CopyField(r.wanName[0], "WAN1");
    kestrune::CopyField(r.vid[0], "100");
    kestrune::CopyField(r.pppUser[0], "user1");
    kestrune::CopyField(r.pppPassword[0], "pass1");
    kestrune::CopyField(r.ssid5g, "Net5");
    kestrune::CopyField(r.wlanPsk5g, "12345678");
    kestrune::CopyField(r.ssid24g, "Net24");
    kestrune::CopyField(r.wlanPsk24g, "12345678");
    kestrune::CopyField(r.loginPassword, "admin123");
    return r;
}
