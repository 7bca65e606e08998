#pragma once
// Seeded random scene trees for saved-form round trips: objects of the kinds the object factory
// rebuilds, nested up to six deep, showing 20 shared images, with component values away from
// their defaults and names holding "{{" and blanks. Later object kinds add their makers to
// Make(). Needs the pictures written by WriteGeneratorImages, the movie written by
// WriteGeneratorMovie with video buffers from GeneratorMovieBuffers, the sounds, map and
// "Fonts/gen.ttf" named below in the project, a texture pool, font, tile-map, path-finder and
// collider managers, the variable parser with the number kGeneratorTrackVariable, an audio
// manager and a wait-icon maker; a kind whose maker finds what it needs missing is simply not
// made. Models are never made: their buffer compiles its shaders before it reads the file, so
// without a GL context no model can exist, and their round trip is a drawing test's.

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "foundation/Filepath.h"
#include "foundation/Helper.h"
#include "media/Movie.h"
#include "media/Music.h"
#include "media/SoundFollowers.h"
#include "media/SoundSprite.h"
#include "media/Sounds.h"
#include "media/VideoBuffer.h"
#include "objects/Button.h"
#include "objects/Empty.h"
#include "objects/FlowCG.h"
#include "objects/Image.h"
#include "objects/MaskObj.h"
#include "objects/NineCG.h"
#include "objects/Particle.h"
#include "objects/ParticleMaker.h"
#include "objects/Skybox.h"
#include "objects/StateLoop.h"
#include "objects/Timer.h"
#include "objects/Trackbar.h"
#include "objects/VarChecker.h"
#include "physics/ColliderMgr.h"
#include "physics/ColliderRect.h"
#include "render/SpriteAnimationCtrl.h"
#include "scene/Collider.h"
#include "scene/Colour.h"
#include "scene/Node.h"
#include "scene/Obj.h"
#include "scene/Playable.h"
#include "scene/TileConfiguration.h"
#include "scene/Transform.h"
#include "support/VideoClips.h"
#include "text/Textbox.h"
#include "tilemap/PathfinderMgr.h"
#include "tilemap/TileChar.h"
#include "tilemap/TileSprite.h"
#include "tilemap/Tilemap.h"
#include "world3d/Light.h"

