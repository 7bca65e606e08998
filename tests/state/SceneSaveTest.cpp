// The scene tree's saved form: the "Entities" element, the load that replaces the root's children,
// which objects a save holds, and a seeded round trip over every kind the factory rebuilds.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "SceneSaveGenerator.h"
#include "core/GameStateLinks.h"
#include "core/ObjFactory.h"
#include "media/SoundWorld.h"
#include "physics/ColliderMgr.h"
#include "support/FetchWait.h"
#include "support/ImageFixtures.h"
#include "tilemap/PathfinderMgr.h"
#include "tilemap/TilemapBufferMgr.h"
#include "tilemap/TilemapTestSupport.h"
#include "input/InputMgr.h"
#include "objects/Empty.h"
#include "objects/Image.h"
#include "objects/PictureObjectWorld.h"
#include "render/FontMgr.h"
#include "render/SpriteAnimationCtrl.h"
#include "render/Texture.h"
#include "render/TextureMgr.h"
#include "scene/Node.h"
#include "scene/ObjHelper.h"
#include "scene/ObjMgr.h"
#include "scene/Root.h"
#include "scene/TweenCtrl.h"
#include "scene/TweenInfo.h"
#include "script/Parser.h"
#include "script/ParserMgr.h"
#include "script/ScriptEvents.h"
#include "state/Entities.h"
#include "text/Backlog.h"
#include "text/Dialog.h"
#include "state/GameStateMgr.h"
#include "vars/CSVMgr.h"
#include "world3d/Camera.h"
#include "text/Textbox.h"
#include "physics/WorldTweenServices.h"

namespace kmr {
namespace {

std::shared_ptr<pugi::xml_document> UnpackedPoint(const RollbackPoint& point) {
    auto doc = std::make_shared<pugi::xml_document>();
    EXPECT_TRUE(point.Unpack(*doc));
    return doc;
}

class SceneSaveTest : public test::PictureObjectWorld {
protected:
    void SetUp() override {
        PictureObjectWorld::SetUp();
        SceneLineContext() = {};
        CoreHelper::Entities().pRoot = std::make_shared<NRoot>();
        RegisterObjFactory();
    }
    void TearDown() override {
        CoreHelper::CoreVars().gameplaymode = false;
        CoreHelper::Entities().pRoot.reset();
        PictureObjectWorld::TearDown();
    }

