#pragma once
// Seeded random scene trees for saved-form round trips: objects of the kinds the object factory
// rebuilds, nested up to six deep, showing 20 shared images, with component values away from
// their defaults and names holding "{{" and blanks. Later object kinds add their makers to
// Make(). Needs the images written by WriteGeneratorImages and a texture pool; textboxes also
// need a font manager and "Fonts/gen.ttf" (without them none are made).

#include <cstdint>
#include <memory>
#include <random>
#include <string>

#include "foundation/Helper.h"
#include "objects/Button.h"
#include "objects/Empty.h"
#include "objects/FlowCG.h"
#include "objects/Image.h"
#include "objects/Particle.h"
#include "objects/ParticleMaker.h"
#include "render/SpriteAnimationCtrl.h"
#include "scene/Colour.h"
#include "scene/Node.h"
#include "scene/Obj.h"
#include "scene/Transform.h"
#include "text/Textbox.h"

namespace kmr::test {

constexpr int kGeneratorImageCount = 20;

inline std::size_t CountOf(const std::wstring& text, const std::wstring& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::wstring::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

// Names as a command leaves them after expansion: the braces are part of the file name.
inline std::wstring GeneratorImageName(int index) { return L"{{g" + std::to_wstring(index) + L"}} pic.png"; }

// `world.WriteImageFile(name, width, height)` writes one picture under "Images/".
template <typename World>
void WriteGeneratorImages(World& world) {
    for (int i = 0; i < kGeneratorImageCount; ++i) {
        world.WriteImageFile(NHelper::WStringToUtf8(GeneratorImageName(i)), 4 + 2 * (i % 3), 2 + (i % 4));
    }
}

class SceneSaveGenerator {
public:
    explicit SceneSaveGenerator(std::uint32_t seed) : _random(seed) {}

    // Hangs a random forest under the object.
    void Fill(NObj& parent) { FillBelow(parent, 1); }

private:
    static constexpr int kMaxDepth = 6;

    int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(_random); }
    float Value() { return static_cast<float>(Pick(-400, 400)) / 4.0f; }
    std::wstring Image() { return GeneratorImageName(Pick(0, kGeneratorImageCount - 1)); }
    std::wstring Name() {
        const std::wstring number = std::to_wstring(++_count);
        return L"{{n" + number + L"}} obj " + number;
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
        bool may_have_children = true;
        switch (Pick(0, 6)) {
        case 0:
            obj = NEmpty::Create(Name());
            break;
        case 1:
            obj = NSprite::CreateFromExpanded(NType::cg, Name(), Image());
            break;
        case 2:
            obj = NSprite::CreateFromExpanded(NType::bg, Name(), Image());
            break;
        case 3: {
            const std::wstring image = Image();
            UIBasicRes set;
            set.image_untouched = image;
            obj = NButton::Create(Name(), UIBasicRes::FillMissing(set));
            break;
        }
        case 4:
            obj = NFlowCG::Create(Name(), Image());
            break;
        case 5:
            obj = MakeTextbox();
            may_have_children = false;
            break;
        default:
            obj = MakeEmitter();
            may_have_children = false;
            break;
        }
        if (!obj) return nullptr;
        Vary(*obj);
        if (may_have_children) FillBelow(*obj, depth + 1);
        return obj;
    }

    // Horizontal or vertical; "text" or "textbox".
    std::shared_ptr<NObj> MakeTextbox() {
        static const wchar_t* const kTexts[] = {L"plain words", L"two\nlines", L"abc de", L"x, y!"};
        const NType type = Pick(0, 1) == 0 ? NType::text : NType::textbox;
        auto textbox = std::make_shared<NTextbox>(type, Name(), Pick(80, 400), Pick(60, 300));
        sTextbox& state = textbox->GetState(NStateGetMethod::CURRENT);
        if (!state.loadFontFromExpandedFile(L"gen.ttf")) return nullptr;
        state.default_face.setFontSize(Pick(8, 30));
        state.textVertical = Pick(0, 1) == 1;
        state.SetTextShadow(Pick(0, 2), static_cast<float>(Pick(0, 6)) / 2.0f, {Pick(-3, 3), Pick(-3, 3)},
                            CoreMath::Colour(static_cast<float>(Pick(0, 255)), 0.0f, 0.0f, 255.0f));
        if (Pick(0, 1) == 1) state.textSpeed = Pick(0, 100);
        if (!textbox->SetNewText(kTexts[Pick(0, 3)], false, false)) return nullptr;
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
};

} // namespace kmr::test
