#include "script/RenderableOptions.h"

#include <memory>
#include <string>

#include "scene/Renderable.h"
#include "script/CommandHelper.h"
#include "script/CommandOptions.h"
#include "script/Parser.h"
#include "script/ParserMgr.h"

namespace kmr {

namespace {

bool AutoOnCameraSet() {
    if (!CParserMgr::Exists() || !CParserMgr::GetInstance().HasMainParser()) return false;
    const std::shared_ptr<Parser> parser = CParserMgr::GetInstance().CurParser_Parsing_Optional();
    return parser && parser->info.auto_on_camera.getCurVal(true);
}

} // namespace

std::pair<std::optional<std::int32_t>, bool> ParseCameraRelationship(const NHelper::TokenView& tokens,
                                                                     std::int32_t index) {
    struct Keyword {
        const std::wstring& key;
        std::int32_t value;
    };
    // The order in which the keywords are tried.
    const Keyword keywords[] = {
        {cmd_option::kOnCamera, CRenderable::camera_on_camera}, {cmd_option::kLockY, CRenderable::camera_lock_y},
        {cmd_option::kLockXY, CRenderable::camera_lock_xy},     {cmd_option::k2DView, CRenderable::camera_2d_view},
        {cmd_option::k3DView, CRenderable::camera_3d_view},
    };
    std::optional<std::int32_t> value;
    bool found = index >= 0 && index < tokens.count;
    if (found) {
        found = false;
        for (const Keyword& keyword : keywords) {
            if (TokenIsKeyword(tokens, index, keyword.key)) {
                value = keyword.value;
                found = true;
                break;
            }
        }
    }
    if (AutoOnCameraSet()) value = CRenderable::camera_on_camera;
    return {value, found};
}

} // namespace kmr