    static NObj& Root() { return *CoreHelper::Entities().pRoot; }
    static CNode& RootNode() { return *Root().GetAbstractState(NStateGetMethod::CURRENT).FindComponent<CNode>(); }
    static std::vector<std::wstring> ChildNames(NObj& obj) {
        std::vector<std::wstring> names;
        for (const auto& child : obj.GetAbstractState(NStateGetMethod::CURRENT).FindComponent<CNode>()->GetChildren()) {
            names.push_back(child->GetName());
        }
        return names;
    }
    static void Attach(NObj& parent, const std::shared_ptr<NObj>& child) {
        ASSERT_TRUE(child);
        ASSERT_TRUE(parent.GetAbstractState(NStateGetMethod::CURRENT).FindComponent<CNode>()->AddChild(child));
    }
};

TEST_F(SceneSaveTest, AnEmptySceneIsTheRootWithNoChildren) {
    pugi::xml_document doc;
    EXPECT_TRUE(CObjMgr::SaveToData(doc.append_child("save")));
    const pugi::xml_node root = doc.child("save").child("Entities").child("obj");
    EXPECT_STREQ(root.attribute("name").value(), "vn_root");
    EXPECT_TRUE(root.child("obj_properties"));
    EXPECT_TRUE(root.child("children"));
    EXPECT_FALSE(root.child("children").first_child());
    EXPECT_FALSE(root.next_sibling());

    // No element to write into.
    log->Clear();
    EXPECT_FALSE(CObjMgr::SaveToData(pugi::xml_node()));
    EXPECT_FALSE(CObjMgr::SaveObjToDataDFS(pugi::xml_node(), CoreHelper::Entities().pRoot));
    EXPECT_TRUE(log->Contains(L"parent_node"));
}

TEST_F(SceneSaveTest, LoadingReplacesTheRootsChildrenInTheirSavedOrder) {
    for (const char* name : {"A", "B", "C"}) Attach(Root(), NEmpty::Create(NHelper::Utf8ToWString(name)));
    pugi::xml_document doc;
    ASSERT_TRUE(CObjMgr::SaveToData(doc.append_child("save")));

    std::vector<std::shared_ptr<NObj>> detached;
    ASSERT_TRUE(CreateEntitiesFromData(doc.child("save"), detached));
    EXPECT_EQ(ChildNames(Root()), (std::vector<std::wstring>{L"A", L"B", L"C"}));
    EXPECT_EQ(detached.size(), 3u);

    // An empty saved scene leaves the root empty; the old children come back detached.
    pugi::xml_document empty;
    empty.append_child("save").append_child("Entities").append_child("obj").append_child("children");
    ASSERT_TRUE(CreateEntitiesFromData(empty.child("save"), detached));
    EXPECT_TRUE(ChildNames(Root()).empty());
    ASSERT_EQ(detached.size(), 3u);
    EXPECT_EQ(detached[0]->GetName(), L"A");

    // Without "Entities" nothing is touched.
    Attach(Root(), NEmpty::Create(L"old"));
    log->Clear();
    EXPECT_FALSE(CreateEntitiesFromData(doc.child("save").child("Entities"), detached));
    EXPECT_EQ(ChildNames(Root()), std::vector<std::wstring>{L"old"});
    EXPECT_TRUE(log->Contains(L"node"));
}

// The objects a load replaces are detached, not destroyed: none of their on-destroy lines runs,
// in play mode or out of it.
TEST_F(SceneSaveTest, LoadingNeverDestroysTheObjectsItReplaces) {
    for (const bool play : {false, true}) {
        SCOPED_TRACE(play);
        CoreHelper::CoreVars().gameplaymode = play;
        const auto keep = NEmpty::Create(play ? L"kept_play" : L"kept");
        Attach(Root(), keep);
        keep->GetAbstractState(NStateGetMethod::CURRENT).FindComponent<CNode>()->SetOnDestroy(L"jump gone");
        pugi::xml_document empty;
        empty.append_child("save").append_child("Entities").append_child("obj").append_child("children");
        std::vector<std::shared_ptr<NObj>> detached;
        ASSERT_TRUE(CreateEntitiesFromData(empty.child("save"), detached));
        ASSERT_EQ(detached.size(), 1u);
        EXPECT_EQ(keep->GetRunState(), ALIVE);
        EXPECT_EQ(keep->GetAbstractState(NStateGetMethod::CURRENT).FindComponent<CNode>()->GetParentLink(), nullptr);
    }
}

TEST_F(SceneSaveTest, ASaveHoldsOnlyWhatCanBeLoadedAgain) {
    const auto group = NEmpty::Create(L"group");
    Attach(Root(), group);
    Attach(*group, NEmpty::Create(L"a"));
    // Nothing rebuilds these two types: they are left out, warned once per type.
    const auto terrain = std::make_shared<NSprite>(NType::terrain, L"t1");
    Attach(*group, terrain);
    Attach(*terrain, NEmpty::Create(L"under_terrain"));
    Attach(*group, std::make_shared<NSprite>(NType::terrain, L"t2"));
    Attach(*group, std::make_shared<NSprite>(NType::axes, L"ax"));
    Attach(*group, NEmpty::Create(L"b"));
    log->Clear();
    pugi::xml_document doc;
    EXPECT_TRUE(CObjMgr::SaveToData(doc.append_child("save")));
    std::vector<std::wstring> saved;
    const pugi::xml_node saved_group = doc.child("save").child("Entities").child("obj").child("children").child("obj");
    ASSERT_STREQ(saved_group.attribute("name").value(), "group");
    for (pugi::xml_node child : saved_group.child("children").children("obj")) {
        saved.push_back(NHelper::Utf8ToWString(child.attribute("name").value()));
    }
    EXPECT_EQ(saved, (std::vector<std::wstring>{L"a", L"b"}));
    const std::wstring text = log->Text();
    EXPECT_EQ(test::CountOf(text, L"obj of type: terrain not saved"), 1u);
    EXPECT_EQ(test::CountOf(text, L"obj of type: axes not saved"), 1u);

    // An older save that holds one: warned once per type and load, its siblings load.
    pugi::xml_document older;
    ASSERT_TRUE(older.load_string(R"(<save><Entities><obj name="vn_root" nType="2"><children>
        <obj name="x" nType="4"/><obj name="t" nType="33"/><obj name="t2" nType="33"/><obj name="y" nType="4"/>
        </children></obj></Entities></save>)"));
    log->Clear();
    std::vector<std::shared_ptr<NObj>> detached;
    EXPECT_FALSE(CreateEntitiesFromData(older.child("save"), detached));
    EXPECT_EQ(ChildNames(Root()), (std::vector<std::wstring>{L"x", L"y"}));
    EXPECT_EQ(test::CountOf(log->Text(), L"obj of type: terrain not loaded!"), 1u);
}

// The seeded round trip runs in the world a novel meets: the command fixture's parser and
// variables, a loopback sound device, a font, the pictures, sounds and map the generator names,
// and the core's wait-icon maker. Edit mode, as the editor saves and loads.
class SceneSaveRoundTrip : public test::SoundWorld {
protected:
    void SetUp() override {
        SoundWorld::SetUp();
        if (HasFatalFailure()) return;
        test::SetPlayMode(false);
        CTilemapBufferMgr::CreateInstance();
        CPathfinderMgr::CreateInstance();
        RegisterTilemapSeams();
        CColliderMgr::CreateInstance();
        RegisterPhysicsSeams();
        CFontMgr::CreateInstance();
        RegisterObjFactory();
        SetWaitIconMaker([](const std::wstring& name) { return NSprite::CreateFromExpanded(NType::cg, L"", name); });
        test::WriteGeneratorImages(*this);
        test::WriteGeneratorMovie(*this);
        NMovie::SetBufferFactory(test::GeneratorMovieBuffers());
        WriteSound("SFX/" + NHelper::WStringToUtf8(test::kGeneratorLoopSound), 1.0);
        WriteSound("Voices/" + NHelper::WStringToUtf8(test::kGeneratorVoice), 1.0);
        WriteSound("BGM/{{m}} theme.wav", 2.0);
        const kmr_test::Bytes png = kmr_test::encodePngFile(kmr_test::patternPicture(32, 32, 4));
        WriteFile("Maps/tiles/ground.png", std::string(png.begin(), png.end()));
        WriteFile("Maps/" + NHelper::WStringToUtf8(test::kGeneratorMap), test::TownMap().dump());
        if (std::filesystem::exists(kGeneratorFont)) {
            std::ifstream in(kGeneratorFont, std::ios::binary);
            WriteFile("Fonts/gen.ttf", std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
            have_font = true;
        }
        ASSERT_EQ(Run(L"globalvar " + test::kGeneratorTrackVariable + L" = 5"), CommandResult::success) << log.Text();
    }
    void TearDown() override {
        SetWaitIconMaker({});
        // Every object goes before the managers its parts hold on to.
        CoreHelper::Entities().pRoot = std::make_shared<NRoot>();
        NMovie::SetBufferFactory({});
        if (CFontMgr::Exists()) CFontMgr::DestroyInstance();
        if (CColliderMgr::Exists()) CColliderMgr::DestroyInstance();
        RemovePhysicsSeams();
        if (CPathfinderMgr::Exists()) CPathfinderMgr::DestroyInstance();
        RemoveTilemapSeams();
        if (CTilemapBufferMgr::Exists()) CTilemapBufferMgr::DestroyInstance();
        SoundWorld::TearDown();
    }

    void WriteFile(const std::string& relative, const std::string& bytes) {
        const auto path = log.Root() / "read" / "Data" / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }
    // Takes every object off the root, as loading a save with an empty scene does; the caller
    // keeps them until it is done with the next scene.
    static bool EmptyTheScene(std::vector<std::shared_ptr<NObj>>& detached) {
        pugi::xml_document empty;
        empty.append_child("save").append_child("Entities").append_child("obj").append_child("children");
        return CreateEntitiesFromData(empty.child("save"), detached);
    }
    static std::string Text(const pugi::xml_node& node) {
        std::ostringstream out;
        node.print(out, "", pugi::format_raw);
        return out.str();
    }

    static constexpr const char* kGeneratorFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    bool have_font = false;

public:
    void WriteImageFile(const std::string& name, int width, int height) { WriteImage(name, width, height); }
    void WriteDataFile(const std::string& relative, const std::string& bytes) { WriteFile(relative, bytes); }
};

// A textbox's wait icons come back as pictures of the same file, the first one after the end
// of the text where the saved one stood, horizontal and vertical, after and at its offset.
TEST_F(SceneSaveRoundTrip, WaitIconsComeBackWithTheirPicturesInTheirPlaces) {
    if (!have_font) GTEST_SKIP() << "DejaVu Sans is not installed";
    struct Case {
        bool vertical;
        std::int32_t position_type;
        std::int32_t alignment;
    };
    const Case cases[] = {{false, 0, 0}, {false, 0, 1}, {true, 0, 2}, {false, 1, 0}, {true, 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.vertical << " " << c.position_type << " " << c.alignment);
        auto textbox = std::make_shared<NTextbox>(NType::textbox, L"{{w}} box", 300, 200);
        sTextbox& state = textbox->GetState(NStateGetMethod::CURRENT);
        ASSERT_TRUE(state.loadFontFromExpandedFile(L"gen.ttf"));
        state.default_face.setFontSize(18);
        state.textVertical = c.vertical;
        ASSERT_TRUE(state.SetWaitIcon(0, c.position_type, test::GeneratorImageName(3), {2.5f, -4.0f}));
        ASSERT_TRUE(state.SetWaitIcon(1, 0, test::GeneratorImageName(7), {0.0f, 0.0f}));
        ASSERT_TRUE(textbox->SetNewText(L"ab<ruby ka>cd</>e\nfg", false, false));
        textbox->SetTextAlignment(c.alignment);

        pugi::xml_document doc;
        ASSERT_TRUE(CObjMgr::SaveObjToDataDFS(doc, textbox));
        const auto loaded = std::dynamic_pointer_cast<NTextbox>(CreateFromData_DFS(doc.child("obj")));
        ASSERT_TRUE(loaded) << NHelper::WStringToUtf8(log.Text());
        const sTextbox& again = loaded->GetState(NStateGetMethod::CURRENT);
        ASSERT_EQ(again.waitIcons.size(), 2u);
        for (std::size_t i = 0; i < 2; ++i) {
            ASSERT_TRUE(again.waitIcons[i].icon);
            const auto picture = [](const std::shared_ptr<NObj>& icon) {
                return icon->GetAbstractState(NStateGetMethod::CURRENT).FindComponent<CSpriteAnimationCtrl>()->GetAnimName();
            };
            EXPECT_EQ(picture(again.waitIcons[i].icon), picture(state.waitIcons[i].icon));
            EXPECT_EQ(again.waitIcons[i].position_type, state.waitIcons[i].position_type);
        }
        const auto place = [](const std::shared_ptr<NObj>& icon) {
            return icon->GetAbstractState(NStateGetMethod::CURRENT).FindComponent<CTransform>()->GetPositionXY();
        };
        EXPECT_EQ(place(again.waitIcons[0].icon), place(state.waitIcons[0].icon));
        pugi::xml_document second;
        ASSERT_TRUE(CObjMgr::SaveObjToDataDFS(second, loaded));
        EXPECT_EQ(Text(second), Text(doc));
    }
}

// Writing, reading into an empty scene and writing again gives the same bytes, for trees of every
// kind the factory rebuilds, with values away from their defaults and names holding braces and
// blanks.
TEST_F(SceneSaveRoundTrip, RandomTreesRoundTripByteForByte) {
    std::set<int> kinds;
    std::size_t objects = 0;
    const auto count = [&](const auto& self, pugi::xml_node children) -> void {
        for (pugi::xml_node obj : children.children("obj")) {
            ++objects;
            kinds.insert(obj.attribute("nType").as_int());
            self(self, obj.child("children"));
        }
    };
    // The textures the scene's pictures show (there is no GL here: decoded, never uploaded).
    std::size_t pictures = 0;
    const auto shown = [](const auto& self, NObj& obj, std::vector<std::weak_ptr<Texture>>& out) -> void {
        NState_Abstract& state = obj.GetAbstractState(NStateGetMethod::CURRENT);
        if (auto* picture = state.FindComponent<CSpriteAnimationCtrl>()) {
            const auto info = picture->GetCurrentTextureInfo_Optional();
            if (info && info->texture) out.push_back(info->texture);
        }
        for (const auto& child : state.FindComponent<CNode>()->GetChildren()) self(self, *child, out);
    };
    NObj& root = *CoreHelper::Entities().pRoot;
    for (std::uint32_t seed = 1; seed <= 200; ++seed) {
        SCOPED_TRACE(seed);
        std::vector<std::shared_ptr<NObj>> detached;
        ASSERT_TRUE(EmptyTheScene(detached));

        test::SceneSaveGenerator generator(seed);
        generator.Fill(root);
        // The scene has run a few frames, so timers, emitters and sound sprites are under way
        // and the sounds have played a while: where a player stands is not part of the saved
        // form, what the objects counted is.
        for (std::uint32_t frame = 0; frame < seed % 4; ++frame) Frame(16.0 + seed % 5);
        pugi::xml_document first;
        ASSERT_TRUE(CObjMgr::SaveToData(first.append_child("save")));
        // The saved scene goes first, and with it every texture only it held: the load builds
        // its pictures from the image files again rather than finding them pooled. The walk
        // area is read back from its own saved form, as a load does, so that it lets go of the
        // saved scene's layer.
        std::vector<std::weak_ptr<Texture>> saved_textures;
        shown(shown, root, saved_textures);
        pugi::xml_document walk;
        ASSERT_TRUE(CPathfinderMgr::GetInstance().SaveToData(walk.append_child("save")));
        ASSERT_TRUE(EmptyTheScene(detached));
        detached.clear();
        ASSERT_TRUE(CPathfinderMgr::GetInstance().CreateFromData(walk.child("save")));
        CTextureMgr::GetInstance().ReleaseUnused(true);
        EXPECT_TRUE(std::all_of(saved_textures.begin(), saved_textures.end(), [](const auto& t) { return t.expired(); }));
        ASSERT_TRUE(CreateEntitiesFromData(first.child("save"), detached)) << Text(first) << NHelper::WStringToUtf8(log.Text());
        device->renderSamples(kRate / 50);
        pugi::xml_document second;
        ASSERT_TRUE(CObjMgr::SaveToData(second.append_child("save")));
        ASSERT_EQ(Text(second), Text(first));
        count(count, first.child("save").child("Entities").child("obj").child("children"));
        std::vector<std::weak_ptr<Texture>> loaded_textures;
        shown(shown, root, loaded_textures);
        EXPECT_EQ(loaded_textures.size(), saved_textures.size());
        pictures += saved_textures.size();
    }
    // The trees really hold every kind the generator makes, particles and tile layers included;
    // voices (13), which never loop, are made but never written.
    EXPECT_GT(objects, 1000u);
    EXPECT_GT(pictures, 500u);
    std::set<int> made = {4, 5, 6, 11, 12, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 34, 38, 40};
    if (have_font) made.insert({9, 10, 37});
    EXPECT_EQ(kinds, made);
}

// One seed's novel, in the states a save meets its parsers in: the main script sets locals of
// every kind of value and then waits for time, for a click, for a script it called (which holds
// locals of its own and waits for time), for a menu that opened a screen space of its own and
// waits for one of its buttons, or for the answer to a message box.
struct SeededNovel {
    enum class Wait { time, click, called, menu, dialog };

    explicit SeededNovel(std::uint32_t seed)
        : n(std::to_string(seed)),
          wait(static_cast<Wait>((seed / 3) % 5)),
          waitMs(200 + static_cast<int>(seed * 13 % 300)),
          framesBeforeSave(1 + static_cast<int>(seed % 5)),
          answeredBeforeLoad((seed / 15) % 2 == 0) {}

    std::string MainScript() const { return "novel" + n + ".txt"; }
    std::string SubScript() const { return "sub" + n + ".txt"; }
    std::string MenuScript() const { return "menu" + n + ".txt"; }
    std::string DialogScript() const { return "dialog" + n + ".txt"; }

    // The main script's locals, one "var" line each: whole numbers up to the 32-bit bound and
    // past it, fractions, and texts with quotes, braces, runs of blanks, markup characters and
    // letters beyond ASCII.
    struct Local {
        std::wstring name;
        std::string value;
        Calc::TokenType type;
    };
    std::vector<Local> Locals() const {
        const long seed = std::stol(n);
        using T = Calc::TokenType;
        return {
            {L"count", std::to_string(seed * 37), T::INTEGER},
            {L"neg", "-" + std::to_string(seed * 1000 + 7), T::INTEGER},
            {L"big", std::to_string(2147483000L - seed), T::INTEGER},
            {L"huge", "90000000000" + n, T::FLOAT},
            {L"ratio", n + ".1", T::FLOAT},
            {L"chill", "-0.0" + n + "5", T::FLOAT},
            {L"said", "\"say \\\"hi\\\" to {x} & <you>  and  " + n + "\"", T::STRING},
            {L"edge", "\" lead and trail \"", T::STRING},
            {L"empty", "\"\"", T::STRING},
            {L"name", "\"\xC3\x85sa \xE6\x97\xA5\xE6\x9C\xAC\"", T::STRING},
            {L"yes", "true", T::BTRUE},
        };
    }
    // The line of the wait, and the click wait after "after" where reading stops again.
    int WaitLine() const { return static_cast<int>(Locals().size()) + 1; }
    int EndLine() const { return WaitLine() + 2; }

    std::string MainText() const {
        std::string text;
        for (const Local& local : Locals()) text += "var " + NHelper::WStringToUtf8(local.name) + " = " + local.value + "\n";
        switch (wait) {
        case Wait::time: text += "wait " + std::to_string(waitMs) + "\n"; break;
        case Wait::click:
        case Wait::menu:
        case Wait::dialog: text += "wait\n"; break;
        case Wait::called: text += "script " + SubScript() + " start " + n + " -2.5 \"a b\"\n"; break;
        }
        text += "var after = " + n + "\n";
        text += "wait\n";
        return text;
    }
    // Called with its bookmark's values; it ends after the line that follows its wait.
    std::string SubText() const {
        return "bookmark start p q r\n"
               "var own = p * 2\n"
               "var note = r + \" {y}\"\n"
               "wait " + std::to_string(waitMs) + "\n"
               "var subafter = " + n + "\n";
    }
    // A button's line jumps to "chosen"; the line before it is never read.
    std::string MenuText() const {
        return "screenSpaceStart menu" + n + "\n"
               "var choice = \"" + n + " {items}\"\n"
               "var page = -" + n + "\n"
               "wait buttonSelect btn_\n"
               "var unchosen = 1\n"
               "bookmark chosen\n"
               "var picked = " + n + "\n"
               "screenSpaceFin menu" + n + "\n"
               "script_fin\n";
    }
    // The message box's own script: it waits for the answer.
    std::string DialogText() const {
        return "var asked = " + n + "\n"
               "wait msgboxSelect\n"
               "script_fin\n";
    }

    std::string n;
    Wait wait;
    int waitMs;
    int framesBeforeSave;
    // The box answered (its "yes" saved) before the load, or still open at the load, as a
    // quick-load key leaves it.
    bool answeredBeforeLoad;
};

// What a load must bring back of every parser, as text so that a difference reads plainly:
// where it stands, how it waits, and each local with its kind, exact value and origin. The
// parser `leftOut` is passed over, and so is every wait for it.
std::string DescribeParsers(int leftOut = -1) {
    CParserMgr& parsers = CParserMgr::GetInstance();
    std::ostringstream out;
    out.precision(17);
    for (std::size_t i = 0; i < parsers.ParserCount(); ++i) {
        Parser& p = *parsers.ParserAtIndex(static_cast<int>(i));
        if (p.info.unique_id == leftOut) continue;
        out << "parser " << p.info.unique_id << " from " << p.info.source_script_id << " "
            << NHelper::WStringToUtf8(p._filepath_from_kmr_top.GetFilepath()) << " line " << p.info.readlineno
            << " state " << static_cast<int>(p.getParserState()) << " waited " << p._script_delay_ms_passed << "/"
            << p._script_delay_ms_total << " prefix '" << NHelper::WStringToUtf8(p.wait_btn_prefix.getCurVal(true))
            << "' branches";
        std::vector<int> branches(p.info.waiting_for_branch_script_ids.begin(), p.info.waiting_for_branch_script_ids.end());
        std::sort(branches.begin(), branches.end());
        for (const int id : branches) {
            if (id != leftOut) out << " " << id;
        }
        out << "\n";
        const auto& vars = p.Variables.getCurVal(true).vars;
        const std::map<std::wstring, VNVar> sorted(vars.begin(), vars.end());
        for (const auto& [name, var] : sorted) {
            out << "  " << NHelper::WStringToUtf8(name) << " range " << static_cast<int>(var.range) << " type "
                << static_cast<int>(var.value->type) << " number " << var.value->number << " literal '"
                << NHelper::WStringToUtf8(var.value->literal) << "' at " << NHelper::WStringToUtf8(var.created_at)
                << "\n";
        }
    }
    return out.str();
}

// A local of the parser, or null.
const VNVar* Local(const std::shared_ptr<Parser>& parser, const std::wstring& name) {
    if (!parser) return nullptr;
    const auto& vars = parser->Variables.getCurVal(true).vars;
    const auto found = vars.find(name);
    return found == vars.end() ? nullptr : &found->second;
}

// The same trees through the whole save and the real load: each seed's scene, with a text table
// open, a script event and the camera, is saved in memory, loaded as a slot is and saved again,
// and the two documents are the same. Before the first save rendering is off and input locked,
// as every restore leaves them until the script's handler turns them on. On a third of the seeds
// the save is made in play mode with a novel's parsers waiting (SeededNovel): after the load they
// hold the same locals and waits, and as frames pass each wait ends and its script reads on.
TEST_F(SceneSaveRoundTrip, SavesRoundTripThroughTheLoad) {
    WriteFile("Scripts/lines.csv", "eng,fra\nHello,Bonjour\nBye,Salut\n");
    CCSVMgr::CreateInstance();
    CCSVMgr::GetInstance().SetColumnToRead(L"eng");
    ASSERT_TRUE(CCSVMgr::GetInstance().loadcsv(NFilepath(L"Scripts/lines.csv"), 1));
    CoreHelper::Entities().pCamera = NCamera::Create();
    CInputMgr::CreateInstance();
    kmr::RegisterInputSeams();
    CGameStateMgr::CreateInstance();
    LinkGameStateMgr(CGameStateMgr::GetInstance());
    ASSERT_TRUE(CGameStateMgr::GetInstance().Init());
    CGameStateMgr::GetInstance().SetSaveClock(
        [] { return std::chrono::system_clock::time_point(std::chrono::seconds(1718452800)); });
    WriteImageFile("walk a.png", 6, 6);
    WriteImageFile("walk b.png", 6, 6);
    ASSERT_EQ(Run(L"allowRender false"), CommandResult::success) << log.Text();
    ASSERT_EQ(Run(L"inputLock true"), CommandResult::success) << log.Text();
    // Stored and saved, never raised: its line would change what the second save sees.
    SetScriptEvent(L"load", 0, L"allowRender true");
    // A load handler that changes nothing: with one, the restore leaves rendering and input as
    // its own lock left them (as the first save has them); without one it would turn them on.
    SetScriptEvent(L"load", kScriptEventAfter, L"onCameraToFront x");

    const auto saved = [](pugi::xml_document& out) {
        SaveOptions options;
        options.in_memory = true;
        CGameStateMgr& manager = CGameStateMgr::GetInstance();
        manager.ClearRollbackPoints();
        if (!manager.saveSaveData(NFilepath(L"_round_trip"), options)) return false;
        out.reset(*UnpackedPoint(manager.GetRollbackPoints().front()));
        return true;
    };
    // A sound sprite picks its picture from the live amplitude of its sound at each update, and a
    // restore runs one update over the new tree: only that picture may differ.
    const auto comparable = [](const pugi::xml_document& doc) {
        pugi::xml_document copy;
        copy.reset(doc);
        for (const pugi::xpath_node& found : copy.select_nodes("//obj[@nType='26']/components/CSpriteAnimationCtrl")) {
            found.node().attribute("anim_name").set_value("");
        }
        return Text(copy);
    };
    const auto parsers = [] () -> CParserMgr& { return CParserMgr::GetInstance(); };
    // One tick as the engine runs it: the scene, then the parsers read until they wait.
    const auto tick = [&](double ms) {
        Frame(ms);
        parsers().Continue(ms);
        test::WaitForFetches();
    };
    // The message box the dialog command asks through, as the novel layer holds one.
    NDialog box;
    NObj& root = *CoreHelper::Entities().pRoot;
    bool whole = true;
    for (std::uint32_t seed = 1; seed <= 200 && whole; ++seed) {
        SCOPED_TRACE(seed);
        std::vector<std::shared_ptr<NObj>> detached;
        ASSERT_TRUE(EmptyTheScene(detached));
        test::SceneSaveGenerator generator(seed);
        generator.Fill(root);
        // What a script sets up besides objects, each kind on its own share of the seeds.
        const std::wstring n = std::to_wstring(seed);
        std::vector<std::wstring> lines;
        if (seed % 2 == 0) {
            lines.push_back(L"macro \"hero " + n + L"\" \"the hero of " + n + L"\"");
            lines.push_back(L"commandMacro shout" + n + L" \"wait " + n + L"\"");
        }
        if (seed % 3 == 0) {
            lines.push_back(L"keyDown a wait " + n);
            lines.push_back(L"keyUp space \"var pressed" + n + L" = 1\"");
        }
        // An animation and a made picture whose recipes name files holding a blank, each shown.
        if (seed % 4 == 1) {
            lines.push_back(L"animation walk" + n + L" 1 \"walk a.png\" 100 \"walk b.png\" " + std::to_wstring(100 + seed));
            lines.push_back(L"cg walker" + n + L" walk" + n + L" 0 0 0");
            lines.push_back(L"textureCreateRect \"made " + n + L"\" 6 6 #FF00" + std::to_wstring(10 + seed % 90));
            lines.push_back(L"cg made" + n + L" \"made " + n + L"\" 0 0 0");
        }
        // A picture moving for a minute: its tween lives in the picture's own tween controller
        // (the tween manager's queue holds only tweens of variables), so it is saved with it.
        if (seed % 5 == 2) {
            lines.push_back(L"cg slider" + n + L" \"walk a.png\" 0 0 0");
            lines.push_back(L"movex slider" + n + L" " + std::to_wstring(100 + seed) + L" 60000");
        }
        for (const std::wstring& line : lines) EXPECT_EQ(Run(line), CommandResult::success) << NHelper::WStringToUtf8(line + L"\n" + log.Text());
        for (std::uint32_t frame = 0; frame < seed % 4; ++frame) Frame(16.0 + seed % 5);
        // Then a frame of no time, as the one update a restore runs over the new tree: what was
        // due at the next update (a sound sprite's next picture) is done before the save, and
        // the second save shows what was loaded rather than a frame later.
        Frame(0.0);
        // The novel's parsers, as a reader's game saves them: in play mode, where lines are read
        // and waits are kept. Play mode writes line-tracked values at the key after its trigger
        // line; a trigger line of -1 makes that key 0, the edit-mode line of the other seeds, so
        // what these seeds write is not dropped as a later line's once editing resumes.
        const bool reading = seed % 3 == 1;
        const SeededNovel novel(seed);
        std::shared_ptr<Parser> branch;  // the called script, the menu's or the box's
        if (reading) {
            test::SetPlayMode(true);
            SceneLineContext().gamemode_triggerline = -1;
            WriteFile("Scripts/" + novel.MainScript(), novel.MainText());
            WriteFile("Scripts/" + novel.SubScript(), novel.SubText());
            WriteFile("Scripts/" + novel.MenuScript(), novel.MenuText());
            WriteFile("Scripts/" + novel.DialogScript(), novel.DialogText());
            // From wherever the last seed left it, alone in the main screen space.
            ASSERT_EQ(Run(NHelper::Utf8ToWString("finaljump " + novel.MainScript())), CommandResult::success)
                << NHelper::WStringToUtf8(log.Text());
            const auto waiting = [&] {
                Parser& main = *parsers().MainParser();
                switch (novel.wait) {
                case SeededNovel::Wait::time: return main.getParserState() == ParserState::WAIT_TIME;
                case SeededNovel::Wait::click:
                case SeededNovel::Wait::menu:
                case SeededNovel::Wait::dialog:
                    return main.info.readlineno == novel.WaitLine() && main.getParserState() == ParserState::PARSE_FIN;
                case SeededNovel::Wait::called:
                    return parsers().ParserCount() == 2 &&
                           parsers().ParserAtIndex(1)->getParserState() == ParserState::WAIT_TIME;
                }
                return false;
            };
            for (int frame = 0; frame < 20 && !waiting(); ++frame) tick(16.0);
            ASSERT_TRUE(waiting()) << DescribeParsers() << NHelper::WStringToUtf8(log.Text());
            if (novel.wait == SeededNovel::Wait::menu) {
                // The reader opens the menu from the main script, as a key or a button does.
                ASSERT_EQ(Run(NHelper::Utf8ToWString("script " + novel.MenuScript())), CommandResult::success)
                    << NHelper::WStringToUtf8(log.Text());
                ASSERT_EQ(parsers().ParserCount(), 2u) << DescribeParsers();
                ASSERT_EQ(parsers().ParserAtIndex(1)->getParserState(), ParserState::WAIT_BTNSEL) << DescribeParsers();
                // Locked as the restore leaves the top screen space, like the main one above.
                ASSERT_EQ(Run(L"inputLock true"), CommandResult::success) << NHelper::WStringToUtf8(log.Text());
            }
            if (novel.wait == SeededNovel::Wait::dialog) {
                // Asked from the main script; the save is made while the box waits for its
                // answer, as a "yes" whose line saves makes it.
                ASSERT_EQ(Run(NHelper::Utf8ToWString("setDialogScript " + novel.DialogScript())), CommandResult::success);
                ASSERT_EQ(Run(L"dialog \"Save here?\" var confirmed = " + n), CommandResult::success)
                    << NHelper::WStringToUtf8(log.Text());
                ASSERT_EQ(parsers().ParserCount(), 2u) << DescribeParsers();
                ASSERT_EQ(parsers().ParserAtIndex(1)->getParserState(), ParserState::WAIT_MSGBOXSEL) << DescribeParsers();
                ASSERT_TRUE(box.IsActive());
            }
            if (parsers().ParserCount() == 2) branch = parsers().ParserAtIndex(1);
            // Partway into the wait, then a frame of no time as above.
            for (int frame = 0; frame < novel.framesBeforeSave; ++frame) tick(16.0);
            tick(0.0);
            // The script's own lines set the main parser's locals, each of its kind.
            for (const SeededNovel::Local& expected : novel.Locals()) {
                const VNVar* local = Local(parsers().MainParser(), expected.name);
                ASSERT_TRUE(local && local->value) << NHelper::WStringToUtf8(expected.name) << "\n" << DescribeParsers();
                EXPECT_EQ(local->value->type, expected.type) << NHelper::WStringToUtf8(expected.name);
            }
            EXPECT_EQ(Local(parsers().MainParser(), L"said")->GetString(), L"say \"hi\" to {x} & <you>  and  " + n);
            EXPECT_EQ(Local(parsers().MainParser(), L"name")->GetString(), L"\u00C5sa \u65E5\u672C");
            EXPECT_EQ(Local(parsers().MainParser(), L"neg")->GetNumber(), -(seed * 1000.0 + 7));
            // The second parser's own locals: the called script's from its bookmark's values.
            const struct {
                SeededNovel::Wait form;
                const wchar_t* name;
                std::wstring text;  // empty: a number
                double number;
            } branchLocals[] = {
                {SeededNovel::Wait::called, L"p", L"", static_cast<double>(seed)},
                {SeededNovel::Wait::called, L"q", L"", -2.5},
                {SeededNovel::Wait::called, L"r", L"a b", 0},
                {SeededNovel::Wait::called, L"own", L"", seed * 2.0},
                {SeededNovel::Wait::called, L"note", L"a b {y}", 0},
                {SeededNovel::Wait::menu, L"choice", n + L" {items}", 0},
                {SeededNovel::Wait::menu, L"page", L"", -static_cast<double>(seed)},
            };
            for (const auto& expected : branchLocals) {
                if (expected.form != novel.wait) continue;
                const VNVar* local = Local(branch, expected.name);
                ASSERT_TRUE(local) << NHelper::WStringToUtf8(expected.name) << "\n" << DescribeParsers();
                if (expected.text.empty()) {
                    EXPECT_EQ(local->GetNumber(), expected.number) << NHelper::WStringToUtf8(expected.name);
                } else {
                    EXPECT_EQ(local->GetString(), expected.text) << NHelper::WStringToUtf8(expected.name);
                }
            }
        }
        // The message box is not part of the story: a save leaves its script out, and with it the
        // wait of the script that asked.
        const std::string parsersBefore =
            DescribeParsers(reading && novel.wait == SeededNovel::Wait::dialog ? branch->info.unique_id : -1);

        pugi::xml_document first;
        ASSERT_TRUE(saved(first)) << NHelper::WStringToUtf8(log.Text());
        // The lines above really reached the save.
        const std::string number = std::to_string(seed);
        const auto holds = [&](const std::string& path) { return static_cast<bool>(first.select_node(path.c_str())); };
        if (seed % 2 == 0) {
            EXPECT_TRUE(holds("//SysVars/Macros/info[@regex='hero " + number + "']"));
            EXPECT_TRUE(holds("//SysVars/CommandMacros/info[@registered_command='shout" + number + "']"));
        }
        if (seed % 3 == 0) {
            EXPECT_TRUE(holds("//KeyTriggers/KeyTrigger[@trigger_function='wait " + number + "']"));
        }
        if (seed % 4 == 1) {
            EXPECT_TRUE(holds("//SysVars/Animations/animRes[@name='walk" + number + "']"));
            EXPECT_TRUE(holds("//SysVars/CustomTextures/texture[@name='/images/made " + number + "']"));
        }
        if (seed % 5 == 2) {
            EXPECT_TRUE(holds("//Entities//obj[@name='slider" + number + "']/components/CTweenCtrl/TweenInfo[@tweenType='8']"
                              "[@duration.time='60000']/destVals/val[@val='" + std::to_string(100 + seed) + "']"));
        }
        if (reading) {
            EXPECT_TRUE(holds("//Parsers/Parser[@unique_id='0'][@script_filepath='/scripts/" + novel.MainScript() +
                              "']/Variables/vnvar[@name='said']"));
        }
        if (reading && novel.wait == SeededNovel::Wait::dialog) {
            // The main script waited for the box's script; the save holds neither.
            EXPECT_FALSE(holds("//Parsers/Parser[@script_filepath='/scripts/" + novel.DialogScript() + "']"));
            EXPECT_FALSE(holds("//Parsers/Parser/waiting_for_branch_script_ids/name"));
            if (novel.answeredBeforeLoad) {
                // The answer's line runs after the save; the box closes and its script ends.
                ASSERT_EQ(Run(L"dialogResult yes"), CommandResult::success);
                EXPECT_TRUE(Local(parsers().MainParser(), L"confirmed"));
                EXPECT_FALSE(box.IsActive());
            }
        }
        std::string reason;
        pugi::xml_document loading;
        loading.reset(first);
        ASSERT_TRUE(CGameStateMgr::execute_load(loading, false, &reason)) << reason << NHelper::WStringToUtf8(log.Text());
        device->renderSamples(kRate / 50);
        if (seed % 4 == 1) {
            // The loaded animation plays again and the made picture was built again from its recipe.
            const auto picture = [&](const std::wstring& name) -> CSpriteAnimationCtrl* {
                auto* node = CoreHelper::Entities().pRoot->GetAbstractState(NStateGetMethod::CURRENT).FindComponent<CNode>();
                for (const auto& child : node->GetChildren()) {
                    if (child->GetName() == name) {
                        return child->GetAbstractState(NStateGetMethod::CURRENT).FindComponent<CSpriteAnimationCtrl>();
                    }
                }
                return nullptr;
            };
            CSpriteAnimationCtrl* walker = picture(L"walker" + n);
            ASSERT_TRUE(walker) << NHelper::WStringToUtf8(log.Text());
            EXPECT_TRUE(walker->IsAnimation());
            EXPECT_EQ(walker->GetAnimName(), L"walk" + n);
            CSpriteAnimationCtrl* made = picture(L"made" + n);
            ASSERT_TRUE(made);
            const auto shown = made->GetCurrentTextureInfo_Optional();
            ASSERT_TRUE(shown && shown->texture);
            EXPECT_EQ(shown->size, (CoreMath::Vector2<int>{6, 6}));
        }
        if (seed % 5 == 2) {
            // The loaded picture is still under way towards the same place.
            auto* node = CoreHelper::Entities().pRoot->GetAbstractState(NStateGetMethod::CURRENT).FindComponent<CNode>();
            CTweenCtrl* tweens = nullptr;
            for (const auto& child : node->GetChildren()) {
                if (child->GetName() == L"slider" + n) tweens = child->GetAbstractState(NStateGetMethod::CURRENT).FindComponent<CTweenCtrl>();
            }
            ASSERT_TRUE(tweens) << NHelper::WStringToUtf8(log.Text());
            const auto moving = tweens->GetTweenOfType(TweenType::MoveX);
            ASSERT_TRUE(moving);
            EXPECT_EQ(moving->destVals, std::vector<float>{static_cast<float>(100 + seed)});
        }
        // Every parser stands where it stood, waits as it waited and holds the same locals.
        EXPECT_EQ(DescribeParsers(), parsersBefore);
        if (reading && novel.wait == SeededNovel::Wait::dialog) {
            EXPECT_FALSE(parsers().FindParserById(branch->info.unique_id)) << DescribeParsers();
            // A box open at the load closes with its script, unanswered.
            EXPECT_FALSE(box.IsActive());
        } else if (reading && branch) {
            const std::shared_ptr<Parser> restored = parsers().FindParserById(branch->info.unique_id);
            ASSERT_TRUE(restored) << DescribeParsers();
            EXPECT_NE(restored, branch);
            branch = restored;
            if (novel.wait == SeededNovel::Wait::menu) {
                // The menu's script is still the one its screen space reads.
                EXPECT_EQ(parsers().BaseParser(), branch);
            }
        }
        pugi::xml_document second;
        ASSERT_TRUE(saved(second));
        whole = comparable(second) == comparable(first);
        EXPECT_EQ(comparable(second), comparable(first));

        if (reading) {
            // Frames pass: each wait holds until what it waits for comes, and then the script
            // reads on from the line after it.
            Parser& main = *parsers().MainParser();
            const auto holdsAt = [&](const std::shared_ptr<Parser>& p, int line, ParserState state) {
                EXPECT_EQ(p->info.readlineno, line) << DescribeParsers();
                EXPECT_EQ(p->getParserState(), state) << DescribeParsers();
            };
            const auto readOn = [&] {
                EXPECT_EQ(parsers().ParserCount(), 1u) << DescribeParsers();
                holdsAt(parsers().MainParser(), novel.EndLine(), ParserState::PARSE_FIN);
                const VNVar* after = Local(parsers().MainParser(), L"after");
                ASSERT_TRUE(after) << DescribeParsers();
                EXPECT_EQ(after->GetNumber(), static_cast<double>(seed));
            };
            const std::shared_ptr<Parser> timed = novel.wait == SeededNovel::Wait::time ? parsers().MainParser() : branch;
            switch (novel.wait) {
            case SeededNovel::Wait::time:
            case SeededNovel::Wait::called: {
                // What is left of the wait, not all of it again and not none of it.
                const int left = static_cast<int>(std::ceil((timed->_script_delay_ms_total - timed->_script_delay_ms_passed) / 16.0));
                const int waitLine = novel.wait == SeededNovel::Wait::time ? novel.WaitLine() : 4;
                for (int frame = 1; frame < left; ++frame) {
                    tick(16.0);
                    holdsAt(timed, waitLine, ParserState::WAIT_TIME);
                }
                EXPECT_FALSE(Local(parsers().MainParser(), L"after"));
                tick(16.0);
                if (novel.wait == SeededNovel::Wait::called) {
                    const VNVar* subafter = Local(branch, L"subafter");
                    ASSERT_TRUE(subafter) << DescribeParsers();
                    EXPECT_EQ(subafter->GetNumber(), static_cast<double>(seed));
                    EXPECT_EQ(main.info.waiting_for_branch_script_ids, std::unordered_set<int>{branch->info.unique_id});
                    tick(16.0);  // the finished script leaves the queue and the caller reads on
                }
                readOn();
                break;
            }
            case SeededNovel::Wait::click:
            case SeededNovel::Wait::menu:
            case SeededNovel::Wait::dialog:
                for (int frame = 0; frame < 3; ++frame) tick(16.0);
                holdsAt(parsers().MainParser(), novel.WaitLine(), ParserState::PARSE_FIN);
                if (novel.wait == SeededNovel::Wait::menu) {
                    holdsAt(branch, 4, ParserState::WAIT_BTNSEL);
                    EXPECT_EQ(branch->wait_btn_prefix.getCurVal(true), L"btn_");
                    // The button's line, sent on the menu's parser.
                    ASSERT_EQ(Run(L"jump chosen", CommandResult::success, branch->info.unique_id), CommandResult::success)
                        << NHelper::WStringToUtf8(log.Text());
                    tick(16.0);
                    tick(16.0);
                    const VNVar* picked = Local(branch, L"picked");
                    ASSERT_TRUE(picked) << DescribeParsers();
                    EXPECT_EQ(picked->GetNumber(), static_cast<double>(seed));
                    EXPECT_FALSE(Local(branch, L"unchosen"));
                    EXPECT_EQ(parsers().ParserCount(), 1u) << DescribeParsers();
                    holdsAt(parsers().MainParser(), novel.WaitLine(), ParserState::PARSE_FIN);
                }
                if (novel.wait == SeededNovel::Wait::dialog) {
                    // An answer now confirms nothing: the question belonged to the game before.
                    EXPECT_EQ(Run(L"dialogResult yes"), CommandResult::success);
                    tick(16.0);
                    EXPECT_FALSE(Local(parsers().MainParser(), L"confirmed"));
                    EXPECT_EQ(parsers().ParserCount(), 1u) << DescribeParsers();
                    // And the restored game can ask again.
                    ASSERT_EQ(Run(L"dialog \"Again?\" var again = " + n), CommandResult::success)
                        << NHelper::WStringToUtf8(log.Text());
                    EXPECT_TRUE(box.IsActive());
                    EXPECT_EQ(Run(L"dialogResult yes"), CommandResult::success);
                    tick(16.0);
                    tick(16.0);
                    EXPECT_TRUE(Local(parsers().MainParser(), L"again"));
                    EXPECT_EQ(parsers().ParserCount(), 1u) << DescribeParsers();
                }
                EXPECT_FALSE(Local(parsers().MainParser(), L"after"));
                ASSERT_EQ(Run(L"continueRead"), CommandResult::success) << NHelper::WStringToUtf8(log.Text());
                tick(16.0);
                readOn();
                break;
            }
            test::SetPlayMode(false);
            SceneLineContext().gamemode_triggerline = 0;
        }
    }
    CGameStateMgr::DestroyInstance();
    CInputMgr::DestroyInstance();
    kmr::RemoveInputSeams();
    CCSVMgr::DestroyInstance();
}

// A load or rollback records the shown text in the backlog, unless the backlog already ends
// with it: a restore to the line the reader is on used to record that line a second time.
TEST_F(SceneSaveRoundTrip, ARestoreRecordsTheShownTextInTheBacklogOnce) {
    if (!have_font) GTEST_SKIP() << "DejaVu Sans is not installed";
    test::SetPlayMode(true);
    const auto makeTextbox = [](const std::wstring& name, std::int32_t width) {
        auto textbox = std::make_shared<NTextbox>(NType::textbox, name, width, 150);
        sTextbox& state = textbox->GetState(NStateGetMethod::CURRENT);
        EXPECT_TRUE(state.loadFontFromExpandedFile(L"gen.ttf"));
        state.default_face.setFontSize(18);
        EXPECT_TRUE(CObjMgr::GetInstance().AddToEntities(textbox));
        return textbox;
    };
    auto shown = makeTextbox(L"box", 600);
    ASSERT_TRUE(shown->SetNewText(L"Hello there, reader.", false, false));
    CoreHelper::ReadingVars().curUseTextareaName.getCurValForWrite() = L"box";
    auto& backlog = dynamic_cast<NBacklog&>(*CoreHelper::Entities().pBacklog);
    ASSERT_TRUE(backlog.SetTextboxForFormatting(makeTextbox(L"blog", 2000)));
    CoreHelper::Entities().pCamera = NCamera::Create();
    CCSVMgr::CreateInstance();
    CGameStateMgr::CreateInstance();
    LinkGameStateMgr(CGameStateMgr::GetInstance());
    ASSERT_TRUE(CGameStateMgr::GetInstance().Init());

    // Saved without a backlog element, so the load keeps the running backlog and its rows.
    const std::shared_ptr<NObj> running = CoreHelper::Entities().pBacklog;
    CoreHelper::Entities().pBacklog.reset();
    SaveOptions options;
    options.in_memory = true;
    const bool saved = CGameStateMgr::GetInstance().saveSaveData(NFilepath(L"_backlog"), options);
    CoreHelper::Entities().pBacklog = running;
    ASSERT_TRUE(saved);
    const auto point = UnpackedPoint(CGameStateMgr::GetInstance().GetRollbackPoints().front());

    // The backlog's last line before the restore: the shown text itself, or another line.
    for (const wchar_t* last : {L"Hello there, reader.", L"Bye."}) {
        SCOPED_TRACE(NHelper::WStringToUtf8(last));
        backlog.ClearLines();
        ASSERT_TRUE(backlog.pushNewLine(last, true));
        pugi::xml_document doc;
        doc.reset(*point);
        std::string reason;
        ASSERT_TRUE(CGameStateMgr::execute_load(doc, false, &reason)) << reason << NHelper::WStringToUtf8(log.Text());
        ASSERT_EQ(CoreHelper::Entities().pBacklog, running);
        // It formats with the restored textbox of that name, not the replaced one.
        EXPECT_EQ(backlog.GetTextboxForFormatting(), getObjWithName(L"blog"));
        std::wstring rows;
        for (const std::wstring& row : backlog.GetLines()) rows += row;
        EXPECT_EQ(test::CountOf(rows, L"reader."), 1u) << NHelper::WStringToUtf8(rows);
        EXPECT_EQ(test::CountOf(rows, last), 1u) << NHelper::WStringToUtf8(rows);
    }
    CGameStateMgr::DestroyInstance();
    CCSVMgr::DestroyInstance();
    test::SetPlayMode(false);
}

// The factory rows the seeded scenes never hold, so no round trip covers them: each later object
// kind adds its maker to the generator and leaves this list. Voices are made but never written
// (they do not loop); text objects need the font; a model's buffer compiles its shaders before
// it reads its file, so without a GL context none can be made (a drawing test round-trips it).
TEST_F(SceneSaveRoundTrip, TheFactoryRowsWithoutAGeneratorAreKnown) {
    std::set<int> written = {static_cast<int>(NType::sound_voice)};
    const auto collect = [&](const auto& self, pugi::xml_node children) -> void {
        for (pugi::xml_node obj : children.children("obj")) {
            written.insert(obj.attribute("nType").as_int());
            self(self, obj.child("children"));
        }
    };
    NObj& root = *CoreHelper::Entities().pRoot;
    for (std::uint32_t seed = 1; seed <= 60; ++seed) {
        std::vector<std::shared_ptr<NObj>> detached;
        ASSERT_TRUE(EmptyTheScene(detached));
        test::SceneSaveGenerator generator(seed);
        generator.Fill(root);
        pugi::xml_document doc;
        ASSERT_TRUE(CObjMgr::SaveToData(doc.append_child("save")));
        collect(collect, doc.child("save").child("Entities").child("obj").child("children"));
    }
    // Rebuilt by their owners, not by a factory row.
    const std::set<NType> owned = {NType::root, NType::face, NType::sysCamera, NType::sysBacklog, NType::sysMouseCursor};
    std::vector<std::wstring> without;
    for (int value = 0; value <= static_cast<int>(NType::variable); ++value) {
        const auto type = static_cast<NType>(value);
        if (IsRebuildableType(type) && !owned.contains(type) && !written.contains(value)) without.push_back(ntype2str(type));
    }
    std::vector<NType> expected = {NType::model};
    if (!have_font) expected.insert(expected.end(), {NType::text, NType::textbox, NType::sysBacklogTextbox});
    std::sort(expected.begin(), expected.end());
    std::vector<std::wstring> names;
    for (const NType type : expected) names.push_back(ntype2str(type));
    EXPECT_EQ(without, names);
}

// The rows the factory does not have yet, each waiting for its own object type. A row added
// must leave this list, and the save must then keep the type (IsRebuildableType).
TEST_F(SceneSaveTest, TheFactoryRowsStillMissingAreKnown) {
    const std::vector<NType> table = {
        NType::empty,          NType::cg,            NType::bg,           NType::model,         NType::text,
        NType::textbox,        NType::button,        NType::sound_effect, NType::sound_voice,   NType::sound_bgvoice,
        NType::sound_sync,     NType::sound_checker, NType::movie,        NType::particle,      NType::particle_maker,
        NType::trackbar,       NType::timer,         NType::var_checker,  NType::mask,          NType::nine_cg,
        NType::flow_cg,        NType::sound_cg,      NType::light,        NType::tilemap,       NType::tilemap_layer,
        NType::tilemap_cg,     NType::tilemap_char,  NType::collider_rect, NType::state_loop,   NType::sysBacklogTextbox,
        NType::sysBackgroundMusic, NType::sysSkybox,
    };
    std::vector<std::wstring> missing;
    for (const NType type : table) {
        pugi::xml_document doc;
        pugi::xml_node obj = doc.append_child("obj");
        obj.append_attribute("name") = "probe";
        obj.append_attribute("nType") = static_cast<int>(type);
        log->Clear();
        CreateFromData_DFS(obj);
        const bool has_row = !log->Contains(L"not loaded!");
        if (!has_row) missing.push_back(ntype2str(type));
        EXPECT_EQ(IsRebuildableType(type), has_row) << NHelper::WStringToUtf8(ntype2str(type));
    }
    EXPECT_EQ(missing, std::vector<std::wstring>{});
}

} // namespace
} // namespace kmr
