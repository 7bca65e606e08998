/*
 * Checks the script functions that read and change variables in save slot files. SaveSlots sets up
 * the managers for a scrambled or a plain project and writes slots through the XML helper; the
 * tests then call the functions by name through the parser manager and compare the tokens, the log
 * and the files on disk. A scrambled slot lies on disk as .mcdat and a plain one as .xml, while
 * code and log speak of the .xml name in both modes. Later tests cover bad arguments, links,
 * documents nested too deep and oversized files.
 */
#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "support/LogCapture.h"
#include "core/CoreMgr.h"
#include "foundation/HelperXML.h"
#include "foundation/SaveSlotFile.h"
#include "foundation/StreamLoadMgr.h"
#include "vars/Token.h"
#include "vars/VNVar.h"
#include "vars/VarParser.h"
#include "vars/VarParserMgr.h"

using Calc::Token;
using Calc::TokenList;
using Calc::TokenPtr;
using Calc::TokenType;
using kmr::CVarParserMgr;
using kmr::VNVar;
using kmr::VNVarRange;

namespace {

// A temporary project with a real stream loader and log; the write directory holds the slots.
// With scrambling off the project is a development set-up ("settings_dev.xml" beside it).
class SaveSlots {
public:
    // The log member is constructed before this body runs. Dir is used here before the core
    // manager exists, so the stream loader has to be there by then.
    explicit SaveSlots(bool scrambled) {
        if (!scrambled) {
            std::ofstream(Dir(false) + "settings_dev.xml")
                << "<?xml version=\"1.0\"?>\n<Quintaro>\n\t<EditorSettings/>\n</Quintaro>\n";
        }
        // This comes after the settings file is written and before the managers start. Tests build
        // a scrambled and a plain project one after the other in the same process, and state
        // cached for the first must not decide the mode of the second.
        NHelperXML::ResetCachedState();
        kmr::CoreMgr::CreateInstance(nullptr);
        CVarParserMgr::CreateInstance();
    }
    ~SaveSlots() {
        CVarParserMgr::DestroyInstance();
        kmr::CoreMgr::DestroyInstance();
    }

    // Callers append file names directly to the result, so the directory has to come with its
    // closing separator.
    static std::string Dir(bool write) {
        auto& loader = kmr::CStreamLoadMgr::GetInstance();
        return NHelper::WStringToUtf8(write ? loader.GetWriteDirectory() : loader.GetReadDirectory());
    }

    // A slot as the game-state manager writes it: Info, and SysVars/Variables with a number, a
    // list and a doubled name.
    void WriteSlot(int slot, bool withVariables = true) {
        pugi::xml_document doc;
        pugi::xml_node info = doc.append_child("Info");
        info.append_attribute("date").set_value("2026/12/13 21:00");
        info.append_attribute("text").set_value("chapter one");
        // The sections a load checks for, empty.
        for (const char* section : {"Parsers", "TextTables", "Entities", "CTweenMgr", "CColliderMgr", "CPathfinderMgr"}) {
            doc.append_child(section);
        }
        pugi::xml_node sysEntities = doc.append_child("SysEntities");
        sysEntities.append_child("Camera").append_child("obj");
        sysEntities.append_child("MouseCursor").append_child("obj");
        pugi::xml_node sysvars = doc.append_child("SysVars");
        // Without this element SysVars is present but empty, which is the slot that
        // kmSaveSetDataVar finds readable and still cannot write to.
        if (withVariables) {
            pugi::xml_node vars = sysvars.append_child("Variables");
            // Stored from a float, yet the tests expect INTEGER 120 back: a whole number counts as
            // INTEGER whatever C++ type it came from.
            VNVar gold(120.0f, VNVarRange::DATA);
            gold.SaveObjToData(vars, L"gold");
            VNVar bag;
            bag.range = VNVarRange::DATA;
            // One number and one string, so that a list of mixed kinds goes through the file.
            auto list = std::make_shared<Calc::ListToken>();
            list->list.push_back(std::make_shared<Token>(1.0));
            list->list.push_back(Token::MakeString(L"key"));
            bag.value = list;
            bag.SaveObjToData(vars, L"bag");
            // The name itself holds plain quotes. A script has to escape them in its argument, and
            // the look-up must still find this entry.
            VNVar(L"plain", VNVarRange::DATA).SaveObjToData(vars, L"say \"hi\"");
        }
        // The path says .xml in both modes, and the helper picks the name on disk. A failed ASSERT
        // leaves this helper and not the calling test, which would go on without its slot.
        ASSERT_TRUE(NHelperXML::SaveFile(doc, kmr::NFilepath(L"SaveData/saveslot" + std::to_wstring(slot) + L".xml")));
    }

