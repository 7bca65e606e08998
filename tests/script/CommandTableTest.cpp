/*
 * Checks the built command table against the maps the command manager keeps. Building a
 * CommandTable creates its commands and enters them into the manager's commandMap, commandNameMap
 * and prefixCommandMap, so the manager must exist first, and the handlers must be installed by
 * then for the commands to pick them up. The fixture keeps this order, while the two plain tests
 * at the end leave out the manager or the handlers on purpose. Both are global state, so what one
 * test leaves behind would change the outcome of the next.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "commands/CommandHandlers.h"
#include "script/CommandHelper.h"
#include "script/CommandTable.h"
#include "script/LineText.h"
#include "CommandMgrTestSupport.h"
#include "ScriptTestSupport.h"

using namespace kmr;

namespace {

class CommandTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        NCommands::InstallCommandHandlers();
        CCommandMgr::CreateInstance();
        table = std::make_unique<CommandTable>();
    }
    // Undoes SetUp in reverse. The pointer may already be null when a test has released the table
    // itself; reset then does nothing.
    void TearDown() override {
        table.reset();
        CCommandMgr::DestroyInstance();
        SetCommandHandlers(nullptr);
    }

    const CommandMgrData& Data() const { return CCommandMgr::GetInstance()._data; }
    // Searches without inserting and answers nullptr for an unknown name, so tests can compare the
    // result directly.
    std::shared_ptr<NCommand> Named(const std::wstring& name) const {
        auto found = Data().commandNameMap.find(name);
        return found == Data().commandNameMap.end() ? nullptr : found->second;
    }

    // Held by pointer so that a test can end the table's life before the manager's.
    std::unique_ptr<CommandTable> table;
};

} // namespace

TEST_F(CommandTableTest, EveryRowIsRegisteredOnceWithItsNames) {
    ASSERT_EQ(CommandTable::size(), 313u);
    std::set<std::wstring> names;
    for (std::size_t row = 0; row < CommandTable::size(); ++row) {
        const auto& command = table->Row(row);
        ASSERT_TRUE(command) << row;
        // insert answers false in second for a name already in the set, which is how two rows
        // sharing a registered name would show up.
        EXPECT_TRUE(names.insert(command->GetRegisteredName()).second) << command->GetRegisteredName();
        EXPECT_TRUE(command->HasHandler()) << row;
        EXPECT_EQ(Data().commandMap.at(command->GetRegisteredName()), command);
    }
    EXPECT_EQ(Data().commandMap.size(), 313u);
    // Follows from the other counts: 313 rows less 3 prefix commands gives 310 plain names, and
    // the 25 + 26 suffixed forms bring it to 361. Adding a command or a suffix means changing
    // these totals together.
    EXPECT_EQ(Data().commandNameMap.size(), 361u);
    EXPECT_EQ(Data().prefixCommandMap.size(), 3u);

    // The slots are reachable by command as well as by row.
    EXPECT_EQ((*table)[CommandId::continueRead], table->Row(0));
    // Row 312 is the last of 313, so this pins the end of the id order as row 0 pins its start.
    EXPECT_EQ((*table)[CommandId::textureCreateRect], table->Row(312));
    EXPECT_EQ((*table)[CommandId::bg]->GetRegisteredName(), L"bg");
    EXPECT_EQ((*table)[CommandId::commentBlock]->GetRegisteredName(), L"/*");
    EXPECT_EQ((*table)[CommandId::textLine]->GetRegisteredName(), L"\"");
    EXPECT_EQ((*table)[CommandId::textLineCont]->GetRegisteredName(), L"-\"");
    // An enumerator cannot be spelled like the keywords if and else, so here the id and the script
    // word differ.
    EXPECT_EQ((*table)[CommandId::vif]->GetRegisteredName(), L"if");
    EXPECT_EQ((*table)[CommandId::velse]->GetRegisteredName(), L"else");
}

TEST_F(CommandTableTest, SuffixesAddNamesOnlyToTheNameMap) {
    // Any suffix other than "0" is counted in two.
    std::size_t zero = 0, two = 0;
    for (std::size_t row = 0; row < CommandTable::size(); ++row) {
        const auto& command = table->Row(row);
        for (const std::wstring& suffix : command->GetSuffixes()) {
            const std::wstring suffixed = command->GetRegisteredName() + suffix;
            EXPECT_EQ(Named(suffixed), command) << suffixed;
            // commandMap is keyed by registered name alone, so a suffixed form must not turn up
            // there.
            EXPECT_FALSE(Data().commandMap.contains(suffixed)) << suffixed;
            (suffix == L"0" ? zero : two) += 1;
        }
    }
    EXPECT_EQ(zero, 25u);
    EXPECT_EQ(two, 26u);
    EXPECT_EQ(Named(L"move2"), Named(L"move"));
    EXPECT_EQ(Named(L"bg0"), (*table)[CommandId::bg]);
    // A trailing digit means nothing by itself: only a suffix the command was created with yields
    // a further name.
    EXPECT_EQ(Named(L"speedx2"), nullptr);
}

TEST_F(CommandTableTest, PrefixCommandsAreFoundByPrefixOnly) {
    for (const wchar_t* name : {L"/*", L"\"", L"-\""}) {
        ASSERT_TRUE(Data().prefixCommandMap.contains(name)) << name;
        EXPECT_TRUE(Data().prefixCommandMap.at(name)->IsPrefixCommand());
        EXPECT_FALSE(Data().commandNameMap.contains(name)) << name;
    }
    EXPECT_TRUE(Data().prefixCommandMap.at(L"/*")->checkCommandMatch(std::vector<std::wstring>{L"/*comment"}));
}

// Counts include the command word itself: state accepts exactly 3 tokens, its name and two more,
// while textShadow accepts 2 to 11.
TEST_F(CommandTableTest, TokenBounds) {
    struct Case {
        CommandId id;
        int count;
        bool accepted;
    };
    const Case cases[] = {
        {CommandId::blockOpen, 1, true},  {CommandId::blockOpen, 9, true},   {CommandId::blockClose, 4, true},
        {CommandId::empty, 4, false},     {CommandId::empty, 5, true},       {CommandId::empty, 6, true},
        {CommandId::empty, 7, false},     {CommandId::state, 2, false},      {CommandId::state, 3, true},
        {CommandId::state, 4, false},     {CommandId::sky, 6, false},        {CommandId::sky, 7, true},
        {CommandId::sky, 8, false},       {CommandId::textShadow, 1, false}, {CommandId::textShadow, 2, true},
        {CommandId::textShadow, 11, true}, {CommandId::textShadow, 12, false}, {CommandId::wait, 40, true},
        {CommandId::script_fin, 1, true}, {CommandId::script_fin, 2, false},
    };
    for (const Case& c : cases) {
        const auto& command = (*table)[c.id];
        std::vector<std::wstring> tokens(static_cast<std::size_t>(c.count), L"x");
        // The real name goes first so that only the count can cause a refusal. Each case needs a
        // count of at least 1 for this slot to exist.
        tokens[0] = command->GetRegisteredName();
        EXPECT_EQ(command->checkCommandMatch(tokens), c.accepted) << command->GetRegisteredName() << " " << c.count;
    }
}

TEST_F(CommandTableTest, ASecondCommandOfTheSameNameReplacesItOnlyInTheCommandMap) {
    const auto first = Named(L"bg");
    const auto second = createCommand(L"bg", test::Answer(CommandResult::success), {L"0"}, 1, -1, 0);
    ASSERT_TRUE(second);
    EXPECT_EQ(Data().commandMap.at(L"bg"), second);
    EXPECT_EQ(Named(L"bg"), first);
    EXPECT_EQ(Named(L"bg0"), first);
}

TEST_F(CommandTableTest, ReleasingTheTableKeepsCommandsTheMapsHold) {
    // A weak pointer does not own the command; a shared one would keep it alive and the last check
    // could not hold.
    const std::weak_ptr<NCommand> bg = (*table)[CommandId::bg];
    table.reset();
    EXPECT_FALSE(bg.expired());
    CCommandMgr::DestroyInstance();
    EXPECT_TRUE(bg.expired());
    // Puts a manager back, so that TearDown starts from the same state as after the other tests.
    CCommandMgr::CreateInstance();
}

// Needs a process state with no manager. Creation then reports a failed check and gives nullptr,
// and a table built this way has its full number of rows, all of them empty.
TEST(CommandTableWithoutManager, RegistersNothing) {
    test::FailedChecks checks;
    EXPECT_EQ(createCommand(L"bg", test::Answer(CommandResult::success), {}, 1, -1, 0), nullptr);
    EXPECT_TRUE(checks.Reported("CCommandMgr::Exists()")) << checks.Text();
    const CommandTable table;
    for (std::size_t row = 0; row < CommandTable::size(); ++row) EXPECT_FALSE(table.Row(row)) << row;
}

// The handlers live above the parser: a table takes the installed ones as it is built, and the
// engine's own lines find them only while they are installed.
TEST(CommandHandlerSet, TablesAndTheEnginesLookupsTakeTheInstalledHandlers) {
    SetCommandHandlers(nullptr);
    EXPECT_EQ(FindCommandHandler(CommandId::saveSystemVars), nullptr);
    CCommandMgr::CreateInstance();
    {
        const CommandTable bare;
        // The rows are dereferenced here: with a manager present the commands do exist, and only
        // their handlers are missing.
        for (std::size_t row = 0; row < CommandTable::size(); ++row) EXPECT_FALSE(bare.Row(row)->HasHandler()) << row;
    }

    NCommands::InstallCommandHandlers();
    EXPECT_EQ(FindCommandHandler(CommandId::saveSystemVars), &NCommands::Execute_saveSystemVars);
    // The name map still holds the commands of the first table, since an existing key keeps its
    // command. The checks therefore go through this table's rows and not through the maps.
    const CommandTable table;
    for (std::size_t row = 0; row < CommandTable::size(); ++row) {
        EXPECT_NE(FindCommandHandler(static_cast<CommandId>(row)), nullptr) << row;
        EXPECT_TRUE(table.Row(row)->HasHandler()) << row;
    }

    SetCommandHandlers(nullptr);
    EXPECT_TRUE(table[CommandId::bg]->HasHandler()) << "a built table keeps the handlers it took";
    CCommandMgr::DestroyInstance();
}

