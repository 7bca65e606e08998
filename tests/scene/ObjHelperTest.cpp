/*
 * Checks the functions that find scene objects by name, type or pattern, and those that judge and
 * invent object names. A test adds objects through the object manager or hangs them into the tree
 * by hand, runs a search and compares the names in the order the walk met them. Objects are
 * created and destroyed at chosen lines, because what counts as alive depends on the current line.
 * The log and the failed checks are compared too, so a test empties the log before a step whose
 * exact output matters.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "SceneWorld.h"
#include "foundation/FoundationHooks.h"
#include "scene/ObjHelper.h"

namespace {

using kmr::NType;
using scene_test::Attach;
using scene_test::MakeItem;
using scene_test::NItem;

// A function-local static lets the captureless hook lambda and the test bodies reach the same set.
std::set<std::wstring>& UserVars() {
    static std::set<std::wstring> vars;
    return vars;
}

class ObjHelperTest : public scene_test::SceneWorld {
protected:
    // The set outlives a test, so names left by the test before are dropped here. The hook reads
    // the set at call time, so a test turns a name into a user variable just by inserting it.
    void SetUp() override {
        SceneWorld::SetUp();
        UserVars().clear();
        kmr::GetSceneHooks().isUserVarName = [](const std::wstring& name) { return UserVars().contains(name); };
        SetLine(1);
    }
    // One test installs its own text expansion, which would change the lookups of later tests if
    // it stayed in place.
    void TearDown() override {
        kmr::ResetFoundationHooks();
        SceneWorld::TearDown();
    }

    // Goes through the manager, so the name is checked as in real use, unlike an object that is
    // only attached. A refusal fails the test, but the item is still returned and the test runs
    // on.
    std::shared_ptr<NItem> Add(const std::wstring& name, NType type = NType::empty) {
        auto item = MakeItem(name, type);
        EXPECT_TRUE(ObjMgr().AddToEntities(item)) << name;
        return item;
    }

    static std::vector<std::wstring> Names(const std::vector<kmr::NObjPtr>& objs) {
        std::vector<std::wstring> names;
        for (const auto& obj : objs) names.push_back(obj->GetName());
        return names;
    }
};

TEST_F(ObjHelperTest, TypeNames) {
    const std::pair<NType, const wchar_t*> cases[] = {
        {NType::undefined, L"undefined"},   {NType::all, L"all"},       {NType::root, L"root"},
        {NType::cg, L"cg"},                 {NType::sound_bgvoice, L"sound_bgvoice"},
        {NType::particle, L"particle"},     {NType::tilemap_char, L"tilemap_char"},
        {NType::sysCamera, L"sysCamera"},   {NType::sysBacklogTextbox, L"sysBacklogTextbox"},
        {NType::sysSkybox, L"sysSkybox"},   {NType::variable, L"variable"},
    };
    for (const auto& [type, name] : cases) EXPECT_EQ(kmr::ntype2str(type), name) << static_cast<int>(type);
    // 42 has no name of its own and falls back to undefined, failing a check. The count of one
    // covers the loop above too, so NType::undefined itself is a regular case that fails none.
    EXPECT_EQ(kmr::ntype2str(static_cast<NType>(42)), L"undefined");
    EXPECT_EQ(FailedChecks("false"), 1);
}

TEST_F(ObjHelperTest, SearchesWalkTheLiveTreeDepthFirst) {
    auto a = Add(L"a");
    auto a1 = MakeItem(L"a1", NType::cg);
    Attach(*a, a1);
    auto b = Add(L"b", NType::cg);
    auto dead = MakeItem(L"dead_parent");
    auto hidden = MakeItem(L"hidden", NType::cg);
    Attach(*b, dead);
    Attach(*dead, hidden);
    // These four sit in their own slots beside the root and never pass through AddToEntities.
    Entities().pCamera = MakeItem(L"camera", NType::sysCamera);
    Entities().pMouseCursor = MakeItem(L"cursor", NType::sysMouseCursor);
    Entities().pControlledObj = MakeItem(L"preview", NType::light);
    Entities().pBacklog = MakeItem(L"backlog", NType::sysBacklog);
    SetLine(2);
    // Only the parent is destroyed. Its child \"hidden\" must vanish from the searches all the
    // same, because the walk does not go below a dead object.
    dead->Destroy();

    EXPECT_EQ(kmr::getObjWithName(L"a1"), a1);
    // Quotes around a name are stripped before the lookup.
    EXPECT_EQ(kmr::getObjWithName(L"\"a1\""), a1);
    EXPECT_EQ(kmr::getObjWithName(L"hidden"), nullptr);
    EXPECT_EQ(kmr::getObjWithName(L"backlog"), nullptr);
    EXPECT_EQ(kmr::getObjWithName(L""), nullptr);
    EXPECT_EQ(kmr::getObjWithName(L"camera"), Entities().pCamera);
    // The first match in walk order wins: a1 lies below a, which comes before b.
    EXPECT_EQ(kmr::getObjWithType(NType::cg), a1);
    EXPECT_EQ(kmr::getObjWithType(NType::root), Entities().pRoot);

    // The slots come first, then the root and its tree, parents before children. The backlog is
    // left out although its slot is filled.
    EXPECT_EQ(Names(kmr::getObjsIf([](const kmr::NObjPtr&) { return true; })),
              (std::vector<std::wstring>{L"camera", L"cursor", L"preview", L"vn_root", L"a", L"a1", L"b"}));
    EXPECT_EQ(Names(kmr::getObjsWithType(NType::cg)), (std::vector<std::wstring>{L"a1", L"b"}));
    // The result follows the walk, not the order of the types asked for, so the light precedes
    // both cg objects.
    EXPECT_EQ(Names(kmr::getObjsWithTypes({NType::cg, NType::light})),
              (std::vector<std::wstring>{L"preview", L"a1", L"b"}));
}

TEST_F(ObjHelperTest, NamesOfOneLengthOrOneLastCharacterAreToldApart) {
    // Names made in a loop: the same length, and often the same last character.
    std::vector<std::shared_ptr<NItem>> made;
    for (const wchar_t* name : {L"s10", L"s20", L"t20", L"s2", L"s200", L"x"}) made.push_back(Add(name));
    // The number is an index into made, and -1 means no match. The misses are near ones: s30
    // shares its length and last character with s10, s is a prefix of s2, and s2000 extends s200.
    const std::pair<const wchar_t*, int> cases[] = {
        {L"s10", 0}, {L"s20", 1}, {L"t20", 2}, {L"s2", 3}, {L"s200", 4}, {L"x", 5},
        {L"u20", -1}, {L"s30", -1}, {L"s", -1}, {L"s2000", -1}, {L"y", -1},
    };
    for (const auto& [name, index] : cases) {
        EXPECT_EQ(kmr::getObjWithName(name), index < 0 ? nullptr : made[static_cast<std::size_t>(index)]) << name;
    }
}

TEST_F(ObjHelperTest, AllTypesMeansEveryLiveObjectButTheBacklogsOwn) {
    Add(L"a");
    // This object hangs under the root with the same type as \"a\", so its name alone keeps it out
    // of the result.
    Add(L"~vn_backlog_1");
    Entities().pCamera = MakeItem(L"camera", NType::sysCamera);
    // Every novel state has its mouse cursor.
    EXPECT_EQ(Names(kmr::getObjsWithTypes({NType::all})),
              (std::vector<std::wstring>{L"camera", L"vn_mousecursor", L"vn_root", L"a"}));
}

TEST_F(ObjHelperTest, ATerminatedObjectsNameCanBeReused) {
    auto old = Add(L"bg1");
    SetLine(2);
    old->Destroy();
    EXPECT_EQ(kmr::getObjWithName(L"bg1"), nullptr);
    auto fresh = Add(L"bg1");
    EXPECT_EQ(kmr::getObjWithName(L"bg1"), fresh);
}

TEST_F(ObjHelperTest, NamePatterns) {
    Add(L"fx1");
    Add(L"fx2");
    Add(L"xfx3");
    Add(L"fx_cg", NType::cg);
    // A pattern must match the whole name, so xfx3 is missed although it contains fx3. The second
    // argument decides whether a bad pattern is logged.
    EXPECT_EQ(Names(kmr::getObjsWithNameRegex(L"fx\\d", true)), (std::vector<std::wstring>{L"fx1", L"fx2"}));
    EXPECT_EQ(Names(kmr::getObjsWithNameRegex(L"fx.*", true)), (std::vector<std::wstring>{L"fx1", L"fx2", L"fx_cg"}));
    EXPECT_EQ(Names(kmr::getObjsWithNameRegexInTypes(L"fx.*", {NType::cg})), std::vector<std::wstring>{L"fx_cg"});
    EXPECT_TRUE(kmr::getObjsWithNameRegex(L"", true).empty());
    TakeLog();

    EXPECT_TRUE(kmr::getObjsWithNameRegex(L"[", true).empty());
    EXPECT_EQ(TakeLog(), L"[getObjsWithNameRegex] regex error: [\n");
    EXPECT_TRUE(kmr::getObjsWithNameRegex(L"[", false).empty());
    EXPECT_TRUE(kmr::getObjsWithNameRegexInTypes(L"(", {NType::cg}).empty());
    EXPECT_EQ(TakeLog(), L"");

    // Up to 256 characters a pattern is read; a longer one is refused like an invalid one.
    const std::wstring longest = L"fx1|" + std::wstring(252, L'z');
    EXPECT_EQ(Names(kmr::getObjsWithNameRegex(longest, true)), std::vector<std::wstring>{L"fx1"});
    const std::wstring overlong = longest + L"z";
    EXPECT_TRUE(kmr::getObjsWithNameRegexInTypes(overlong, {NType::empty}).empty());
    EXPECT_EQ(TakeLog(), L"");
    EXPECT_TRUE(kmr::getObjsWithNameRegex(overlong, true).empty());
    EXPECT_NE(TakeLog().find(L"[getObjsWithNameRegex] regex error: pattern longer than 256 characters: fx1|zz"),
              std::wstring::npos);
}

// The standard matcher recursed per character (a name of 50,000 letters overflowed the stack) and
// backtracked without end ("a*" twenty times, then "b", over 40 letters ran for hours). Both end
// now: the long name matches, the backtracking pattern gives up at its step bound with an error.
TEST_F(ObjHelperTest, NamePatternsOnLongNamesAndBacktrackingPatternsEnd) {
    Add(std::wstring(50000, L'a'));
    Add(std::wstring(40, L'a'));
    Add(L"b");
    EXPECT_EQ(kmr::getObjsWithNameRegex(L"a*", true).size(), 2u);
    // The group is entered once per character, so the long name takes 50,000 rounds; the name b
    // now matches as well.
    EXPECT_EQ(kmr::getObjsWithNameRegex(L"(a|b)*", true).size(), 3u);
    TakeLog();

    std::wstring backtracking;
    for (int i = 0; i < 20; ++i) backtracking += L"a*";
    backtracking += L"b";
    const auto started = std::chrono::steady_clock::now();
    // The pattern does match the object named b, yet the result is empty: one name that exhausts
    // the step bound ends the whole search without partial results.
    EXPECT_TRUE(kmr::getObjsWithNameRegex(backtracking, true).empty());
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    EXPECT_NE(TakeLog().find(L"[getObjsWithNameRegex] regex error: pattern gave up after too many steps"),
              std::wstring::npos);
}

TEST_F(ObjHelperTest, NamesAndPatternsAreExpandedFirst) {
    Add(L"hero");
    kmr::FoundationHooks hooks;
    hooks.expandScriptText = [](const std::wstring& text) {
        std::wstring out = text;
        // 7 is the length of the placeholder, and only its first occurrence is replaced.
        if (const auto at = out.find(L"{{who}}"); at != std::wstring::npos) out.replace(at, 7, L"hero");
        return out;
    };
    kmr::SetFoundationHooks(std::move(hooks));
    EXPECT_EQ(Names(kmr::getObjsWithNameRegex(L"{{who}}", true)), std::vector<std::wstring>{L"hero"});
    const auto [obj, ok] = kmr::getObjWithNameInTypes(L"{{who}}", {NType::empty}, true);
    EXPECT_TRUE(ok);
    ASSERT_TRUE(obj);
    EXPECT_EQ(obj->GetName(), L"hero");
}

TEST_F(ObjHelperTest, NameInTypes) {
    Add(L"bg1", NType::bg);
    struct Case {
        const wchar_t* name;
        kmr::NTypeSet types;
        bool found;
        bool ok;
    };
    // A null object has two meanings, told apart by ok: true says the name is free, false says the
    // request is refused. An empty type set, an empty name and a name held by another type are
    // refused.
    const Case cases[] = {
        {L"bg1", {NType::bg}, true, true},
        {L"free", {NType::bg}, false, true},
        {L"bg1", {}, false, false},
        {L"", {NType::bg}, false, false},
        {L"bg1", {NType::cg}, false, false},
    };
    for (const auto& test : cases) {
        const auto [obj, ok] = kmr::getObjWithNameInTypes(test.name, test.types, false);
        EXPECT_EQ(obj != nullptr, test.found) << test.name;
        EXPECT_EQ(ok, test.ok) << test.name;
    }
    EXPECT_EQ(TakeLog(), L"");
    kmr::getObjWithNameInTypes(L"bg1", {NType::cg, NType::model}, true);
    EXPECT_EQ(TakeLog(), L"name:'bg1' is being used by different ntype! (actual: bg) (search_range: cg, model)\n");
}

TEST_F(ObjHelperTest, AUserVariableNameStandsForTheSharedVariableObject) {
    UserVars().insert(L"score");
    // No object was added here; the name being a user variable is enough to get one back. It
    // carries no name itself, and the quoted lookup returns the very same pointer.
    const kmr::NObjPtr var = kmr::getObjWithName(L"score");
    ASSERT_TRUE(var);
    EXPECT_EQ(var->GetType(), NType::variable);
    EXPECT_EQ(var->GetName(), L"");
    EXPECT_EQ(kmr::getObjWithName(L"\"score\""), var);

    EXPECT_FALSE(kmr::isValidObjNameFormat(L"score"));
    EXPECT_EQ(TakeLog(), L"(warning) (isValidObjNameFormat) name: 'score', is an already existing user var name.\n");
    const auto [obj, ok] = kmr::getObjWithNameInTypes(L"score", {NType::cg}, true);
    EXPECT_FALSE(ok);
    EXPECT_EQ(TakeLog(), L"name:'score' is being used by different ntype! (actual: variable) (search_range: cg)\n");
}

TEST_F(ObjHelperTest, NameFormat) {
    // The reserved words are refused only as whole names, so truex passes. These refusals are
    // silent, unlike that of a user variable name.
    const std::pair<const wchar_t*, bool> cases[] = {
        {L"abc1", true}, {L"1abc", false}, {L"true", false}, {L"false", false}, {L"a.b", false},
        {L"a/b", false}, {L"", false},     {L"truex", true}, {L"~vn_backlog_1", true},
    };
    for (const auto& [name, valid] : cases) EXPECT_EQ(kmr::isValidObjNameFormat(name), valid) << name;
    EXPECT_EQ(TakeLog(), L"");
}

TEST_F(ObjHelperTest, RandomNamesWithoutAPrefixTakeTheLowestFreeId) {
    Add(L"id0");
    Add(L"id2");
    EXPECT_EQ(kmr::create_random_obj_name(), L"id1");
    Add(L"id1");
    EXPECT_EQ(kmr::create_random_obj_name(), L"id3");
}

TEST_F(ObjHelperTest, RandomNamesCountOnInPlayModeAndReuseOutsideIt) {
    StartPlay(0);
    std::vector<std::wstring> made;
    for (int i = 0; i < 3; ++i) {
        made.push_back(kmr::create_random_obj_name(L"fx"));
        auto item = Add(made.back());
        // fx0 is dead before the next name is made, yet the next one is fx1: in play mode the
        // counter survives Update and a number is not handed out again.
        if (i == 0) item->Destroy();
        ObjMgr().Update();
    }
    EXPECT_EQ(made, (std::vector<std::wstring>{L"fx0", L"fx1", L"fx2"}));

    StopPlay();
    SetLine(1);
    Add(L"fy0");
    Add(L"fy2");
    EXPECT_EQ(kmr::create_random_obj_name(L"fy"), L"fy1");
    // fy1 was handed out but never added, and the counter has still moved past it; fy2 is taken,
    // so the next name is fy3.
    EXPECT_EQ(kmr::create_random_obj_name(L"fy"), L"fy3");
    ObjMgr().Update();  // the counters start over every frame outside play mode
    EXPECT_EQ(kmr::create_random_obj_name(L"fy"), L"fy1");
}

} // namespace
