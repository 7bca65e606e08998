// The novel layer over a real core and a throw-away project: the settings load in full and
// reduced, the binding of the system variables, the start-up screen, the text-reading step and
// the application's close signal.

#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "NovelWorld.h"
#include "foundation/Helper.h"
#include "scene/ObjMgr.h"
#include "script/ScriptEvents.h"
#include "state/GlobalVarsStore.h"
#include "text/Dialog.h"

namespace kmr {
namespace {

using test::NovelWorld;

// The "vnvar" children that a save of these variables gives, as raw XML.
std::string StoredVars(const std::vector<std::pair<std::wstring, VNVar>>& vars) {
    // Each variable is saved under a scratch parent and the children are then printed one by one,
    // so the parent's own tag stays out of the text. The caller can therefore put the result
    // inside a <GameSettings> element of its own. An empty list gives an empty string.
    pugi::xml_document doc;
    pugi::xml_node parent = doc.append_child("GameSettings");
    // EXPECT and not ASSERT: a fatal assertion returns without a value, which does not compile in
    // a function that returns a string.
    for (const auto& [name, var] : vars) EXPECT_TRUE(var.SaveObjToData(parent, name));
    std::string text;
    for (pugi::xml_node child : parent.children()) {
        // pugixml may hand over one print in several pieces, so write() has to append to the text
        // and not replace it.
        struct Writer : pugi::xml_writer {
            std::string* out;
            void write(const void* data, size_t size) override { out->append(static_cast<const char*>(data), size); }
        } writer;
        writer.out = &text;
        // format_raw adds no indentation or line breaks, so the children follow one another
        // directly.
        child.print(writer, "", pugi::format_raw);
    }
    return text;
}

// Copies names and values into strings of its own, so the result stays usable after the document
// has gone. A null node gives an empty map, and of two attributes with the same name the last one
// stays.
std::map<std::string, std::string> Attributes(pugi::xml_node node) {
    std::map<std::string, std::string> out;
    for (pugi::xml_attribute attribute : node.attributes()) out[attribute.name()] = attribute.value();
    return out;
}

// Runs parallel to kNumberDefaults: a name added here needs its default at the same index there,
// because ExpectDefaults takes its loop bound from this array and reads both.
const wchar_t* const kNumberVars[] = {L"vn_sysMasterVolume", L"vn_sysBgmVolume", L"vn_sysSfxVolume",
                                      L"vn_sysVoiceVolume",  L"vn_sysTextSpeed", L"vn_sysAutoSpeed",
                                      L"vn_sysAutoWait"};
// Matched by position with the names above: index 4 is vn_sysTextSpeed with 30, index 6 is
// vn_sysAutoWait with 4500.
const double kNumberDefaults[] = {100, 100, 100, 100, 30, 50, 4500};
// These four default to true. With the seven numbers they make the eleven variables that
// LoadSystemVariables is expected to bind.
const wchar_t* const kSwitchVars[] = {L"vn_sysMasterVolumeOn", L"vn_sysBgmVolumeOn", L"vn_sysSfxVolumeOn",
                                      L"vn_sysVoiceVolumeOn"};

class VNLayerMgrTest : public NovelWorld {
protected:
    // The eleven settings-backed variables hold their defaults, except those named in `except`.
    static void ExpectDefaults(const std::vector<std::wstring>& except = {}) {
        // Compares the text of the names and not their pointers, since a wstring stands on one
        // side.
        auto skipped = [&](const wchar_t* name) {
            for (const auto& e : except) {
                if (e == name) return true;
            }
            return false;
        };
        for (std::size_t i = 0; i < std::size(kNumberVars); ++i) {
            if (skipped(kNumberVars[i])) continue;
            const VNVar& var = Var(kNumberVars[i]);
            // The value is a pointer, so it is tested before GetNumber() is called. A fatal
            // failure here leaves this helper but not the test that called it; the test goes on
            // with its next line.
            ASSERT_TRUE(var.value && var.value->type == Calc::TokenType::INTEGER) << NHelper::WStringToUtf8(kNumberVars[i]);
            EXPECT_EQ(var.GetNumber(), kNumberDefaults[i]) << NHelper::WStringToUtf8(kNumberVars[i]);
            EXPECT_EQ(var.range, VNVarRange::SYSTEM);
        }
        for (const wchar_t* name : kSwitchVars) {
            if (skipped(name)) continue;
            ASSERT_TRUE(Var(name).value) << NHelper::WStringToUtf8(name);
            // A boolean keeps its truth in the token type, so this one comparison shows both that
            // the variable is a switch and that it is on.
            EXPECT_EQ(Var(name).value->type, Calc::TokenType::BTRUE) << NHelper::WStringToUtf8(name);
        }
    }

