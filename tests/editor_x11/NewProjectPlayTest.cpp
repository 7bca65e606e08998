// A project made by File > New Project from an editor folder staged as scripts/run stages it,
// played by the stand-alone player and opened in its own editor on the X server: its start
// script runs to its first line of dialogue without one error, and its keys save, load and go
// back a line.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <SDL2/SDL.h>

#include <QElapsedTimer>
#include <QProcess>
#include <gtest/gtest.h>

#include "app_gl/AppTestSupport.h"
#include "platform/gl.h"
#include "platform/image.h"
#include "foundation/Helper.h"
#include "runtime/CoreHelper.h"
#include "editor/NewProject.h"
#include "foundation/HelperXML.h"
#include "scene/ObjHelper.h"
#include "state/GameStateMgr.h"
#include "state/SysVars.h"
#include "text/Textbox.h"

namespace KmrEditor::test {
namespace {

namespace fs = std::filesystem;

std::string ReadLog(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class NewProjectPlayTest : public kmr::test::AppFixture {
protected:
    // The editor's folder as scripts/run stages it: the sample's settings and command file, the
    // editor's settings_dev.xml, its font, the template data and the player beside the editor.
    // With `realEditor` the editor's program is the one built here, else a stand-in never run.
    void StageEditorFolder(bool realEditor = false) {
        const fs::path source(KMR_SOURCE_DIR);
        constexpr auto options = fs::copy_options::recursive | fs::copy_options::overwrite_existing;
        fs::create_directories(readDir / "Config");
        for (const char* file : {"Commands.xml", "EditorStrings.xml"}) {
            fs::copy_file(source / "data" / "Config" / file, readDir / "Config" / file);
        }
        fs::copy_file(source / "samples" / "novel" / "settings.xml", readDir / "settings.xml");
        fs::copy_file(source / "samples" / "editor" / "settings_dev.xml", readDir / "settings_dev.xml");
        fs::create_directories(readDir / "Data" / "Fonts");
        fs::copy_file("/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf", readDir / "Data" / "Fonts" / "ipag.ttf");
        fs::copy(source / "data" / "template" / "Data", readDir / "Data", options);
        fs::copy_file(KMR_GAME_EXECUTABLE, readDir / "kesmar-game");
        if (realEditor) {
            fs::copy_file(KMR_EDITOR_EXECUTABLE, readDir / "kesmar-editor");
        } else {
            std::ofstream(readDir / "kesmar-editor") << "#!/bin/sh\n";
            fs::permissions(readDir / "kesmar-editor", fs::perms::owner_all);
        }
        FixDirectories();
        NHelperXML::ResetCachedState();
    }

    // Whether the log shows the script holding at a line of dialogue in the project's textbox.
    static bool AtFirstLine(const std::string& log) {
        const std::size_t textbox = log.find("assigning textbox:'my_window'");
        return textbox != std::string::npos && log.find("_ParserState:PARSE_FIN", textbox) != std::string::npos;
    }

    // Whether the log shows the editor's preview reading the project's start script, which the
    // editor opens in a tab at start (to the cursor's line, the first).
    static bool InThePreview(const std::string& log) {
        const std::size_t update = log.find("[CoreConnector::UpdateEditorScript");
        return update != std::string::npos &&
               log.find("script:'/scripts/title.txt'(idx:0) read until line:1", update) != std::string::npos;
    }

    // Runs the project's program in the project's folder, as File > New Project starts the
    // editor, until `ready` holds for the log, or the program ends, or `limitMs` has passed (an
    // error box holds the program too); returns the log and what the program printed.
    template <typename Ready>
    static std::string Run(const fs::path& project, const char* program, Ready ready, qint64 limitMs) {
        QProcess process;
        process.setWorkingDirectory(QString::fromStdString(project.string()));
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QString::fromStdString((project / program).string()), QStringList());
        EXPECT_TRUE(process.waitForStarted(30000));
        std::string log;
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < limitMs && !ready(log) && process.state() == QProcess::Running) {
            process.waitForFinished(200);
            log = ReadLog(project / "debug.txt");
        }
        // A little longer: what follows (the wait for the reader, the editor's first frames) is
        // logged too.
        process.waitForFinished(2000);
        process.terminate();
        if (!process.waitForFinished(30000)) {
            process.kill();
            process.waitForFinished(10000);
        }
        return ReadLog(project / "debug.txt") + "\n-- output --\n" + process.readAll().toStdString();
    }

