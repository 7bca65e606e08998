#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "scene/Obj.h"
#include "scene/SceneHooks.h"
#include "script/CommandFileFallback.h"
#include "script/CommandHelper.h"
#include "script/CommandOptions.h"
#include "script/CommandTable.h"
#include "script/LineText.h"
#include "CommandMgrTestSupport.h"
#include "ScriptTestSupport.h"

using namespace kmr;
namespace fs = std::filesystem;

namespace {

// Japanese words beside the English ones; "bg" has a Japanese name followed by help text.
const char* const kCommandFile = R"(<?xml version="1.0" encoding="utf-8"?>
<ScriptStrings>
	<Keywords>
		<Types>
			<Type name="all"><Word lang="eng" value="all"/><Word lang="jap" value="全部"/></Type>
			<Type name="backlog"><Word lang="eng" value="backlog"/><Word lang="jap" value="履歴"/></Type>
			<Type name="camera"><Word lang="eng" value="camera"/><Word lang="jap" value="カメラ"/></Type>
			<Type name=" bg "><Word lang="jap" value="背景画"/></Type>
		</Types>
		<CmdOptions>
			<Option name="repeat"><Word lang="jap" value="繰り返し"/><Word lang="eng" value="loop"/></Option>
			<Option name="on_camera"><Word lang="eng" value="onCamera"/></Option>
			<!-- a comment is no entry -->
			<Option name=""><Word lang="eng" value="ignored"/></Option>
		</CmdOptions>
	</Keywords>
	<Commands>
		<Command cmd="bg"><Lang lang="eng" name="bg"/><Lang lang="jap" name="背景 画像を 表示する" reference="r" syntax="s" details="d"/></Command>
		<Command cmd="move"><Lang lang="jap" name="移動"/></Command>
		<Command cmd="movie"><Lang lang="jap" name="動画"/></Command>
		<Command cmd="walkSpeed"><Lang lang="jap" name="歩速"/></Command>
		<Command cmd="nosuch"><Lang lang="eng" name="whatever"/></Command>
	</Commands>
</ScriptStrings>
)";

class CommandMgrTest : public ::testing::Test {
protected:
    void SetUp() override { project.WriteCommandFile(kCommandFile); }

    bool StartAndInit(const std::string& settings) {
        project.WriteSettings(settings);
        project.Start();
        return CCommandMgr::GetInstance().Init();
    }
    CommandMgrData& Data() { return CCommandMgr::GetInstance()._data; }
    std::shared_ptr<NCommand> Named(const std::wstring& name) {
        auto found = Data().commandNameMap.find(name);
        return found == Data().commandNameMap.end() ? nullptr : found->second;
    }
    const std::shared_ptr<NCommand>& Slot(CommandId id) { return (*CCommandMgr::GetInstance().Commands())[id]; }
    // The manager holds the table and its command maps, but no words.
    void ExpectTableOnly() {
        ASSERT_TRUE(CCommandMgr::GetInstance().Commands());
        EXPECT_EQ(Data().commandMap.size(), 313u);
        EXPECT_EQ(Data().commandNameMap.size(), 361u);
        EXPECT_EQ(Data().prefixCommandMap.size(), 3u);
        EXPECT_TRUE(Data().cmdOptionMap.empty());
        EXPECT_TRUE(Data().typeStringMap.empty());
        EXPECT_TRUE(Data().typeMap.empty());
    }

    test::CommandProject project;
};

using test::LineInfo;

} // namespace

TEST_F(CommandMgrTest, OptionAndTypeWordsOfEachLanguage) {
    struct Case {
        const char* lang;
        const wchar_t* repeatWord;
        const wchar_t* onCameraWord;
        const wchar_t* allWord;
        const wchar_t* bgWord;
    };
    const Case cases[] = {
        {"eng", L"loop", L"onCamera", L"all", L"bg"},
        {"jap", L"繰り返し", L"on_camera", L"全部", L"背景"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lang);
        ASSERT_TRUE(StartAndInit(std::string("lang=\"") + c.lang + "\""));
        EXPECT_EQ(GetCmdOption(L"repeat"), c.repeatWord);
        EXPECT_EQ(GetCmdOption(L"on_camera"), c.onCameraWord);
        EXPECT_EQ(GetObjTypeName(NType::all), c.allWord);
        EXPECT_EQ(GetObjTypeName(NType::bg), c.bgWord);
        // Every language's word, and the key, are written forms in either language.
        for (const wchar_t* word : {L"repeat", L"loop", L"繰り返し"}) EXPECT_TRUE(IsKeyword(word, L"repeat")) << word;
        for (const wchar_t* word : {L"on_camera", L"onCamera"}) EXPECT_TRUE(IsKeyword(word, L"on_camera")) << word;
        EXPECT_FALSE(IsKeyword(L"ignored", L""));
        EXPECT_EQ(Data().cmdOptionMap.size(), 2u);
        for (const wchar_t* word : {L"all", L"全部"}) EXPECT_EQ(GetObjTypeFromName(word), NType::all) << word;
        for (const wchar_t* word : {L"履歴", L"backlog"}) EXPECT_EQ(GetObjTypeFromName(word), NType::sysBacklog) << word;
        for (const wchar_t* word : {L"bg", L"背景", L"背景画"}) EXPECT_EQ(GetObjTypeFromName(word), NType::bg) << word;
        EXPECT_EQ(GetObjTypeFromName(L"soundEffect"), NType::sound_effect);
        EXPECT_EQ(GetObjTypeName(NType::sound_effect), L"soundEffect");
        EXPECT_EQ(Data().typeMap.size(), 30u);
        EXPECT_EQ(Data().typeStringMap.size(), 30u);
    }
}