    // Registers a bare object of the given type under a name. The text-reading tests put the same
    // name into curUseTextareaName to make it the current text area, or add a voice object to hold
    // the advance.
    void AddObject(NType type, const std::wstring& name) {
        ASSERT_TRUE(CObjMgr::GetInstance().AddToEntities(std::make_shared<test::PlainObject>(type, name)));
    }
};

// ---------------------------------------------------------------------------------------------
// Settings

TEST_F(VNLayerMgrTest, FullLoadWritesEveryEngineKeyBackWithItsValueOrDefault) {
    ASSERT_TRUE(StartEngine(kEditor));

    // Other readers (the log, the command file) add their own keys; those are not looked at here.
    const auto settings = Attributes(StoredSection("Settings"));
    // Checked as a subset: the loop below walks the expected keys, so further attributes in the
    // file do no harm.
    const std::map<std::string, std::string> engineKeys{{"InitialScript", "start.txt"},
                                                  {"Version", "16.7.1"},
                                                  {"NovelTitle", ""},
                                                  {"sysProjectFolder", ""},
                                                  {"displayFPS", "true"},
                                                  {"displayRAM", "true"},
                                                  {"cap_update_dt_to_fixed_update_dt", "false"},
                                                  {"sysMemoryManagementType", "2"},
                                                  {"memory_auto_release_display_error", "true"},
                                                  {"FixedUpdateMethod", "0"},
                                                  {"copy_dialogue_to_clipboard", "false"},
                                                  {"TextAutoWaitMethodDefault", "2"}};
    for (const auto& [key, value] : engineKeys) {
        // Tested before at(), which would throw on a missing key and hide which key it was.
        ASSERT_TRUE(settings.contains(key)) << key;
        EXPECT_EQ(settings.at(key), value) << key;
    }

    // Every variable of range SYSTEM, with its default; the platform name is not stored.
    std::map<std::string, std::string> stored;
    for (pugi::xml_node var : StoredSection("GameSettings").children("vnvar")) {
        const pugi::xml_node value = var.child("value");
        // Texts and switches are stored in the "literal" attribute, numbers in "number". An empty
        // literal therefore means a number: the volume 100 becomes "100", while a switch gives
        // "true" and the time format keeps its quotation marks.
        const std::string literal = value.attribute("literal").value();
        stored[var.attribute("name").value()] =
            literal.empty() ? std::to_string(value.attribute("number").as_int()) : literal;
        EXPECT_EQ(var.attribute("range").as_int(), static_cast<int>(VNVarRange::SYSTEM));
    }
    // Whole maps are compared, so a variable too many fails as well as one missing. The sixteen
    // entries are the eleven checked by ExpectDefaults, the time format, the three text switches
    // and the read version.
    EXPECT_EQ(stored, (std::map<std::string, std::string>{{"vn_save_time_format", "\"%Y/%m/%d %H:%M\""},
                                                          {"vn_sysAutoSpeed", "50"},
                                                          {"vn_sysAutoWait", "4500"},
                                                          {"vn_sysBgmVolume", "100"},
                                                          {"vn_sysBgmVolumeOn", "true"},
                                                          {"vn_sysMasterVolume", "100"},
                                                          {"vn_sysMasterVolumeOn", "true"},
                                                          {"vn_sysSfxVolume", "100"},
                                                          {"vn_sysSfxVolumeOn", "true"},
                                                          {"vn_sysTextAutoOn", "false"},
                                                          {"vn_sysTextNormalForce", "false"},
                                                          {"vn_sysTextReadVersion", "0"},
                                                          {"vn_sysTextSkipOn", "false"},
                                                          {"vn_sysTextSpeed", "30"},
                                                          {"vn_sysVoiceVolume", "100"},
                                                          {"vn_sysVoiceVolumeOn", "true"}}));

    // The same settings again, now as the typed values the engine works with: the stored "true"
    // has become a bool and the stored "2" an int.
    const kmr::CoreVars& vars = CoreHelper::CoreVars();
    EXPECT_TRUE(vars.displayFPS);
    EXPECT_TRUE(vars.displayRAM);
    EXPECT_FALSE(vars.cap_update_dt_to_fixed_update_dt);
    EXPECT_EQ(vars.sysMemoryManagementType, 2);
    EXPECT_TRUE(vars.memory_auto_release_display_error);
    EXPECT_EQ(vars.FixedUpdateMethod, 0);
    EXPECT_FALSE(vars.copy_dialogue_to_clipboard);

    SysVars& sys = CoreHelper::SysVars();
    // The stored TextAutoWaitMethodDefault "2" stands for every_two_lines; the next test stores
    // "1" and gets selected_lines.
    EXPECT_EQ(sys.reading.textAutoWait.GetBase(), TextAutoWaitMethod::every_two_lines);
    EXPECT_EQ(sys.reading.textSkipMethod, 1);
    // The first member is the play type. The next test stores vn_sysVoicePlayType="2" and expects
    // {2, 0}, so the second member does not come from that attribute.
    EXPECT_EQ(sys.sound.sysVoicePlayConfig.GetBase(), (SoundVars::VoicePlayConfig{1, 0}));
    // The expected name ties this test to a Linux build. The range keeps the variable apart from
    // those of range SYSTEM, which are the ones found in the file above.
    EXPECT_EQ(Var(L"vn_system_name").GetString(), L"Linux");
    EXPECT_EQ(Var(L"vn_system_name").range, VNVarRange::SYSTEM_NON_MODIFIABLE);
    // The mouse variables start at the screen's corner, without a movement.
    for (const wchar_t* name : {L"vn_mouse_x", L"vn_mouse_y", L"vn_mouse_delta_x", L"vn_mouse_delta_y"}) {
        EXPECT_EQ(Var(name).GetNumber(), 0) << name;
        EXPECT_EQ(Var(name).range, VNVarRange::SYSTEM_NON_MODIFIABLE) << name;
    }
    // A start with sound settings must not report a single failed check.
    EXPECT_TRUE(checks.Empty()) << checks.Text();
}

// Booleans are accepted in several spellings and written back in one: "True" and "TRUE" become
// "true", "0" becomes "false". The number "abc" cannot be read and falls back to 2 with one log
// line. The old Version is replaced, and an empty sysProjectFolder takes over the novel's title.
TEST_F(VNLayerMgrTest, SettingsValuesAreReadInTheirCanonicalFormAndUnknownKeysStay) {
    WriteSettings(R"(<Settings InitialScript="start.txt" NovelTitle="My Novel" sysProjectFolder="" Version="0.1"
        displayFPS="True" displayRAM="0" sysMemoryManagementType="abc" FixedUpdateMethod="1"
        copy_dialogue_to_clipboard="TRUE" TextAutoWaitMethodDefault="1" WindowBorderless="yes" editorLang="eng"/>
        <GameSettings vn_sysTextSkipMethod="3" vn_sysVoicePlayType="2" vn_win_width="800"/>)");
    ASSERT_TRUE(StartEngine(kEditor));

    const auto settings = Attributes(StoredSection("Settings"));
    // WindowBorderless keeps its "yes": a key that this load does not know is left as written and
    // not turned into "true".
    const std::map<std::string, std::string> expected = {
        {"NovelTitle", "My Novel"}, {"sysProjectFolder", "My Novel"}, {"Version", "16.7.1"},
        {"displayFPS", "true"},     {"displayRAM", "false"},          {"sysMemoryManagementType", "2"},
        {"FixedUpdateMethod", "1"}, {"copy_dialogue_to_clipboard", "true"},
        {"WindowBorderless", "yes"}, {"editorLang", "eng"}};
    for (const auto& [key, value] : expected) EXPECT_EQ(settings.at(key), value) << key;
    // The load writes its variables as children of <GameSettings>; an attribute it does not know
    // must survive that.
    EXPECT_EQ(Attributes(StoredSection("GameSettings")).at("vn_win_width"), "800");

    const kmr::CoreVars& vars = CoreHelper::CoreVars();
    EXPECT_EQ(vars.novelTitle.get(), L"My Novel");
    EXPECT_EQ(vars.sysProjectFolder, L"My Novel");
    EXPECT_TRUE(vars.displayFPS);
    EXPECT_FALSE(vars.displayRAM);
    EXPECT_EQ(vars.FixedUpdateMethod, 1);
    EXPECT_TRUE(vars.copy_dialogue_to_clipboard);
    EXPECT_EQ(CountLogged("\"sysMemoryManagementType\" of <Settings> is not valid: 'abc'. using 2"), 1);

    SysVars& sys = CoreHelper::SysVars();
    EXPECT_EQ(sys.reading.textAutoWait.GetBase(), TextAutoWaitMethod::selected_lines);
    EXPECT_EQ(sys.reading.textSkipMethod, 3);
    EXPECT_EQ(sys.sound.sysVoicePlayConfig.GetBase(), (SoundVars::VoicePlayConfig{2, 0}));
}

TEST_F(VNLayerMgrTest, ReducedLoadLeavesCoreVarsAndTheFileButResetsTheReadSwitches) {
    WriteSettings(R"(<Settings InitialScript="start.txt" displayFPS="true"/><GameSettings/>)");
    ASSERT_TRUE(StartEngine(kEditor));
    // Taken after the full load has written its defaults back, so a difference found later can
    // come only from the steps below.
    const std::string fileBefore = StoredFileText();

    // The file says true. If the reduced load read the core settings again, this would return to
    // true, so a value that stays false shows that it was left alone.
    CoreHelper::CoreVars().displayFPS = false;
    SysVars& sys = CoreHelper::SysVars();
    // Writes the current version and not the base. The two must still differ after the load: never
    // in the current version, every_two_lines in the base.
    sys.reading.textAutoWait.getCurValForWrite() = TextAutoWaitMethod::never;  // a script's own line version
    {
        // The reference lives in this block alone, so nothing after the load reaches the table
        // through a reference taken before it.
        auto& table = sys.script.Variables.getCurValForWrite().Write();
        table[L"vn_sysTextAutoOn"] = VNVar(true, VNVarRange::SYSTEM);
        table[L"vn_sysTextSkipOn"] = VNVar(true, VNVarRange::SYSTEM);
        table[L"vn_sysTextNormalForce"] = VNVar(true, VNVarRange::SYSTEM);
        table[L"vn_sysTextReadVersion"] = VNVar(3.0f, VNVarRange::SYSTEM);
        table[L"vn_sysBgmVolume"] = VNVar(10.0f, VNVarRange::SYSTEM);  // changed, never saved
    }

    ASSERT_TRUE(Layer().LoadSettings(false));
    EXPECT_FALSE(CoreHelper::CoreVars().displayFPS);
    // Compared as text, so even a rewrite with the same values in another layout would be noticed.
    EXPECT_EQ(StoredFileText(), fileBefore);
    // The three switches and the read version were changed in memory above and must be back at
    // false and 0, although this load takes the reduced path.
    EXPECT_EQ(Var(L"vn_sysTextAutoOn").value->type, Calc::TokenType::BFALSE);
    EXPECT_EQ(Var(L"vn_sysTextSkipOn").value->type, Calc::TokenType::BFALSE);
    EXPECT_EQ(Var(L"vn_sysTextNormalForce").value->type, Calc::TokenType::BFALSE);
    EXPECT_EQ(Var(L"vn_sysTextReadVersion").GetNumber(), 0);
    // Bound again from the stored file.
    EXPECT_EQ(Var(L"vn_sysBgmVolume").GetNumber(), 100);
    // The reduced load keeps the per-line versions of the auto-wait method.
    EXPECT_EQ(sys.reading.textAutoWait.getCurVal(true), TextAutoWaitMethod::never);
    EXPECT_EQ(sys.reading.textAutoWait.GetBase(), TextAutoWaitMethod::every_two_lines);
}

TEST_F(VNLayerMgrTest, MissingSettingsFileFailsTheLoad) {
    ASSERT_TRUE(StartEngine(kEditor));
    // Removed from the write folder and from the read folder, so that neither place has a copy
    // left to load.
    std::filesystem::remove(WriteDir() / "settings.xml");
    std::filesystem::remove(ReadDir() / "settings.xml");
    EXPECT_FALSE(Layer().LoadSettings(true));
    EXPECT_EQ(CountLogged("settings.xml could not be loaded"), 1);
}

TEST_F(VNLayerMgrTest, GlobalVariablesLoadWithTheSettingsAndADamagedOneDoesNotStopStartUp) {
    ASSERT_TRUE(StartEngine(kEditor));
    // Keeps the globals in a document in memory. Recording and deleting report success without
    // doing anything, so what the test puts into doc is what the load gets to see.
    struct Store : GlobalVarsStore {
        pugi::xml_document& GetGlobalDoc() override { return doc; }
        bool record_global_variables() override { return true; }
        bool DeleteGlobalInfo() override { return true; }
        pugi::xml_document doc;
    } store;
    pugi::xml_node globals = store.doc.append_child("GlobalVars");
    ASSERT_TRUE(VNVar(true, VNVarRange::GLOBAL).SaveObjToData(globals, L"cleared"));
    // An entry with a name but no value child, which makes the check on var.value fail once while
    // the good variable beside it still loads.
    globals.append_child("vnvar").append_attribute("name") = "damaged";
    // The store is a local object, so the pointer has to be taken back before the test ends. The
    // lines up to that point use EXPECT, because a failing ASSERT would return early and leave a
    // dangling pointer behind.
    SetGlobalVarsStore(&store);

    EXPECT_TRUE(Layer().LoadSettings(true));
    EXPECT_TRUE(Var(L"cleared").GetBool());
    // Counted before the second load, which meets the same damaged entry again.
    EXPECT_EQ(CountLogged("FAILED CHECK: var.value"), 1);
    // After a slot load the caller hears of it.
    EXPECT_FALSE(Layer().LoadSettings(false));
    SetGlobalVarsStore(nullptr);
}

// ---------------------------------------------------------------------------------------------
// System variables

TEST_F(VNLayerMgrTest, SystemVariablesAreBoundFromTheFileAndResetWhenATypeIsWrong) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::wstring, VNVar>> stored;
        std::string extraXml;
        bool reset;                         // the type error was logged and all went to their defaults
        std::vector<std::wstring> changed;  // variables that keep a stored value
    };
    // Written by hand because it has no value child. It is not a type error: there is no reset,
    // vn_sysSfxVolume gets its default of 100 and the stored vn_sysBgmVolume keeps its 40.
    const std::string valueless = R"(<vnvar name="vn_sysSfxVolume" range="4" created_at=""/>)";
    const Case cases[] = {
        {"nothing stored", {}, "", false, {}},
        {"one stored number", {{L"vn_sysBgmVolume", VNVar(40.0f, VNVarRange::SYSTEM)}}, "", false, {L"vn_sysBgmVolume"}},
        {"master volume as text",
         {{L"vn_sysBgmVolume", VNVar(40.0f, VNVarRange::SYSTEM)}, {L"vn_sysMasterVolume", VNVar(L"loud", VNVarRange::SYSTEM)}},
         "",
         true,
         {}},
        {"master switch as number", {{L"vn_sysMasterVolumeOn", VNVar(1.0f, VNVarRange::SYSTEM)}}, "", true, {}},
        // Every variable is tested, so a later one of the wrong type resets all as well.
        {"text speed as text",
         {{L"vn_sysBgmVolume", VNVar(40.0f, VNVarRange::SYSTEM)}, {L"vn_sysTextSpeed", VNVar(L"fast", VNVarRange::SYSTEM)}},
         "",
         true,
         {}},
        {"voice switch as text", {{L"vn_sysVoiceVolumeOn", VNVar(L"on", VNVarRange::SYSTEM)}}, "", true, {}},
        {"a stored value without a value", {{L"vn_sysBgmVolume", VNVar(40.0f, VNVarRange::SYSTEM)}}, valueless, false,
         {L"vn_sysBgmVolume"}},
        {"duplicates: the first wins",
         {{L"vn_sysBgmVolume", VNVar(40.0f, VNVarRange::SYSTEM)}, {L"vn_sysBgmVolume", VNVar(70.0f, VNVarRange::SYSTEM)}},
         "",
         false,
         {L"vn_sysBgmVolume"}},
        {"read switches stored on are not read back",
         {{L"vn_sysTextAutoOn", VNVar(true, VNVarRange::SYSTEM)}, {L"vn_system_name", VNVar(L"Other", VNVarRange::SYSTEM)}},
         "",
         false,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The saved variables come first and the handwritten element after them, inside one
        // <GameSettings>. Every case starts from a fresh file, so nothing written back by the case
        // before is left in it.
        WriteSettings(R"(<Settings InitialScript="start.txt"/><GameSettings>)" + StoredVars(c.stored) + c.extraXml +
                      "</GameSettings>");
        checks.Clear();
        ASSERT_TRUE(StartEngine(kEditor));

        EXPECT_EQ(CountLogged("vnvars in settings.xml have incorrect types. likely due to update. resetting to "
                              "default values"),
                  c.reset ? 1 : 0);
        // With a reset, `changed` is empty and even the valid vn_sysBgmVolume of 40 must be back
        // at 100. Without one, the variables named there are skipped and looked at separately.
        ExpectDefaults(c.changed);
        // Where a case keeps a value it is this one, at 40. In the case of duplicates 40 stands
        // before 70, so 40 also shows that the first entry won.
        if (!c.changed.empty()) {
            EXPECT_EQ(Var(L"vn_sysBgmVolume").GetNumber(), 40);
        }
        // Holds for the last case too, where the file has the switch stored as on, and the same
        // goes for the platform name stored there as "Other".
        EXPECT_EQ(Var(L"vn_sysTextAutoOn").value->type, Calc::TokenType::BFALSE);
        EXPECT_EQ(Var(L"vn_system_name").GetString(), L"Linux");
        EXPECT_EQ(Var(L"vn_system_name").range, VNVarRange::SYSTEM_NON_MODIFIABLE);
        // What the full load wrote back holds the values now bound, and always of the right type.
        int storedVars = 0;
        for (pugi::xml_node var : StoredSection("GameSettings").children("vnvar")) {
            ++storedVars;
            EXPECT_STRNE(var.attribute("name").value(), "vn_system_name");
        }
        // The number does not depend on what was stored: missing variables are added, duplicates
        // shrink to one entry and the stored platform name is not written back.
        EXPECT_EQ(storedVars, 16);
        StopEngine();
    }
}

// Calls the two static functions on a node and a table made by hand, without starting the engine.
TEST_F(VNLayerMgrTest, BindingTakesTheFirstStoredVariableOrMakesTheDefault) {
    pugi::xml_document doc;
    pugi::xml_node gameSettings = doc.append_child("GameSettings");
    // Has the right name attribute but another tag and stands first, so a search by name alone
    // would stop at it and miss the 1200.
    gameSettings.append_child("other").append_attribute("name").set_value("vn_sysAutoWait");
    ASSERT_TRUE(VNVar(1200.0f, VNVarRange::SYSTEM).SaveObjToData(gameSettings, L"vn_sysAutoWait"));
    ASSERT_TRUE(VNVar(9.0f, VNVarRange::SYSTEM).SaveObjToData(gameSettings, L"vn_sysAutoWait"));

    ScriptVars::UserVars table;
    int defaults = 0;
    // Stands in for the function that makes the defaults and counts its calls. The count must stay
    // 0 while a stored entry is found and become 1 for vn_sysAutoSpeed, which the node does not
    // hold.
    auto maker = [&](ScriptVars::UserVars& t) {
        ++defaults;
        t[L"vn_sysAutoSpeed"] = VNVar(50.0f, VNVarRange::SYSTEM);
    };
    EXPECT_TRUE(CVNLayerMgr::BindSystemVariable(gameSettings, table, L"vn_sysAutoWait", maker));
    EXPECT_EQ(table.at(L"vn_sysAutoWait").GetNumber(), 1200);
    EXPECT_EQ(defaults, 0);
    EXPECT_TRUE(CVNLayerMgr::BindSystemVariable(gameSettings, table, L"vn_sysAutoSpeed", maker));
    EXPECT_EQ(table.at(L"vn_sysAutoSpeed").GetNumber(), 50);
    EXPECT_EQ(defaults, 1);

    // A reset removes the stored children (the attributes stay) and makes every default.
    gameSettings.append_attribute("vn_sysWindowMode").set_value("1");
    // The last argument asks for the reset. vn_sysAutoWait was bound to 1200 above and must be
    // overwritten with 4500, not kept because it is already in the table.
    EXPECT_TRUE(CVNLayerMgr::LoadSystemVariables(gameSettings, table, true));
    // No child of any kind is left, so the element with the other tag has gone along with the
    // vnvar entries.
    EXPECT_FALSE(gameSettings.first_child());
    EXPECT_STREQ(gameSettings.attribute("vn_sysWindowMode").value(), "1");
    EXPECT_EQ(table.at(L"vn_sysAutoWait").GetNumber(), 4500);
    // Seven numbers and four switches. The two entries that were in the table before are replaced
    // and not added again.
    EXPECT_EQ(table.size(), 11u);
}

// ---------------------------------------------------------------------------------------------
// Start-up

TEST_F(VNLayerMgrTest, StartUpRunsTheInitialScriptAndTheScreenFromTheParsedMode) {
    struct Case {
        const char* name;
        int runMode;
        std::string gameSettings;
        bool warned;
        std::vector<std::int32_t> windowModes;
    };
    // The third mode is escaped for XML and reaches the load as "1 && quit". It begins with a
    // digit but must be rejected as a whole, with a warning and screen 1 in its place.
    const Case cases[] = {
        {"mode missing: added empty, screen 1", kStandalone, "<GameSettings/>", false, {1}},
        {"mode 1", kStandalone, R"(<GameSettings vn_sysWindowMode="1"/>)", false, {1}},
        {"not a number never reaches a command line", kStandalone,
         R"(<GameSettings vn_sysWindowMode="1 &amp;&amp; quit"/>)", true, {1}},
        {"the editor applies no window mode", kEditor, "<GameSettings/>", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteSettings(R"(<Settings InitialScript="start.txt" Width="640" Height="360"/>)" + c.gameSettings);
        checks.Clear();
        ASSERT_TRUE(StartEngine(c.runMode));

        // The resolution goes to the application in both run modes; the window mode and its size
        // are expected in the standalone game alone.
        EXPECT_EQ(app->resolutions, (std::vector<CoreMath::Vector2<int>>{{640, 360}}));
        EXPECT_EQ(app->windowModes, c.windowModes);
        // Guards front(), which is undefined on an empty vector: the editor case expects no window
        // mode.
        if (!c.windowModes.empty()) {
            EXPECT_EQ(app->windowSizes.front(), (CoreMath::Vector2<int>{640, 360}));
            EXPECT_EQ(CoreHelper::CoreVars().windowSize.get(), (CoreMath::Vector2<int>{640, 360}));
        }
        EXPECT_EQ(CountLogged("vn_sysWindowMode '1 && quit' is not a number. using 1"), c.warned ? 1 : 0);
        // An attribute converts to true when it exists, whatever its value. This shows that a
        // missing vn_sysWindowMode was added to the file, in the editor as well.
        EXPECT_TRUE(StoredSection("GameSettings").attribute("vn_sysWindowMode"));

        // Fatal, because the lines below look into the main parser and need it to exist.
        ASSERT_EQ(CParserMgr::GetInstance().ParserCount(), 1u);
        EXPECT_EQ(MainParser().getParserState(), ParserState::PARSE_CONT);
        EXPECT_EQ(MainParser()._filepath_from_kmr_top.GetFilepath(), L"/scripts/start.txt");
        EXPECT_TRUE(Layer().IsNovelReady());
        StopEngine();
    }
}

// Two separate faults. A script that cannot be read is reported by the layer's Init and not a
// second time by the parser manager's. A refused resolution stops the start before a window mode
// is set.
TEST_F(VNLayerMgrTest, StartUpFailsWithoutTheInitialScriptOrTheResolution) {
    WriteSettings(R"(<Settings InitialScript="missing.txt"/><GameSettings/>)");
    EXPECT_FALSE(StartEngine(kEditor));
    // One report for the one fault, naming the setting and its value.
    EXPECT_FALSE(checks.Reported("CParserMgr::GetInstance().Init(CoreHelper::SysVars(), initial_script)"));
    EXPECT_TRUE(checks.Reported("kmr::CVNLayerMgr::GetInstance().Init()"));
    EXPECT_NE(checks.Text().find("INFO: settings.xml: InitialScript 'missing.txt' could not be read; it must name a "
                                 "script in the folder Scripts/"),
              std::string::npos)
        << checks.Text();
    StopEngine();

    WriteSettings(R"(<Settings InitialScript="start.txt"/><GameSettings/>)");
    // Put together by hand because the application must already refuse the resolution when the
    // core's Init runs. The order matters: the application first, then the stream manager with its
    // two folders, then the core.
    app = std::make_unique<test::ScreenApp>(kStandalone);
    app->acceptResolution = false;
    CStreamLoadMgr::CreateInstance(static_cast<std::uint8_t>(1));
    ASSERT_TRUE(CStreamLoadMgr::GetInstance().Init(ReadDir().wstring() + L"/", WriteDir().wstring() + L"/"));
    EXPECT_FALSE(CoreMgr::CreateInstance(app.get()).Init());
    // The window mode comes after the resolution, so a refusal leaves this list empty.
    EXPECT_TRUE(app->windowModes.empty());
}

// ---------------------------------------------------------------------------------------------
// Text reading

TEST_F(VNLayerMgrTest, SkipReadingAdvancesOnceTheTextHasFinishedRevealing) {
    ASSERT_TRUE(StartEngine(kEditor));
    bool flowing = true;
    // The hook captures `flowing` by reference, so changing the local variable below decides what
    // the next ApplyTextreadMethod() call sees.
    GetVNLayerHooks().isTextFlowing = [&](NObj&) { return flowing; };
    ReadingVars& sys = CoreHelper::ReadingVars();
    sys.textReadMethod = static_cast<std::uint8_t>(TextReadMethod::skip);

    // Without a text box the waiting parser goes on at once.
    MainParser()._ParserState = ParserState::PARSE_FIN;
    ApplyTextreadMethod();
    EXPECT_EQ(MainParser().getParserState(), ParserState::PARSE_CONT);

    AddObject(NType::textbox, L"msg");
    sys.curUseTextareaName.getCurValForWrite() = L"msg";
    MainParser()._ParserState = ParserState::PARSE_FIN;
    ApplyTextreadMethod();
    EXPECT_EQ(MainParser().getParserState(), ParserState::PARSE_FIN);
    // Nothing else changes between the two calls, so the end of the revealing is what releases the
    // parser.
    flowing = false;
    ApplyTextreadMethod();
    EXPECT_EQ(MainParser().getParserState(), ParserState::PARSE_CONT);
    EXPECT_TRUE(IsTextSkippingPublished());

    // A parser waiting for something else is left alone.
    MainParser()._ParserState = ParserState::WAIT_TIME;
    ApplyTextreadMethod();
    EXPECT_EQ(MainParser().getParserState(), ParserState::WAIT_TIME);
}

TEST_F(VNLayerMgrTest, AutoReadingWaitsTheAutoWaitAfterTheTextFinished) {
    ASSERT_TRUE(StartEngine(kEditor));
    bool flowing = false;
    GetVNLayerHooks().isTextFlowing = [&](NObj&) { return flowing; };
    ReadingVars& sys = CoreHelper::ReadingVars();
    sys.textReadMethod = static_cast<std::uint8_t>(TextReadMethod::automatic);
    // A plain text object here, a textbox in the skip test: both types have to work as the current
    // text area.
    AddObject(NType::text, L"msg");
    sys.curUseTextareaName.getCurValForWrite() = L"msg";
    // The clock steps below are worked out for this value, so another default should stop the test
    // here and not further down.
    ASSERT_EQ(Var(L"vn_sysAutoWait").GetNumber(), 4500);

    // The second page shows that the wait starts anew. With the start time of the first page still
    // in use, the parser would go on too early.
    for (int page = 0; page < 2; ++page) {
        SCOPED_TRACE(page);
        // The text reveals for a while: the wait has not started.
        flowing = true;
        MainParser()._ParserState = ParserState::PARSE_FIN;
        ApplyTextreadMethod();
        // These 3000 ms must not count towards the wait. If they did, 3000 + 4499 would be well
        // over 4500 and the parser would already have gone on at the next check.
        clock.AdvanceMs(3000);
        ApplyTextreadMethod();
        flowing = false;
        ApplyTextreadMethod();  // the wait starts here
        clock.AdvanceMs(4499);
        ApplyTextreadMethod();
        EXPECT_EQ(MainParser().getParserState(), ParserState::PARSE_FIN);
        // 4499 + 1 reaches 4500 exactly, and reaching the wait is enough; it need not be exceeded.
        clock.AdvanceMs(1);
        ApplyTextreadMethod();
        EXPECT_EQ(MainParser().getParserState(), ParserState::PARSE_CONT);
    }

    // While a voice plays nothing advances.
    AddObject(NType::sound_voice, L"voice1");
    MainParser()._ParserState = ParserState::PARSE_FIN;
    clock.AdvanceMs(10000);
    ApplyTextreadMethod();
    ApplyTextreadMethod();
    EXPECT_EQ(MainParser().getParserState(), ParserState::PARSE_FIN);
}

TEST_F(VNLayerMgrTest, AutoReadingWithoutATextBoxAdvancesAtEveryWait) {
    ASSERT_TRUE(StartEngine(kEditor));
    CoreHelper::ReadingVars().textReadMethod = static_cast<std::uint8_t>(TextReadMethod::automatic);
    for (int tick = 0; tick < 3; ++tick) {
        MainParser()._ParserState = ParserState::PARSE_FIN;
        // No text area is set and the clock stands still between the rounds, yet each call lets
        // the parser go on.
        ApplyTextreadMethod();
        EXPECT_EQ(MainParser().getParserState(), ParserState::PARSE_CONT) << tick;
    }
}

TEST_F(VNLayerMgrTest, NormalAndUnknownReadMethodsLeaveTheParser) {
    ASSERT_TRUE(StartEngine(kEditor));
    for (const std::uint8_t method : {0, 3, 7}) {
        CoreHelper::ReadingVars().textReadMethod = method;
        MainParser()._ParserState = ParserState::PARSE_FIN;
        ApplyTextreadMethod();
        // Converted to int because a stream prints a uint8_t as a character.
        EXPECT_EQ(MainParser().getParserState(), ParserState::PARSE_FIN) << int(method);
    }
    EXPECT_EQ(CountLogged("(ApplyTextreadMethod) INVALID STEXT READ METHOD: 7"), 1);
}

// ---------------------------------------------------------------------------------------------
// Signals

TEST_F(VNLayerMgrTest, CloseSignalClosesTheStandaloneGameOnTheNextTick) {
    ASSERT_TRUE(StartEngine(kStandalone));
    EXPECT_TRUE(GetAppServices().HasNovelLayer());
    // Pushing only queues the signal. The first core update turns it into closeRequested and the
    // second calls the application's exit, so the count is still 0 in between.
    GetAppServices().PushAppSignal(kAppSignalClose);
    clock.AdvanceMs(5);
    CoreMgr::GetInstance().Update(false);
    EXPECT_TRUE(CoreHelper::CoreVars().closeRequested);
    EXPECT_EQ(app->exitCalls, 0);
    clock.AdvanceMs(5);
    CoreMgr::GetInstance().Update(false);
    EXPECT_EQ(app->exitCalls, 1);
}

// The signal queue's own rules (a failing handler, a second request) are tested with the script
// events; here: the layer hands its signals to that queue and its handlers.
TEST_F(VNLayerMgrTest, CloseSignalsGoToTheScriptsHandlerAndTheEditorDropsThem) {
    struct Case {
        int runMode;
        bool handled;
        std::size_t queuedAfterTick;
        bool closed;
    };
    // Three signals are pushed in every case. Without a handler the standalone game closes and its
    // queue is emptied; with one, two signals remain and nothing closes. The editor empties the
    // queue without closing, even though a handler is set.
    const Case cases[] = {
        {kStandalone, false, 0, true},
        // The handler's line runs later in the base parser; the signals behind it wait.
        {kStandalone, true, 2, false},
        {kEditor, true, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "run mode " << c.runMode << (c.handled ? ", handled" : ""));
        ASSERT_TRUE(StartEngine(c.runMode));
        if (c.handled) SetScriptEvent(L"close_signal", kScriptEventAfter, L"askToQuit");
        Layer().PushAppSignal(kAppSignalClose);
        Layer().PushAppSignal(kAppSignalClose);
        Layer().PushAppSignal(7);  // no such signal: dropped
        // Updates the layer alone and not the whole core, so the queue is looked at after exactly
        // one update.
        Layer().Update(0);
        EXPECT_EQ(Layer()._appSignals.size(), c.queuedAfterTick);
        EXPECT_EQ(CoreHelper::CoreVars().closeRequested, c.closed);
        StopEngine();
    }
}

TEST_F(VNLayerMgrTest, TheApplicationSeesTheInputLockOfTheCurrentScreenSpace) {
    ASSERT_TRUE(StartEngine(kStandalone));
    EXPECT_FALSE(GetAppServices().IsCurrentScreenSpaceInputLocked());
    // The lock is a set of screen spaces. Adding the main one is enough, as that is the current
    // one after a start.
    CoreHelper::InputVars().input_locked_screenspaces.getCurValForWrite().Write().insert(ScreenVars::kMainScreenSpace);
    EXPECT_TRUE(GetAppServices().IsCurrentScreenSpaceInputLocked());
}

TEST_F(VNLayerMgrTest, TheRunSwitchHoldsTheNovel) {
    ASSERT_TRUE(StartEngine(kEditor));
    EXPECT_TRUE(Layer().IsNovelReady());
    Layer()._runSwitch = false;
    EXPECT_FALSE(Layer().IsNovelReady());
    clock.AdvanceMs(5);
    // An update while the switch is off must pass without trouble, and turning the switch on again
    // makes the novel ready without a new start.
    CoreMgr::GetInstance().Update(false);
    Layer()._runSwitch = true;
    EXPECT_TRUE(Layer().IsNovelReady());
}

// Every start-up makes a new message box; before one there is none.
TEST_F(VNLayerMgrTest, TheLayerOwnsTheMessageBox) {
    ASSERT_TRUE(StartEngine(kEditor));
    NDialog* dialog = Layer().GetDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(dialog->IsActive());
    StopEngine();

    // Creates the layer without its Init, which is the state before a message box exists.
    // GetDialog() then returns null and reports a failed check.
    CVNLayerMgr::CreateInstance();
    // Cleared after the creation, so the report looked for below comes from the GetDialog() call.
    checks.Clear();
    EXPECT_EQ(Layer().GetDialog(), nullptr);
    EXPECT_TRUE(checks.Reported("false"));
    // Pairs with the CreateInstance() above: this layer was made outside StartEngine(), so the
    // test removes it itself.
    CVNLayerMgr::DestroyInstance();
}

} // namespace
} // namespace kmr
