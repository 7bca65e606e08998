// The saved form of the parsers: a save of the running queue read back beside it, adopted at
// the commit, and the elements a load refuses without touching the running parsers.

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <unordered_set>
#include <vector>

#include <pugixml.hpp>

#include "StateTestSupport.h"
#include "runtime/CoreVars.h"
#include "script/Parser.h"
#include "script/ParserMgr.h"
#include "support/LogCapture.h"
#include "vars/Token.h"
#include "script/ParserServices.h"

namespace {

namespace fs = std::filesystem;

using kmr::CParserMgr;
using kmr::NFilepath;
using kmr::Parser;
using kmr::ParserState;
using kmr::VNVar;
using kmr::VNVarRange;
using ParserPtr = std::shared_ptr<Parser>;

// Raw format adds no indentation or line breaks, so comparing two of these strings compares the
// elements, their attributes and the order they were written in.
std::string DocText(const pugi::xml_node& node) {
    std::ostringstream out;
    node.print(out, "", pugi::format_raw);
    return out.str();
}

// Lines "1" to "n", one per line.
std::string NumberedLines(int count) {
    // The text on a line is one higher than its 0-based index: index 12 holds "13".
    std::string text;
    for (int i = 1; i <= count; ++i) text += std::to_string(i) + "\n";
    return text;
}

// Fixture around the one CParserMgr instance. Each test fills the running queue first, through
// StartQueue or its own Make calls, and then drives SaveToData, InitFromData and
// AdoptRestoredParsers against it.
class ParserSaveTest : public state_test::StateTest {
protected:
    void SetUp() override {
        StateTest::SetUp();
        StartPlay(0);
        // This flag is global state, so TearDown sets it back to false to keep it from reaching
        // later tests.
        kmr::CoreHelper::CoreVars().gameplaymode = true;
        // The scripts must be on disk before a test calls Make, which expects the parser to be
        // created and to reach its line. The lengths matter too: sub.txt has 10 lines, which is
        // why a saved readlineno of 40 is refused.
        WriteScript("main.txt", NumberedLines(30));
        WriteScript("sub.txt", NumberedLines(10));
        WriteScript("dialog.txt", NumberedLines(5));
        CParserMgr::CreateInstance();
        kmr::RegisterScriptSeams();
    }
    void TearDown() override {
        // The manager goes first, while the seams are still registered, so parsers left in the
        // queue are released before the seams are removed.
        CParserMgr::DestroyInstance();
        kmr::RemoveScriptSeams();
        kmr::CoreHelper::CoreVars().gameplaymode = false;
        StateTest::TearDown();
    }

    void WriteScript(const std::string& name, const std::string& text) {
        const fs::path file = log.Root() / "read" / "Data" / "Scripts" / name;
        fs::create_directories(file.parent_path());
        // Binary mode keeps each "\n" a single byte on every platform. The stream is a temporary
        // that closes at the end of the statement, so the text is on disk when WriteScript
        // returns.
        std::ofstream(file, std::ios::binary) << text;
    }

    static CParserMgr& Mgr() { return CParserMgr::GetInstance(); }

    // Builds a parser standing on a 0-based line without queueing it; the caller passes it to
    // InitWithParser or PushParser. Id 0 gets script type 1, other ids type 2. Tests pass -1 when
    // the id is to come from PushParser.
    static ParserPtr Make(const std::wstring& script, int id, int line) {
        const NFilepath path(L"Scripts/" + script);
        ParserPtr parser = Parser::Create(path.GetFilepath(), path, id == 0 ? 1 : 2);
        // An ASSERT macro returns without a value and so cannot be used in a function that returns
        // a pointer. The failure is recorded here and the null is handed to the caller.
        EXPECT_TRUE(parser);
        if (!parser) return nullptr;
        parser->info.unique_id = id;
        // JumpToLine counts from 1 while readlineno counts from 0: Make(L"main.txt", 0, 12) jumps
        // to 13, and the round trip then expects a readlineno of 12.
        EXPECT_TRUE(parser->JumpToLine(line + 1));
        return parser;
    }

