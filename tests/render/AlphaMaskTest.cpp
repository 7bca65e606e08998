// The alpha-mask effect without a GL context: its names, its end when the mask goes, the mask
// found again by name, and its saved element.

#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "core/ShaderLoaders.h"
#include "objects/Empty.h"
#include "objects/Image.h"
#include "render/ShaderAlphaMask.h"
#include "scene/Node.h"
#include "scene/SceneWorld.h"
#include "scene/ShaderCtrl.h"

namespace kmr {
namespace {

using scene_test::SceneWorld;

class AlphaMaskTest : public SceneWorld {
protected:
    void SetUp() override {
        SceneWorld::SetUp();
        RegisterShaderLoaders();
        SetLine(3);
        target = Add(std::make_shared<NSprite>(NType::cg, L"pic"));
        mask = Add(std::make_shared<NSprite>(NType::mask, L"m"));
    }

    std::shared_ptr<NSprite> Add(std::shared_ptr<NSprite> obj) {
        Root().GetAbstractState(NStateGetMethod::PUSH).GetComponent<CNode>()->AddChild(obj);
        return obj;
    }
    CShaderCtrl& Shaders() { return *target->GetState(NStateGetMethod::PUSH).GetComponent<CShaderCtrl>(); }

    // The effect rebuilt from one saved element with these attributes.
    static std::unique_ptr<NShader> Restore(std::initializer_list<std::pair<const char*, const char*>> attributes) {
        // The document is destroyed on return, so the effect can rely only on what it copied out
        // of the node while loading.
        pugi::xml_document doc;
        pugi::xml_node node = doc.append_child("NShader_AlphaMask");
        for (const auto& [name, value] : attributes) node.append_attribute(name) = value;
        return NShader::CreateFromData(node);
    }

