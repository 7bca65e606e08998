/*
 * Checks how a CPlayable works out its play state and when it tells others about it. The stored
 * state is versioned with its object, while the state read from outside also takes in the holders
 * above the object. A state source, when set, stands for the player: it supplies the previous
 * state in notifications, and the update compares it with the stored state. The tests record the
 * on_change calls as pairs and compare them with the stored state and the version line; the last
 * one covers the saved XML forms.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "ComponentTestSupport.h"

using namespace kmr;
using namespace scene_test;

namespace {

using Change = std::pair<PlayState, PlayState>;

class PlayableTest : public SceneWorld {
protected:
    // Records every on_change call of the component.
    static void Record(CPlayable& playable, std::vector<Change>& changes) {
        // The new state comes first in a pair and the previous one second. The list is captured by
        // reference, so it must outlive the last call of the callback.
        playable.SetOnChange([&changes](const PlayState& state, const PlayState& previous) {
            changes.emplace_back(state, previous);
        });
    }
    // Writes through PUSH, so the state goes into the version of the current line and a rollback
    // can bring back the earlier one.
    static void SetOwn(NDrawn& obj, PlayState state) {
        obj.Get<CPlayable>(NStateGetMethod::PUSH).SetPlayState(state);
    }
};

TEST_F(PlayableTest, StateThroughTheChainOfHolders) {
    auto grandparent = MakeDrawn(L"gp");
    auto parent = MakeDrawn(L"p");
    auto child = MakeDrawn(L"c");
    ASSERT_TRUE(Attach(*grandparent, parent));
    ASSERT_TRUE(Attach(*parent, child));

    struct Case {
        PlayState grandparent;
        PlayState parent;
        PlayState child;
        PlayState expected;
    };
    using P = PlayState;
    // In these rows stopped anywhere in the chain wins, then paused; the child's own state shows
    // when both holders play. Paused over playing over not_started gives paused, while paused over
    // stopped over paused gives stopped.
    const Case cases[] = {
        {P::playing, P::playing, P::playing, P::playing},
        {P::playing, P::playing, P::finished, P::finished},
        // A paused child of a playing parent stays paused.
        {P::playing, P::playing, P::paused, P::paused},
        {P::playing, P::paused, P::playing, P::paused},
        {P::paused, P::playing, P::not_started, P::paused},
        {P::stopped, P::paused, P::playing, P::stopped},
        {P::paused, P::stopped, P::paused, P::stopped},
        {P::playing, P::playing, P::stopped, P::stopped},
    };
    for (const auto& c : cases) {
        SetOwn(*grandparent, c.grandparent);
        SetOwn(*parent, c.parent);
        SetOwn(*child, c.child);
        EXPECT_EQ(child->Get<CPlayable>().GetPlayState(), c.expected)
            << int(c.grandparent) << " " << int(c.parent) << " " << int(c.child);
        // The holders affect just the combined answer; the child's stored state must come back as
        // it was set.
        EXPECT_EQ(child->Get<CPlayable>().GetOwnPlayState(), c.child);
    }

    // A parent without a CPlayable breaks the chain.
    auto plain = MakeItem(L"plain");
    auto below = MakeDrawn(L"below");
    ASSERT_TRUE(Attach(*grandparent, plain));
    ASSERT_TRUE(Attach(*plain, below));
    SetOwn(*grandparent, PlayState::stopped);
    // The grandparent is stopped, so the child would read stopped if the search went on past the
    // plain item.
    EXPECT_EQ(below->Get<CPlayable>().GetPlayState(), PlayState::playing);
    EXPECT_EQ(AllFailedChecks(), 0);
}

TEST_F(PlayableTest, SetPlayStateReportsEveryChangeButARepeatedPlay) {
    CPlayable playable(PlayState::playing);
    std::vector<Change> changes;
    Record(playable, changes);
    playable.SetPlayState(PlayState::playing);
    EXPECT_TRUE(changes.empty());
    playable.SetPlayState(PlayState::paused);
    // Setting paused a second time is reported again, with paused on both sides. Of the repeats
    // tried here, playing alone is silent.
    playable.SetPlayState(PlayState::paused);
    EXPECT_EQ(changes, (std::vector<Change>{{PlayState::paused, PlayState::playing}, {PlayState::paused, PlayState::paused}}));
    EXPECT_EQ(playable.GetPreviousPlayState(), PlayState::paused);

    // With a source, the previous state is what the player reports.
    changes.clear();
    // The stored state is paused at this point, but the source says finished, so the next change
    // must report finished as the previous state.
    playable.SetStateSource([] { return PlayState::finished; });
    playable.SetPlayState(PlayState::playing);
    EXPECT_EQ(changes, (std::vector<Change>{{PlayState::playing, PlayState::finished}}));

    changes.clear();
    // With the second argument true the call just notifies: the callback gets stopped with an
    // unknown previous state, and the stored state stays playing.
    playable.SetPlayState(PlayState::stopped, true);
    EXPECT_EQ(changes, (std::vector<Change>{{PlayState::stopped, PlayState::unknown}}));
    EXPECT_EQ(playable.GetOwnPlayState(), PlayState::playing);
}

TEST_F(PlayableTest, UpdateFollowsTheSourceOnlyWhenItDiffers) {
    auto parent = MakeDrawn(L"p");
    auto media = MakeDrawn(L"media", NType::sound_effect);
    ASSERT_TRUE(Attach(*parent, media));
    SetOwn(*parent, PlayState::paused);
    PlayState player = PlayState::playing;
    std::vector<Change> changes;
    CPlayable& playable = media->Get<CPlayable>(NStateGetMethod::PUSH);
    playable.SetStateSource([&player] { return player; });
    Record(playable, changes);

    const std::int32_t created = media->GetStateCurLine();
    SetLine(5);
    // The object reads paused through its parent while its player plays as stored: no version.
    media->UpdateTree();
    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(media->GetStateCurLine(), created);

    player = PlayState::finished;
    media->UpdateTree();
    // Both sides read finished: the previous state is taken from the source, which had already
    // moved on when the update noticed it.
    EXPECT_EQ(changes, (std::vector<Change>{{PlayState::finished, PlayState::finished}}));
    EXPECT_EQ(media->GetStateCurLine(), 5);
    EXPECT_EQ(media->Get<CPlayable>().GetOwnPlayState(), PlayState::finished);
    SetLine(3);
    EXPECT_EQ(media->Get<CPlayable>().GetOwnPlayState(), PlayState::playing);
}

TEST_F(PlayableTest, TerminateAndReviveNotifyWithoutChangingTheState) {
    auto obj = MakeDrawn(L"a");
    ASSERT_TRUE(ObjMgr().AddToEntities(obj));
    SetOwn(*obj, PlayState::paused);
    std::vector<Change> changes;
    Record(obj->Get<CPlayable>(NStateGetMethod::PUSH), changes);

    SetLine(5);
    ASSERT_TRUE(obj->Destroy());
    // Nothing was stored, so the pair carries the unchanged own state with unknown as the previous
    // one. The revival below sends the same pair.
    EXPECT_EQ(changes, (std::vector<Change>{{PlayState::paused, PlayState::unknown}}));
    EXPECT_EQ(obj->Get<CPlayable>().GetOwnPlayState(), PlayState::paused);

    changes.clear();
    SetLine(3);
    obj->UpdateTree();
    EXPECT_EQ(obj->GetRunState(), ALIVE);
    EXPECT_EQ(changes, (std::vector<Change>{{PlayState::paused, PlayState::unknown}}));
}

TEST_F(PlayableTest, SavedForms) {
    CPlayable playable(PlayState::paused);
    // The XML nodes are handles into their document, so each document is a named local that
    // outlives the nodes read from it.
    pugi::xml_document doc;
    const auto loaded = CPlayable::CreateFromData(Saved(doc, playable));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->GetOwnPlayState(), PlayState::paused);
    EXPECT_EQ(loaded->GetPreviousPlayState(), PlayState::not_started);

    // Without "_state" the record's own starting state stays.
    pugi::xml_document bare;
    const pugi::xml_node empty = Parsed(bare, "<CPlayable/>");
    EXPECT_EQ(CPlayable::CreateFromData(empty)->GetOwnPlayState(), PlayState::not_started);
    // The second argument is the starting state used when the data holds none; without it the
    // record starts as not_started.
    EXPECT_EQ(CPlayable::CreateFromData(empty, PlayState::playing)->GetOwnPlayState(), PlayState::playing);

    CVolume volume;
    volume.val = 0.5f;
    pugi::xml_document volume_doc;
    EXPECT_FLOAT_EQ(CVolume::CreateFromData(Saved(volume_doc, volume))->val, 0.5f);
    pugi::xml_document volume_bare;
    EXPECT_FLOAT_EQ(CVolume::CreateFromData(Parsed(volume_bare, "<CVolume/>"))->val, 0.0f);

    pugi::xml_document wrong;
    EXPECT_FALSE(CPlayable::CreateFromData(Parsed(wrong, "<CVolume/>")));
    // The document has a single element, so its next sibling is a null node. Its name cannot
    // match, which gives an empty result and one failed check, just like the wrong element above.
    EXPECT_FALSE(CVolume::CreateFromData(wrong.first_child().next_sibling()));
    EXPECT_EQ(FailedChecks("tstring(component_node.name()) == L\"CPlayable\""), 1);
    EXPECT_EQ(FailedChecks("tstring(component_node.name()) == L\"CVolume\""), 1);
}

} // namespace
