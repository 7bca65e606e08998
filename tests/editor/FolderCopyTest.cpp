// Copies of files and folder trees for the project tools: into new and existing folders, out of
// the editor folder (the read directory), and every way a copy is refused.

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "EditorTestSupport.h"
#include "editor/FolderCopy.h"
#include "foundation/Helper.h"

namespace KmrEditor::test {
namespace {

// Runs `work` on a thread of its own that cannot bypass file permissions, as the editor of a
// user without root runs. Capabilities belong to a thread, so the test's own stay.
bool WithoutPermissionOverride(const std::function<bool()>& work) {
    // Stays false when one of the assertions below fails, since they only leave the thread's
    // function. The failure itself is still recorded by gtest.
    bool result = false;
    std::thread([&] {
        // Process id 0 means the calling thread. This version of the interface splits the
        // capability sets into 32-bit words, so `data` is an array and not a single struct.
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
        ASSERT_EQ(syscall(SYS_capget, &header, data), 0);
        // A capability's number gives the word (cap / 32) and the bit in it (cap % 32): number 1
        // is bit 1 of word 0, with the mask 2. Only the effective set is reduced, which a thread
        // may do without any privilege, so this also works for an ordinary user.
        for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) data[cap / 32].effective &= ~(1u << (cap % 32));
        ASSERT_EQ(syscall(SYS_capset, &header, data), 0);
        // Runs while the caller waits in join, so `work` may safely use the caller's variables by
        // reference.
        result = work();
    }).join();
    return result;
}

// Gives the tests a source and a destination folder, both below the read directory, and a listing
// of a tree that can be compared as a whole, so that a file too many fails just like a missing
// one.
class FolderCopyTest : public EditorTest {
protected:
    // Folder texts as the tools pass them: absolute, ending with "/".
    static std::wstring Folder(const fs::path& path) { return path.wstring() + L"/"; }

    // Every path below `folder`, relative, folders ending with "/"; links are not followed.
    static std::set<std::string> Tree(const fs::path& folder) {
        std::set<std::string> paths;
        // A missing folder gives the same empty set as an empty one. A test that cares about the
        // difference has to check for the folder itself.
        if (!fs::exists(folder)) return paths;
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            std::string path = entry.path().lexically_relative(folder).string();
            // is_directory follows a link to the folder behind it, so links are excluded
            // explicitly. A linked folder is listed without "/" and the iterator does not go into
            // it.
            if (entry.is_directory() && !entry.is_symlink()) path += "/";
            paths.insert(path);
        }
        return paths;
    }

    fs::path Source() const { return ReadDir() / "src"; }
    fs::path Target() const { return ReadDir() / "dst"; }
};

