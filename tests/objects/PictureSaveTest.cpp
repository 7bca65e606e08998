// The saved form of pictures: the picture component's element, images ("cg" and "bg") rebuilt by
// the object factory, and the refusals of what a save cannot bring back.

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "core/ObjFactory.h"
#include "objects/Image.h"
#include "objects/PictureObjectWorld.h"
#include "render/SpriteAnimationCtrl.h"
#include "scene/Playable.h"
#include "state/AssetVars.h"

namespace kmr {
namespace {

// Takes picture components through a save and a load and checks what comes back. A test starts
// either from a live object saved with SaveObjToDataDFS or from an element that SavedImage
// assembles out of a literal; both go through CreateFromData_DFS, and Picture then reaches the
// component of the rebuilt object. The fixture writes the image files and registers the factory
// before a test runs, and tests with frame animations add theirs with Define before loading.
class PictureSaveTest : public test::PictureObjectWorld {
protected:
    void SetUp() override {
        PictureObjectWorld::SetUp();
        // Has to follow the base set-up, which leaves the viewport at 64 by 64. The background
        // test relies on 8 by 6 being exactly the size of screen.png and not that of small.png.
        CoreHelper::CoreVars().viewportSize = CoreMath::Vector2<int>(8, 6);
        WriteImage("a.png", 6, 4);
        WriteImage("b.png", 6, 4);
        WriteImage("mask.png", 6, 4);
        WriteImage("small.png", 4, 2);
        WriteImage("screen.png", 8, 6);
        WriteImage("{{x}} b.png", 6, 4);
        RegisterObjFactory();
    }
    void TearDown() override {
        // The transition test turns this on. Switching it off here rather than in the test also
        // covers a test that an ASSERT ended early.
        CoreHelper::CoreVars().gameplaymode = false;
        PictureObjectWorld::TearDown();
    }

