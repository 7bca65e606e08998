// A project made by File > New Project from an editor folder staged as scripts/run stages it,
// played by the stand-alone player on the X server: its start script runs to its first line of
// dialogue without one error.

#include <filesystem>
#include <fstream>
#include <string>

#include <QElapsedTimer>
#include <QProcess>
#include <gtest/gtest.h>

#include "app_gl/AppTestSupport.h"
#include "editor/NewProject.h"
#include "foundation/HelperXML.h"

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
    void StageEditorFolder() {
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
        // Copied, never run here.
        std::ofstream(readDir / "kesmar-editor") << "#!/bin/sh\n";
        fs::permissions(readDir / "kesmar-editor", fs::perms::owner_all);
        FixDirectories();
        NHelperXML::ResetCachedState();
    }

    // Whether the log shows the script holding at a line of dialogue in the project's textbox.
    static bool AtFirstLine(const std::string& log) {
        const std::size_t textbox = log.find("assigning textbox:'my_window'");
        return textbox != std::string::npos && log.find("_ParserState:PARSE_FIN", textbox) != std::string::npos;
    }

    // Plays the project until its script holds at its first line of dialogue, or the player
    // ends, or a minute has passed (an error box holds the player too); returns the log.
    static std::string Play(const fs::path& project) {
        QProcess player;
        player.setWorkingDirectory(QString::fromStdString(project.string()));
        player.setProcessChannelMode(QProcess::MergedChannels);
        player.start(QString::fromStdString((project / "kesmar-game").string()), QStringList());
        EXPECT_TRUE(player.waitForStarted(30000));
        std::string log;
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 60000 && !AtFirstLine(log) && player.state() == QProcess::Running) {
            player.waitForFinished(200);
            log = ReadLog(project / "debug.txt");
        }
        // A little longer: what follows the line (the wait for the reader) is logged too.
        player.waitForFinished(1000);
        player.terminate();
        if (!player.waitForFinished(30000)) {
            player.kill();
            player.waitForFinished(10000);
        }
        return ReadLog(project / "debug.txt") + "\n-- output --\n" + player.readAll().toStdString();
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

        const std::string log = Play(project);
        EXPECT_TRUE(AtFirstLine(log)) << log;
        // What the player logs of an error of the script, and of a box it could not show.
        for (const char* bad : {"unmatched line", "no textbox exists", "FAILED CHECK", "[message box]", "failed"}) {
            EXPECT_EQ(log.find(bad), std::string::npos) << bad << "\n" << log;
        }
    }
}

} // namespace
} // namespace KmrEditor::test
