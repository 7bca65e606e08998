#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scene/Obj.h"
#include "script/CommandHelper.h"
#include "script/LineText.h"
#include "ScriptTestSupport.h"

using namespace kmr;
using Tokens = std::vector<std::wstring>;

namespace {

using test::LineInfo;

class DispatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        CCommandMgr::CreateInstance();
        auto record = [this](const wchar_t* name, CommandResult result) {
            return [this, name, result](const ParseInfo&) {
                ran.push_back(name);
                return result;
            };
        };
        test::RegisterCommand(L"script_fin", record(L"script_fin", CommandResult::success), {}, 1, 0);
        test::RegisterCommand(L"bg", record(L"bg", CommandResult::success), {L"0"}, 2, -1);
        test::RegisterCommand(L"/*", record(L"/*", CommandResult::comment_block), {}, 1, -1, 1);
        test::RegisterCommand(L"\"", record(L"textLine", CommandResult::retry_line), {}, -1, 0, 1);
        test::RegisterCommand(L"-\"", record(L"textLineCont", CommandResult::success), {}, -1, 0, 1);
        test::RegisterCommand(L"old", record(L"old", CommandResult::deprecated), {}, 1, -1);
        // A name that a prefix command would also take.
        test::RegisterCommand(L"/*x", record(L"/*x", CommandResult::success), {}, 1, 0);
    }
    void TearDown() override { CCommandMgr::DestroyInstance(); }

    std::vector<std::wstring> ran;
    test::FakeScriptServices services;
    test::InstalledServices installed{services};
};

} // namespace

TEST_F(DispatchTest, NamesFirstThenPrefixesThenUnmatched) {
    struct Case {
        const wchar_t* line;
        bool errorOnNoMatch;
        CommandResult expected;
        const wchar_t* ran;
    };
    const Case cases[] = {
        {L"", true, CommandResult::success, L""},
        {L"bg a.png", true, CommandResult::success, L"bg"},
        {L"bg0 a.png", true, CommandResult::success, L"bg"},
        {L"old", true, CommandResult::deprecated, L"old"},
        {L"\"Hello there\"", true, CommandResult::retry_line, L"textLine"},
        {L"-\"and more\"", true, CommandResult::success, L"textLineCont"},
        {L"/*", true, CommandResult::comment_block, L"/*"},
        {L"/*comment", true, CommandResult::comment_block, L"/*"},
        {L"/*x", true, CommandResult::success, L"/*x"},
        {L"/*x y", true, CommandResult::unmatched_line, L""},
        // A named command that refuses the line is not offered to the prefix commands.
        {L"script_fin x", true, CommandResult::unmatched_line, L""},
        {L"bg", true, CommandResult::unmatched_line, L""},
        {L"bg1 a.png", true, CommandResult::unmatched_line, L""},
        {L"nosuch thing", true, CommandResult::unmatched_line, L""},
        // With errors for unmatched lines off, the line only warns and reading goes on.
        {L"nosuch thing", false, CommandResult::success, L""},
        {L"script_fin x", false, CommandResult::success, L""},
    };
    for (const auto& c : cases) {
        ran.clear();
        services.errorOnNoCommandMatch = c.errorOnNoMatch;
        EXPECT_EQ(DispatchCommand(LineInfo(c.line)), c.expected) << c.line;
        const std::wstring ranNames = ran.empty() ? L"" : ran.front();
        EXPECT_EQ(ranNames, c.ran) << c.line;
        EXPECT_LE(ran.size(), 1u) << c.line;
    }
}

TEST_F(DispatchTest, PrefixCommandNameIsNoKeyOfTheNameMap) {
    // A line whose first token is exactly a prefix name still reaches it through the prefix map.
    EXPECT_EQ(CCommandMgr::GetInstance()._data.commandNameMap.count(L"\""), 0u);
    ParseInfo info;
    info.line = L"\"";
    info.tokens = {L"\""};
    EXPECT_EQ(DispatchCommand(info), CommandResult::retry_line);
}

TEST_F(DispatchTest, BlockCommentClosedOnItsOwnLineLeavesNothingOpen) {
    struct Case {
        const wchar_t* line;
        CommandResult expected;
    };
    const Case cases[] = {
        {L"/* note */", CommandResult::success},
        {L"/**/", CommandResult::success},
        {L"/* note", CommandResult::comment_block},
        {L"/*/", CommandResult::comment_block},
        {L"/* a */ b", CommandResult::comment_block},
    };
    for (const auto& c : cases) EXPECT_EQ(DispatchCommand(LineInfo(c.line)), c.expected) << c.line;
}

TEST_F(DispatchTest, ThreadedFetchForAMissingParserIsAFailedLineNotAnUnmatchedOne) {
    test::RegisterCommand(L"cg", test::Answer(CommandResult::wait_threaded_resource_fetch), {}, 2, -1);
    EXPECT_EQ(DispatchCommand(LineInfo(L"cg a.png", 9)), CommandResult::failed);
    services.parsers = {{9, ParserState::PARSE_CONT}};
    EXPECT_EQ(DispatchCommand(LineInfo(L"cg a.png", 9)), CommandResult::wait_threaded_resource_fetch);
    EXPECT_EQ(services.parsers.at(9), ParserState::WAIT_THREADED_RESOURCE_FETCH);
}