TEST_F(CommandMgrTest, TranslatedNamesAndTheirSuffixedFormsReachTheCommand) {
    ASSERT_TRUE(StartAndInit("lang=\"jap\""));
    EXPECT_EQ(project.TakeLog().find("skipping Command cmd=\"nosuch\"\n") != std::string::npos, true);

    const auto& bg = Slot(CommandId::bg);
    EXPECT_EQ(bg->GetCurrentToken(), L"背景");
    for (const wchar_t* name : {L"bg", L"bg0", L"背景", L"背景0"}) EXPECT_EQ(Named(name), bg) << name;
    // Only the first word of "name" is the name.
    EXPECT_EQ(Named(L"画像を"), nullptr);
    EXPECT_EQ(Named(L"移動2"), Slot(CommandId::move));
    EXPECT_EQ(Data().commandMap.size(), 313u);
    EXPECT_EQ(Data().commandNameMap.size(), 361u + 7u);
    // The suffixed translated name reaches the suffixed command.
    EXPECT_EQ(Named(L"動画"), Slot(CommandId::movie));
    EXPECT_EQ(Named(L"動画0"), Slot(CommandId::movie));

    // A command's messages use its current name.
    test::FakeScriptServices services;
    test::InstalledServices installed(services);
    EXPECT_EQ(DispatchCommand(LineInfo(L"歩速 hero 0")), CommandResult::invalid_tokens);
    EXPECT_NE(project.TakeLog().find("Command: 歩速 error. invalid tokens: 歩速 hero 0"), std::string::npos);
}

TEST_F(CommandMgrTest, OtherLanguagesNamesStayAccepted) {
    ASSERT_TRUE(StartAndInit("lang=\"eng\""));
    EXPECT_EQ(Slot(CommandId::bg)->GetCurrentToken(), L"bg");
    EXPECT_EQ(Named(L"背景0"), Slot(CommandId::bg));
    EXPECT_EQ(Slot(CommandId::move)->GetCurrentToken(), L"move");
    EXPECT_EQ(Named(L"移動"), Slot(CommandId::move));
}

TEST_F(CommandMgrTest, SceneAsksForTypeWords) {
    ASSERT_TRUE(StartAndInit("lang=\"jap\""));
    const auto& typeOf = GetSceneHooks().objTypeFromName;
    ASSERT_TRUE(typeOf);
    EXPECT_EQ(typeOf(L"背景画"), static_cast<int>(NType::bg));
    EXPECT_EQ(typeOf(L"hero"), 0);
}

TEST_F(CommandMgrTest, MissingLanguageBecomesJapaneseAndIsSaved) {
    ASSERT_TRUE(StartAndInit(""));
    EXPECT_EQ(GetCmdOption(L"repeat"), L"繰り返し");
    const std::string saved = test::ReadWholeFile(project.WriteDir() / "settings.xml");
    EXPECT_NE(saved.find("lang=\"jap\""), std::string::npos) << saved;
}