    std::shared_ptr<NSprite> target;
    std::shared_ptr<NSprite> mask;
};

TEST_F(AlphaMaskTest, TheApplyTypeNamesTheEffectAndTheMaskIsKeptByPointerAndName) {
    struct Case {
        int apply_type;
        const wchar_t* name;
    };
    // Only 0 selects the plain name. Both 1 and -1 select the inverse one, and GetApplyType still
    // returns the raw value, so -1 is not normalised to 1.
    for (const Case& c : {Case{0, L"vn_alphaMask"}, Case{1, L"vn_alphaMask_inverse"}, Case{-1, L"vn_alphaMask_inverse"}}) {
        const auto effect = NShader_AlphaMask::Create(target.get(), mask, c.apply_type);
        ASSERT_TRUE(effect) << c.apply_type;
        EXPECT_EQ(effect->GetName(), c.name);
        EXPECT_EQ(effect->GetApplyType(), c.apply_type);
        EXPECT_EQ(effect->GetMask(), mask);
        EXPECT_EQ(effect->GetMaskName(), L"m");
        EXPECT_EQ(effect->GetTarget(), target.get());
    }
    EXPECT_EQ(AllFailedChecks(), 0);
}

TEST_F(AlphaMaskTest, CreationIsRefusedWithoutTargetMaskOrPicture) {
    EXPECT_EQ(NShader_AlphaMask::Create(nullptr, mask, 0), nullptr);
    EXPECT_EQ(FailedChecks("target"), 1);
    EXPECT_EQ(NShader_AlphaMask::Create(target.get(), nullptr, 0), nullptr);
    EXPECT_EQ(FailedChecks("mask"), 1);

    // An object without a picture is refused by a log line that names it, while a null argument is
    // counted as a failed check.
    auto group = NEmpty::Create(L"group");
    EXPECT_EQ(NShader_AlphaMask::Create(group.get(), mask, 0), nullptr);
    EXPECT_TRUE(Contains(TakeLog(), L"NShader_AlphaMask cannot apply to target: group"));
}

TEST_F(AlphaMaskTest, TheEffectEndsOnTheUpdateAfterItsMaskIsTerminated) {
    int finished = 0;
    // The callback counts how often the controller reports the end, so the test can tell one
    // report from none or several.
    ASSERT_TRUE(Shaders().SetShader(NShader_AlphaMask::Create(target.get(), mask, 0), [&finished] { ++finished; }));
    target->Update();
    ASSERT_EQ(Shaders().GetShaderList().size(), 1u);
    // Empties the log, so the message looked for below can only come from the update after the
    // mask's end.
    TakeLog();

    SetLine(4);
    mask->Destroy();
    target->Update();
    EXPECT_TRUE(Shaders().GetShaderList().empty());
    EXPECT_EQ(finished, 1);
    EXPECT_TRUE(Contains(TakeLog(), L"shader finished: 'vn_alphaMask'"));
}

// A mask that has a name but does not exist yet leaves the effect waiting: each update returns
// false, and the failed search is counted once rather than once per frame. The count is still 1
// after the mask has been found and destroyed.
TEST_F(AlphaMaskTest, AMaskKnownByNameIsReportedOnceWhileMissingAndUsedOnceItExists) {
    auto effect = Restore({{"_name", "vn_alphaMask_inverse"}, {"mask_name", "later"}, {"apply_type", "1"}});
    ASSERT_TRUE(effect);
    auto& alpha_mask = static_cast<NShader_AlphaMask&>(*effect);
    // The element carries no target name, so the target is set by hand and the mask is the only
    // object left to look up.
    alpha_mask.SetTarget(target.get());
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(alpha_mask.Update(16.0f));
    EXPECT_EQ(FailedChecks("result.is_valid_search && result.foundEntity"), 1);

    auto later = Add(std::make_shared<NSprite>(NType::mask, L"later"));
    EXPECT_FALSE(alpha_mask.Update(16.0f));
    EXPECT_EQ(alpha_mask.GetMask(), later);
    SetLine(5);
    later->Destroy();
    EXPECT_TRUE(alpha_mask.Update(16.0f));
    EXPECT_EQ(FailedChecks("result.is_valid_search && result.foundEntity"), 1);
}

// Create would name an effect of apply type 1 "vn_alphaMask_inverse". The mismatched pair here
// shows that loading keeps both saved values and does not derive one from the other.
TEST_F(AlphaMaskTest, ARestoredEffectKeepsItsNameAndApplyTypeAsSaved) {
    const auto effect = Restore({{"_name", "vn_alphaMask"}, {"m_target_name", "pic"}, {"mask_name", "m"}, {"apply_type", "1"}});
    ASSERT_TRUE(effect);
    auto& alpha_mask = static_cast<NShader_AlphaMask&>(*effect);
    EXPECT_EQ(alpha_mask.GetName(), L"vn_alphaMask");
    EXPECT_EQ(alpha_mask.GetApplyType(), 1);
    EXPECT_EQ(alpha_mask.GetTargetName(), L"pic");
    // Loading stores only the names. The mask pointer stays null until an update searches for it.
    EXPECT_EQ(alpha_mask.GetMask(), nullptr);

    // The first update finds the target and the mask by name.
    EXPECT_FALSE(alpha_mask.Update(16.0f));
    EXPECT_EQ(alpha_mask.GetTarget(), target.get());
    EXPECT_EQ(alpha_mask.GetMask(), mask);

    pugi::xml_document doc;
    pugi::xml_node parent = doc.append_child("CShaderCtrl");
    alpha_mask.SaveToData(parent);
    const pugi::xml_node saved = parent.child("NShader_AlphaMask");
    ASSERT_TRUE(saved);
    EXPECT_STREQ(saved.attribute("_name").as_string(), "vn_alphaMask");
    EXPECT_STREQ(saved.attribute("m_target_name").as_string(), "pic");
    EXPECT_STREQ(saved.attribute("mask_name").as_string(), "m");
    // The default of -7 keeps a missing attribute from passing as a saved value.
    EXPECT_EQ(saved.attribute("apply_type").as_int(-7), 1);
    EXPECT_EQ(AllFailedChecks(), 0);
}

// An empty mask name is treated differently from the name of a missing object: there is nothing to
// wait for, so the first update ends the effect and no check fails.
TEST_F(AlphaMaskTest, AnElementWithOnlyItsNameHasNoMaskAndEndsOnItsFirstUpdate) {
    const auto effect = Restore({{"_name", "vn_alphaMask"}});
    ASSERT_TRUE(effect);
    auto& alpha_mask = static_cast<NShader_AlphaMask&>(*effect);
    EXPECT_TRUE(alpha_mask.GetMaskName().empty());
    EXPECT_EQ(alpha_mask.GetApplyType(), 0);
    // Nothing to mask with: it ends instead of drawing through nothing.
    EXPECT_TRUE(alpha_mask.Update(16.0f));
    EXPECT_EQ(AllFailedChecks(), 0);
}

TEST_F(AlphaMaskTest, SavesOfOtherNamesOrElementsAreRefused) {
    EXPECT_EQ(Restore({{"_name", "vn_fade"}, {"mask_name", "m"}}), nullptr);
    // An element without a name trips the same check as one with an unknown name, hence the count
    // of 2 below.
    EXPECT_EQ(Restore({}), nullptr);
    EXPECT_EQ(FailedChecks("false"), 2);

    pugi::xml_document doc;
    // Restore can only build elements of the right kind, so the wrong element name is passed
    // straight to the class's own loader.
    EXPECT_EQ(NShader_AlphaMask::CreateFromData(doc.append_child("NShader_Fade")), nullptr);
    EXPECT_EQ(FailedChecks("tstring(shader_node.name()) == L\"NShader_AlphaMask\""), 1);
}

} // namespace
} // namespace kmr