    // The cast is unchecked: pass only a non-null object that is an NSprite, which is why the
    // tests assert the pointer first.
    static sSprite& State(const std::shared_ptr<NObj>& obj) {
        return static_cast<NSprite&>(*obj).GetState(NStateGetMethod::CURRENT);
    }
    static CSpriteAnimationCtrl& Picture(const std::shared_ptr<NObj>& obj) {
        return *State(obj).GetComponent<CSpriteAnimationCtrl>();
    }
    static std::string Text(const pugi::xml_node& node) {
        std::ostringstream out;
        node.print(out, "", pugi::format_raw);
        return out.str();
    }
    // An assignment, so defining a name again replaces its entry. The list the tests pass for
    // "walk" holds two pictures and loads as two frames, with valid indexes 0 and 1.
    static void Define(const std::wstring& name, std::vector<std::wstring> tokens) {
        CoreHelper::AssetVars().Animations.getCurValForWrite().Write()[name] = {
            static_cast<std::int32_t>(AnimResType::FRAME_LIST), std::move(tokens), false};
    }
    // A saved image whose picture element is the given one.
    static pugi::xml_node SavedImage(pugi::xml_node parent, const char* picture_xml, int type = 5) {
        pugi::xml_node obj = parent.append_child("obj");
        obj.append_attribute("name") = "pic";
        obj.append_attribute("nType") = type;
        pugi::xml_document picture;
        // Not ASSERT_TRUE, which returns without a value and so cannot be used in a function that
        // returns a node.
        EXPECT_TRUE(picture.load_string(picture_xml)) << picture_xml;
        // append_copy duplicates the element into the parent's document, so the returned node
        // stays valid after the local document is destroyed.
        obj.append_child("components").append_copy(picture.first_child());
        obj.append_child("obj_properties");
        obj.append_child("children");
        return obj;
    }
};

TEST_F(PictureSaveTest, AnImageRoundTripsWithItsPictureSettings) {
    const auto obj = NSprite::CreateFromExpanded(NType::cg, L"pic", L"{{x}} b.png");
    ASSERT_TRUE(obj);
    CSpriteAnimationCtrl& picture = Picture(obj);
    // play_animation and the size override differ from what a new component has, true and none, so
    // a load that skipped them would fail below.
    picture._data.invertedHor = true;
    picture._data.transition_type = 1;
    picture._data.play_animation = false;
    picture._data.texture_render_size_override = CoreMath::Vector2<int>(3, 5);

    pugi::xml_document doc;
    const auto loaded = SaveAndLoad(obj, doc);
    ASSERT_TRUE(loaded);
    const pugi::xml_node saved = doc.child("obj");
    EXPECT_TRUE(saved.child("obj_properties"));
    EXPECT_FALSE(saved.child("properties"));
    const pugi::xml_node element = saved.child("components").child("CSpriteAnimationCtrl");
    std::string order;
    for (pugi::xml_attribute a : element.attributes()) order += std::string(a.name()) + " ";
    EXPECT_EQ(order, "anim_name frame_idx frame_passed_ms frame_duration_ms frames_total_duration_ms_override "
                     "invertedVer invertedHor transition_type texture_smooth play_animation pause_animation_at_idx ");
    EXPECT_STREQ(element.first_child().name(), "texture_render_size_override");
    EXPECT_STREQ(element.last_child().name(), "ImageTransitionInfo");

    // The name is loaded as it was expanded: braces name their own file.
    CSpriteAnimationCtrl& back = Picture(loaded);
    EXPECT_EQ(back.GetAnimName(), L"{{x}} b.png");
    EXPECT_TRUE(back._texture);
    EXPECT_TRUE(back._data.invertedHor);
    EXPECT_EQ(back._data.transition_type, 1);
    EXPECT_FALSE(back._data.play_animation);
    EXPECT_EQ(back._data.texture_render_size_override, CoreMath::Vector2<int>(3, 5));

    // Saving the loaded object again compares the whole element, so a saved value that was lost or
    // changed on the way shows up even if no line above checks it.
    pugi::xml_document again;
    CObjMgr::SaveObjToDataDFS(again, loaded);
    EXPECT_EQ(Text(again), Text(doc));
}

TEST_F(PictureSaveTest, MissingKeysReadAsANewComponentHasThem) {
    pugi::xml_document doc;
    const auto loaded = CreateFromData_DFS(SavedImage(
        doc, R"(<CSpriteAnimationCtrl anim_name="" invertedVer="true"><ImageTransitionInfo/></CSpriteAnimationCtrl>)"));
    ASSERT_TRUE(loaded);
    const CSpriteAnimationCtrl& picture = Picture(loaded);
    EXPECT_FALSE(picture._texture) << "an empty name touches no image";
    EXPECT_TRUE(picture._data.invertedVer);
    EXPECT_TRUE(picture._data.play_animation);
    // pugixml reads an absent number as 0 and an absent flag as false unless told otherwise, so -1
    // here and true for play_animation must come from the component's own defaults.
    EXPECT_EQ(picture._data.pause_animation_at_idx, -1);
    EXPECT_EQ(picture._data.frames_total_duration_ms_override, -1);
    EXPECT_EQ(picture._data.frame_idx, -1);
    EXPECT_FALSE(picture._data.texture_smooth);
    EXPECT_FALSE(picture._data.texture_render_size_override);
    // Saved without its play state, an image plays as a new one does.
    EXPECT_EQ(State(loaded).GetComponent<CPlayable>()->GetOwnPlayState(), PlayState::playing);

    pugi::xml_document again;
    CObjMgr::SaveObjToDataDFS(again, loaded);
    const pugi::xml_node element = again.child("obj").child("components").child("CSpriteAnimationCtrl");
    // These test whether the attribute and the element exist, not what they hold: both were absent
    // from the loaded save and must stay absent in the next one.
    EXPECT_FALSE(element.attribute("texture_smooth"));
    EXPECT_FALSE(element.child("texture_render_size_override"));
}

TEST_F(PictureSaveTest, AnAnimationComesBackAtItsFrameWithItsTimeInIt) {
    Define(L"walk", {L"1", L"a.png", L"100", L"b.png", L"100"});
    struct Case {
        const char* frame_idx;
        std::int32_t expected_frame;
    };
    for (const Case& c : {Case{"1", 1}, Case{"-1", 0}}) {
        SCOPED_TRACE(c.frame_idx);
        const std::string xml = std::string(R"(<CSpriteAnimationCtrl anim_name="walk" frame_idx=")") + c.frame_idx +
                                R"(" frame_passed_ms="12.5"><ImageTransitionInfo/></CSpriteAnimationCtrl>)";
        pugi::xml_document doc;
        const auto loaded = CreateFromData_DFS(SavedImage(doc, xml.c_str()));
        ASSERT_TRUE(loaded);
        const CSpriteAnimationCtrl& picture = Picture(loaded);
        // -1 jumps nowhere: the frame loading the animation showed stays.
        EXPECT_EQ(picture._data.frame_idx, c.expected_frame);
        // Holds in both cases, so neither loading the animation nor moving to a frame may reset
        // the saved time.
        EXPECT_FLOAT_EQ(picture._data.frame_passed_ms, 12.5f);
    }
}

TEST_F(PictureSaveTest, ARunningImageTransitionRestartsWithItsSavedTime) {
    CoreHelper::CoreVars().gameplaymode = true;
    pugi::xml_document doc;
    // frame_idx 0 is accepted here although the refusal test has the same index turned down for
    // a.png without a transition, where the picture counts 0 frames.
    const auto loaded = CreateFromData_DFS(SavedImage(doc, R"(
        <CSpriteAnimationCtrl anim_name="a.png" frame_idx="0" frame_passed_ms="12.5" frame_duration_ms="400">
          <ImageTransitionInfo _is_image_transition="true" dest_texture_name_in_images="b.png"
                               alpha_texture_name_in_images="mask.png" sync_cmd="true" src_script_idx="7"/>
        </CSpriteAnimationCtrl>)"));
    ASSERT_TRUE(loaded);
    const CSpriteAnimationCtrl& picture = Picture(loaded);
    EXPECT_TRUE(picture._image_transition_info._is_image_transition);
    EXPECT_EQ(picture._image_transition_info.dest_texture_name_in_images, L"b.png");
    // The save holds only the mask's file name, so having a texture means that mask.png was read
    // during the load.
    EXPECT_TRUE(picture.GetAlphaTransitionTexture());
    // Starting the transition again must not put its own values over these: it goes on with 12.5
    // of its 400 ms already passed.
    EXPECT_EQ(picture._data.frame_duration_ms, 400);
    EXPECT_FLOAT_EQ(picture._data.frame_passed_ms, 12.5f);
    // The waiting parser's id as saved; parsers keep their ids through a load.
    EXPECT_TRUE(picture._image_transition_info.sync_cmd);
    EXPECT_EQ(picture._image_transition_info.src_script_idx, 7);
}

TEST_F(PictureSaveTest, ABackgroundIsFittedToTheScreenItLoadsOn) {
    struct Case {
        const wchar_t* image;
        CoreMath::Vector2<int> screen_at_load;
        bool overridden;
    };
    // small.png is 4 by 2 and gets stretched to the 8 by 6 screen; screen.png already fits and
    // needs no override. The last case is saved at 8 by 6 but must come back as 16 by 12, a size
    // worked out during the load.
    const Case cases[] = {
        {L"small.png", {8, 6}, true},
        {L"screen.png", {8, 6}, false},
        {L"screen.png", {16, 12}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(NHelper::WStringToUtf8(c.image));
        CoreHelper::CoreVars().viewportSize = CoreMath::Vector2<int>(8, 6);
        const auto obj = NSprite::Create(NType::bg, L"bg", c.image);
        ASSERT_TRUE(obj);
        pugi::xml_document doc;
        CObjMgr::SaveObjToDataDFS(doc, obj);
        CoreHelper::CoreVars().viewportSize = c.screen_at_load;
        const auto loaded = CreateFromData_DFS(doc.child("obj"));
        ASSERT_TRUE(loaded);
        EXPECT_EQ(loaded->GetType(), NType::bg);
        const auto& size = Picture(loaded)._data.texture_render_size_override;
        // ASSERT, because the override is dereferenced next and reading an empty optional is
        // undefined.
        ASSERT_EQ(size.has_value(), c.overridden);
        if (c.overridden) {
            EXPECT_EQ(*size, c.screen_at_load);
        }
    }
}

TEST_F(PictureSaveTest, APictureASaveCannotBringBackRefusesItsObject) {
    Define(L"walk", {L"1", L"a.png", L"100", L"b.png", L"100"});
    struct Case {
        const char* picture_xml;
        const wchar_t* reported;
    };
    // Names that are absolute or climb out of their folder are refused: x/../../b.png goes one
    // level down and two up, ending above its start. Frame indexes are checked against the frame
    // count, so 2 is already too high for the two frames of walk, and even 0 is for a plain
    // picture.
    const Case cases[] = {
        {R"(<CSpriteAnimationCtrl anim_name="../a.png"><ImageTransitionInfo/></CSpriteAnimationCtrl>)", L"'../a.png'"},
        {R"(<CSpriteAnimationCtrl anim_name="C:/a.png"><ImageTransitionInfo/></CSpriteAnimationCtrl>)", L"'C:/a.png'"},
        {R"(<CSpriteAnimationCtrl anim_name="gone.png"><ImageTransitionInfo/></CSpriteAnimationCtrl>)", L"gone.png"},
        {R"(<CSpriteAnimationCtrl anim_name="a.png"/>)", L"ImageTransitionInfo_node"},
        {R"(<CSpriteAnimationCtrl anim_name="a.png" frame_idx="0"><ImageTransitionInfo/></CSpriteAnimationCtrl>)",
         L"frame_idx 0 is outside its 0 frames"},
        {R"(<CSpriteAnimationCtrl anim_name="walk" frame_idx="2"><ImageTransitionInfo/></CSpriteAnimationCtrl>)",
         L"frame_idx 2 is outside its 2 frames"},
        {R"(<CSpriteAnimationCtrl anim_name="walk" pause_animation_at_idx="5"><ImageTransitionInfo/></CSpriteAnimationCtrl>)",
         L"pause_animation_at_idx 5"},
        {R"(<CSpriteAnimationCtrl anim_name="a.png"><ImageTransitionInfo _is_image_transition="true" dest_texture_name_in_images="x/../../b.png"/></CSpriteAnimationCtrl>)",
         L"'x/../../b.png'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.picture_xml);
        // Without this, a message left by an earlier case could satisfy the searches below.
        log->Clear();
        pugi::xml_document doc;
        EXPECT_EQ(CreateFromData_DFS(SavedImage(doc, c.picture_xml)), nullptr);
        const std::wstring text = log->Text();
        EXPECT_NE(text.find(c.reported), std::wstring::npos) << NHelper::WStringToUtf8(text);
        EXPECT_NE(text.find(L"saved object 'pic' refused: its CSpriteAnimationCtrl could not be read"),
                  std::wstring::npos);
    }
}

TEST_F(PictureSaveTest, APictureSetWithoutAFileIsSavedWithoutAName) {
    const auto obj = NSprite::Create(NType::cg, L"pic", L"a.png");
    ASSERT_TRUE(obj);
    // Sets the texture the picture already has, so the image stays the same but is no longer tied
    // to a.png by name.
    Picture(obj).SetTexture(Picture(obj)._texture, UVRect{0.0f, 0.0f, 1.0f, 1.0f});
    pugi::xml_document doc;
    const auto loaded = SaveAndLoad(obj, doc);
    ASSERT_TRUE(loaded);
    // value() also gives an empty string for an absent attribute, so this accepts a missing
    // anim_name as well as an empty one.
    EXPECT_STREQ(doc.child("obj").child("components").child("CSpriteAnimationCtrl").attribute("anim_name").value(), "");
    EXPECT_FALSE(Picture(loaded)._texture);
}

} // namespace
} // namespace kmr
