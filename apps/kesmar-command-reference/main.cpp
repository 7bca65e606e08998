// Writes the help menu's command reference: the command file's help in English as one HTML page,
// its index grouped as the engine's command table groups its rows.
//
//   kesmar-command-reference <folder holding Config/Commands.xml> <page.html> [CommandRows.h]

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "editor/CommandHelp.h"
#include "foundation/StreamLoadMgr.h"

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr,
                     "usage: kesmar-command-reference <folder holding Config/Commands.xml> <page.html> [CommandRows.h]\n");
        return 2;
    }
    std::vector<KmrEditor::CommandGroup> groups;
    if (argc == 4) {
        QFile rows(QString::fromLocal8Bit(argv[3]));
        if (!rows.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "kesmar-command-reference: cannot read %s\n", argv[3]);
            return 1;
        }
        groups = KmrEditor::CommandGroupsFromRows(rows.readAll().toStdString());
    }
    // The command file is read like the editor reads it: below "Config/" of a project folder.
    const QTemporaryDir writeDir;
    const std::wstring readDir = QDir(QString::fromLocal8Bit(argv[1])).absolutePath().toStdWString() + L"/";
    kmr::CStreamLoadMgr::CreateInstance(std::uint8_t{1});
    const bool ready =
        writeDir.isValid() &&
        kmr::CStreamLoadMgr::GetInstance().Init(readDir, QDir(writeDir.path()).absolutePath().toStdWString() + L"/");
    const auto help = ready ? KmrEditor::CommandHelp::Load(L"Commands.xml", L"eng", nullptr) : nullptr;
    kmr::CStreamLoadMgr::DestroyInstance();
    if (!help) {
        std::fprintf(stderr, "kesmar-command-reference: cannot read %s/Config/Commands.xml\n", argv[1]);
        return 1;
    }
    QFile page(QString::fromLocal8Bit(argv[2]));
    if (!page.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        page.write(KmrEditor::CommandReferencePage(*help, groups).toUtf8()) < 0 || !page.flush()) {
        std::fprintf(stderr, "kesmar-command-reference: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