    // The running queue of every test: the main parser (id 0) waiting for an external script,
    // a branch script (id 3) in a timed wait with locals of every kind, a second one (id 7)
    // started by it, and the message-box dialog.
    void StartQueue() {
        ParserPtr main = Make(L"main.txt", 0, 12);
        // A failed ASSERT leaves StartQueue but not the test that called it, so the test goes on
        // with a shorter queue and fails again further down.
        ASSERT_TRUE(Mgr().InitWithParser(main));
        // This state does not survive a save. After a load the parser is in PARSE_CONT, and a
        // second save still gives the same bytes, which can only hold if the first save already
        // writes the state as it would write PARSE_CONT.
        main->_ParserState = ParserState::WAIT_EXTERNAL_SCRIPT_FINISH;
        // Given out of order on purpose, as the saved list is expected to read 3, then 7. Both ids
        // belong to parsers queued below, so both waits stay in the save.
        main->info.waiting_for_branch_script_ids = {7, 3};
        main->info.starting_point = L"/scripts/main.txt";

        ParserPtr sub = Make(L"sub.txt", 3, 4);
        ASSERT_TRUE(Mgr().PushParser(sub));
        sub->_ParserState = ParserState::WAIT_TIME;
        sub->_script_delay_ms_total = 500;
        // 120.25 is 120 plus a quarter and has an exact binary form, so the round trip can compare
        // it with plain equality.
        sub->_script_delay_ms_passed = 120.25;
        sub->info.source_script_id = 0;
        sub->info.continue_parsing_command_index = 2;
        // The two flags get opposite values, so a load that gave both the same value would fail
        // one of the checks.
        sub->info.using_macros.getCurValForWrite() = false;
        sub->info.auto_on_camera.getCurValForWrite() = true;
        sub->info.last_line_tried_blank_autowait.getCurValForWrite() = 4;
        sub->wait_btn_prefix.getCurValForWrite() = L"choice_";
        sub->parsing_scenario.getCurValForWrite() = true;
        // An unordered set, so its iteration order is not fixed; the byte comparisons hold only if
        // the save puts the names in an order of its own.
        sub->_wait_obj_names.getCurValForWrite() = {L"zeta", L"alpha", L"mid"};
        // Eight variables go in here, one for each kind of value a save must carry. The round trip
        // expects exactly 8, so a new one means changing that count and the name list in the
        // failed-save test.
        auto& vars = sub->Variables.getCurValForWrite().vars;
        vars[L"int"] = VNVar(3.0f, VNVarRange::TEMP_LOCAL);
        vars[L"float"] = VNVar(2.5f, VNVarRange::TEMP_LOCAL);
        // Quotes and double braces must come back as plain text; the round trip compares this
        // string in full.
        vars[L"text"] = VNVar(L"a \"quoted\" {{x}}", VNVarRange::TEMP_LOCAL);
        vars[L"yes"] = VNVar(true, VNVarRange::TEMP_LOCAL);
        vars[L"no"] = VNVar(false, VNVarRange::TEMP_LOCAL);
        vars[L"undefined"] = VNVar();
        // Only the value is set here and the range keeps its default. The save accepts the
        // variable, although it checks that the range is TEMP_LOCAL, so the default has to be that
        // range.
        VNVar list;
        auto listToken = std::make_shared<Calc::ListToken>();
        listToken->list.push_back(std::make_shared<Calc::Token>(Calc::TokenType::INTEGER, 1.0));
        listToken->list.push_back(Calc::Token::MakeString(L"two"));
        list.value = listToken;
        vars[L"list"] = list;
        VNVar map;
        auto mapToken = std::make_shared<Calc::HashMapToken>();
        // The keys go in unsorted, so that a written order which depends on how the table was
        // filled can show up when the loaded parsers are saved again.
        for (const wchar_t* key : {L"k9", L"k1", L"k5", L"k3", L"k7"}) {
            mapToken->map[key] = Calc::Token::MakeString(key);
        }
        map.value = mapToken;
        vars[L"map"] = map;

        // Runs the same script as id 3, so the two can be told apart by id but not by path. No
        // state is set on it, and the round trip expects PARSE_FIN.
        ParserPtr second = Make(L"sub.txt", 7, 0);
        second->_custom_id.getCurValForWrite() = L"second";
        second->info.source_script_id = 3;
        ASSERT_TRUE(Mgr().PushParser(second));

        ParserPtr dialog = Make(L"dialog.txt", 9, 1);
        ASSERT_TRUE(Mgr().PushParser(dialog));
        // Nothing on the parser marks it as the message box. The link is this setting naming the
        // same script, and with it the save holds three of the four queued parsers.
        Sys().script.sysMsgboxScript.getCurValForWrite() = NFilepath(L"Scripts/dialog.txt");
    }

