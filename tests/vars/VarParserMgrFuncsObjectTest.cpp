#include <string>

#include <gtest/gtest.h>

#include "support/LogCapture.h"
#include "core/CoreMgr.h"
#include "vars/Token.h"
#include "vars/VarParser.h"
#include "vars/VarParserMgr.h"

using kmr::CVarParserMgr;

namespace {

TEST(ObjectFunctionsTest, AllObjectNamesAreRegistered) {
    kmr::test::LogCapture log;
    kmr::CoreMgr::CreateInstance(nullptr);
    CVarParserMgr::CreateInstance();
    const wchar_t* names[] = {
        L"kmRandomName",        L"kmExistsObj",         L"kmPositionCenter",
        L"kmPositionCenterXYZ", L"kmPositionCenterX",   L"kmPositionCenterY",
        L"kmPositionCenterR",   L"kmPositionCenterZ",   L"kmPositionDeltaX",
        L"kmPositionDeltaY",    L"kmRotationX",         L"kmRotationY",
        L"kmRotationZ",         L"kmTileX",             L"kmTileY",
        L"kmSpeedX",            L"kmSpeedY",            L"kmSpeedZ",
        L"kmObjTransformPoint", L"kmObjTransformVector", L"kmObjTransformVector_ExtraRotation",
        L"kmTextureW",          L"kmTextureH",          L"kmText",
        L"kmTextBoundsW",       L"kmTextBoundsH",       L"kmMediaOffset",
        L"kmAnimationIsPlaying", L"kmState",            L"kmHasState",
        L"kmGetNames",          L"kmGetClosestObjWithName",
    };
    auto& mgr = CVarParserMgr::GetInstance();
    for (const wchar_t* name : names) {
        SCOPED_TRACE(NHelper::WStringToUtf8(name));
        EXPECT_TRUE(mgr.HasFunction(name));
        Calc::TokenList args;
        // Reaches a function of its own: a built-in's answer, not the registry's "does not exist".
        log.Clear();
        const std::size_t errors = mgr.GetVarParser()->GetErrors().size();
        EXPECT_EQ(mgr.getFunctionEval(name, args)->type, Calc::TokenType::INVALID);
        EXPECT_FALSE(log.Contains(L"function does not exist"));
        // The two that read the object tree answer a bad call; the others say they are missing.
        const bool built = std::wstring(name) == L"kmExistsObj" || std::wstring(name) == L"kmGetNames";
        ASSERT_EQ(mgr.GetVarParser()->GetErrors().size(), errors + 1);
        EXPECT_EQ(mgr.GetVarParser()->GetErrors().back(),
                  built ? std::wstring(L"invalid input") : std::wstring(name) + L" is not available in this build");
    }
    for (const wchar_t* near_miss : {L"kmPositionCenterW", L"kmpositioncenter", L"kmObjTransformVectorExtraRotation"}) {
        EXPECT_FALSE(mgr.HasFunction(near_miss));
    }
    Calc::TokenList args;
    log.Clear();
    EXPECT_EQ(mgr.getFunctionEval(L"kmPositionCenterW", args)->type, Calc::TokenType::UNDEFINED);
    EXPECT_TRUE(log.Contains(L"function does not exist: 'kmPositionCenterW'"));
    CVarParserMgr::DestroyInstance();
    kmr::CoreMgr::DestroyInstance();
}

} // namespace
