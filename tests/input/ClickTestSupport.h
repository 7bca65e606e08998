#pragma once
// A scene object that carries a clickable the way buttons do (transform, location, colour), whose
// hit test is a rectangle under the mouse of the fake input feed, and a frame step that runs the
// input side of a tick around the objects' update.

#include <memory>
#include <string>
#include <vector>

#include "InputTestSupport.h"
#include "runtime/Clock.h"
#include "input/Clickable.h"
#include "scene/Colour.h"
#include "scene/Location.h"
#include "scene/StateObj.h"
#include "scene/Transform.h"

namespace kmr::test {

struct sClickTarget : NState_Abstract {
    sClickTarget() {
        AddComponent<CTransform>();
        AddComponent<CLocation>();
        AddComponent<CColour>();
        AddComponent<CClickable>();
    }
};

class NClickTarget : public StateObj<sClickTarget> {
public:
    // A 100 x 100 square at (x, y), at script z.
    NClickTarget(std::wstring name, float x, float y, float z) : StateObj(NType::button, std::move(name)) {
        CTransform& transform = *GetState(NStateGetMethod::PUSH).GetComponent<CTransform>();
        transform.SetPosition(Vec3(x, y, z));
        transform.SetSize(Vec3(100.0f, 100.0f, 0.0f));
        // The owner binds its clickable: the hit test reads the object, never a state version.
        CClickable& click = Click(NStateGetMethod::PUSH);
        click.screenspace_name = GetState(NStateGetMethod::PUSH).GetComponent<CLocation>()->screenspace_name;
        click.SetIsTouching([this] {
            const CoreMath::Vector2<float> mouse = CInputMgr::GetInstance().GetMousePosition();
            const Vec3 at = GetState(NStateGetMethod::CURRENT).GetComponent<CTransform>()->GetPosition();
            return mouse.x() >= at.x() && mouse.x() < at.x() + 100.0f && mouse.y() >= at.y() &&
                   mouse.y() < at.y() + 100.0f;
        });
        click.SetOnClicking([this] { ++clicking; });
        click.SetOnTouched([this] { ++touched; });
    }
    void Update() override { UpdateState(); }
    CClickable& Click(NStateGetMethod method = NStateGetMethod::CURRENT) {
        return *GetState(method).GetComponent<CClickable>();
    }

    int clicking = 0;
    int touched = 0;
};

class ClickTest : public InputTest {
protected:
    void SetUp() override {
        InputTest::SetUp();
        SetClockSource([this] { return now_ns; });
    }
    void TearDown() override {
        objects.clear();
        SetClockSource({});
        InputTest::TearDown();
    }

    std::shared_ptr<NClickTarget> Add(const std::wstring& name, float x, float y, float z) {
        objects.push_back(std::make_shared<NClickTarget>(name, x, y, z));
        // Made by the main script, as a script command would make it.
        objects.back()->GetState(NStateGetMethod::PUSH).GetComponent<CLocation>()->parser_unique_id =
            Main().info.unique_id;
        return objects.back();
    }

    // The window's mouse position; the window and the screen are both 1280 x 720.
    static void MoveMouse(float x, float y) { Input().UpdateMouseKmrPosition({x, y}); }

    // One tick: the input frame closes, the objects update (clickables run their step), the
    // picking manager runs the click lines, the next frame opens and the deferred lines run.
    void Frame() {
        Input().EndFrame();
        for (const auto& object : objects) object->Update();
        CPickingMgr::GetInstance().Update();
        Input().DispatchKeyTriggers();
        Input().StartFrame();
        CoreMgr::GetInstance().ProcessEventFunctionQueues(true);
    }

    std::int64_t now_ns = 1'000'000'000;
    std::vector<std::shared_ptr<NClickTarget>> objects;
};

} // namespace kmr::test