    std::unique_ptr<pugi::xml_document> Save() {
        // Held by pointer so the document stays at one address for the caller: pugixml nodes are
        // handles into their document and must not outlive it.
        auto doc = std::make_unique<pugi::xml_document>();
        EXPECT_TRUE(Mgr().SaveToData(doc->append_child("Slot")));
        return doc;
    }

    // The running queue, to prove a refused load left it alone.
    std::vector<Parser*> Running() const {
        // Raw pointers, compared by identity: a load that swapped a parser for an equal copy would
        // still be noticed. They own nothing and are valid only while something else holds the
        // parsers.
        std::vector<Parser*> running;
        for (std::size_t i = 0; i < Mgr().ParserCount(); ++i) running.push_back(Mgr().ParserAtIndex(static_cast<int>(i)).get());
        return running;
    }

    // WriteScript places the scripts under this object's root folder. As a member it exists before
    // SetUp runs, which the script writing there relies on.
    kmr::test::LogCapture log;
};

// Follows the two steps of a load: InitFromData builds the parsers beside the running queue, then
// AdoptRestoredParsers puts them in its place.
TEST_F(ParserSaveTest, ARoundTripRestoresEveryParserAndWritesTheSameBytes) {
    StartQueue();
    const auto saved = Save();
    EXPECT_EQ(std::distance(saved->child("Slot").child("Parsers").children().begin(),
                            saved->child("Slot").child("Parsers").children().end()),
              3);

    CParserMgr::RestoredParsers restored;
    ASSERT_TRUE(CParserMgr::InitFromData(saved->child("Slot"), restored));
    // Taken after the load and before the adoption. The pointers stay usable afterwards because
    // the old parsers are then owned by "restored".
    const std::vector<Parser*> before = Running();
    Mgr().AdoptRestoredParsers(restored);
    // The parsers that ran before are handed back, to be dropped by the caller.
    ASSERT_EQ(restored.parsers.size(), before.size());
    EXPECT_EQ(restored.parsers.front().get(), before.front());

    // The continue index is optional because having none differs from index 0: only the parser
    // with id 3 has one, and the others must come back without.
    struct Expected {
        int id;
        std::wstring script;
        int line;
        ParserState state;
        std::optional<int> continueIndex;
        std::size_t waitNames;
        std::size_t vars;
    };
    const Expected expected[] = {
        // Waiting for an external script comes back reading on: that script is not saved.
        {0, L"/scripts/main.txt", 12, ParserState::PARSE_CONT, std::nullopt, 0, 0},
        {3, L"/scripts/sub.txt", 4, ParserState::WAIT_TIME, 2, 3, 8},
        {7, L"/scripts/sub.txt", 0, ParserState::PARSE_FIN, std::nullopt, 0, 0},
    };
    // Must be fatal, since the loop below dereferences the parser at each expected position.
    ASSERT_EQ(Mgr().ParserCount(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const Expected& e = expected[i];
        const Parser& p = *Mgr().ParserAtIndex(static_cast<int>(i));
        SCOPED_TRACE(e.id);
        EXPECT_EQ(p.info.unique_id, e.id);
        EXPECT_EQ(p.info.parser_index, static_cast<int>(i));
        EXPECT_EQ(p._filepath_from_kmr_top.GetFilepath(), e.script);
        EXPECT_EQ(p.info.readlineno, e.line);
        EXPECT_EQ(p.getParserState(), e.state);
        EXPECT_EQ(p.info.continue_parsing_command_index, e.continueIndex);
        EXPECT_EQ(const_cast<Parser&>(p)._wait_obj_names.getCurVal(true).size(), e.waitNames);
        EXPECT_EQ(const_cast<Parser&>(p).Variables.getCurVal(true).vars.size(), e.vars);
    }
    // Set equality ignores order, so this checks which ids came back and not how they were
    // written.
    EXPECT_EQ(Mgr().MainParser()->info.waiting_for_branch_script_ids, (std::unordered_set<int>{3, 7}));
    const ParserPtr sub = Mgr().FindParserById(3);
    EXPECT_EQ(sub->_script_delay_ms_passed, 120.25);
    EXPECT_EQ(sub->wait_btn_prefix.getCurVal(true), L"choice_");
    EXPECT_TRUE(sub->info.auto_on_camera.getCurVal(true));
    EXPECT_FALSE(sub->info.using_macros.getCurVal(true));
    EXPECT_EQ(sub->Variables.getCurVal(true).vars.at(L"text").GetString(), L"a \"quoted\" {{x}}");
    EXPECT_EQ(Mgr().FindParserById(7)->_custom_id.getCurVal(true), L"second");
    // The main line is published for every line-tracked value.
    EXPECT_EQ(kmr::CoreHelper::CoreVars().GetMainParserLine(), 12);

    // Read back and written again: the same document, byte for byte.
    EXPECT_EQ(DocText(*Save()), DocText(*saved));
}

// The message box's script is left out of every save; the script that asked it waits for it,
// and a save that kept that wait left the script waiting for good after a load.
TEST_F(ParserSaveTest, NoSavedParserWaitsForAParserTheSaveDoesNotHold) {
    StartQueue();
    // The box's script is called as the script command calls it: its caller waits for it.
    Mgr().MainParser()->info.waiting_for_branch_script_ids.insert(9);
    // The queue now waits for 3, 7 and 9, but 9 is the message box's parser, which the save leaves
    // out. Its wait has to be left out with it.
    const auto saved = Save();
    // A vector of the raw attribute text, so the check covers the order of the ids as well as
    // their presence.
    std::vector<std::string> waited;
    for (pugi::xml_node id : saved->child("Slot").child("Parsers").find_child_by_attribute("Parser", "unique_id", "0")
                                 .child("waiting_for_branch_script_ids").children("name")) {
        waited.push_back(id.attribute("val").value());
    }
    EXPECT_EQ(waited, (std::vector<std::string>{"3", "7"}));

    // Saves written before hold such waits: the load drops a wait for a parser it does not hold.
    struct Case {
        const char* what;
        const char* mainWaitsFor;  // the "name" children of the main parser's waits
        std::unordered_set<int> expected;
    };
    // Each document holds parsers 0 and 3 only, so 3 is the one id that may stay. With waits for 9
    // and 12 the set ends up empty and the main parser waits for nothing.
    const Case cases[] = {
        {"a wait for a parser the save holds", R"(<name val="3"/>)", {3}},
        {"a wait for one it does not hold", R"(<name val="3"/><name val="9"/>)", {3}},
        {"only waits for missing parsers", R"(<name val="9"/><name val="12"/>)", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pugi::xml_document doc;
        // Only a few attributes are given and the load still succeeds, so the ones left out, such
        // as readlineno and parser_state, are optional.
        const std::string text = std::string("<Slot><Parsers>") +
                                 R"(<Parser script_custom_id="m" script_filepath="/scripts/main.txt" script_type="1" unique_id="0">)" +
                                 "<waiting_for_branch_script_ids>" + c.mainWaitsFor + "</waiting_for_branch_script_ids></Parser>" +
                                 R"(<Parser script_custom_id="s" script_filepath="/scripts/sub.txt" script_type="2" unique_id="3" source_script_id="0"/>)" +
                                 "</Parsers></Slot>";
        ASSERT_TRUE(doc.load_string(text.c_str()));
        CParserMgr::RestoredParsers restored;
        ASSERT_TRUE(CParserMgr::InitFromData(doc.child("Slot"), restored));
        ASSERT_EQ(restored.parsers.size(), 2u);
        EXPECT_EQ(restored.parsers.front()->info.waiting_for_branch_script_ids, c.expected);
    }
}

// An id taken from a save must not be handed out again, as waits and source_script_id refer to
// parsers by id.
TEST_F(ParserSaveTest, ParsersStartedAfterALoadNeverReuseAnId) {
    ASSERT_TRUE(Mgr().InitWithParser(Make(L"main.txt", 0, 0)));
    // The probe shows where the id counter stands. The next id is read from it rather than written
    // as a constant, so the test does not depend on the counter's start.
    ParserPtr probe = Make(L"sub.txt", -1, 0);
    ASSERT_TRUE(Mgr().PushParser(probe));
    const int runNext = probe->info.unique_id + 1;

    struct Case {
        const char* what;
        std::vector<int> ids;
        int next;
    };
    // The cases run in order on one counter. If the probe got 1, runNext is 2: the first case has
    // 7 as its highest saved id and the next parser gets max(2, 8) = 8. The second saves id 52,
    // and the next parser gets 53.
    const Case cases[] = {
        {"saved ids below the run's next id", {0, 3, 7}, std::max(runNext, 8)},
        {"a saved id above it", {0, 3, runNext + 50}, runNext + 51},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pugi::xml_document doc;
        pugi::xml_node parsers = doc.append_child("Slot").append_child("Parsers");
        for (const int id : c.ids) {
            pugi::xml_node p = parsers.append_child("Parser");
            // The temporary string may die at the end of the statement, as pugixml copies the text
            // it is assigned.
            p.append_attribute("script_custom_id") = ("s" + std::to_string(id)).c_str();
            p.append_attribute("script_filepath") = "/scripts/sub.txt";
            p.append_attribute("script_type") = 2;
            p.append_attribute("unique_id") = id;
        }
        CParserMgr::RestoredParsers restored;
        ASSERT_TRUE(CParserMgr::InitFromData(doc.child("Slot"), restored));
        // The previous queue moves into "restored" and is dropped at the end of the pass, so the
        // second case replaces the parsers of the first, although both use ids 0 and 3.
        Mgr().AdoptRestoredParsers(restored);
        ParserPtr next = Make(L"sub.txt", -1, 0);
        ASSERT_TRUE(Mgr().PushParser(next));
        EXPECT_EQ(next->info.unique_id, c.next);
        // The newly pushed parser must not have taken the place of a restored one.
        for (const int id : c.ids) EXPECT_TRUE(Mgr().FindParserById(id)) << id;
    }
}

TEST_F(ParserSaveTest, LoadingReadsWhatEachElementHolds) {
    struct Case {
        const char* what;
        const char* parsers;  // the content of "Parsers"
        std::size_t count;
        std::size_t waitNames;
        bool continueIndex;
    };
    // The last two cases belong together: an index of 0 must count as present, and a missing
    // attribute must not turn into 0.
    const Case cases[] = {
        {"two equal awaited names give one",
         R"(<Parser script_filepath="/scripts/sub.txt" script_type="2" unique_id="0">)"
         R"(<_wait_obj_names><name val="a"/><name val="a"/></_wait_obj_names></Parser>)",
         1, 1, false},
        {"no continue index",
         R"(<Parser script_filepath="/scripts/sub.txt" script_type="2" unique_id="0" readlineno="3"/>)", 1, 0, false},
        {"a continue index",
         R"(<Parser script_filepath="/scripts/sub.txt" script_type="2" unique_id="0")"
         R"( continue_parsing_command_index="0"/>)",
         1, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pugi::xml_document doc;
        ASSERT_TRUE(doc.load_string((std::string("<Slot><Parsers>") + c.parsers + "</Parsers></Slot>").c_str()));
        CParserMgr::RestoredParsers restored;
        ASSERT_TRUE(CParserMgr::InitFromData(doc.child("Slot"), restored));
        // Fatal, because front() on an empty list is undefined.
        ASSERT_EQ(restored.parsers.size(), c.count);
        Parser& p = *restored.parsers.front();
        EXPECT_EQ(p._wait_obj_names.getCurVal(true).size(), c.waitNames);
        EXPECT_EQ(p.info.continue_parsing_command_index.has_value(), c.continueIndex);
    }
}

// Each case must fail in four visible ways: the load returns false, gives back no parsers, logs
// the matching message and leaves the queue with the same parser objects.
TEST_F(ParserSaveTest, ARefusedSaveLeavesTheRunningParsersUntouched) {
    StartQueue();
    const std::vector<Parser*> running = Running();
    // Loads without complaint on its own, so in the cases that use it the refusal comes from the
    // second copy or the foreign element.
    const char* const valid = R"(<Parser script_filepath="/scripts/sub.txt" script_type="2" unique_id="0"/>)";

    std::string overBound;
    // The "<=" makes one element more than the bound: with a bound of 1000 the ids run from 0 to
    // 1000, which is 1001 parsers. The ids differ, so the duplicate check cannot be what refuses
    // them.
    for (std::size_t i = 0; i <= CParserMgr::kMaxSavedParsers; ++i) {
        overBound += R"(<Parser script_filepath="/scripts/sub.txt" script_type="2" unique_id=")" + std::to_string(i) +
                     R"("/>)";
    }
    struct Case {
        const char* what;
        std::string slot;       // the content of "Slot"
        const wchar_t* error;   // what the log names
    };
    // Each entry is wrong in one respect, so the logged text shows which check refused it. A new
    // case should keep its other attributes valid, or an earlier check may answer first.
    const Case cases[] = {
        {"no parser list", "<Other/>", L"FAILED CHECK: parsersNode"},
        {"a path leaving the project",
         R"(<Parsers><Parser script_filepath="/scripts/../../secret.txt" script_type="2" unique_id="0"/></Parsers>)",
         L"script '/scripts/../../secret.txt': script_filepath refused"},
        {"a drive form", R"(<Parsers><Parser script_filepath="C:/x.txt" script_type="2" unique_id="0"/></Parsers>)",
         L"script 'C:/x.txt': script_filepath refused"},
        {"another top folder",
         R"(<Parsers><Parser script_filepath="/config/x.txt" script_type="2" unique_id="0"/></Parsers>)",
         L"script '/config/x.txt': script_filepath refused"},
        {"a missing script",
         R"(<Parsers><Parser script_filepath="/scripts/gone.txt" script_type="2" unique_id="0"/></Parsers>)",
         L"Parsers: script '/scripts/gone.txt': script_filepath names a script this project does not have"},
        {"a line past the end",
         R"(<Parsers><Parser script_filepath="/scripts/sub.txt" script_type="2" unique_id="0" readlineno="40"/></Parsers>)",
         L"script '/scripts/sub.txt': readlineno 40 lies past the end of the script"},
        {"a negative line",
         R"(<Parsers><Parser script_filepath="/scripts/sub.txt" script_type="2" unique_id="0" readlineno="-2"/></Parsers>)",
         L"readlineno '-2' is outside 0 to"},
        {"a line that is text",
         R"(<Parsers><Parser script_filepath="/scripts/sub.txt" script_type="2" unique_id="0" readlineno="abc"/></Parsers>)",
         L"readlineno is not a whole number: 'abc'"},
        {"a flag that is neither",
         R"(<Parsers><Parser script_filepath="/scripts/sub.txt" script_type="2" unique_id="0" allow_parse="maybe"/></Parsers>)",
         L"allow_parse is neither true nor false: 'maybe'"},
        {"an empty list", "<Parsers/>", L"Parsers: holds no script"},
        {"an unknown state",
         R"(<Parsers><Parser script_filepath="/scripts/sub.txt" script_type="2" unique_id="0" parser_state="8"/></Parsers>)",
         L"parser_state 8 is no parser state"},
        {"an unknown script type",
         R"(<Parsers><Parser script_filepath="/scripts/sub.txt" script_type="5" unique_id="0"/></Parsers>)",
         L"script_type '5' is outside 1 to 4"},
        {"no id", R"(<Parsers><Parser script_filepath="/scripts/sub.txt" script_type="2"/></Parsers>)",
         L"unique_id is missing"},
        {"duplicate ids", std::string("<Parsers>") + valid + valid + "</Parsers>", L"unique_id 0 is held by two"},
        {"one parser over the bound", "<Parsers>" + overBound + "</Parsers>", L"holds more than 1000 parsers"},
        {"a stranger in the list", std::string("<Parsers>") + valid + "<Other/></Parsers>",
         L"FAILED CHECK: tstring(parser_node.name()) == L\"Parser\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this, a message left by an earlier case could satisfy the search below.
        log.Clear();
        pugi::xml_document doc;
        ASSERT_TRUE(doc.load_string(("<Slot>" + c.slot + "</Slot>").c_str()));
        CParserMgr::RestoredParsers restored;
        EXPECT_FALSE(CParserMgr::InitFromData(doc.child("Slot"), restored));
        EXPECT_TRUE(restored.parsers.empty());
        EXPECT_TRUE(log.Contains(c.error)) << log.Text();
        // "running" was taken once before the loop, so a change made by any case stays visible in
        // those that follow.
        EXPECT_EQ(Running(), running);
    }
}

// A variable that cannot be written makes SaveToData return false but does not stop it: the parser
// holding it is still written, with its remaining variables, and so is the parser after it.
TEST_F(ParserSaveTest, AParserThatCannotBeWrittenFailsTheSaveAndTheOthersAreWritten) {
    StartQueue();
    auto& vars = Mgr().FindParserById(3)->Variables.getCurValForWrite().vars;
    // A value lost in place: copying a variable would give it a value again.
    vars[L"broken"].value = nullptr;
    // Fails in another way than the variable above: it has a value, but its range is not
    // TEMP_LOCAL.
    vars[L"global"] = VNVar(1.0f, VNVarRange::DATA);

    // The Save helper is not used here because it expects SaveToData to succeed.
    pugi::xml_document doc;
    EXPECT_FALSE(Mgr().SaveToData(doc.append_child("Slot")));
    // The two messages are matched as checked expressions, so rewording either check in the save
    // code means changing the text here.
    EXPECT_TRUE(log.Contains(L"FAILED CHECK: varPair.second.range == VNVarRange::TEMP_LOCAL"));
    EXPECT_TRUE(log.Contains(L"FAILED CHECK: varPair.second.SaveObjToData(varsNode, varPair.first.c_str())"));
    std::vector<std::string> written;
    for (pugi::xml_node parser : doc.child("Slot").child("Parsers").children("Parser")) {
        written.push_back(parser.attribute("unique_id").value());
    }
    EXPECT_EQ(written, (std::vector<std::string>{"0", "3", "7"}));
    std::vector<std::string> names;
    for (pugi::xml_node var : doc.child("Slot").child("Parsers").find_child_by_attribute("Parser", "unique_id", "3")
                                  .child("Variables").children()) {
        names.push_back(var.attribute("name").value());
    }
    // The eight variables from StartQueue in alphabetical order, without "broken" and "global".
    // This also fixes the order in which variables are written.
    EXPECT_EQ(names, (std::vector<std::string>{"float", "int", "list", "map", "no", "text", "undefined", "yes"}));
}

// There is no load between the two saves, so a difference in the bytes can only come from the
// order in which the containers hold their entries.
TEST_F(ParserSaveTest, TheSameParsersGiveTheSameBytesWhateverTheirHashOrder) {
    StartQueue();
    const std::string first = DocText(*Save());
    // The same sets and tables refilled in the reverse order and after many other entries, so
    // their buckets hold them differently.
    ParserPtr sub = Mgr().FindParserById(3);
    // "auto" makes copies here, which is needed because the originals are overwritten further
    // down.
    auto names = sub->_wait_obj_names.getCurVal(true);
    auto vars = sub->Variables.getCurVal(true).vars;
    std::unordered_set<std::wstring> refilledNames;
    std::unordered_map<std::wstring, VNVar> refilledVars;
    for (int i = 0; i < 200; ++i) {
        refilledNames.insert(L"x" + std::to_wstring(i));
        refilledVars[L"x" + std::to_wstring(i)] = VNVar();
    }
    // Erasing does not normally shrink the bucket array, so the real entries go into a larger
    // table than the one StartQueue filled.
    for (int i = 0; i < 200; ++i) {
        refilledNames.erase(L"x" + std::to_wstring(i));
        refilledVars.erase(L"x" + std::to_wstring(i));
    }
    std::vector<std::wstring> nameList(names.begin(), names.end());
    for (auto it = nameList.rbegin(); it != nameList.rend(); ++it) refilledNames.insert(*it);
    std::vector<std::pair<std::wstring, VNVar>> varList(vars.begin(), vars.end());
    for (auto it = varList.rbegin(); it != varList.rend(); ++it) refilledVars.insert(*it);
    sub->_wait_obj_names.getCurValForWrite() = refilledNames;
    sub->Variables.getCurValForWrite().vars = refilledVars;
    std::unordered_set<int> ids;
    for (int i = 100; i < 300; ++i) ids.insert(i);
    for (int i = 100; i < 300; ++i) ids.erase(i);
    // Entered as 3, then 7, the reverse of StartQueue, and into a table that has already grown.
    ids.insert(3);
    ids.insert(7);
    Mgr().MainParser()->info.waiting_for_branch_script_ids = ids;

    EXPECT_EQ(DocText(*Save()), first);
}

} // namespace
