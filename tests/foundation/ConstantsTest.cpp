/*
 * Pins the values of the shared path, blend mode and colour constants, so that changing one by
 * accident fails here.
 */
#include <gtest/gtest.h>

#include "foundation/BlendMode.h"
#include "foundation/Colour.h"
#include "foundation/SharedConstants.h"

namespace {

TEST(ConstantsTest, PathConstants) {
    EXPECT_EQ(NConstants::kConfigFolder, L"Config/");
    EXPECT_EQ(NConstants::configDir, L"Config/");
    EXPECT_EQ(NConstants::kTestDataFolder, L"test_data");
    // Composed from this file's own kTestDataFolder, never from one not yet built ("//").
    EXPECT_EQ(NConstants::kTestDataPath, L"/test_data/");
    EXPECT_EQ(NConstants::kResourceStoreFolder, L"_/");
    EXPECT_EQ(NConstants::kPatchFolder, L"Patch/");
    EXPECT_EQ(NConstants::kEncryptExclusionsFile, L"encrypt_exclusions.txt");
}

TEST(ConstantsTest, BlendModes) {
    struct Case { const BlendMode& mode; BlendMode expected; };
    const Case cases[] = {
        {kBlendModeNormal, {770, 771, 32774, 1, 771, 32774}},
        {kBlendModeAdd, {770, 1, 32774, 1, 1, 32774}},
        {kBlendModeMultiply, {774, 0, 32774, 774, 0, 32774}},
        {kBlendModeReplace, {1, 0, 32774, 1, 0, 32774}},
    };
    for (const auto& c : cases) EXPECT_EQ(c.mode, c.expected);
    EXPECT_EQ(BlendMode(), kBlendModeNormal);
    // The three values are used twice, giving {1, 0, 32774, 1, 0, 32774}, which is the replace
    // mode.
    EXPECT_EQ(BlendMode(1, 0, 32774), kBlendModeReplace);
    // Three values repeat into the alpha fields, which is not what the additive mode holds.
    EXPECT_NE(BlendMode(770, 1, 32774), kBlendModeAdd);
}

TEST(ConstantsTest, Colours) {
    EXPECT_EQ(kColourBlack, CoreMath::Colour(0, 0, 0, 255));
    EXPECT_EQ(kColourWhite, CoreMath::Colour(255, 255, 255, 255));
    // This compiles only if both colours are constant expressions, and it also fixes the default
    // colour as white.
    static_assert(kColourWhite == CoreMath::Colour(), "usable during static initialisation");
}

} // namespace
