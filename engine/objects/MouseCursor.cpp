#include "objects/MouseCursor.h"

#include <pugixml.hpp>

#include "runtime/FrameRequest.h"
#include "runtime/CoreHelper.h"
#include "runtime/MyAppAbstract.h"
#include "runtime/TimeMgr.h"
#include "foundation/Log.h"
#include "input/InputMgr.h"
#include "render/SpriteAnimationCtrl.h"
#include "render/SpriteBuffer.h"
#include "scene/Mask.h"
#include "scene/NonDestroyable.h"
#include "scene/ObjData.h"
#include "scene/Renderable.h"
#include "scene/Transform.h"
#include "scene/TweenCtrl.h"
#include "state/DisplayVars.h"

namespace kmr {

namespace {

constexpr wchar_t kNoPicture[] = L"none";

// A core without an application (tools, tests) has no system cursor to set: false then.
bool SetSystemArrow(bool visible) {
    CoreApp::MyAppAbstract* app = CoreHelper::AppOrNull();
    if (!app) return false;
    app->setCursorVisible(visible);
    return true;
}

// The cursor that asked last; null after a window change. Every novel state has a cursor of its
// own, so one that draws again after another one did must ask again.
const NCursor* g_lastAsker = nullptr;

CoreMath::Vector2<float> PointerPosition() {
    return CInputMgr::Exists() ? CInputMgr::GetInstance().GetMousePosition() : CoreMath::Vector2<float>{0.0f, 0.0f};
}

} // namespace

sCursor::sCursor() {
    AddComponent<CNonDestroyable>();
    AddComponent<CRenderable>()._camera_relationship = CRenderable::camera_on_camera;
    AddComponent<CSpriteAnimationCtrl>();
    AddComponent<CTransform>();
    AddComponent<CTweenCtrl>();
    AddComponent<CMask>();
}

NCursor::NCursor() : StateObj<sCursor>(NType::sysMouseCursor, kName) {}

NCursor::~NCursor() {
    if (g_lastAsker == this) g_lastAsker = nullptr;
}

void NCursor::ForgetSystemCursor() { g_lastAsker = nullptr; }

std::shared_ptr<NCursor> NCursor::Create() {
    auto cursor = kmr::MakePooled<NCursor>();
    cursor->_sprite_buffer = std::make_shared<CSpriteBuffer>();
    return cursor;
}

std::shared_ptr<NCursor> NCursor::CreateFromData(pugi::xml_node obj_node) {
    if (!obj_node) {
        KMR_CHECK(obj_node);
        return nullptr;
    }
    // Loaded by the game-state loader, not the factory, so it makes sure pictures can be read.
    RegisterSpriteAnimationLoader();
    std::shared_ptr<NCursor> cursor = Create();
    // Its picture comes back with the saved picture component; shown and still time start afresh.
    if (!InitSavedObj(cursor.get(), obj_node)) return nullptr;
    return cursor;
}

bool NCursor::SetCursorImage(const std::wstring& image) {
    sCursor& state = GetState(NStateGetMethod::PUSH);
    CSpriteAnimationCtrl& picture = *state.GetComponent<CSpriteAnimationCtrl>();
    if (image == kNoPicture) return picture.SetTexture(nullptr, UVRect{0.0f, 0.0f, 1.0f, 1.0f});
    if (!picture.loadExpandedTextureFromFile(image)) return false;
    const CoreMath::Vector2<int> size = picture.GetCurrentTextureInfo().size;
    state.GetComponent<CTransform>()->SetSizeCentred({static_cast<float>(size.x()), static_cast<float>(size.y())});
    return true;
}

void NCursor::Update() {
    UpdateState();
    sCursor& state = GetState(NStateGetMethod::CURRENT);
    const CoreMath::Vector2<float> pointer = PointerPosition();
    CTransform& transform = *state.GetComponent<CTransform>();
    // Where the previous frame left the pointer.
    const CoreMath::Vector2<float> last = transform.GetPositionXY();

    // A tween moving the cursor says nothing about the player: the still time waits.
    if (!state.GetComponent<CTweenCtrl>()->HasTween()) {
        const bool still = pointer.x() == last.x() && pointer.y() == last.y();
        if (!still) {
            _still_ms = 0.0f;
            _shown = true;
            RequestFrame();
        } else {
            const std::int32_t hide_after =
                CoreHelper::SysVars_Exists() ? CoreHelper::DisplayVars().mouseCursorAutoHide_ms.getCurVal(true) : 0;
            if (hide_after > 0 && _shown) {
                const double delta = CTimeMgr::Exists() ? CTimeMgr::GetInstance().GetDeltaUpdateMs() : 0.0;
                _still_ms += static_cast<float>(delta);
                if (_still_ms >= static_cast<float>(hide_after)) {
                    // The draw hides it.
                    _shown = false;
                    RequestFrame();
                }
            }
        }
    }
    transform.SetPositionXY(pointer);
}

void NCursor::Draw() {
    sCursor& state = GetState(NStateGetMethod::CURRENT);
    // A save screenshot leaves the cursor out and the system cursor as it is.
    if (!state.GetComponent<CRenderable>()->IsRenderable()) return;

    const CoreMath::Vector2<float> pointer = PointerPosition();
    const std::optional<TextureInfo> frame = state.GetComponent<CSpriteAnimationCtrl>()->GetCurrentTextureInfo_Optional();
    // Asked only when it changes: each platform call sets the window's pointer anew.
    const bool arrow = !frame && _shown;
    if ((g_lastAsker != this || _arrow_asked != arrow) && SetSystemArrow(arrow)) {
        _arrow_asked = arrow;
        g_lastAsker = this;
    }
    if (!frame || !_shown) return;

    CTransform& transform = *state.GetComponent<CTransform>();
    // Drawn with the picture's centre on the pointer; the position keeps the pointer itself.
    transform.SetPositionXY({pointer.x() - static_cast<float>(frame->size.x()) / 2.0f,
                             pointer.y() - static_cast<float>(frame->size.y()) / 2.0f});
    transform.InvalidateWorldMatrix();
    if (!_sprite_buffer) _sprite_buffer = std::make_shared<CSpriteBuffer>();
    _sprite_buffer->Render(*this);
    transform.SetPositionXY(pointer);
    transform.InvalidateWorldMatrix();
}

} // namespace kmr
