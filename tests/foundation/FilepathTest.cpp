/*
 * Checks how path text becomes a normalised project path, and which paths a script may name. Plain
 * construction only normalises, while MakeScriptFilepath also applies the default folder, the
 * script prefix and text expansion, and refuses what falls outside the permitted folders. A
 * refusal shows as the path "/undefined" plus a logged error, so the script tests compare both.
 * Hooks are shared between tests and are reset after each one.
 */
#include <gtest/gtest.h>

#include <map>

#include "FileTestSupport.h"
#include "foundation/Filepath.h"
#include "foundation/FoundationHooks.h"
#include "foundation/Helper.h"

namespace kmr {
namespace {

class FilepathTest : public ::testing::Test {
protected:
    // Hooks set by a test may capture its locals, so leaving them installed would let a later test
    // call into variables that no longer exist.
    void TearDown() override { ResetFoundationHooks(); }
};

TEST_F(FilepathTest, NormalisesSlashesCaseAndLeadingSlash) {
    struct Case {
        const wchar_t* in;
        const wchar_t* stored;
        bool empty;
    };
    // Nothing, "/" and "\" all end as a lone slash, whose relative path is empty; that is what
    // counts as empty.
    const Case cases[] = {
        {L"Images\\BG.png", L"/images/bg.png", false},
        {L"/images/bg.png", L"/images/bg.png", false},
        {L"\\Scripts\\Sub\\A.TXT", L"/scripts/sub/a.txt", false},
        {L"settings.xml", L"/settings.xml", false},
        {L"", L"/", true},
        {L"/", L"/", true},
        {L"\\", L"/", true},
    };
    for (const Case& c : cases) {
        const NFilepath path(c.in);
        EXPECT_EQ(path.GetFilepath(), c.stored) << c.in;
        EXPECT_EQ(path.RelativePath(), std::wstring(c.stored).substr(1)) << c.in;
        EXPECT_EQ(path.IsEmpty(), c.empty) << c.in;
    }

    // A default path differs from an empty one: it holds a name and is not IsEmpty. Checking
    // IsEmpty alone therefore does not detect a refused script path, which has the same text.
    const NFilepath undefined;
    EXPECT_EQ(undefined.GetFilepath(), L"/undefined");
    EXPECT_FALSE(undefined.IsEmpty());
}

TEST_F(FilepathTest, PathsDifferingInCaseOrSlashKindAreEqual) {
    EXPECT_EQ(NFilepath(L"Images\\BG.png"), NFilepath(L"/images/bg.png"));
    // Equal paths must hash alike, or a hashed container would miss an entry stored under another
    // spelling.
    EXPECT_EQ(std::hash<NFilepath>{}(NFilepath(L"Images\\BG.png")), std::hash<NFilepath>{}(NFilepath(L"images/bg.png")));
    EXPECT_NE(NFilepath(L"/images/bg.png"), NFilepath(L"/images/bg.png2"));
    EXPECT_NE(NFilepath(L"/images/bg.png"), NFilepath(L"/image/bg.png"));
}

TEST_F(FilepathTest, ResourceFolderOfAPath) {
    struct Case {
        const wchar_t* in;
        const wchar_t* folder;
    };
    // The whole first folder name is compared, not a prefix: "/images" counts even without a
    // trailing slash, while "/imagesx/a.png" does not. SaveData gives no resource folder, although
    // script paths may name it.
    const Case cases[] = {
        {L"/Images/a/b.png", L"images/"}, {L"Images/a.png", L"images/"}, {L"bgm\\x.ogg", L"bgm/"},
        {L"/images", L"images/"},         {L"Plugins/p.lua", L"plugins/"}, {L"SaveData/x.xml", L""},
        {L"a.png", L""},                  {L"/config/a.txt", L""},       {L"/imagesx/a.png", L""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetResourceFolder(c.in), c.folder) << c.in;
        // An empty expected folder doubles as the expected answer "not in a resource folder".
        EXPECT_EQ(NFilepath(c.in).IsInResourceFolder(), *c.folder != L'\0') << c.in;
    }
}

TEST_F(FilepathTest, PlainFilesAreReadAfreshResourcesAreNot) {
    EXPECT_TRUE(IsResourceAvailable(L"/settings.xml"));
    EXPECT_TRUE(IsResourceAvailable(L"/config/a.txt"));
    EXPECT_TRUE(IsResourceAvailable(L"/test_data/a.txt"));
    EXPECT_FALSE(IsResourceAvailable(L"Images/a.png"));

    FoundationHooks hooks;
    // Tool mode changes the answer for test_data only; "/settings.xml" keeps the one it had.
    hooks.isToolMode = [] { return true; };
    SetFoundationHooks(hooks);
    EXPECT_FALSE(IsResourceAvailable(L"/test_data/a.txt"));
    EXPECT_TRUE(IsResourceAvailable(L"/settings.xml"));
}

struct ScriptCase {
    const wchar_t* folder;
    const wchar_t* argument;
    const wchar_t* expected;
    const char* error;  // a text the error must contain, or nullptr for no error at all
};

void CheckScriptCases(const ScriptCase* begin, const ScriptCase* end) {
    for (const ScriptCase* c = begin; c != end; ++c) {
        // A fresh capture for each case keeps one case's message from satisfying the next.
        test::Captured captured;
        const NFilepath path = MakeScriptFilepath(c->folder, c->argument);
        const std::string what = NHelper::WStringToUtf8(std::wstring(c->folder) + L" | " + c->argument);
        EXPECT_EQ(path.GetFilepath(), c->expected) << what;
        if (c->error) {
            EXPECT_NE(captured.log().find(c->error), std::string::npos) << what << "\n" << captured.log();
        } else {
            // The whole log must be empty, so even a warning or an info line fails a case that
            // expects no error.
            EXPECT_EQ(captured.log(), "") << what;
        }
    }
}

TEST_F(FilepathTest, ScriptPathsBelowTheDefaultFolderOrAnAllowedTopFolder) {
    // Surrounding quotes are stripped, and the default folder is put in front unless the argument
    // already starts with it. A leading slash means the argument names its own top folder, so
    // "/SaveData/slot.xml" leaves "Scripts/". Without a default folder the argument must begin
    // with a permitted one.
    const ScriptCase cases[] = {
        {L"Images/", L"bg.png", L"/images/bg.png", nullptr},
        {L"Images/", L"\"Images/bg.png\"", L"/images/bg.png", nullptr},
        // The default-folder test counts letter case.
        {L"Images/", L"images/bg.png", L"/images/images/bg.png", nullptr},
        {L"Images/", L"/Images/bg.png", L"/images/bg.png", nullptr},
        {L"Images/", L"\\Images\\bg.png", L"/images/bg.png", nullptr},
        {L"Images/", L"sub\\Walk 1.PNG", L"/images/sub/walk 1.png", nullptr},
        {L"Scripts/", L"/SaveData/slot.xml", L"/savedata/slot.xml", nullptr},
        {L"Scripts/", L"/test_data/a.txt", L"/test_data/a.txt", nullptr},
        {L"", L"Images/bg.png", L"/images/bg.png", nullptr},
        {L"Images/", L"\"\"", L"/undefined", "empty path"},
    };
    CheckScriptCases(std::begin(cases), std::end(cases));
}

TEST_F(FilepathTest, ScriptPathsThatWouldLeaveTheProjectAreRefused) {
    // Segments such as "./" and "//" are refused as well, even where they would not climb out of
    // the folder. The message quotes the path with its slashes already turned but its letter case
    // kept: "C:\Windows\x.png" is reported as 'C:/Windows/x.png'.
    const ScriptCase cases[] = {
        {L"Images/", L"/Foo/bg.png", L"/undefined", "invalid path:'/Foo/bg.png'"},
        {L"Images/", L"/bg.png", L"/undefined", "invalid path:'/bg.png'"},
        {L"Images/", L"/Config/settings.xml", L"/undefined", "invalid path:'/Config/settings.xml'"},
        {L"Images/", L"../settings.xml", L"/undefined", "invalid path:'../settings.xml'"},
        {L"Images/", L"a/../../x.png", L"/undefined", "invalid path:'a/../../x.png'"},
        {L"Images/", L"/SaveData/../settings.xml", L"/undefined", "invalid path:'/SaveData/../settings.xml'"},
        {L"Images/", L"..\\..\\etc\\passwd", L"/undefined", "invalid path:'../../etc/passwd'"},
        {L"Images/", L"./bg.png", L"/undefined", "invalid path:'./bg.png'"},
        {L"Images/", L"a//b.png", L"/undefined", "invalid path:'a//b.png'"},
        {L"Images/", L"//server/share/x.png", L"/undefined", "invalid path:'//server/share/x.png'"},
        {L"Images/", L"C:\\Windows\\x.png", L"/undefined", "invalid path:'C:/Windows/x.png'"},
        {L"", L"bg.png", L"/undefined", "invalid path:'bg.png'"},
        {L"", L"Config/settings.xml", L"/undefined", "invalid path:'Config/settings.xml'"},
    };
    CheckScriptCases(std::begin(cases), std::end(cases));
}

TEST_F(FilepathTest, PrefixAndExpressionsAreCheckedAfterExpansion) {
    std::map<std::wstring, std::wstring> variables{{L"{{empty}}", L""}, {L"{{up}}", L".."}, {L"{{name}}", L"Walk"}};
    std::wstring prefix;
    FoundationHooks hooks;
    // The prefix is captured by reference, so assigning to it below changes what the installed
    // hook returns.
    hooks.currentScriptPathPrefix = [&] { return prefix; };
    hooks.expandScriptText = [&](const std::wstring& text) {
        std::wstring out = text;
        for (const auto& [from, to] : variables) NHelper::ReplaceAll(out, from, to);
        return out;
    };
    SetFoundationHooks(hooks);

    const ScriptCase plain[] = {
        {L"Images/", L"{{name}}.png", L"/images/walk.png", nullptr},
        // Not empty before expansion: gives the default folder itself, silently.
        {L"Images/", L"{{empty}}", L"/images/", nullptr},
        {L"Images/", L"{{up}}/settings.xml", L"/undefined", "invalid path:'../settings.xml'"},
    };
    CheckScriptCases(std::begin(plain), std::end(plain));

    prefix = L"chapter1/";
    // The prefix goes between the default folder and the argument: "Images/", "chapter1/" and
    // "a.png" give "/images/chapter1/a.png".
    const ScriptCase prefixed[] = {
        {L"Images/", L"a.png", L"/images/chapter1/a.png", nullptr},
    };
    CheckScriptCases(std::begin(prefixed), std::end(prefixed));

    // The prefix goes through expansion and the same checks as the argument.
    prefix = L"{{up}}/";
    // The argument alone would pass; "{{up}}/" in front of it expands to "../a.png", and that is
    // refused.
    const ScriptCase escaping[] = {
        {L"Images/", L"a.png", L"/undefined", "invalid path:'../a.png'"},
    };
    CheckScriptCases(std::begin(escaping), std::end(escaping));
}

} // namespace
} // namespace kmr