    // Taking the list by value lets a test write a braced list at the call, and keeps the lists in
    // const case tables untouched whatever the function does with its arguments.
    TokenPtr Call(const std::wstring& name, TokenList args) {
        return CVarParserMgr::GetInstance().getFunctionEval(name, args);
    }

    kmr::test::LogCapture log;
};

TokenPtr SavedNum(double x) { return std::make_shared<Token>(x); }
TokenPtr SavedStr(const std::wstring& text) { return Token::MakeString(text); }

TEST(SaveFunctionsTest, ReadAndWriteSlotsWithAndWithoutScrambling) {
    for (bool scrambled : {true, false}) {
        SCOPED_TRACE(scrambled ? "scrambled" : "plain");
        SaveSlots slots(scrambled);
        slots.WriteSlot(3);
        const std::string slotDir = SaveSlots::Dir(true) + "SaveData/";
        // Exactly one of the two names may exist; a scrambled project must not leave a readable
        // copy beside the slot.
        EXPECT_EQ(std::filesystem::exists(slotDir + "saveslot3.mcdat"), scrambled);
        EXPECT_EQ(std::filesystem::exists(slotDir + "saveslot3.xml"), !scrambled);

        EXPECT_EQ(slots.Call(L"kmSaveExists", {SavedNum(3)})->type, TokenType::BTRUE);
        // The fraction is cut off and not rounded: 3.9 means slot 3, which exists, while slot 4
        // does not.
        EXPECT_EQ(slots.Call(L"kmSaveExists", {SavedNum(3.9)})->type, TokenType::BTRUE);
        EXPECT_EQ(slots.Call(L"kmSaveExists", {SavedNum(4)})->type, TokenType::BFALSE);

        // A slot without its screenshot, then with it.
        EXPECT_EQ(slots.Call(L"kmSaveImagePath", {SavedNum(3)})->ToString(), L"");
        // The temporary stream is closed at the end of this statement, so the picture is on disk
        // before the next call looks for it.
        std::ofstream(slotDir + "saveslot3.png") << "png";
        // The answer starts with a slash and is relative to the write directory; it is not the
        // full path on disk.
        EXPECT_EQ(slots.Call(L"kmSaveImagePath", {SavedNum(3)})->ToString(), L"/SaveData/saveslot3.png");

        EXPECT_EQ(slots.Call(L"kmSaveInfo", {SavedNum(3), SavedStr(L"date")})->ToString(), L"2026/12/13 21:00");
        // Attribute names are matched with their case, so "Date" finds nothing. A missing
        // attribute and a missing slot both give an empty string, so a script that must tell them
        // apart has to ask kmSaveExists.
        EXPECT_EQ(slots.Call(L"kmSaveInfo", {SavedNum(3), SavedStr(L"Date")})->literal, L"\"\"");
        EXPECT_EQ(slots.Call(L"kmSaveInfo", {SavedNum(5), SavedStr(L"date")})->literal, L"\"\"");

        TokenPtr gold = slots.Call(L"kmSaveGetDataVar", {SavedNum(3), SavedStr(L"gold")});
        EXPECT_EQ(gold->type, TokenType::INTEGER);
        EXPECT_EQ(gold->number, 120);
        TokenPtr bag = slots.Call(L"kmSaveGetDataVar", {SavedNum(3), SavedStr(L"bag")});
        ASSERT_EQ(bag->type, TokenType::LIST);
        // The ASSERT on the type has to come before this cast, which does no check of its own.
        EXPECT_EQ(static_cast<Calc::ListToken&>(*bag).list.size(), 2u);
        // Escaped quotes in the argument name a variable with plain quotes.
        EXPECT_EQ(slots.Call(L"kmSaveGetDataVar", {SavedNum(3), SavedStr(L"say \\\"hi\\\"")})->ToString(), L"plain");
        // A name that is not in the slot gives an empty string, not UNDEFINED, so the calling
        // expression goes on.
        EXPECT_EQ(slots.Call(L"kmSaveGetDataVar", {SavedNum(3), SavedStr(L"nothing")})->literal, L"\"\"");

        // A new name, then an existing one: each name stays one element, and reads see the
        // latest write.
        EXPECT_EQ(slots.Call(L"kmSaveSetDataVar", {SavedNum(3), SavedStr(L"flag"), std::make_shared<Token>(true)})->type,
                  TokenType::BTRUE);
        EXPECT_EQ(slots.Call(L"kmSaveGetDataVar", {SavedNum(3), SavedStr(L"flag")})->type, TokenType::BTRUE);
        // This name exists already, so its value has to be replaced in place and not added a
        // second time.
        EXPECT_EQ(slots.Call(L"kmSaveSetDataVar", {SavedNum(3), SavedStr(L"gold"), SavedNum(5)})->type, TokenType::BTRUE);
        EXPECT_EQ(slots.Call(L"kmSaveGetDataVar", {SavedNum(3), SavedStr(L"gold")})->number, 5);
        // The document is loaded and its elements counted, because kmSaveGetDataVar answers with
        // one value and a doubled name would go unnoticed through it.
        pugi::xml_document doc;
        ASSERT_TRUE(NHelperXML::LoadFileFromWriteDirectory(doc, kmr::NFilepath(L"SaveData/saveslot3.xml")));
        int golds = 0;
        for (pugi::xml_node v : doc.child("SysVars").child("Variables").children()) {
            if (std::string(v.attribute("name").value()) == "gold") {
                ++golds;
                EXPECT_STREQ(v.attribute("range").value(), "2");
            }
        }
        EXPECT_EQ(golds, 1);
        // Setting a variable writes the file anew, and the Info section has to survive that.
        EXPECT_EQ(slots.Call(L"kmSaveInfo", {SavedNum(3), SavedStr(L"text")})->ToString(), L"chapter one");

        // No slot file: nothing created, UNDEFINED fails the expression.
        EXPECT_EQ(slots.Call(L"kmSaveSetDataVar", {SavedNum(8), SavedStr(L"x"), SavedNum(1)})->type, TokenType::UNDEFINED);
        // Both names are checked in both modes, so a file written under the wrong one would show
        // as well.
        EXPECT_FALSE(std::filesystem::exists(slotDir + "saveslot8.mcdat"));
        EXPECT_FALSE(std::filesystem::exists(slotDir + "saveslot8.xml"));
    }
}

TEST(SaveFunctionsTest, NothingWrittenIsReportedAsFailure) {
    SaveSlots slots(true);
    slots.WriteSlot(1, false);
    // The slot can be read but has no Variables element to write into, so the answer is BFALSE.
    // That differs from the UNDEFINED for a slot whose file does not exist.
    EXPECT_EQ(slots.Call(L"kmSaveSetDataVar", {SavedNum(1), SavedStr(L"x"), SavedNum(1)})->type, TokenType::BFALSE);
    // The log gives the .xml name although the slot on disk is scrambled.
    EXPECT_TRUE(slots.log.Contains(L"saveslot1.xml"));
    EXPECT_EQ(slots.Call(L"kmSaveGetDataVar", {SavedNum(1), SavedStr(L"x")})->literal, L"\"\"");
}

TEST(SaveFunctionsTest, BadArgumentsAreInvalidInput) {
    SaveSlots slots(true);
    // Slot 0 exists, so the cases that use it fail for their arguments and not for a missing file.
    slots.WriteSlot(0);
    struct Case {
        const char* what;
        const wchar_t* name;
        TokenList args;
    };
    // 3e9 lies beyond the largest 32-bit int, 2147483647, so it has to be refused before it is
    // converted. Too few and too many arguments are refused in the same way as a wrong kind.
    const Case cases[] = {
        {"no argument", L"kmSaveExists", {}},
        {"text slot", L"kmSaveExists", {SavedStr(L"3")}},
        {"negative slot", L"kmSaveExists", {SavedNum(-1)}},
        {"out of range slot", L"kmSaveImagePath", {SavedNum(3e9)}},
        {"number key", L"kmSaveInfo", {SavedNum(0), SavedNum(1)}},
        {"missing key", L"kmSaveInfo", {SavedNum(0)}},
        {"two arguments", L"kmSaveSetDataVar", {SavedNum(0), SavedStr(L"x")}},
        {"four arguments", L"kmSaveGetDataVar", {SavedNum(0), SavedStr(L"x"), SavedNum(1), SavedNum(2)}},
    };
    for (const Case& c : cases) {
        TokenList args = c.args;
        TokenPtr result = CVarParserMgr::GetInstance().getFunctionEval(c.name, args);
        EXPECT_EQ(result->type, TokenType::INVALID) << c.what;
        // Calling back() on an empty list is undefined, so the test must stop here if no error was
        // added.
        ASSERT_FALSE(CVarParserMgr::GetInstance().GetVarParser()->GetErrors().empty()) << c.what;
        EXPECT_EQ(CVarParserMgr::GetInstance().GetVarParser()->GetErrors().back(), L"invalid input") << c.what;
    }
    // As the save command takes them: -0.5 is no slot (save refuses it), 2.9 is slot 2.
    for (const double number : {-0.5, -3.0, 1e8}) {
        // Cut to an int, -0.5 would become 0, and slot 0 exists here, so the sign has to be
        // checked before the fraction is dropped. 1e8 would fit an int and is refused all the
        // same, so the upper bound for slots lies below the range of int.
        TokenList args{SavedNum(number)};
        EXPECT_EQ(CVarParserMgr::GetInstance().getFunctionEval(L"kmSaveExists", args)->type, TokenType::INVALID)
            << number;
    }
    slots.WriteSlot(2);
    EXPECT_EQ(slots.Call(L"kmSaveExists", {SavedNum(2.9)})->type, TokenType::BTRUE);
}

// The slot functions answer from no slot the load would refuse: a link out of the save folder is
// not followed, and a document the load's check refuses (nested too deep here) is not read.
TEST(SaveFunctionsTest, ASlotTheLoadRefusesIsNotReadByTheSlotFunctions) {
    // A plain project, so the test can put slot files in place as readable .xml text.
    SaveSlots slots(false);
    const std::filesystem::path saveData = SaveSlots::Dir(true) + "SaveData";
    std::filesystem::create_directories(saveData);
    // The directory ends in a separator, so parent_path takes off that separator and not a folder.
    // The file therefore lies beside SaveData, outside the save folder but still in the write
    // directory.
    const std::filesystem::path outside = std::filesystem::path(SaveSlots::Dir(true)).parent_path() / "outside.xml";
    slots.WriteSlot(4);
    // The linked document is a complete slot that would be read if it lay in the folder itself, so
    // the link is the one thing that can make the functions refuse it.
    std::filesystem::rename(saveData / "saveslot4.xml", outside);
    std::filesystem::create_symlink(outside, saveData / "saveslot4.xml");
    // Info stands in front of the nested part with a text of its own. A function that read the
    // slot without the load's check would answer "deep" instead of the empty string.
    std::string deep = "<Info text=\"deep\"/>";
    for (int i = 0; i < 2000; ++i) deep += "<Parsers>";
    for (int i = 0; i < 2000; ++i) deep += "</Parsers>";
    std::ofstream(saveData / "saveslot5.xml", std::ios::binary) << deep;

    for (const int slot : {4, 5}) {
        SCOPED_TRACE(slot);
        // Existence is answered without judging the document's content: slot 5 is a real file and
        // exists, although its nesting keeps it from being read. The link in slot 4 does not count
        // as a save at all.
        EXPECT_EQ(slots.Call(L"kmSaveExists", {SavedNum(slot)})->type, slot == 4 ? TokenType::BFALSE : TokenType::BTRUE);
        EXPECT_EQ(slots.Call(L"kmSaveInfo", {SavedNum(slot), SavedStr(L"text")})->literal, L"\"\"");
        EXPECT_EQ(slots.Call(L"kmSaveGetDataVar", {SavedNum(slot), SavedStr(L"gold")})->literal, L"\"\"");
    }
    EXPECT_TRUE(slots.log.Contains(L"save slot 4 not read: a link, not a save file")) << slots.log.Text();
    std::filesystem::remove(outside);
}

// A slot far beyond any save (here 200 MB, sparse) is answered at once by every function that
// looks into slots: its size is looked at before a byte is read. Each used to read it whole.
TEST(SaveFunctionsTest, AHugeSlotIsAnsweredAtOnceWithoutReadingIt) {
    for (bool scrambled : {true, false}) {
        SCOPED_TRACE(scrambled ? "scrambled" : "plain");
        SaveSlots slots(scrambled);
        // The file is put together by hand because WriteSlot makes small slots, so the ending for
        // the mode has to be chosen here.
        const std::filesystem::path file =
            SaveSlots::Dir(true) + "SaveData/saveslot7" + (scrambled ? ".mcdat" : ".xml");
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << "<Info date=\"x\"/>";
        // Growing the file this way adds zeros at the end. File systems with sparse files store no
        // blocks for them, so the test needs little disk space.
        std::filesystem::resize_file(file, std::uintmax_t{200} * 1000 * 1000);
        // If the bound were ever raised above 200,000,000 bytes, the checks below would no longer
        // test an oversized slot, so the test stops here.
        ASSERT_GT(std::filesystem::file_size(file), kmr::kMaxSaveFileBytes);

        struct Case {
            const wchar_t* function;
            TokenList args;
            const wchar_t* expected;  // the answer's text
        };
        // The slot still exists for kmSaveExists, as its size matters to the functions that need
        // the content.
        const Case cases[] = {
            {L"kmSaveExists", {SavedNum(7)}, L"true"},
            {L"kmSaveInfo", {SavedNum(7), SavedStr(L"date")}, L""},
            {L"kmSaveGetDataVar", {SavedNum(7), SavedStr(L"gold")}, L""},
            // As for a slot that cannot be read: no value, nothing written.
            {L"kmSaveSetDataVar", {SavedNum(7), SavedStr(L"gold"), SavedNum(1)}, L"undefined"},
        };
        for (const Case& c : cases) {
            // Usage and time are taken around the single call, so the set-up and the other
            // functions are not counted.
            rusage before{};
            getrusage(RUSAGE_SELF, &before);
            const auto started = std::chrono::steady_clock::now();
            const TokenPtr answer = slots.Call(c.function, c.args);
            const auto took = std::chrono::steady_clock::now() - started;
            rusage after{};
            getrusage(RUSAGE_SELF, &after);
            ASSERT_TRUE(answer) << NHelper::WStringToUtf8(c.function);
            EXPECT_EQ(answer->ToString(), c.expected) << NHelper::WStringToUtf8(c.function);
            EXPECT_LT(took, std::chrono::milliseconds(50)) << NHelper::WStringToUtf8(c.function);
            // The peak resident size (KiB) would grow by the file's size had it been read.
            EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024) << NHelper::WStringToUtf8(c.function);
        }
        // The refused kmSaveSetDataVar must not have cut or rewritten the slot.
        EXPECT_EQ(std::filesystem::file_size(file), std::uintmax_t{200} * 1000 * 1000);
        EXPECT_TRUE(slots.log.Contains(L"exceeds the bound"));
    }
}

} // namespace
