/*
 * Checks that the object functions are known to the parser manager by their exact names, and that
 * the body behind a registered name can be replaced. Both tests create the core manager before the
 * parser manager and destroy them in the reverse order. Calls go straight to getFunctionEval with
 * an empty argument list; a registered placeholder answers INVALID and adds an error to the
 * parser, while an unknown name answers UNDEFINED and leaves a line in the log.
 */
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
        // The parser's error list keeps growing from one name to the next, so the count is taken
        // before the call and must be one higher after it.
        const std::size_t errors = mgr.GetVarParser()->GetErrors().size();
        EXPECT_EQ(mgr.getFunctionEval(name, args)->type, Calc::TokenType::INVALID);
        EXPECT_FALSE(log.Contains(L"function does not exist"));
        // The bodies live above the variables; without the core the placeholders answer.
        ASSERT_EQ(mgr.GetVarParser()->GetErrors().size(), errors + 1);
        EXPECT_EQ(mgr.GetVarParser()->GetErrors().back(), std::wstring(name) + L" is not available in this build");
    }
    // A wrong last letter, wrong case and a missing underscore: names are compared whole and with
    // their case.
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

TEST(ObjectFunctionsTest, AReplacementChangesOnlyARegisteredName) {
    kmr::test::LogCapture log;
    kmr::CoreMgr::CreateInstance(nullptr);
    CVarParserMgr::CreateInstance();
    auto& mgr = CVarParserMgr::GetInstance();
    // The body ignores its arguments, so the text "body" can come from nowhere but the
    // replacement.
    const auto answer = [](const Calc::TokenList&, Calc::VarParser&) { return Calc::Token::MakeString(L"body"); };
    EXPECT_TRUE(mgr.ReplaceFunction(L"kmHasState", answer));
    Calc::TokenList args;
    EXPECT_EQ(mgr.getFunctionEval(L"kmHasState", args)->ToString(), L"body");
    // Taken after the successful replacement, so the equal count below shows that the refused one
    // left no new entry behind.
    const std::size_t count = mgr.FunctionNames().size();
    EXPECT_FALSE(mgr.ReplaceFunction(L"kmHasStates", answer));
    EXPECT_FALSE(mgr.HasFunction(L"kmHasStates"));
    EXPECT_EQ(mgr.FunctionNames().size(), count);
    CVarParserMgr::DestroyInstance();
    kmr::CoreMgr::DestroyInstance();
}

} // namespace
