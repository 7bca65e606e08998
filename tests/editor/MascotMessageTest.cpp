/*
 * Checks the message boxes in which the editor's two mascots speak, and the file pickers that use
 * such a box to refuse paths with blanks. No real dialog opens: shown boxes collect in boxes, and
 * the pickers call hooks set through Dialogs(). The second fixture builds on the first, so its
 * tests have both the strings and a project tree on disk. A test that loops over cases clears
 * boxes at the start of each turn, because its checks count what that turn showed.
 */
#include <QDir>

#include "EditorTestSupport.h"
#include "editor/MascotMessage.h"
#include "foundation/EngineVersion.h"

namespace KmrEditor::test {
namespace {

class MascotMessageTest : public EditorTest {
protected:
    void SetUp() override {
        EditorTest::SetUp();
        LoadStrings(R"(<S nkey="char_name_arel"><T lang="eng">Arel</T></S>
<S nkey="char_name_pim"><T lang="eng">Pim</T></S>
<S nkey="char_support"><T lang="eng">Support</T></S>
<S nkey="kmr_alarm_filepath_spaces"><T lang="eng">No spaces, please.</T></S>
)");
    }
};

TEST_F(MascotMessageTest, OnlyTheTwoMascotsSpeak) {
    // Speakers 0 and 1 exist; 2 and -1 are the values just beyond either end. Such a call returns
    // 0, which is no button, and shows nothing.
    EXPECT_EQ(ShowMascotMessage(nullptr, 2, L"hello", QMessageBox::Ok), 0);
    EXPECT_EQ(ShowMascotMessage(nullptr, -1, L"hello", QMessageBox::Ok), 0);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(MascotMessageTest, BoxShowsNameVersionLinesAndSupportLine) {
    EXPECT_EQ(ShowMascotMessage(nullptr, 1, L"first\nsecond", QMessageBox::Ok | QMessageBox::Cancel),
              QMessageBox::Ok);
    ASSERT_EQ(boxes.size(), 1u);
    const ShownBox& box = boxes[0];
    EXPECT_EQ(box.title, QString::fromStdString("Pim - Kesmar (" + kmr::GetEngineVersion() + ")"));
    // The support line names the log and the README section: no link, no web address.
    EXPECT_EQ(box.text, QStringLiteral("first<br>second<br><br>Support: the log debug.txt beside the editor; "
                                       "README.md, section &quot;Troubleshooting&quot;"));
    EXPECT_EQ(box.buttons, static_cast<int>(QMessageBox::Ok | QMessageBox::Cancel));
    EXPECT_TRUE(box.hasIcon);

    ShowMascotMessage(nullptr, 0, L"x", QMessageBox::Ok);
    EXPECT_TRUE(boxes[1].title.startsWith(QStringLiteral("Arel - Kesmar (")));
}

TEST_F(MascotMessageTest, MarkupInTheMessageIsShownAsText) {
    // Escaping covers the message alone: its angle brackets and ampersand become entities, while
    // the break tags the box adds itself stay markup. Escaping the finished text instead would
    // print those tags.
    ShowMascotMessage(nullptr, 0, L"file: /a/<b>x</b>.png & more", QMessageBox::Ok);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.startsWith(QStringLiteral("file: /a/&lt;b&gt;x&lt;/b&gt;.png &amp; more<br><br>")))
        << boxes[0].text.toStdString();
}

class FilePickerTest : public MascotMessageTest {
protected:
    void SetUp() override {
        MascotMessageTest::SetUp();
        project = Log().Root() / "proj";
        for (const char* file : {"Images/bg/room.png", "Images/bg/my room.png", "Images/a.png", "Plugins/fx/a.png",
                                 "BGM/a.ogg", "outside/secret.png"}) {
            WriteText(project / file, "x");
        }
        // Images/linked/secret.png is spelled as if it were below Images but really lies in
        // outside, so a picker that only compares the spelling would let it through. The loop has
        // to run first, as the link needs the Images folder to exist.
        fs::create_directory_symlink(project / "outside", project / "Images" / "linked");
        images = (project / "Images").wstring() + L"/";
    }