TEST_F(CommandMgrTest, CommandFileSetting) {
    struct Case {
        const char* name;
        const char* settings;
        bool engineFileExists;
        bool read;
        const char* warning;  // the one warning logged, or nullptr for none
    };
    // An unset file name means the engine's own file, not the folder "Config/"; a named file that
    // cannot be read falls back to the engine's own with one warning, and only when that is
    // missing too does the start fail.
    const char* const fellBack = "the CommandFile 'Config/None.xml' could not be read: reading Config/Commands.xml";
    const Case cases[] = {
        {"missing", "lang=\"eng\"", true, true, nullptr},
        {"empty", "lang=\"eng\" CommandFile=\"\"", true, true, nullptr},
        {"other file", "lang=\"eng\" CommandFile=\"Other.xml\"", true, true, nullptr},
        {"no such file", "lang=\"eng\" CommandFile=\"None.xml\"", true, true, fellBack},
        {"no such file nor the engine's", "lang=\"eng\" CommandFile=\"None.xml\"", false, false, fellBack},
        {"unset and no engine file", "lang=\"eng\"", false, false, nullptr},
    };
    project.WriteCommandFile(kCommandFile, "Other.xml");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path engineFile = project.ReadDir() / "Config" / "Commands.xml";
        if (c.engineFileExists) {
            project.WriteCommandFile(kCommandFile);
        } else {
            std::filesystem::remove(engineFile);
        }
        EXPECT_EQ(StartAndInit(c.settings), c.read);
        const std::string log = project.TakeLog();
        std::size_t warnings = 0;
        for (std::size_t at = log.find("(warning) "); at != std::string::npos; at = log.find("(warning) ", at + 1)) {
            ++warnings;
        }
        if (c.warning) {
            EXPECT_NE(log.find(c.warning), std::string::npos) << log;
            EXPECT_EQ(warnings, 1u) << log;
        } else {
            EXPECT_EQ(warnings, 0u) << log;
        }
        if (c.read) {
            EXPECT_EQ(GetCmdOption(L"repeat"), L"loop");
            EXPECT_TRUE(LastCommandFileFailure().empty());
            EXPECT_EQ(log.find("FAILED CHECK"), std::string::npos) << log;
        } else {
            // An error naming the missing file, kept for the start-up failure's one report; no
            // failed check (and so no box) of its own.
            EXPECT_EQ(log.find("FAILED CHECK"), std::string::npos) << log;
            EXPECT_NE(log.find("the command file 'Config/Commands.xml' could not be read"), std::string::npos) << log;
            EXPECT_EQ(LastCommandFileFailure().rfind(L"the command file 'Config/Commands.xml' could not be read", 0), 0u);
            ExpectTableOnly();
        }
    }
}

TEST_F(CommandMgrTest, CommandFileThatDoesNotParseFailsNamingFileAndLine) {
    project.WriteCommandFile("<?xml version=\"1.0\"?>\n<ScriptStrings>\n\t<Keywords>\n\t</Types>\n</ScriptStrings>\n");
    EXPECT_FALSE(StartAndInit("lang=\"eng\""));
    const std::string log = project.TakeLog();
    EXPECT_NE(log.find("command file '/config/commands.xml' could not be parsed: Start-end tags mismatch (line 4)"),
              std::string::npos)
        << log;
    EXPECT_EQ(LastCommandFileFailure(),
              L"command file '/config/commands.xml' could not be parsed: Start-end tags mismatch (line 4)");
    ExpectTableOnly();
}

