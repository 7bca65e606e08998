/*
 * Checks the file side of CStreamLoadMgr on a real folder tree in a temporary directory. Init
 * prepares the write folders and proves that it can write there; afterwards paths are resolved
 * within a read, data or write location, ignoring letter case. The tests compare return values,
 * log text and failed checks with what is really on disk. They also cover paths that leave the
 * project, replacing files whole, counting memory, and choosing the write directory when Init is
 * given none.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "FileTestSupport.h"
#include "foundation/FoundationHooks.h"
#include "foundation/Helper.h"
#include "foundation/HelperXML.h"
#include "foundation/StreamLoadMgr.h"
#include "platform/os.h"

namespace fs = std::filesystem;

namespace kmr {
namespace {

using StreamLoadMgrTest = test::ProjectFoldersTest;

TEST_F(StreamLoadMgrTest, InitMakesTheWriteFoldersAndLeavesNoTestFile) {
    test::Captured captured;
    CStreamLoadMgr& loader = Start();
    for (const char* folder : {"SaveData", "Screenshots", "Config"}) EXPECT_TRUE(fs::is_directory(write() / folder)) << folder;
    // Init proves write access by really writing this file, and must remove it again.
    EXPECT_FALSE(fs::exists(write() / "kmr_write_check.png"));
    EXPECT_NE(captured.log().find("CStreamLoadMgr::Init complete. write success at: kmr_write_check.png"), std::string::npos);

    // Directories are returned with a trailing slash, so a relative path can be appended directly.
    EXPECT_EQ(loader.GetReadDirectory(), read().wstring() + L"/");
    EXPECT_EQ(loader.GetWriteDirectory(), write().wstring() + L"/");
    EXPECT_EQ(loader.GetDataDirectory(), read().wstring() + L"/Data/");
}

TEST_F(StreamLoadMgrTest, InitRemovesTheTemporariesThatAKilledWriteLeft) {
    // A process id that no longer runs: a child that has ended and been waited for.
    const pid_t gone = ::fork();
    // The child leaves with _exit so that it does not flush buffers or run exit handlers copied
    // from the test process.
    if (gone == 0) ::_exit(0);
    // A failed fork returns -1, which waitpid would take to mean any child, so the test stops
    // here. The wait that follows matters too: until then the ended child is a zombie and its id
    // still exists.
    ASSERT_GT(gone, 0);
    ::waitpid(gone, nullptr, 0);
    // For a child with id 4242 this gives .tmp4242_3, so the temporary of settings.xml is named
    // settings.xml.tmp4242_3.
    const std::string stale = ".tmp" + std::to_string(gone) + "_3";
    // A process that still runs may yet rename its temporary.
    const std::string live = ".tmp" + std::to_string(::getppid()) + "_3";
    struct Case {
        fs::path file;
        bool removed;
    };
    // A name is removed when it ends in .tmp, the id of an ended process, an underscore and a
    // number. The rows that stay break one part each: a process that still runs, this process
    // itself, no id, no number, a letter after the number, neither id nor number, or no dot before
    // tmp.
    const Case cases[] = {
        {write() / ("settings.xml" + stale), true},
        {write() / "SaveData" / ("save1.xml" + stale), true},
        {write() / "Config" / ("settings_dev.xml" + stale), true},
        {read() / ("settings.xml" + stale), true},
        {read() / "Config" / ("settings.xml" + stale), true},
        {write() / ("settings.xml" + live), false},
        {write() / ("settings.xml.tmp" + std::to_string(::getpid()) + "_3"), false},
        {write() / "settings.xml.tmp_3", false},
        {write() / ("settings.xml.tmp" + std::to_string(gone) + "_"), false},
        {write() / ("settings.xml.tmp" + std::to_string(gone) + "_3x"), false},
        {write() / "notes.tmp", false},
        {write() / ("tmp" + std::to_string(gone) + "_3"), false},
        // Only the folders the engine writes are looked at, not what lies below them.
        {write() / "SaveData" / "deep" / ("save1.xml" + stale), false},
    };
    for (const Case& c : cases) test::WriteText(c.file, "partial");
    // A folder whose name matches the pattern must survive as well, because temporaries are files.
    fs::create_directories(write() / ("folder" + stale));
    Start();
    for (const Case& c : cases) EXPECT_EQ(fs::exists(c.file), !c.removed) << c.file;
    EXPECT_TRUE(fs::is_directory(write() / ("folder" + stale)));
}

TEST_F(StreamLoadMgrTest, InitKeepsFoldersThatExistInOtherLetterCase) {
    // On a file system that tells case apart, a second folder named SaveData would split the saves
    // between two places.
    fs::create_directories(write() / "savedata");
    Start();
    EXPECT_TRUE(fs::is_directory(write() / "savedata"));
    EXPECT_FALSE(fs::exists(write() / "SaveData"));
}

TEST_F(StreamLoadMgrTest, DirectoriesCannotBeSetTwice) {
    CStreamLoadMgr& loader = Start();
    test::Captured captured;
    // Passes one directory at a time, so that each call runs into the check for the directory it
    // tries to replace.
    EXPECT_FALSE(loader.Init(read().wstring(), {}));
    EXPECT_NE(captured.checks().find("FAILED CHECK: _read_directory.empty()"), std::string::npos);
    captured.clear();
    EXPECT_FALSE(loader.Init({}, write().wstring()));
    EXPECT_NE(captured.checks().find("FAILED CHECK: _write_directory.empty()"), std::string::npos);
}

TEST_F(StreamLoadMgrTest, StartUpFailsWhenTheWriteDirectoryIsNotWritable) {
    struct Case {
        const char* name;
        // A plain function pointer is enough, since the lambdas in the table capture nothing.
        void (*prepare)(const fs::path& write);
        const char* message;
    };
    const Case cases[] = {
        // A file where the folder should be: nothing can be made below it.
        {"write directory is a file",
         [](const fs::path& write) {
             fs::remove_all(write);
             test::WriteText(write, "not a folder");
         },
         "CStreamLoadMgr init. could not make folder: "},
        // The folders exist but the test file cannot be put in place.
        {"test file blocked",
         [](const fs::path& write) {
             for (const char* folder : {"SaveData", "Screenshots", "Config"}) fs::create_directories(write / folder);
             // The name of the test file is taken by a folder with something in it, and a file
             // cannot be renamed over that.
             test::WriteText(write / "kmr_write_check.png" / "inside", "x");
         },
         "CStreamLoadMgr init. write test failed"},
    };
    for (const Case& c : cases) {
        // Starts from an empty folder in each row. This also clears away the plain file that the
        // first row left in its place.
        fs::remove_all(write());
        fs::create_directories(write());
        c.prepare(write());
        test::Captured captured;
        CStreamLoadMgr& loader = CStreamLoadMgr::CreateInstance(true);
        EXPECT_FALSE(loader.Init(read().wstring(), write().wstring())) << c.name;
        EXPECT_NE(captured.log().find(c.message), std::string::npos) << c.name << "\n" << captured.log();
        // The instance exists even though Init failed. It has to go before the next row creates
        // its own.
        CStreamLoadMgr::DestroyInstance();
    }
}

// Runs `check` as an ordinary user when the tests run as the super-user, whom permissions do
// not bind: in a child process that gives up its rights first.
bool RunWithoutPrivileges(const std::function<bool()>& check) {
    if (::geteuid() != 0) return check();
    // The child works on a copy of the process, so a failed expectation in it would go unnoticed
    // here. The answer of the check therefore comes back as the exit status.
    const pid_t child = ::fork();
    if (child == 0) {
        // The group is given up first, because after setuid the process would no longer have the
        // right to change it.
        const bool dropped = ::setgid(65534) == 0 && ::setuid(65534) == 0;
        ::_exit(dropped && check() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child that was ended by a signal did not exit normally and counts as a failed check.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(StreamLoadMgrTest, StartUpFailsOnAReadOnlyFolder) {
    // Leaves the mode at 0755, so the unprivileged child can pass through the temporary folder to
    // the folders below it.
    fs::permissions(temp.path(), fs::perms::all & ~fs::perms::others_write & ~fs::perms::group_write);
    for (bool foldersExist : {false, true}) {
        fs::remove_all(write());
        fs::create_directories(write());
        if (foldersExist) {
            for (const char* folder : {"SaveData", "Screenshots", "Config"}) fs::create_directories(write() / folder);
        }
        // Mode 0555: the folder can be listed and entered, but nothing can be made in it.
        fs::permissions(write(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                     fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
        // Without the three folders Init already fails at making the first one. With them in place
        // it gets as far as the write test, so the message differs.
        const std::string expected =
            foldersExist ? "CStreamLoadMgr init. write test failed" : "CStreamLoadMgr init. could not make folder: ";
        const bool refused = RunWithoutPrivileges([&] {
            test::Captured captured;
            CStreamLoadMgr& loader = CStreamLoadMgr::CreateInstance(true);
            const bool started = loader.Init(read().wstring(), write().wstring());
            CStreamLoadMgr::DestroyInstance();
            return !started && captured.log().find(expected) != std::string::npos;
        });
        EXPECT_TRUE(refused) << expected;
        // Gives the owner write access again, without which an ordinary user could not empty the
        // folder in the next round.
        fs::permissions(write(), fs::perms::owner_all);
    }
}

TEST_F(StreamLoadMgrTest, ReadWriteAndRemoveInTheThreeLocations) {
    fs::create_directories(read() / "Scripts");
    fs::create_directories(read() / "Data" / "Scripts");
    fs::create_directories(write() / "Scripts");
    CStreamLoadMgr& loader = Start();

    // Indexed by location below, so the order must match the values of kLocationRead,
    // kLocationData and kLocationWrite: 0, 1 and 2.
    const fs::path folders[] = {read() / "Scripts", read() / "Data" / "Scripts", write() / "Scripts"};
    for (std::int32_t location : {kLocationRead, kLocationData, kLocationWrite}) {
        const NFilepath path(L"Scripts/Start.txt");
        // The path is asked for as Start.txt but the new file is named start.txt, because
        // NFilepath holds lower-case names. The existing folder keeps its spelling.
        const fs::path onDisk = folders[location] / "start.txt";
        EXPECT_FALSE(loader.ReadFile(path, location).has_value()) << location;

        EXPECT_TRUE(loader.WriteFile(path, location, "line " + std::to_string(location)));
        EXPECT_EQ(test::ReadText(onDisk), "line " + std::to_string(location));
        EXPECT_EQ(loader.ReadFile(path, location), "line " + std::to_string(location));
        // The same path in the other two locations must stay empty, which shows that the locations
        // do not fall back on one another.
        for (std::int32_t other : {kLocationRead, kLocationData, kLocationWrite}) {
            if (other != location) {
                EXPECT_FALSE(loader.ReadFile(path, other).has_value()) << location << other;
            }
        }

        EXPECT_TRUE(loader.RemoveFile(path, location));
        EXPECT_FALSE(fs::exists(onDisk));
        // Removing a file that is already gone reports failure rather than success.
        EXPECT_FALSE(loader.RemoveFile(path, location));
        EXPECT_FALSE(loader.ReadFile(path, location).has_value());
    }
}

TEST_F(StreamLoadMgrTest, MissingAndEmptyFilesAreToldApart) {
    test::WriteText(read() / "empty.txt", "");
    fs::create_directories(read() / "folder");
    CStreamLoadMgr& loader = Start();

    // An empty file gives an optional that holds an empty string; a missing file or a folder gives
    // an optional without a value. Callers must test has_value, not the length of the text.
    EXPECT_EQ(loader.ReadFile(NFilepath(L"empty.txt"), kLocationRead), std::optional<std::string>(""));
    EXPECT_FALSE(loader.ReadFile(NFilepath(L"missing.txt"), kLocationRead).has_value());
    EXPECT_FALSE(loader.ReadFile(NFilepath(L"folder"), kLocationRead).has_value());

    std::shared_ptr<NStream> empty = loader.load_stream(NFilepath(L"empty.txt"), kLocationRead);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->GetData(), "");
    EXPECT_FALSE(loader.load_stream(NFilepath(L"missing.txt"), kLocationRead));
}

TEST_F(StreamLoadMgrTest, WriteAndRemoveRefuseWhatTheyCannotDoCleanly) {
    CStreamLoadMgr& loader = Start();
    // Writing does not make missing parent folders, so a mistyped folder name fails instead of
    // creating a new tree.
    EXPECT_FALSE(loader.WriteFile(NFilepath(L"NoSuchFolder/a.txt"), kLocationWrite, "x"));
    EXPECT_FALSE(fs::exists(write() / "nosuchfolder"));
    // Both paths name the location itself. Since empty folders can be removed, accepting such a
    // path could take away the write folder.
    EXPECT_FALSE(loader.RemoveFile(NFilepath(L""), kLocationWrite));
    EXPECT_FALSE(loader.RemoveFile(NFilepath(L"/"), kLocationWrite));
    EXPECT_TRUE(fs::is_directory(write()));

    // An empty folder is removed like a file.
    fs::create_directories(write() / "Old");
    EXPECT_TRUE(loader.RemoveFile(NFilepath(L"old"), kLocationWrite));
    EXPECT_FALSE(fs::exists(write() / "Old"));
}

TEST_F(StreamLoadMgrTest, PathsWithDotSegmentsNeverReachTheDisk) {
    // The file lies beside the read and write folders, so a single step up from either one would
    // reach it.
    test::WriteText(temp.path() / "secret.txt", "secret");
    CStreamLoadMgr& loader = Start();
    test::Captured captured;
    EXPECT_FALSE(loader.ReadFile(NFilepath(L"../secret.txt"), kLocationRead).has_value());
    EXPECT_FALSE(loader.WriteFile(NFilepath(L"../secret.txt"), kLocationRead, "changed"));
    // The first pair of dots leads from savedata back to the write folder and the second leaves
    // it, so a check of the first segment alone would not be enough.
    EXPECT_FALSE(loader.RemoveFile(NFilepath(L"savedata/../../secret.txt"), kLocationWrite));
    EXPECT_EQ(test::ReadText(temp.path() / "secret.txt"), "secret");
    EXPECT_NE(captured.log().find("refused path outside the project: '/../secret.txt'"), std::string::npos);
}

TEST_F(StreamLoadMgrTest, LinksThatLeaveTheProjectAreRefusedLikeDotSegments) {
    test::WriteText(temp.path() / "outside" / "secret.txt", "secret");
    test::WriteText(read() / "Data" / "Scripts" / "inside.txt", "inside");
    fs::create_directories(read() / "Data" / "Linked");
    // One link is the file itself, the other a folder in the middle of a path; both lead outside
    // and both must be caught.
    fs::create_symlink(temp.path() / "outside" / "secret.txt", read() / "Data" / "Scripts" / "file.txt");
    fs::create_directory_symlink(temp.path() / "outside", read() / "Data" / "Linked" / "folder");
    // A link that stays in the project is followed as before.
    fs::create_symlink(read() / "Data" / "Scripts" / "inside.txt", read() / "Data" / "Scripts" / "alias.txt");
    CStreamLoadMgr& loader = Start();
    test::Captured captured;
    EXPECT_FALSE(loader.ReadFile(NFilepath(L"Scripts/file.txt"), kLocationData).has_value());
    EXPECT_FALSE(loader.ReadFile(NFilepath(L"Linked/folder/secret.txt"), kLocationData).has_value());
    EXPECT_FALSE(loader.get_stream(NFilepath(L"scripts/file.txt"), kCacheDefault, kLocationData));
    // The target does not exist yet, so the refusal has to come from the linked folder above it.
    EXPECT_FALSE(loader.WriteFile(NFilepath(L"Linked/folder/new.txt"), kLocationData, "x"));
    EXPECT_FALSE(fs::exists(temp.path() / "outside" / "new.txt"));
    EXPECT_NE(captured.log().find("refused path outside the project: '/scripts/file.txt' (a link leads out of it)"),
              std::string::npos)
        << captured.log();
    EXPECT_EQ(loader.ReadFile(NFilepath(L"Scripts/alias.txt"), kLocationData), std::optional<std::string>("inside"));
}

TEST_F(StreamLoadMgrTest, UnknownLocationIsRefusedNotResolvedAgainstTheWorkingDirectory) {
    CStreamLoadMgr& loader = Start();
    const fs::path workingDirectory = fs::current_path();
    // Makes a folder that contains here.txt the working directory, so that a path resolved against
    // it would find the file and be noticed.
    fs::current_path(temp.path());
    test::WriteText(temp.path() / "here.txt", "working directory");

    test::Captured captured;
    // The prefix of an unknown location is empty and a failed check is recorded. The callers must
    // treat that as a refusal and not use the bare path.
    EXPECT_EQ(loader.get_filepath_prefix(3), L"");
    EXPECT_NE(captured.checks().find("FAILED CHECK: false"), std::string::npos);
    EXPECT_NE(captured.checks().find("FUNCTION:get_filepath_prefix"), std::string::npos);
    EXPECT_FALSE(loader.ReadFile(NFilepath(L"here.txt"), 3).has_value());
    EXPECT_FALSE(loader.WriteFile(NFilepath(L"new.txt"), 3, "x"));
    // Locations below the valid range are refused just like those above it.
    EXPECT_FALSE(loader.RemoveFile(NFilepath(L"here.txt"), -1));
    EXPECT_FALSE(fs::exists(temp.path() / "new.txt"));
    EXPECT_TRUE(fs::exists(temp.path() / "here.txt"));
    // The working directory belongs to the whole process, so later tests would otherwise inherit
    // this one.
    fs::current_path(workingDirectory);
}

TEST_F(StreamLoadMgrTest, MixedCaseFilesAreFoundThroughLowerCasePaths) {
    test::WriteText(read() / "Images" / "BG.png", "background");
    // Here the folders differ in case as well as the file, so each part of the path has to be
    // matched, not just the last.
    test::WriteText(read() / "data" / "Images" / "Chara" / "Walk1.PNG", "walk");
    CStreamLoadMgr& loader = Start();

    EXPECT_EQ(loader.ReadFile(NFilepath(L"/images/bg.png"), kLocationRead), "background");
    EXPECT_EQ(loader.ReadFile(NFilepath(L"Images/Chara/walk1.png"), kLocationData), "walk");

    // A file that appears after its folder was looked at is still found, whether the folder had
    // just changed when it was listed or long before.
    test::WriteText(read() / "Images" / "Late.PNG", "late");
    EXPECT_EQ(loader.ReadFile(NFilepath(L"images/late.png"), kLocationRead), "late");
    // Setting the folder's time back an hour makes its listing look long settled. The miss on the
    // next line then happens against that old time, and the file added afterwards must still be
    // noticed.
    fs::last_write_time(read() / "Images", fs::file_time_type::clock::now() - std::chrono::hours(1));
    EXPECT_FALSE(loader.ReadFile(NFilepath(L"images/later.png"), kLocationRead).has_value());
    test::WriteText(read() / "Images" / "LATER.png", "later");
    EXPECT_EQ(loader.ReadFile(NFilepath(L"images/later.png"), kLocationRead), "later");
    fs::remove(read() / "Images" / "LATER.png");

    // A file replaced behind our back by one spelled differently is found under its new name.
    fs::rename(read() / "Images" / "BG.png", read() / "Images" / "bg.PNG");
    EXPECT_EQ(loader.ReadFile(NFilepath(L"images/bg.png"), kLocationRead), "background");

    // Writing to an existing mixed-case file replaces it instead of adding a lower-case twin.
    EXPECT_TRUE(loader.WriteFile(NFilepath(L"images/late.png"), kLocationRead, "later"));
    // The content is new but the spelling on disk is still Late.PNG.
    EXPECT_EQ(test::ReadText(read() / "Images" / "Late.PNG"), "later");
    EXPECT_FALSE(fs::exists(read() / "Images" / "late.png"));
    // GetRealPath returns the spelling found on disk, not the lower-case form it was asked for.
    EXPECT_EQ(loader.GetRealPath(NFilepath(L"images/late.png"), kLocationRead), (read() / "Images" / "Late.PNG").string());
}

TEST_F(StreamLoadMgrTest, NamesDifferingOnlyInCasePickOneAndWarnOnce) {
    // For images/a.png a file with exactly that name exists and wins. For images/b.png neither
    // B.png nor b.PNG is exact, so byte order decides: B is 0x42 and b is 0x62, which puts B.png
    // first.
    test::WriteText(read() / "Images" / "A.png", "upper");
    test::WriteText(read() / "Images" / "a.png", "lower");
    test::WriteText(read() / "Images" / "B.png", "B");
    test::WriteText(read() / "Images" / "b.PNG", "b");
    CStreamLoadMgr& loader = Start();

    test::Captured captured;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(loader.ReadFile(NFilepath(L"images/a.png"), kLocationRead), "lower");  // the exact spelling
        EXPECT_EQ(loader.ReadFile(NFilepath(L"images/b.png"), kLocationRead), "B");      // first in byte order
    }
    // Six reads but two warnings, one for each pair of names.
    EXPECT_EQ(test::Captured::count(captured.log(), "differ only in letter case"), 2) << captured.log();
}

TEST_F(StreamLoadMgrTest, AWriteReplacesTheFileWholeNeverInPlace) {
    test::WriteText(write() / "SaveData" / "slot.xml", "old content");
    ::chmod((write() / "SaveData" / "slot.xml").c_str(), 0640);
    CStreamLoadMgr& loader = Start();

    // A reader that opened the old file keeps reading all of it: the new file is a different one.
    const int reader = ::open((write() / "SaveData" / "slot.xml").c_str(), O_RDONLY);
    ASSERT_GE(reader, 0);
    // Written under a temporary name and then renamed over the old file. The open descriptor still
    // refers to the old file, so the read below gets "old content" to its end.
    EXPECT_TRUE(loader.WriteFile(NFilepath(L"SaveData/slot.xml"), kLocationWrite, "new content, longer"));
    char buffer[64] = {};
    const ssize_t got = ::read(reader, buffer, sizeof buffer);
    ::close(reader);
    EXPECT_EQ(std::string(buffer, got > 0 ? static_cast<std::size_t>(got) : 0), "old content");

    EXPECT_EQ(test::ReadText(write() / "SaveData" / "slot.xml"), "new content, longer");
    // The new file takes over mode 0640 from the one it replaced. Without that step it would get
    // the mode of a newly made file.
    EXPECT_EQ(fs::status(write() / "SaveData" / "slot.xml").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // No temporary file is left beside it.
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(write() / "SaveData")) ++entries;
    EXPECT_EQ(entries, 1);

    // A write that cannot finish leaves nothing behind either.
    fs::create_directories(write() / "SaveData" / "blocked" / "inside");
    // The target is a folder that is not empty, so the new file cannot take its place and the
    // write must clean up its temporary.
    EXPECT_FALSE(loader.WriteFile(NFilepath(L"SaveData/blocked"), kLocationWrite, "x"));
    entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(write() / "SaveData")) ++entries;
    // The two entries are slot.xml and the folder blocked; a third would be a leftover temporary.
    EXPECT_EQ(entries, 2);
}

TEST_F(StreamLoadMgrTest, OverwritingLoadReplacesTheCachedStream) {
    test::WriteText(read() / "settings.xml", "one");
    CStreamLoadMgr& loader = Start();
    const NFilepath path(L"settings.xml");

    std::shared_ptr<NStream> first = loader.get_stream_overwriteIfExists(path, kCacheDefault, kLocationRead, true);
    ASSERT_TRUE(first);
    EXPECT_EQ(loader.GetCachedStream(path), first);
    test::WriteText(read() / "settings.xml", "two");
    // The entry is replaced even though this call passes kCacheNone, so later requests do not get
    // the outdated stream.
    std::shared_ptr<NStream> second = loader.get_stream_overwriteIfExists(path, kCacheNone, kLocationRead, true);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->GetData(), "two");
    EXPECT_EQ(loader.GetCachedStream(path), second);
    EXPECT_EQ(first->GetData(), "one");  // a holder keeps its own stream

    test::Captured captured;
    EXPECT_FALSE(loader.get_stream_overwriteIfExists(NFilepath(L"gone.xml"), kCacheDefault, kLocationRead, true));
    EXPECT_NE(captured.log().find("[CStreamLoadMgr::get_stream_overwriteIfExists] FAILED. filepath:/gone.xml"),
              std::string::npos);
    captured.clear();
    // The last argument decides whether a failure is logged; the result is an empty pointer either
    // way.
    EXPECT_FALSE(loader.get_stream_overwriteIfExists(NFilepath(L"gone.xml"), kCacheDefault, kLocationRead, false));
    EXPECT_EQ(captured.log(), "");
}

TEST_F(StreamLoadMgrTest, StreamsGiveBackTheMemoryTheyCounted) {
    std::int64_t counted = 0;
    FoundationHooks hooks;
    hooks.addTrackedMemory = [&](std::uint64_t n) { counted += static_cast<std::int64_t>(n); };
    hooks.removeTrackedMemory = [&](std::uint64_t n) { counted -= static_cast<std::int64_t>(n); };
    SetFoundationHooks(hooks);

    {
        NStream stream(NFilepath(L"a.txt"), "h\xC3\xA9llo");
        // Six bytes for five characters, since the accented letter takes two bytes in UTF-8.
        EXPECT_EQ(counted, 6);
        EXPECT_EQ(stream.GetWideText(), L"h\u00E9llo");
        // The wide text adds its five characters, not their size in bytes: 6 + 5 = 11. It is made
        // on the first request and kept, so asking again adds nothing.
        EXPECT_EQ(counted, 11);
        stream.GetWideText();
        EXPECT_EQ(counted, 11);
    }
    // The end of the block destroyed the stream, which must give back both parts, the six bytes
    // and the five characters.
    EXPECT_EQ(counted, 0);
    { NStream stream(NFilepath(L"b.txt"), "bytes only"); }
    EXPECT_EQ(counted, 0);
    { NStream stream; EXPECT_EQ(stream.GetPath().GetFilepath(), L"/undefined"); }
    EXPECT_EQ(counted, 0);
}

// Every case that lands in the executable's folder runs in this one test, so that parallel
// test processes never share that folder's write-test file.
TEST_F(StreamLoadMgrTest, WriteDirectoryFollowsTheReadDirectorysSettings) {
    // XDG_DATA_HOME moves the user's data folder into the temporary directory, so the preference
    // folders are made there and not in the real home.
    const fs::path prefs = temp.path() / "prefs";
    ::setenv("XDG_DATA_HOME", prefs.c_str(), 1);
    const std::string executable = platform::os::executablePath();
    // Cutting one character past the last slash keeps the slash, matching the form in which
    // directories are returned.
    const std::wstring executableFolder = NHelper::Utf8ToWString(executable.substr(0, executable.rfind('/') + 1));

    struct Case {
        const char* attributes;
        bool usesPrefFolder;
    };
    // The values 1 and 0x101, which is 257, choose the preference folder, while 0 and 256 do not,
    // so the 256 part plays no role. Hexadecimal is understood, but the word true is not a number
    // and counts like a missing attribute.
    const Case cases[] = {
        {R"(writeDirectoryType="1" sysProjectFolder="My Novel")", true},
        {R"(writeDirectoryType="0x101" sysProjectFolder="My Novel")", true},
        {R"(writeDirectoryType="0" sysProjectFolder="My Novel")", false},
        {R"(writeDirectoryType="256" sysProjectFolder="My Novel")", false},
        {R"(writeDirectoryType="true" sysProjectFolder="My Novel")", false},
        {R"(sysProjectFolder="My Novel")", false},
    };
    for (const Case& c : cases) {
        fs::remove_all(prefs);
        test::WriteText(read() / "settings.xml",
                        std::string("<Quintaro><Settings ") + c.attributes + " /></Quintaro>");
        // A user copy in the write directory has no say in where the write directory is.
        test::WriteText(prefs / "Kesmar" / "My Novel" / "settings.xml",
                        R"(<Quintaro><Settings writeDirectoryType="0" /></Quintaro>)");
        CStreamLoadMgr& loader = CStreamLoadMgr::CreateInstance(true);
        // The empty second argument makes the loader work out the write directory from the
        // settings in the read directory.
        EXPECT_TRUE(loader.Init(read().wstring(), {})) << c.attributes;
        const std::wstring expected = c.usesPrefFolder ? (prefs / "Kesmar" / "My Novel").wstring() + L"/" : executableFolder;
        EXPECT_EQ(loader.GetWriteDirectory(), expected) << c.attributes;
        // Asked for, and so made, even when not used.
        EXPECT_TRUE(fs::is_directory(prefs / "Kesmar" / "My Novel")) << c.attributes;

        // Fixed at the first request.
        FoundationHooks hooks;
        // Leaves play mode after the directory was first asked for. The second answer must be the
        // same, or files of one session could end up in two places.
        hooks.isGamePlayMode = [] { return false; };
        SetFoundationHooks(hooks);
        EXPECT_EQ(loader.GetWriteDirectory(), expected);
        ResetFoundationHooks();
        CStreamLoadMgr::DestroyInstance();
        // The next row writes a different settings.xml, which must be read afresh and not answered
        // from state kept for this one.
        NHelperXML::ResetCachedState();
    }
    ::unsetenv("XDG_DATA_HOME");
}

TEST_F(StreamLoadMgrTest, PreferenceFolderNameIsOneSafeComponent) {
    const fs::path prefs = temp.path() / "prefs";
    ::setenv("XDG_DATA_HOME", prefs.c_str(), 1);
    struct Case {
        const char* name;
        const char* folder;
    };
    // Slashes, backslashes and colons become underscores, and dots and spaces at both ends go. So
    // ../../escape turns into .._.._escape and then, without its leading dots, into _.._escape.
    // Dots inside the name may stay, because without a separator they no longer form a step
    // upwards.
    const Case cases[] = {
        {"../../escape", "_.._escape"},
        {"/etc", "_etc"},
        {"a\\b:c", "a_b_c"},
        {" .hidden. ", "hidden"},
    };
    for (const Case& c : cases) {
        test::WriteText(read() / "settings.xml",
                        std::string(R"(<Quintaro><Settings writeDirectoryType="1" sysProjectFolder=")") + c.name +
                            "\" /></Quintaro>");
        CStreamLoadMgr& loader = CStreamLoadMgr::CreateInstance(true);
        // Init has to succeed with such names: they are turned into a usable folder, not refused.
        EXPECT_TRUE(loader.Init(read().wstring(), {})) << c.name;
        EXPECT_EQ(loader.GetWriteDirectory(), (prefs / "Kesmar" / c.folder).wstring() + L"/") << c.name;
        CStreamLoadMgr::DestroyInstance();
        NHelperXML::ResetCachedState();
    }
    // Nothing was made outside the organisation's folder.
    for (const auto& entry : fs::directory_iterator(prefs)) EXPECT_EQ(entry.path().filename(), "Kesmar");
    // Taken literally, ../../escape would lead from the organisation's folder up through prefs to
    // the temporary directory, which is where this folder would have appeared.
    EXPECT_FALSE(fs::exists(temp.path() / "escape"));
    ::unsetenv("XDG_DATA_HOME");
}

} // namespace
} // namespace kmr