namespace kmr::test {

constexpr int kGeneratorImageCount = 20;

inline std::size_t CountOf(const std::wstring& text, const std::wstring& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::wstring::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

// Names as a command leaves them after expansion: the braces are part of the file name.
inline std::wstring GeneratorImageName(int index) { return L"{{g" + std::to_wstring(index) + L"}} pic.png"; }
// A square picture for sky-box faces and nine-slices (their cuts need room).
inline const std::wstring kGeneratorSquareImage = L"{{sq}} frame.png";
inline constexpr int kGeneratorSquareSize = 30;
// Sounds under SFX/, Voices/ and BGM/; the map under Maps/ with its tileset picture.
inline const std::wstring kGeneratorLoopSound = L"{{s}} loop.wav";
inline const std::wstring kGeneratorVoice = L"{{v}} crowd.wav";
inline const std::wstring kGeneratorMusic = L"/BGM/{{m}} theme.wav";
inline const std::wstring kGeneratorMap = L"{{t}} town.json";
// A tile character's sheet: eight rows (idle, then walk) of frames 4 high.
inline const std::wstring kGeneratorSheet = L"{{c}} walker.png";
inline constexpr int kGeneratorSheetWidth = 24;
inline constexpr int kGeneratorSheetHeight = 32;
// A real movie under Movies/, as its command names it once resolved.
inline const std::wstring kGeneratorMovie = L"/Movies/{{mv}} clip.mpg";
// The number a track bar is bound to.
inline const std::wstring kGeneratorTrackVariable = L"gen_pos";

// `world.WriteImageFile(name, width, height)` writes one picture under "Images/".
template <typename World>
void WriteGeneratorImages(World& world) {
    for (int i = 0; i < kGeneratorImageCount; ++i) {
        world.WriteImageFile(NHelper::WStringToUtf8(GeneratorImageName(i)), 4 + 2 * (i % 3), 2 + (i % 4));
    }
    world.WriteImageFile(NHelper::WStringToUtf8(kGeneratorSquareImage), kGeneratorSquareSize, kGeneratorSquareSize);
    world.WriteImageFile(NHelper::WStringToUtf8(kGeneratorSheet), kGeneratorSheetWidth, kGeneratorSheetHeight);
}

// `world.WriteDataFile(relative, bytes)` writes one file under the project's data folder.
template <typename World>
void WriteGeneratorMovie(World& world) {
    const std::vector<std::uint8_t>& bytes = kmr_test::clip(kmr_test::ClipKind::Standard);
    world.WriteDataFile(NHelper::WStringToUtf8(kGeneratorMovie.substr(1)), std::string(bytes.begin(), bytes.end()));
}

// Decodes like the engine; its pictures go nowhere, as there is no GL context to draw them in.
class GeneratorMovieOutput : public VideoPictureOutput {
public:
    bool Create(platform::Vector2i, std::string*) override { return true; }
    void Upload(const platform::VideoPicture&) override {}
    void Draw(const VideoDraw&, platform::Vector2i) override {}
};

// For NMovie::SetBufferFactory: the engine's decoder with the output above.
inline NMovie::BufferFactory GeneratorMovieBuffers() {
    return [] { return std::make_unique<VideoBuffer>(nullptr, [] { return std::make_unique<GeneratorMovieOutput>(); }); };
}

class SceneSaveGenerator {
public:
    explicit SceneSaveGenerator(std::uint32_t seed) : _random(seed) {}

    // Hangs a walk area with its walkers (most of the time), then a random forest under the
    // object, then followers of the sounds in it (they find their target by name, so it must be
    // in the scene first). The object must be in the scene for the walk area to be found.
    void Fill(NObj& parent) {
        MakeWalkArea(parent);
        FillBelow(parent, 1);
        for (const std::wstring& target : _sounds) {
            switch (Pick(0, 3)) {
            case 0:
                Attach(parent, NSyncSound::Create(Name(), L"/SFX/" + kGeneratorLoopSound, target, 100.0f + Value()));
                break;
            case 1:
                Attach(parent, NSoundChecker::Create(Name(), target, static_cast<float>(Pick(0, 4000)),
                                                     L"globalvar heard = \"{{x}} | y\""));
                break;
            default:
                break;
            }
        }
    }

private:
    static constexpr int kMaxDepth = 6;
    // The kinds Make picks from; each case of Make is one.
    static constexpr int kKinds = 24;

    int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(_random); }
    float Value() { return static_cast<float>(Pick(-400, 400)) / 4.0f; }
    std::wstring Image() { return GeneratorImageName(Pick(0, kGeneratorImageCount - 1)); }
    std::wstring Name() {
        const std::wstring number = std::to_wstring(++_count);
        return L"{{n" + number + L"}} obj " + number;
    }
    static void Attach(NObj& parent, const std::shared_ptr<NObj>& obj) {
        if (obj) parent.GetAbstractState(NStateGetMethod::CURRENT).FindComponent<CNode>()->AddChild(obj);
    }

    void FillBelow(NObj& parent, int depth) {
        const int children = Pick(depth == 1 ? 1 : 0, depth >= kMaxDepth ? 0 : 3);
        for (int i = 0; i < children; ++i) {
            std::shared_ptr<NObj> obj = Make(depth);
            if (!obj) continue;
            parent.GetAbstractState(NStateGetMethod::CURRENT).FindComponent<CNode>()->AddChild(obj);
        }
    }

    std::shared_ptr<NObj> Make(int depth) {
        std::shared_ptr<NObj> obj;
        bool may_have_children = false;
        switch (Pick(0, kKinds - 1)) {
        case 0:
            obj = NEmpty::Create(Name());
            may_have_children = true;
            break;
        case 1:
            obj = NSprite::CreateFromExpanded(NType::cg, Name(), Image());
            may_have_children = true;
            break;
        case 2:
            obj = NSprite::CreateFromExpanded(NType::bg, Name(), Image());
            may_have_children = true;
            break;
        case 3: {
            const std::wstring image = Image();
            UIBasicRes set;
            set.image_untouched = image;
            obj = NButton::Create(Name(), UIBasicRes::FillMissing(set));
            may_have_children = true;
            break;
        }
        case 4:
            obj = NFlowCG::Create(Name(), Image());
            may_have_children = true;
            break;
        case 5:
            obj = MakeTextbox();
            break;
        case 6:
            obj = MakeEmitter();
            break;
        case 7:
            obj = NMask::Create(Name(), Image(), Pick(0, 1) == 1 ? Image() : std::wstring());
            may_have_children = true;
            break;
        case 8: {
            const int size = kGeneratorSquareSize;
            const int first = Pick(1, size / 2);
            const int second = Pick(first + 1, size);
            obj = NNineCG::Create(Name(), Pick(0, 2), kGeneratorSquareImage, {first, second}, {Pick(1, 5), Pick(6, size)},
                                  {size + Pick(0, 40), size + Pick(0, 40)});
            may_have_children = true;
            break;
        }
        case 9: {
            UIBasicRes set;
            set.image_untouched = Image();
            if (Pick(0, 1) == 1) set.image_touched = Image();
            obj = NTrackbar::Create(Name(), Pick(-50, 50), Pick(-50, 50), Pick(0, 5), Pick(0, 1) == 1, Pick(10, 300),
                                    kGeneratorTrackVariable, Pick(-10, 0), Pick(1, 100), UIBasicRes::FillMissing(set),
                                    Pick(0, 1));
            break;
        }
        case 10: {
            const int duration = Pick(1, 5000);
            auto timer = NTimer::Create(Name(), Pick(0, 1) == 1, std::to_wstring(duration), L"globalvar t = \"{{a}} b\"");
            // Part of its time already counted.
            if (timer) timer->GetState(NStateGetMethod::CURRENT).passed_ms = static_cast<float>(Pick(0, duration - 1)) + 0.25f;
            obj = timer;
            break;
        }
        case 11:
            obj = NVarChecker::Create(Name(), kGeneratorTrackVariable, L"globalvar seen = \"{}\"");
            break;
        case 12:
            obj = NStateLoop::Create(Name(), L"{{p}} parent", L"/scripts/{{l}} loop.txt", L"*{{b}} mark",
                                     Pick(0, 1) == 1 ? L"idle" : L"{{s}} walk");
            break;
        case 13: {
            auto collider = Pick(0, 1) == 1 ? NColliderRect::CreateRect(Name(), Pick(1, 200), Pick(1, 200))
                                            : NColliderRect::CreateSphere(Name(), static_cast<float>(Pick(1, 400)) / 4.0f);
            if (collider) {
                ColliderData& data = collider->GetAbstractState(NStateGetMethod::CURRENT).FindComponent<CCollider>()->_data;
                data.active = Pick(0, 1) == 1;
                data.group_id = static_cast<std::uint32_t>(Pick(0, 9));
                data.accept_collision_type = Pick(0, 2);
                data.prevent_entry = Pick(0, 1) == 1;
                data.rect_offset = {Pick(-20, 20), Pick(-20, 20)};
            }
            obj = collider;
            break;
        }
        case 14:
            obj = NSkybox::Create(Name(), kGeneratorSquareImage, kGeneratorSquareImage, kGeneratorSquareImage,
                                  kGeneratorSquareImage, kGeneratorSquareImage, kGeneratorSquareImage);
            break;
        case 15:
            obj = NLight::Create(Name());
            break;
        case 16:
            // Its layers come with it as its children.
            obj = NTilemap::Create(Name(), kGeneratorMap, Pick(1, 20));
            break;
        case 17:
            obj = MakeSound();
            break;
        case 18: {
            auto music = NMusic::Create(Name(), NFilepath(kGeneratorMusic), Pick(0, 1) == 1, 100.0f + Value());
            if (music && Pick(0, 1) == 1) music->setLoopRegion(Pick(0, 500), Pick(600, 1900));
            obj = music;
            break;
        }
        case 19: {
            std::vector<SoundSpriteInfo> infos{{0, Image()}, {Pick(1, 100), Image()}};
            if (Pick(0, 1) == 1) infos.push_back({Pick(101, 255), Image()});
            const std::wstring followed = _sounds.empty() || Pick(0, 1) == 1 ? L"{{f}} not yet" : _sounds.back();
            obj = NSoundSprite::Create(Name(), followed, Pick(0, 200), Pick(0, 100), infos, Pick(0, 2));
            may_have_children = true;
            break;
        }
        case 20:
            obj = MakeMovie();
            break;
        case 21:
            obj = MakeTileSprite();
            may_have_children = true;
            break;
        case 22:
            obj = MakeTileChar();
            may_have_children = true;
            break;
        default:
            obj = NEmpty::Create(Name());
            may_have_children = true;
            break;
        }
        if (!obj) return nullptr;
        Vary(*obj);
        if (may_have_children) FillBelow(*obj, depth + 1);
        return obj;
    }

    // A map whose "ground" layer becomes the walk area, with a few walkers on it as the walk
    // area commands leave them (children of the layer); without one the walkers are not made.
    void MakeWalkArea(NObj& parent) {
        if (!CPathfinderMgr::Exists()) return;
        CPathfinderMgr& paths = CPathfinderMgr::GetInstance();
        std::shared_ptr<NTilemap> map;
        if (Pick(0, 3) != 0) map = NTilemap::Create(Name(), kGeneratorMap, Pick(1, 20));
        if (!map) {
            paths.clearWalkArea();
            return;
        }
        Vary(*map);
        Attach(parent, map);
        const std::wstring layer_name = map->GetName() + L"_ground";
        if (!paths.setWalkArea(layer_name)) return;
        NObj* layer = paths.GetWalkAreaObj();
        for (int i = Pick(1, 3); i > 0; --i) {
            std::shared_ptr<NObj> walker = Pick(0, 1) == 1 ? MakeTileSprite() : MakeTileChar();
            if (!walker) continue;
            Vary(*walker);
            Attach(*layer, walker);
        }
    }

    // What a tile sprite and a tile character share: a tile of the 3 × 2 map and a facing, now
    // and then a walk left to go with its closing line, their walk speed and sometimes the tile
    // collider a script adds.
    void VaryWalker(NObj& walker) {
        NState_Abstract& state = walker.GetAbstractState(NStateGetMethod::CURRENT);
        CTileConfiguration& tiles = *state.FindComponent<CTileConfiguration>();
        tiles.SetTilePos({Pick(0, 2), Pick(0, 1)});
        tiles.direction = Pick(0, 4);
        if (Pick(0, 2) == 0) {
            tiles.destination_route = {{Pick(0, 2), Pick(0, 1)}, {Pick(0, 2), Pick(0, 1)}};
            tiles.command_after_movement = L"globalvar arrived = \"{{w}} home\"";
        }
        state.FindComponent<CSpriteAnimationCtrl>()->_data.frames_total_duration_ms_override = Pick(0, 600);
        if (Pick(0, 2) == 0) {
            CCollider& collider = state.AddComponent<CCollider>();
            collider._data.shape = ColliderType::rect_tile;
            collider._data.group_id = static_cast<std::uint32_t>(Pick(0, 9));
            collider._data.size = {16, 16};
            collider._data.accept_collision_type = kJudgeCollisionTileOverlap;
            collider._data.rect_offset = {-tiles.offset_from_tile_center.x(), -tiles.offset_from_tile_center.y()};
        }
    }

    std::shared_ptr<NObj> MakeTileSprite() {
        if (!CPathfinderMgr::Exists() || !CPathfinderMgr::GetInstance().IsWalkAreaHeld()) return nullptr;
        auto sprite = NTileSprite::Create(Name(), Image(), {Pick(-8, 8), Pick(-8, 8)});
        if (sprite) VaryWalker(*sprite);
        return sprite;
    }

    // A sheet cut into frames of one of the widths that divide it, part of the way through its
    // cycle, with one state's timing of its own.
    std::shared_ptr<NObj> MakeTileChar() {
        if (!CPathfinderMgr::Exists() || !CPathfinderMgr::GetInstance().IsWalkAreaHeld()) return nullptr;
        static const int kFrameWidths[] = {4, 6, 8, 12, 24};
        auto walker = NTileChar::Create(Name(), kGeneratorSheet, {kFrameWidths[Pick(0, 4)], kGeneratorSheetHeight / 8},
                                        {Pick(-8, 8), Pick(-8, 8)}, Pick(0, 4));
        if (!walker) return nullptr;
        VaryWalker(*walker);
        walker->frame_time_passed_ms = static_cast<float>(Pick(0, 900)) + 0.25f;
        static const wchar_t* const kStates[] = {L"down.idle", L"up.walk", L"left.walk", L"right.idle"};
        StateAnimationInfo& info = walker->state_animation_infos[kStates[Pick(0, 3)]];
        info.animation_time.type = Pick(0, 2);
        info.animation_time.value = static_cast<float>(Pick(1, 400)) / 4.0f;
        // As its next tick would: its state follows the facing given above.
        walker->Update();
        return walker;
    }

    // A real movie, from the start or repeating, with a chroma key, what it shows once finished,
    // its volume and, now and then, paused.
    std::shared_ptr<NObj> MakeMovie() {
        auto movie = std::make_shared<NMovie>(Name());
        if (!movie->loadMovieFromFile(NFilepath(kGeneratorMovie), Pick(0, 1) == 1)) return nullptr;
        sMovie& state = movie->GetState(NStateGetMethod::CURRENT);
        state.chromakey_use = Pick(0, 1) == 1;
        state.chromakey_debug = Pick(0, 3) == 0;
        state.chromakey = CoreMath::Colour(static_cast<float>(Pick(0, 255)), static_cast<float>(Pick(0, 255)),
                                           static_cast<float>(Pick(0, 255)), 255.0f);
        state.similarity = static_cast<float>(Pick(0, 100)) / 100.0f;
        state.smoothness = static_cast<float>(Pick(0, 100)) / 100.0f;
        state.spill = static_cast<float>(Pick(0, 100)) / 100.0f;
        state.on_finish_display_type = Pick(0, 1);
        state.FindComponent<CVolume>()->val = static_cast<float>(Pick(0, 100));
        if (Pick(0, 2) == 0) state.FindComponent<CPlayable>()->SetPlayState(PlayState::paused);
        return movie;
    }

    // Looping effects and background voices, the sounds a save keeps, and now and then a voice
    // or an effect played once, which a save leaves out (nothing could start them again).
    std::shared_ptr<NObj> MakeSound() {
        switch (Pick(0, 5)) {
        case 0:
            return NVoice::Create(Name(), kGeneratorVoice);
        case 1:
            return NSound::Create(Name(), kGeneratorLoopSound, false, 100.0f + Value());
        default:
            break;
        }
        std::shared_ptr<NObj> sound;
        if (Pick(0, 1) == 1) {
            sound = NSound::Create(Name(), kGeneratorLoopSound, true, 100.0f + Value());
        } else {
            sound = NBGVoice::Create(Name(), kGeneratorVoice);
        }
        if (sound) _sounds.push_back(sound->GetName());
        return sound;
    }

    // Horizontal or vertical; "text", "textbox" or the backlog's; some with a reading or a wait
    // icon. The backlog lays its rows out in its textbox afresh whenever it shows them, so that
    // one's save keeps only the settings and it loads empty: it is made as the backlog takes it
    // over, before any row has gone in.
    std::shared_ptr<NObj> MakeTextbox() {
        static const wchar_t* const kTexts[] = {L"plain words", L"two\nlines", L"abc de", L"x, y!",
                                                L"ab<ruby ka>cd</>e", L"<ruby x>ab</>c<ruby yy>de</>"};
        static const NType kTypes[] = {NType::text, NType::textbox, NType::sysBacklogTextbox};
        const NType type = kTypes[Pick(0, 2)];
        auto textbox = std::make_shared<NTextbox>(type, Name(), Pick(80, 400), Pick(60, 300));
        sTextbox& state = textbox->GetState(NStateGetMethod::CURRENT);
        if (!state.loadFontFromExpandedFile(L"gen.ttf")) return nullptr;
        state.default_face.setFontSize(Pick(8, 30));
        state.textVertical = Pick(0, 1) == 1;
        state.SetTextShadow(Pick(0, 2), static_cast<float>(Pick(0, 6)) / 2.0f, {Pick(-3, 3), Pick(-3, 3)},
                            CoreMath::Colour(static_cast<float>(Pick(0, 255)), 0.0f, 0.0f, 255.0f));
        if (Pick(0, 1) == 1) state.textSpeed = Pick(0, 100);
        if (Pick(0, 2) == 0) {
            state.SetWaitIcon(0, Pick(0, 1), Image(), {Value(), Value()});
        }
        if (type == NType::sysBacklogTextbox) return textbox;
        if (!textbox->SetNewText(kTexts[Pick(0, 5)], false, false)) return nullptr;
        return textbox;
    }

    std::shared_ptr<NObj> MakeEmitter() {
        const std::int32_t count = Pick(1, 3);
        auto emitter = NParticleMaker::Create(Name(), Image(), Pick(-50, 50), Pick(-50, 50), 0, 500, 2000, count);
        if (!emitter) return nullptr;
        sParticleMaker& settings = emitter->GetState(NStateGetMethod::CURRENT);
        settings.spawn_delay_min_ms = Value();
        settings.velocity_range_max = {Value(), Value(), Value()};
        settings.colour_range_end_min = {Value(), Value(), Value(), Value()};
        for (std::int32_t i = 0; i < count; ++i) emitter->SpawnParticle();
        for (const auto& child : settings.GetComponent<CNode>()->GetChildren()) {
            auto* particle = dynamic_cast<NParticle*>(child.get());
            if (particle) particle->time_passed_ms = static_cast<float>(Pick(0, 400)) + 0.5f;
        }
        return emitter;
    }

    void Vary(NObj& obj) {
        NState_Abstract& state = obj.GetAbstractState(NStateGetMethod::CURRENT);
        if (CTransform* transform = state.FindComponent<CTransform>()) {
            transform->SetPosition({Value(), Value(), Value()});
            transform->SetRotation({0.0f, 0.0f, Value()});
            transform->SetScale({100.0f + Value(), 100.0f + Value(), 100.0f});
        }
        if (CColour* colour = state.FindComponent<CColour>()) {
            colour->SetColour({static_cast<float>(Pick(0, 255)), static_cast<float>(Pick(0, 255)),
                               static_cast<float>(Pick(0, 255)), static_cast<float>(Pick(1, 255))});
        }
        if (CSpriteAnimationCtrl* picture = state.FindComponent<CSpriteAnimationCtrl>()) {
            picture->_data.invertedHor = Pick(0, 1) == 1;
            picture->_data.invertedVer = Pick(0, 1) == 1;
            picture->_data.transition_type = Pick(0, 1);
        }
    }

    std::mt19937 _random;
    int _count = 0;
    // Names of the sounds made so far, for their followers.
    std::vector<std::wstring> _sounds;
};

} // namespace kmr::test
