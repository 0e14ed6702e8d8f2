// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "AcTransmitManage.h"
#include "TemporaryProgramFolder.h"
#include "TransmitEngine.h"
#include "TransmitKinds.h"

using namespace kestrune;

namespace {

// Registers a temporary program folder for the whole test binary; assigning the result to a
// namespace-scope constant makes the registration run during static initialization, before any
// test starts.
const auto* const environment =
    ::testing::AddGlobalTestEnvironment(new TemporaryProgramFolder("kestrune-job"));

}  // namespace

TEST(TransmitJob, BuiltFromTheDeviceAndTheAdapterInUse)
{
    // BuildTransmitJob takes the frame's source address from this adapter MAC, so it has to be set
    // before the build.
    AcTransmitManage::Instance()->SetAdapterMac({0x00, 0x11, 0x22, 0x33, 0x44, 0x55});
    transmit_job_stu job;
    ASSERT_TRUE(BuildTransmitJob(job, "0C:AB:cd:01:02:03", TransmitLogoAndConfig, "/x/c.xml",
                                 "/x/l.jpg", "{}"));
    // The first 14 bytes are exactly the head of every frame the job sends.
    const uint8_t head[14] = {0x0C, 0xAB, 0xCD, 0x01, 0x02, 0x03, 0x00,
                              0x11, 0x22, 0x33, 0x44, 0x55, 0x62, 0x62};
    // The job struct begins with the frame head: the destination parsed from the text (lowercase
    // "cd" becomes 0xCD), then the adapter MAC, then the two 0x62 bytes.
    EXPECT_EQ(0, std::memcmp(&job, head, sizeof head));
    EXPECT_EQ(0, job.reserved[0] | job.reserved[1]);
    EXPECT_EQ(TransmitLogoAndConfig, job.transmitKind);
    EXPECT_STREQ("/x/c.xml", job.configPath);
    EXPECT_STREQ("/x/l.jpg", job.logoPath);
    EXPECT_STREQ("{}", job.jsonText);
}

TEST(TransmitJob, LongPathsAreCutToTheirFieldsAndBadMacsRefused)
{
    transmit_job_stu job;
    const std::string longPath(400, 'p');
    ASSERT_TRUE(BuildTransmitJob(job, "00:00:00:00:00:01", TransmitLogoAndConfig, longPath,
                                 longPath, "{}"));
    // Paths that are too long are cut rather than refused; 259 characters remain, leaving room for
    // the terminating NUL.
    EXPECT_EQ(259u, std::strlen(job.configPath));
    EXPECT_EQ(259u, std::strlen(job.logoPath));
    // Only six colon-separated hex pairs are accepted; empty text, five groups, dashes and non-hex
    // digits are all refused.
    for (const char* bad : {"", "00:00:00:00:00", "00-11-22-33-44-55", "zz:00:00:00:00:00"})
        EXPECT_FALSE(BuildTransmitJob(job, bad, TransmitConfig, "", "", "")) << bad;
}

TEST(TransmitJob, JsonTextThatDoesNotFitIsRefusedNotCut)
{
    transmit_job_stu job;
    ASSERT_TRUE(BuildTransmitJob(job, "00:00:00:00:00:01", TransmitAntiTheft, "", "",
                                 std::string(511, 'j')));
    EXPECT_EQ(511u, std::strlen(job.jsonText));
    // Unlike the paths, JSON text is all or nothing: 511 characters fit, and 512 make the whole
    // build fail.
    EXPECT_FALSE(BuildTransmitJob(job, "00:00:00:00:00:01", TransmitAntiTheft, "", "",
                                  std::string(512, 'j')));
    // The refused job is left zeroed, not half filled.
    EXPECT_EQ(0, job.jsonText[0]);
    // The job still held TransmitAntiTheft and 511 bytes from the build just before, so these
    // zeros show the refusal clears every field.
    EXPECT_EQ(0, job.transmitKind);
}

TEST(KindTable, WhatEachTransmitKindSendsAndSets)
{
    // Steps as "type/op" per kind, in order: the job's own numbering.
    struct Case {
        int32_t transmitKind;
        std::string steps;
    };
    // Unknown kinds such as 0 and 7 fall back to the logo-then-configuration order of
    // TransmitLogoAndConfig.
    const Case cases[] = {
        {TransmitLogo, "2/3"},       {TransmitConfig, "1/2"}, {TransmitLogoAndConfig, "2/3 1/2"},
        {TransmitAntiTheft, "3/11"}, {0, "2/3 1/2"},          {7, "2/3 1/2"},
    };
    for (const Case& c : cases) {
        std::string steps;
        // The steps come back in send order, and the loop joins them with spaces, so the
        // logo-and-configuration kind reads "2/3 1/2".
        for (const KindInfo* kind : TransmitSteps(c.transmitKind)) {
            steps += (steps.empty() ? "" : " ") + std::to_string(kind->frameType) + "/" +
                     std::to_string(kind->dataOp);
            // Records and frames share the numbers.
            EXPECT_EQ(kind->operateKind, kind->frameType);
        }
        EXPECT_EQ(c.steps, steps) << c.transmitKind;
    }
}

TEST(KindTable, ResultFramesAndTheStatusTheySet)
{
    struct Case {
        uint16_t type, op;
        int32_t kind;  // 0: not a result
        int32_t status;
    };
    // Each type has its own result pair (for example type 2 uses op 8 for success and op 7 for
    // failure); another type's op, an unknown type, or the anti-theft data op 3/11 are not
    // results.
    const Case cases[] = {
        {1, 6, KindPara, OperateSuccess},
        {1, 5, KindPara, OperateFail},
        {2, 8, KindLogo, OperateSuccess},
        {2, 7, KindLogo, OperateFail},
        {3, 10, KindAntiTheft, OperateSuccess},
        {3, 9, KindAntiTheft, LockcodeMismatch},
        {1, 4, 0, 0},
        {1, 8, 0, 0},
        {2, 6, 0, 0},
        {0, 4, 0, 0},
        {4, 6, 0, 0},
        {3, 11, 0, 0},
    };
    for (const Case& c : cases) {
        const KindResult result = ResultOfFrame(c.type, c.op);
        const std::string what = std::to_string(c.type) + "/" + std::to_string(c.op);
        if (c.kind == 0) {
            EXPECT_EQ(nullptr, result.kind) << what;
            continue;
        }
        // Assert here because the next line dereferences kind.
        ASSERT_NE(nullptr, result.kind) << what;
        EXPECT_EQ(c.kind, result.kind->operateKind) << what;
        EXPECT_EQ(c.status, result.Status()) << what;
    }
    EXPECT_EQ(nullptr, KindOfOperate(0));
    EXPECT_EQ(nullptr, KindOfOperate(4));
}
