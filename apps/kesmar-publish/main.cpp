// Publishes a project from the command line with the publish dialog's own steps, without its
// window: the browser folder, for scripts and tests that have no editor to click through. It
// also makes a new project as File > New Project does, so that they can publish one.
//
//   kesmar-publish browser <editor folder> <publish folder>
//   kesmar-publish new-project <editor folder> <project folder>
//
// The editor folder is laid out as the editor's (the project's settings.xml, Config/, Data/ and
// the template _export/webgl/). The log lines go to standard error; the exit status is 0 when
// every step ended well. A browser folder that cannot be made is not begun: nothing is written.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include <QDir>
#include <QTemporaryDir>

#include "editor/Deploy.h"
#include "editor/NewProject.h"
#include "foundation/LogMgr.h"
#include "foundation/StreamLoadMgr.h"

namespace {

std::wstring FolderArgument(const char* argument) {
    return QDir(QString::fromLocal8Bit(argument)).absolutePath().toStdWString() + L"/";
}

} // namespace

int main(int argc, char** argv) {
    const bool browser = argc == 4 && std::strcmp(argv[1], "browser") == 0;
    const bool newProject = argc == 4 && std::strcmp(argv[1], "new-project") == 0;
    if (!browser && !newProject) {
        std::fprintf(stderr, "usage: kesmar-publish browser <editor folder> <publish folder>\n"
                             "       kesmar-publish new-project <editor folder> <project folder>\n");
        return 2;
    }
    const std::wstring editorFolder = FolderArgument(argv[2]);
    const std::wstring targetFolder = FolderArgument(argv[3]);
    // Publishing writes nothing of its own there; the loader needs one all the same.
    const QTemporaryDir writeDir;
    kmr::CStreamLoadMgr::CreateInstance(std::uint8_t{1});
    bool success = writeDir.isValid() &&
                   kmr::CStreamLoadMgr::GetInstance().Init(
                       editorFolder, QDir(writeDir.path()).absolutePath().toStdWString() + L"/");
    if (!success) {
        std::fprintf(stderr, "kesmar-publish: cannot open the editor folder %s\n", argv[2]);
    } else {
        // The log writes each line to standard error as well.
        kmr::CLogMgr::CreateInstance(kmr::CStreamLoadMgr::GetInstance());
        success = browser ? KmrEditor::RunDeploySteps(KmrEditor::deploy_webgl_steps(targetFolder), {})
                          : KmrEditor::CreateNewProject(targetFolder, nullptr, false);
        kmr::CLogMgr::DestroyInstance();
    }
    kmr::CStreamLoadMgr::DestroyInstance();
    if (!success) {
        std::fprintf(stderr, "kesmar-publish: the %s was not completed\n", browser ? "browser folder" : "new project");
    }
    return success ? 0 : 1;
}