    // What the player and the editor log of an error of the script, and of a box they could not
    // show.
    static void ExpectNoError(const std::string& log) {
        for (const char* bad : {"unmatched line", "no textbox exists", "FAILED CHECK", "[message box]", "failed"}) {
            EXPECT_EQ(log.find(bad), std::string::npos) << bad << "\n" << log;
        }
    }
};

TEST_F(NewProjectPlayTest, TheStartScriptOfANewProjectPlaysWithoutAnError) {
    StageEditorFolder();
    const struct {
        const char* name;
        bool japanese;
    } cases[] = {{"English", false}, {"Japanese", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path project = readDir.parent_path() / (std::string("made ") + c.name);
        ASSERT_TRUE(CreateNewProject(project.wstring() + L"/", nullptr, c.japanese, L"First Novel"));

        const std::string log = Run(project, "kesmar-game", AtFirstLine, 60000);
        EXPECT_TRUE(AtFirstLine(log)) << log;
        ExpectNoError(log);
    }
}

// The project's own editor, the program File > New Project copied and starts, comes up in the
// project's folder with the start script in its preview, without an error, and keeps the
// project in English.
TEST_F(NewProjectPlayTest, ANewProjectOpensInItsOwnEditorWithoutAnError) {
    StageEditorFolder(true);
    const fs::path project = readDir.parent_path() / "made for the editor";
    ASSERT_TRUE(CreateNewProject(project.wstring() + L"/", nullptr, false, L"First Novel"));

    // The editor starts slower than the player: it builds its window and hosts the engine.
    const std::string log = Run(project, "kesmar-editor", InThePreview, 120000);
    EXPECT_TRUE(InThePreview(log)) << log;
    const std::string folder = "kmr read directory: '" + project.string() + "/'";
    EXPECT_NE(log.find(folder), std::string::npos) << folder << "\n" << log;
    ExpectNoError(log);
    const std::string settings = ReadLog(project / "settings.xml");
    EXPECT_NE(settings.find("lang=\"eng\""), std::string::npos) << settings;
}

// The new project's start script played in this process on the X server, its keys pressed as a
// player presses them: S saves, a click reads on, R goes back a line, L loads; after each the
// novel draws, takes the next click and reads on; R after a load and a click goes back to the
// loaded line. The script has no load or rollback handler.
TEST_F(NewProjectPlayTest, TheStartScriptsKeysSaveLoadAndGoBack) {
    StageEditorFolder();
    const fs::path project = readDir.parent_path() / "made to save";
    ASSERT_TRUE(CreateNewProject(project.wstring() + L"/", nullptr, false, L"First Novel"));

    // The game over the new project, as kesmar-game in its folder would find it.
    kmr::CStreamLoadMgr::DestroyInstance();
    NHelperXML::ResetCachedState();
    readDir = project;
    FixDirectories();
    CaptureDebugOutput();
    app = std::make_unique<kmr::test::TestApp>(CoreApp::MyApp::Arguments{}, 1);
    ASSERT_TRUE(app->IsInitialised()) << DebugOutput();

    const auto shown = [] {
        const auto box = std::dynamic_pointer_cast<kmr::NTextbox>(kmr::getObjWithName(L"my_window"));
        return box && !box->IsTextFlowing() ? box->GetState(kmr::NStateGetMethod::CURRENT).text : std::wstring();
    };
    const auto drawsAndListens = [] {
        kmr::SysVars& sys = kmr::CoreHelper::SysVars();
        return sys.display.allow_render.getCurVal(true) && sys.input.input_locked_screenspaces.getCurVal(true)->empty();
    };
    const auto stepUntil = [this](auto done) {
        for (int i = 0; i < 3000 && !done(); ++i) {
            if (!app->mainLoopIteration()) return false;
        }
        return static_cast<bool>(done());
    };
    const auto post = [this](SDL_Event event) {
        event.common.timestamp = SDL_GetTicks();
        ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
        for (int i = 0; i < 3; ++i) app->mainLoopIteration();
    };
    const auto key = [&post](SDL_Keycode code) {
        for (const Uint32 type : {SDL_KEYDOWN, SDL_KEYUP}) {
            SDL_Event e{};
            e.type = type;
            e.key.keysym.sym = code;
            e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
            post(e);
        }
    };
    const auto click = [&post] {
        for (const Uint32 type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
            SDL_Event e{};
            e.type = type;
            e.button.button = SDL_BUTTON_LEFT;
            e.button.x = 640;
            e.button.y = 360;
            e.button.clicks = 1;
            post(e);
        }
    };
    // The dialogue window's text, as drawn last: the rows of the textbox, bottom-up as GL reads.
    const auto textPixels = [] {
        kmr::CRenderMgr::GetInstance().BindForRendering();
        return kmr::platform::gl::readPixels({160, 720 - 670}, {960, 160});
    };
    const auto differing = [](const kmr::platform::Image& a, const kmr::platform::Image& b) {
        int count = 0;
        for (std::size_t i = 0; i + 3 < a.data().size() && i + 3 < b.data().size(); i += 4) {
            for (int c = 0; c < 3; ++c) {
                if (std::abs(static_cast<int>(a.data()[i + c]) - static_cast<int>(b.data()[i + c])) > 8) {
                    ++count;
                    break;
                }
            }
        }
        return count;
    };
    const std::wstring first = L"This is my project!";
    const std::wstring second = L"Yes, from here!";
    const auto at = [&](const std::wstring& line) { return [&, line] { return shown() == line && drawsAndListens(); }; };
    const auto describe = [] {
        const auto box = std::dynamic_pointer_cast<kmr::NTextbox>(kmr::getObjWithName(L"my_window"));
        kmr::SysVars& sys = kmr::CoreHelper::SysVars();
        return "text '" + (box ? NHelper::WStringToUtf8(box->GetState(kmr::NStateGetMethod::CURRENT).text) : "") +
               "' flowing " + std::to_string(box && box->IsTextFlowing()) + " rendering " +
               std::to_string(sys.display.allow_render.getCurVal(true)) + " locked " +
               std::to_string(sys.input.input_locked_screenspaces.getCurVal(true)->size());
    };

    ASSERT_TRUE(stepUntil(at(first))) << describe();
    for (int i = 0; i < 5; ++i) app->mainLoopIteration();
    const kmr::platform::Image firstDrawn = textPixels();
    key(SDLK_s);
    ASSERT_TRUE(stepUntil([] { return kmr::CGameStateMgr::SaveExists(L"1"); })) << describe();

    click();
    ASSERT_TRUE(stepUntil(at(second))) << describe();
    key(SDLK_r);
    ASSERT_TRUE(stepUntil(at(first))) << "rollback\n" << describe();
    click();
    ASSERT_TRUE(stepUntil(at(second))) << "the click after the rollback\n" << describe();

    for (int i = 0; i < 5; ++i) app->mainLoopIteration();
    const kmr::platform::Image secondDrawn = textPixels();
    ASSERT_GT(differing(firstDrawn, secondDrawn), 100) << "the two lines look alike";
    key(SDLK_l);
    ASSERT_TRUE(stepUntil(at(first))) << "load\n" << describe();
    // The loaded line is drawn, not the frame left from before the load.
    for (int i = 0; i < 5; ++i) app->mainLoopIteration();
    EXPECT_EQ(differing(firstDrawn, textPixels()), 0);
    click();
    ASSERT_TRUE(stepUntil(at(second))) << "the click after the load\n" << describe();
    // Going back after the load reaches the loaded line.
    key(SDLK_r);
    ASSERT_TRUE(stepUntil(at(first))) << "rollback after the load\n" << describe();
    click();
    ASSERT_TRUE(stepUntil(at(second))) << "the click after that rollback\n" << describe();
    for (const char* bad : {"unmatched line", "FAILED CHECK", "[message box]"}) {
        EXPECT_EQ(DebugOutput().find(bad), std::string::npos) << bad << "\n" << DebugOutput();
    }
}

} // namespace
} // namespace KmrEditor::test