TEST_F(DispatchTest, HandlerMayRebuildTheCommandManager) {
    test::RegisterCommand(L"reload", [](const ParseInfo&) {
        CCommandMgr::DestroyInstance();
        CCommandMgr::CreateInstance();
        return CommandResult::invalid_tokens;
    }, {}, 1, -1);
    EXPECT_EQ(DispatchCommand(LineInfo(L"reload now")), CommandResult::invalid_tokens);
    EXPECT_TRUE(CCommandMgr::GetInstance()._data.commandMap.empty());
}

TEST(DispatchWithoutManagerTest, EveryLineIsUnmatched) {
    EXPECT_EQ(DispatchCommand(LineInfo(L"bg a.png")), CommandResult::unmatched_line);
    EXPECT_EQ(DispatchCommand(ParseInfo{}), CommandResult::success);
}

class KeywordTest : public ::testing::Test {
protected:
    void SetUp() override {
        CommandMgrData& data = CCommandMgr::CreateInstance()._data;
        data.cmdOptionMap[L"repeat"] = {L"くりかえし", {L"repeat", L"くりかえし", L"loop"}};
        data.cmdOptionMap[L"none"] = {L"none", {L"none"}};
        data.typeMap[NType::bg] = {L"背景", {L"bg", L"背景"}};
        data.typeMap[NType::cg] = {L"cg", {L"cg"}};
    }
    void TearDown() override { CCommandMgr::DestroyInstance(); }

    test::FakeScriptServices services;
    test::InstalledServices installed{services};
};

TEST_F(KeywordTest, OptionWords) {
    EXPECT_EQ(GetCmdOption(L"repeat"), L"くりかえし");
    {
        test::FailedChecks checks;
        EXPECT_EQ(GetCmdOption(L"vertical"), L"unknown_option");
        EXPECT_TRUE(checks.Reported("iter != cache.end()"));
        EXPECT_NE(checks.Text().find("unknown key: 'vertical'"), std::string::npos);
    }
    struct Case {
        const wchar_t* token;
        const wchar_t* key;
        bool expected;
    };
    const Case cases[] = {
        {L"repeat", L"repeat", true}, {L"loop", L"repeat", true},     {L"くりかえし", L"repeat", true},
        {L"Repeat", L"repeat", false}, {L"none", L"repeat", false},   {L"vertical", L"vertical", false},
        {L"unknown_option", L"vertical", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsKeyword(c.token, c.key), c.expected) << c.token << L" " << c.key;

    const Tokens words = {L"move", L"a", L"loop"};
    const NHelper::TokenView tokens{words.data(), static_cast<int>(words.size())};
    EXPECT_TRUE(TokenIsKeyword(tokens, 2, L"repeat"));
    EXPECT_FALSE(TokenIsKeyword(tokens, 1, L"repeat"));
    EXPECT_FALSE(TokenIsKeyword(tokens, 3, L"repeat"));
    EXPECT_FALSE(TokenIsKeyword(tokens, -1, L"repeat"));
}

TEST_F(KeywordTest, ObjectTypeWords) {
    services.expansions = {{L"{{kind}}", L"cg"}};
    struct Case {
        const wchar_t* text;
        NType expected;
    };
    const Case cases[] = {
        {L"bg", NType::bg},       {L"背景", NType::bg},          {L"\"bg\"", NType::bg},
        {L"{{kind}}", NType::cg}, {L"sound_effect", NType::undefined}, {L"", NType::undefined},
        {L"\"", NType::undefined},
    };
    for (const auto& c : cases) EXPECT_EQ(GetObjTypeFromName(c.text), c.expected) << c.text;

    EXPECT_EQ(GetObjTypeName(NType::bg), L"背景");
    EXPECT_EQ(GetObjTypeName(NType::particle), L"particle");
    EXPECT_EQ(GetObjTypeName(NType::variable), L"variable");
    test::FailedChecks checks;
    EXPECT_EQ(GetObjTypeName(static_cast<NType>(99)), L"undefined");
    EXPECT_NE(checks.Text().find("missing ntype: 99"), std::string::npos) << checks.Text();
}

TEST(LineRuleCommandsTest, FollowTheTableAsItIsBuiltAndRebuilt) {
    CCommandMgr::CreateInstance();
    // Looked up before the row exists: only the registered name counts.
    EXPECT_FALSE(IsLuaLine(L"ルア x"));
    auto lua = test::RegisterCommand(L"lua", test::Answer(CommandResult::success), {}, 2, -1);
    lua->Reset_WithCommandToken(L"ルア");
    EXPECT_TRUE(IsLuaLine(L"ルア x"));

    // The row replaced by another command under the same name.
    auto replacement = std::make_shared<NCommand>(L"lua", test::Answer(CommandResult::success),
                                                  std::vector<std::wstring>{}, 2, -1, 0);
    replacement->Reset_WithCommandToken(L"луа");
    CCommandMgr::GetInstance()._data.commandMap[L"lua"] = replacement;
    CCommandMgr::GetInstance().ResetLineRuleCommands();
    EXPECT_TRUE(IsLuaLine(L"луа x"));
    EXPECT_FALSE(IsLuaLine(L"ルア x"));
    CCommandMgr::DestroyInstance();
}
