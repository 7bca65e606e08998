#include "core/GameStateLinks.h"

#include <pugixml.hpp>

#include "commands/CmdHandlerText.h"
#include "core/CoreMgr.h"
#include "physics/ColliderMgr.h"
#include "platform/gl.h"
#include "render/RenderMgr.h"
#include "render/Texture.h"
#include "render/TextureMgr.h"
#include "state/GameStateMgr.h"
#include "text/Textbox.h"
#include "tilemap/PathfinderMgr.h"
#include "tween/TweenMgr.h"

namespace kmr {

void LinkGameStateMgr(CGameStateMgr& manager) {
    manager.SetSectionWriter("CTweenMgr", [](pugi::xml_node doc) {
        if (!CTweenMgr::Exists()) return static_cast<bool>(doc.append_child("CTweenMgr"));
        return CTweenMgr::GetInstance().SaveToData(doc);
    });
    manager.SetSectionWriter("CColliderMgr", [](pugi::xml_node doc) {
        if (!CColliderMgr::Exists()) return static_cast<bool>(doc.append_child("CColliderMgr"));
        return CColliderMgr::GetInstance().SaveToData(doc);
    });
    manager.SetSectionWriter("CPathfinderMgr", [](pugi::xml_node doc) {
        if (!CPathfinderMgr::Exists()) return static_cast<bool>(doc.append_child("CPathfinderMgr"));
        return CPathfinderMgr::GetInstance().SaveToData(doc);
    });

    GameStateLinks links;
    links.textboxText = [](NObj& obj) -> std::optional<std::wstring> {
        auto* textbox = dynamic_cast<NTextbox*>(&obj);
        if (!textbox) return std::nullopt;
        return textbox->GetState(NStateGetMethod::CURRENT).text;
    };
    links.drawFrame = [] {
        if (CoreMgr::Exists()) CoreMgr::GetInstance().Draw(true);
    };
    links.writeScreenshot = [](const std::wstring& pngPath, std::int32_t width, std::int32_t height) {
        if (!CRenderMgr::Exists()) return false;
        Texture shot = CRenderMgr::GetInstance().GetScreenshot();
        return shot.resize({width, height}) && shot.saveAsPng(pngPath);
    };
    links.maxTextureSide = []() -> std::int64_t {
        const int side = platform::gl::versionString().empty() ? 0 : platform::gl::maxTextureSize();
        return side > 0 ? side : CTextureMgr::kFallbackMaxTextureSize;
    };
    // A text line that waits adds a point while this manager lives.
    NCommands::SetRollbackPointAdder([] {
        if (CGameStateMgr::Exists()) CGameStateMgr::GetInstance().AddRollbackPoint();
    });
    links.unlink = [] { NCommands::SetRollbackPointAdder(nullptr); };
    manager.SetLinks(std::move(links));
}

} // namespace kmr