TEST_F(CommandMgrTest, TypeWordsMissingOrUnknownFailInitWithOneMessageNamingTheFile) {
    struct Case {
        const char* name;
        const char* file;
        const wchar_t* failure;
    };
    const Case cases[] = {
        {"no ScriptStrings", "<Other/>",
         L"command file '/config/commands.xml' lacks the type words all, backlog, camera (in "
         L"<ScriptStrings><Keywords><Types>)"},
        {"only ScriptStrings", "<ScriptStrings/>",
         L"command file '/config/commands.xml' lacks the type words all, backlog, camera (in "
         L"<ScriptStrings><Keywords><Types>)"},
        {"no camera",
         "<ScriptStrings><Keywords><Types><T name=\"all\"/><T name=\"backlog\"/></Types></Keywords></ScriptStrings>",
         L"command file '/config/commands.xml' lacks the type words camera (in <ScriptStrings><Keywords><Types>)"},
        {"a type name, not a type word",
         "<ScriptStrings><Keywords><Types><T name=\"all\"/><T name=\"backlog\"/><T name=\"camera\"/>"
         "<T name=\"sound_effect\"/></Types></Keywords></ScriptStrings>",
         L"command file '/config/commands.xml' names types that do not exist: 'sound_effect' (in "
         L"<ScriptStrings><Keywords><Types>)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        project.WriteCommandFile(c.file);
        EXPECT_FALSE(StartAndInit("lang=\"eng\""));
        const std::string log = project.TakeLog();
        EXPECT_EQ(log.find("FAILED CHECK"), std::string::npos) << log;
        EXPECT_EQ(LastCommandFileFailure(), c.failure);
    }
}

TEST_F(CommandMgrTest, SettingsThatCannotBeSavedFailInit) {
    // A folder where the user's settings copy would go: the new "lang" cannot be written.
    fs::create_directories(project.WriteDir() / "settings.xml");
    EXPECT_FALSE(StartAndInit(""));
    const std::string log = project.TakeLog();
    EXPECT_NE(log.find("FAILED CHECK: NHelperXML::SaveConfigFile(config) \n"), std::string::npos) << log;
    ExpectTableOnly();
}

TEST_F(CommandMgrTest, WithoutSettingsNothingIsWritten) {
    project.Start();
    EXPECT_TRUE(CCommandMgr::GetInstance().Init());
    EXPECT_FALSE(fs::exists(project.WriteDir() / "settings.xml"));
    EXPECT_EQ(GetCmdOption(L"repeat"), L"繰り返し");
}

TEST_F(CommandMgrTest, TableBeforeInitAndInitAgain) {
    project.WriteSettings("lang=\"jap\"");
    project.Start();
    CCommandMgr& manager = CCommandMgr::GetInstance();
    EXPECT_EQ(manager.Commands(), nullptr);
    EXPECT_NE(project.TakeLog().find("FAILED CHECK: _commands \n"), std::string::npos);

    ASSERT_TRUE(manager.Init());
    const std::weak_ptr<NCommand> firstBg = Slot(CommandId::bg);
    ASSERT_TRUE(manager.Init());
    // The second table is the one scripts reach; the first one is gone.
    EXPECT_TRUE(firstBg.expired());
    EXPECT_EQ(Named(L"背景0"), Slot(CommandId::bg));
    EXPECT_EQ(Data().commandMap.size(), 313u);
    EXPECT_EQ(Data().commandNameMap.size(), 361u + 7u);
    EXPECT_EQ(CurrentLineRuleCommands()->vif, Slot(CommandId::vif));
}

TEST_F(CommandMgrTest, DestructionIsLogged) {
    ASSERT_TRUE(StartAndInit("lang=\"eng\""));
    project.TakeLog();
    CCommandMgr::DestroyInstance();
    EXPECT_EQ(project.TakeLog(), "[~CCommandMgr] DESTRUCTION COMPLETE\n");
}

// The engine's own command file: in either language it loads without a word of complaint, gives
// every command its names, and lists every option key the engine asks for.
TEST(ShippedCommandFile, LoadsCleanlyAndListsEveryOptionKey) {
    const std::string shipped = test::ReadWholeFile(test::ShippedCommandFile());
    ASSERT_FALSE(shipped.empty());
    for (const char* lang : {"eng", "jap"}) {
        SCOPED_TRACE(lang);
        test::CommandProject project;
        project.WriteSettings(std::string("lang=\"") + lang + "\"");
        project.WriteCommandFile(shipped);
        project.Start();
        ASSERT_TRUE(CCommandMgr::GetInstance().Init());
        const std::string log = project.TakeLog();
        for (const char* complaint : {"(warning)", "FAILED CHECK", "skipping Command", "command file", "failed to convert"}) {
            EXPECT_EQ(log.find(complaint), std::string::npos) << log;
        }

        const CommandMgrData& data = CCommandMgr::GetInstance()._data;
        for (std::wstring_view key : cmd_option::kAllKeys) {
            EXPECT_TRUE(data.cmdOptionMap.contains(std::wstring(key))) << NHelper::WStringToUtf8(key);
        }
        EXPECT_EQ(data.typeMap.size(), 30u);
        EXPECT_EQ(data.commandNameMap.size(), 361u);
        const CommandTable& table = *CCommandMgr::GetInstance().Commands();
        for (std::size_t row = 0; row < CommandTable::size(); ++row) {
            EXPECT_EQ(table.Row(row)->GetCurrentToken(), table.Row(row)->GetRegisteredName());
        }
    }
}

TEST(ShippedCommandFile, HasBothLanguagesForEveryCommand) {
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file(test::ShippedCommandFile().c_str()));
    CCommandMgr::CreateInstance();
    const CommandTable table;
    std::set<std::wstring> registered;
    for (std::size_t row = 0; row < CommandTable::size(); ++row) registered.insert(table.Row(row)->GetRegisteredName());
    CCommandMgr::DestroyInstance();

    std::set<std::wstring> listed;
    for (pugi::xml_node command : doc.child("ScriptStrings").child("Commands").children()) {
        std::set<std::string> languages;
        for (pugi::xml_node entry : command.children()) languages.insert(entry.attribute("lang").value());
        EXPECT_EQ(languages, (std::set<std::string>{"eng", "jap"})) << command.attribute("cmd").value();
        // An entry without "cmd" is help only: the editor lists it, the engine skips it.
        if (!command.attribute("cmd")) {
            EXPECT_EQ(command.first_child().attribute("name").value()[0], '-');
            continue;
        }
        const std::wstring cmd = NHelper::Utf8ToWString(command.attribute("cmd").value());
        EXPECT_TRUE(listed.insert(cmd).second) << "twice: " << command.attribute("cmd").value();
    }
    EXPECT_EQ(listed, registered);
}

TEST(ShippedCommandFile, SampleProjectHasTheSameFile) {
    const fs::path sample = fs::path(KMR_SOURCE_DIR) / "samples" / "novel" / "Config" / "Commands.xml";
    EXPECT_EQ(test::ReadWholeFile(sample), test::ReadWholeFile(test::ShippedCommandFile()));
}
