#pragma once
// The command fixture with a scene to put objects into: a real root and object manager, the
// texture manager reading images written into the project (no GL: textures wait for an upload
// that never comes). The screen-space stack is the one a new system state starts with, the main
// space alone, as the parser's record holds it: a space pushed on the system state's copy only
// would vanish at the next screen-space command and shift every level by one.

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "commands/CommandTestSupport.h"
#include "platform/image.h"
#include "render/TextureMgr.h"
#include "scene/Colour.h"
#include "scene/Node.h"
#include "scene/ObjHelper.h"
#include "scene/ObjMgr.h"
#include "scene/Renderable.h"
#include "scene/Root.h"
#include "scene/Transform.h"
#include "scene/TweenCtrl.h"
#include "state/Entities.h"

namespace kmr::test {

// Tween values compare bit by bit: the current-value and keep markers are exact floats.
inline bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof(float)) == 0; }
inline std::string Floats(const std::vector<float>& values) {
    std::string text;
    for (float v : values) text += std::to_string(v) + " ";
    return text;
}

class ObjectCommandWorld : public CommandTest {
protected:
    void SetUp() override {
        CommandTest::SetUp();
        CoreHelper::Entities().pRoot = std::make_shared<NRoot>();
        CObjMgr::CreateInstance();
        kmr::RegisterSceneSeams();
        CTextureMgr::CreateInstance();
        // Lines that do not come from a script file: images load while the object is made.
        parseType = 1;
    }
    void TearDown() override {
        if (CoreMgr::Exists() && !CoreMgr::GetInstance().vnstates.empty()) CoreHelper::Entities().pRoot.reset();
        CTextureMgr::DestroyInstance();
        CObjMgr::DestroyInstance();
        kmr::RemoveSceneSeams();
        CommandTest::TearDown();
    }

    // A w×h image file under Images/.
    void WriteImage(const std::string& name, int width, int height) {
        platform::Image image(platform::PixelFormat::RGBA8, {width, height}, 1);
        for (int y = 0; y < height; ++y) std::fill(image.row(y).begin(), image.row(y).end(), std::uint8_t{200});
        const std::vector<std::uint8_t> png = platform::encodePng(image);
        const auto path = log.Root() / "read" / "Data" / "Images" / name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png.data()),
                                                    static_cast<std::streamsize>(png.size()));
    }

    // The tokens dispatched as given, braces unexpanded.
    CommandResult RunTokens(const std::vector<std::wstring>& tokens) { return DispatchCommand(UnexpandedLine(tokens)); }

    static NObjPtr Find(const std::wstring& name) { return getObjWithName(name); }
    // Children of the root alive at the current line (destroyed ones stay listed for rollback).
    static std::size_t RootChildren() {
        std::size_t alive = 0;
        const auto& children =
            CoreHelper::Entities().pRoot->GetAbstractState(NStateGetMethod::CURRENT).GetComponent<CNode>()->GetChildren();
        for (const auto& child : children) alive += child->GetRunState() == ALIVE ? 1 : 0;
        return alive;
    }
    static NState_Abstract& Current(const NObjPtr& obj) { return obj->GetAbstractState(NStateGetMethod::CURRENT); }
    static CTransform& Transform(const NObjPtr& obj) { return *Current(obj).GetComponent<CTransform>(); }
    static const std::list<TweenInfo>& Tweens(const NObjPtr& obj) {
        return Current(obj).GetComponent<CTweenCtrl>()->GetTweens();
    }
};

} // namespace kmr::test