    QString Abs(const char* file) const { return QString::fromStdString((project / file).string()); }

    fs::path project;
    std::wstring images;
};

TEST_F(FilePickerTest, SingleFileComesBackRelativeToTheFolder) {
    struct Case {
        const char* picked;  // below the project; nullptr cancels
        const wchar_t* expected;
        bool warned;
    };
    // A file below Images comes back relative to it, as bg/room.png; one below Plugins comes back
    // from the project's root with a leading slash. The other rows give an empty string, and the
    // blank is the one refusal that shows a box.
    const Case cases[] = {
        {"Images/bg/room.png", L"bg/room.png", false},
        {"Plugins/fx/a.png", L"/Plugins/fx/a.png", false},
        {"BGM/a.ogg", L"", false},
        {"Images/linked/secret.png", L"", false},
        {"Images/bg/my room.png", L"", true},
        {"Images/missing.png", L"", false},
        {nullptr, L"", false},
    };
    for (const Case& c : cases) {
        boxes.clear();
        QString caption;
        QString start;
        // The hook refers to this turn's c, caption and start, so each turn must install its own
        // before the call.
        Dialogs().getOpenFileName = [&](QWidget*, const QString& cap, const QString& dir, const QString& filter) {
            caption = cap;
            start = dir;
            EXPECT_EQ(filter, QStringLiteral("Files (*)"));
            return c.picked ? Abs(c.picked) : QString();
        };
        EXPECT_EQ(OpenProjectFileDialog(nullptr, images, L"Pick"), c.expected) << (c.picked ? c.picked : "cancel");
        EXPECT_EQ(caption, QStringLiteral("Pick"));
        EXPECT_EQ(start, QString::fromStdWString(images));
        ASSERT_EQ(boxes.size(), c.warned ? 1u : 0u) << (c.picked ? c.picked : "cancel");
        if (c.warned) {
            EXPECT_TRUE(boxes[0].text.startsWith(QStringLiteral("No spaces, please.<br>(filepath: 'bg/my room.png')")))
                << boxes[0].text.toStdString();
            EXPECT_TRUE(boxes[0].title.startsWith(QStringLiteral("Pim")));
        }
    }
}

TEST_F(FilePickerTest, SeveralFilesDropRefusedOnesOrEverythingForABlank) {
    struct Case {
        std::vector<const char*> picked;
        QStringList expected;
    };
    // Files outside the allowed folders drop out silently and the rest keep the order they were
    // picked in, while a single blank empties the whole list.
    const std::vector<Case> cases = {
        {{"Images/bg/room.png", "BGM/a.ogg", "Plugins/fx/a.png", "Images/linked/secret.png", "Images/a.png"},
         {"bg/room.png", "/Plugins/fx/a.png", "a.png"}},
        {{"Images/a.png", "Images/bg/my room.png", "Images/bg/room.png"}, {}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        boxes.clear();
        Dialogs().getOpenFileNames = [&](QWidget*, const QString&, const QString&, const QString&) {
            QStringList files;
            for (const char* file : c.picked) files << Abs(file);
            return files;
        };
        EXPECT_EQ(OpenProjectFilesDialog(nullptr, images, L"Pick"), c.expected);
        EXPECT_EQ(boxes.size(), c.expected.isEmpty() && !c.picked.empty() ? 1u : 0u);
    }
}

TEST_F(FilePickerTest, BlankCheckAcceptsPathsWithoutBlanks) {
    EXPECT_TRUE(CheckFilepathNoSpaces(QString()));
    EXPECT_TRUE(CheckFilepathNoSpaces(QStringLiteral("bg/room.png")));
    EXPECT_TRUE(boxes.empty());
    // A tab and the ideographic space U+3000 count as blanks too, not just the plain space. Each
    // refusal shows its own box, hence two at the end.
    EXPECT_FALSE(CheckFilepathNoSpaces(QStringLiteral("bg/tab\there.png")));
    EXPECT_FALSE(CheckFilepathNoSpaces(QString::fromUtf8("bg/全角\u3000空白.png")));
    EXPECT_EQ(boxes.size(), 2u);
}

} // namespace
} // namespace KmrEditor::test