// Copies each source twice: first into "deep" below the destination, whose parent folders may not
// exist yet, then into the destination itself, which exists by then. Files already there are
// overwritten when the source has the same path and otherwise left alone.
TEST_F(FolderCopyTest, CopyFolderRecursiveCopiesTheTreeIntoNewAndExistingFolders) {
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> source;  // file, text ("" with a "/" name: a folder)
        std::vector<std::pair<const char*, const char*>> before;  // in the destination
        std::set<std::string> after;
    };
    const Case cases[] = {
        {"an empty source makes the destination", {}, {}, {}},
        {"a tree with an empty folder",
         {{"a.txt", "A"}, {"sub/b.txt", "B"}, {"sub/deeper/c.txt", "C"}, {"empty/", ""}},
         {},
         {"a.txt", "sub/", "sub/b.txt", "sub/deeper/", "sub/deeper/c.txt", "empty/"}},
        {"files of the same paths are replaced, others stay",
         {{"a.txt", "A"}, {"sub/b.txt", "B"}},
         {{"a.txt", "old"}, {"own.txt", "mine"}, {"sub/other.txt", "mine"}},
         {"a.txt", "own.txt", "sub/", "sub/b.txt", "sub/other.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from nothing. Only the source is made again here; the destination comes
        // into being through the files of `before` or through the copy itself.
        fs::remove_all(Source());
        fs::remove_all(Target());
        fs::create_directories(Source());
        for (const auto& [file, text] : c.source) {
            // An empty folder cannot be made by writing a file into it, so a name ending with "/"
            // stands for one in the table.
            if (std::string(file).back() == '/') {
                fs::create_directories(Source() / file);
            } else {
                WriteText(Source() / file, text);
            }
        }
        for (const auto& [file, text] : c.before) WriteText(Target() / file, text);

        EXPECT_TRUE(CopyFolderRecursive(Folder(Target() / "deep"), Folder(Source())));
        EXPECT_TRUE(CopyFolderRecursive(Folder(Target()), Folder(Source())));

        EXPECT_TRUE(fs::is_directory(Target() / "deep"));
        std::set<std::string> copied = Tree(Target());
        // "deep" belongs to the first copy and not to the expected tree, so the folder and
        // everything below it are taken out before comparing.
        copied.erase("deep/");
        std::erase_if(copied, [](const std::string& path) { return path.starts_with("deep/"); });
        EXPECT_EQ(copied, c.after);
        for (const auto& [file, text] : c.source) {
            if (std::string(file).back() != '/') {
                // The tree compares only names; this shows that an old "a.txt" now holds the text
                // of the source.
                EXPECT_EQ(ReadText(Target() / file), text) << file;
            }
        }
        // Every case that fills `before` therefore has to put an "own.txt" with the text "mine"
        // there.
        if (!c.before.empty()) {
            EXPECT_EQ(ReadText(Target() / "own.txt"), "mine");
        }
    }
    EXPECT_EQ(CountFailedChecks(), 0);
}

// A link is neither followed nor copied as a link, and skipping one does not make the copy fail:
// the result is true and the log names the link's own path, not what it points to.
TEST_F(FolderCopyTest, CopyFolderRecursiveSkipsLinks) {
    WriteText(Source() / "kept.txt", "kept");
    WriteText(ReadDir() / "outside" / "secret.txt", "secret");
    fs::create_symlink(ReadDir() / "outside" / "secret.txt", Source() / "file-link.txt");
    fs::create_directory_symlink(ReadDir() / "outside", Source() / "folder-link");

    EXPECT_TRUE(CopyFolderRecursive(Folder(Target()), Folder(Source())));

    EXPECT_EQ(Tree(Target()), (std::set<std::string>{"kept.txt"}));
    EXPECT_TRUE(Log().Contains(L"skipped the link '" + (Source() / "file-link.txt").wstring() + L"'"));
    EXPECT_TRUE(Log().Contains(L"skipped the link '" + (Source() / "folder-link").wstring() + L"'"));
}

// Each row names one reason to refuse. The copy has to return false and log that reason, and the
// source must come out unchanged.
TEST_F(FolderCopyTest, CopyFolderRecursiveRefusals) {
    struct Case {
        const char* name;
        // Run after the standard source tree is made and before the copy, to bring about the
        // obstacle of this row.
        std::function<void()> setUp;
        std::wstring destination;
        std::wstring source;
        std::wstring logged;
        // For rows that depend on file permissions, which root would simply pass over; the copy
        // then runs through WithoutPermissionOverride.
        bool withoutRoot = false;
    };
    const std::wstring src = Folder(Source());
    const std::wstring dst = Folder(Target());
    // The destination "sub/.." is the source folder under another spelling, so comparing the texts
    // alone would miss it. In the row with the file named "sub" in the destination, the folder for
    // "b.txt" cannot be made, and the message names that file.
    const Case cases[] = {
        {"missing source", [] {}, dst, Folder(ReadDir() / "missing"),
         L"source path does not exist: " + Folder(ReadDir() / "missing")},
        {"destination inside the source", [] {}, Folder(Source() / "sub" / "copy"), src,
         L"cannot copy '" + src + L"' into '" + Folder(Source() / "sub" / "copy") + L"', which lies inside it"},
        {"destination is the source", [] {}, Folder(Source() / "sub" / ".."), src, L"which lies inside it"},
        {"destination below a file", [this] { WriteText(ReadDir() / "plain", "x"); }, Folder(ReadDir() / "plain" / "d"),
         src, L"could not create '" + Folder(ReadDir() / "plain" / "d") + L"'"},
        {"file whose folder cannot be made", [this] { WriteText(Target() / "sub", "a file, not a folder"); }, dst, src,
         L"could not copy from: '" + (Source() / "sub" / "b.txt").wstring() + L"' to '" +
             (Target() / "sub" / "b.txt").wstring() + L"'"},
        {"folder that cannot be listed",
         [this] { fs::permissions(Source() / "sub", fs::perms::none); }, dst, src,
         L"could not list '" + (Source() / "sub").wstring() + L"': Permission denied", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(Source());
        fs::remove_all(Target());
        WriteText(Source() / "a.txt", "A");
        WriteText(Source() / "sub" / "b.txt", "B");
        // Comes after both trees are made afresh, since it changes them.
        c.setUp();
        // In the permission row "sub" cannot be listed by an ordinary user, and walking the tree
        // would throw there, so the listing is left out before and after.
        const std::set<std::string> sourceBefore = c.withoutRoot ? std::set<std::string>() : Tree(Source());
        // Messages of earlier rows must not satisfy the check for this one.
        Log().Clear();

        const auto copy = [&] { return CopyFolderRecursive(c.destination, c.source); };
        EXPECT_FALSE(c.withoutRoot ? WithoutPermissionOverride(copy) : copy());

        EXPECT_TRUE(Log().Contains(c.logged)) << NHelper::WStringToUtf8(Log().Text());
        if (!c.withoutRoot) {
            // Matters most for a destination inside the source: it must be refused before the
            // folder "sub/copy" is made.
            EXPECT_EQ(Tree(Source()), sourceBefore) << "the source changed";
        }
        // Gives back access to "sub", or an ordinary user could not remove the tree at the start
        // of the next row or after the test.
        fs::permissions(Source() / "sub", fs::perms::owner_all);
    }
}

// Files are named relative to the read directory. With `keepPath` off only the file name is used
// in the destination; with it on the folder part stays, and that folder has to exist there
// already, as it is not created.
TEST_F(FolderCopyTest, CopyFilesFromEditorDir) {
    WriteText(ReadDir() / "kesmar-game", "#!/bin/sh\n");
    // Includes execute rights, which a newly written file does not get by itself, so the
    // comparison at the end shows that the copy took over the permissions.
    fs::permissions(ReadDir() / "kesmar-game", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    WriteText(ReadDir() / "Tools" / "tool.txt", "tool");

    struct Case {
        const char* name;
        std::vector<std::wstring> files;
        bool keepPath;
        bool madeTools;  // "Tools/" made in the destination beforehand
        bool result;
        std::set<std::string> after;
        std::wstring logged;
    };
    const std::wstring dst = Folder(Target());
    // "Tools/tool.txt" becomes "tool.txt" without the folder part. With it, and without a "Tools"
    // folder in the destination, the copy fails, but "kesmar-game", copied before it, stays.
    const Case cases[] = {
        {"empty list", {}, true, false, true, {}, L""},
        {"folder part dropped",
         {L"kesmar-game", L"Tools/tool.txt"},
         false,
         false,
         true,
         {"kesmar-game", "tool.txt"},
         L""},
        {"folder part kept", {L"Tools/tool.txt"}, true, true, true, {"Tools/", "Tools/tool.txt"}, L""},
        {"kept folder part needs its folder",
         {L"kesmar-game", L"Tools/tool.txt", L"kesmar-editor"},
         true,
         false,
         false,
         {"kesmar-game"},
         L"failed to copy: " + Folder(ReadDir()) + L"Tools/tool.txt to: " + dst + L"Tools/tool.txt"},
        {"missing file", {L"kesmar-editor"}, true, false, false, {},
         L"failed to copy: " + Folder(ReadDir()) + L"kesmar-editor to: " + dst + L"kesmar-editor"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(Target());
        fs::create_directories(Target());
        // Also appears in the expected tree of that row, as the listing includes folders.
        if (c.madeTools) fs::create_directories(Target() / "Tools");
        Log().Clear();

        EXPECT_EQ(CopyFilesFromEditorDir(dst, c.files, c.keepPath), c.result);

        EXPECT_EQ(Tree(Target()), c.after);
        // An empty text marks a row that expects no particular message.
        if (!c.logged.empty()) {
            EXPECT_TRUE(Log().Contains(c.logged)) << NHelper::WStringToUtf8(Log().Text());
        }
        if (c.after.contains("kesmar-game")) {
            EXPECT_EQ(fs::status(Target() / "kesmar-game").permissions(),
                      fs::status(ReadDir() / "kesmar-game").permissions());
        }
    }
}

// A folder lands in the destination under its last name only, with everything below it:
// "Data/BGM/" becomes "BGM/", and the final slash makes no difference.
TEST_F(FolderCopyTest, CopyFoldersFromEditorDir) {
    WriteText(ReadDir() / "Config" / "Commands.xml", "<x/>");
    WriteText(ReadDir() / "Data" / "BGM" / "theme.ogg", "ogg");
    WriteText(ReadDir() / "Data" / "BGM" / "loops" / "a.ogg", "ogg");

    struct Case {
        const char* name;
        std::vector<std::wstring> folders;
        bool result;
        std::set<std::string> after;
        std::wstring logged;
    };
    // In the last row the list stops at "Missing": "Config" was copied before it and stays, and
    // "Data/BGM/", which does exist, is not copied any more. The message shows the path with a "/"
    // added, though the list has none.
    const Case cases[] = {
        {"empty list", {}, true, {}, L""},
        {"named by their last folder",
         {L"Config/", L"Data/BGM/"},
         true,
         {"Config/", "Config/Commands.xml", "BGM/", "BGM/theme.ogg", "BGM/loops/", "BGM/loops/a.ogg"},
         L""},
        {"without the final slash",
         {L"Data/BGM"},
         true,
         {"BGM/", "BGM/theme.ogg", "BGM/loops/", "BGM/loops/a.ogg"},
         L""},
        {"a missing folder stops the list",
         {L"Config/", L"Missing", L"Data/BGM/"},
         false,
         {"Config/", "Config/Commands.xml"},
         L"source path does not exist: " + Folder(ReadDir()) + L"Missing/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(Target());
        // The destination exists and is empty in each row, so whatever the listing shows came from
        // this copy.
        fs::create_directories(Target());
        Log().Clear();

        EXPECT_EQ(CopyFoldersFromEditorDir(Folder(Target()), c.folders), c.result);

        EXPECT_EQ(Tree(Target()), c.after);
        if (!c.logged.empty()) {
            EXPECT_TRUE(Log().Contains(c.logged)) << NHelper::WStringToUtf8(Log().Text());
        }
    }
}

} // namespace
} // namespace KmrEditor::test
