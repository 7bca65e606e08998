// tilemap (and tilemap0, which starts at alpha 0): shows a map file of "Maps/" as a map object
// with one layer object per tile layer.

#include <optional>
#include <string>
#include <vector>

#include "commands/CmdHandlerCommon.h"
#include "commands/CommandHandlers.h"
#include "commands/ObjectCreation.h"
#include "foundation/Filepath.h"
#include "foundation/Helper.h"
#include "scene/Transform.h"
#include "tilemap/Tilemap.h"
#include "tilemap/TilemapBufferMgr.h"

namespace kmr::NCommands {

// tilemap name file x y z layerStep [ignored]
CommandResult Execute_tilemap(const ParseInfo& info) {
    const std::vector<std::wstring>& tokens = info.tokens;
    const std::wstring name = NewObjectName(tokens);
    const NameForCreation lookup = LookUpNameForCreation(name, NType::tilemap);
    if (!lookup.usable) return CommandResult::failed;
    if (!NHelper::CheckTokensAreNumbers(cmd_common::View(tokens), {3, 4, 5, 6})) return CommandResult::invalid_tokens;
    const std::optional<float> x = ToFloat(tokens[3]);
    const std::optional<float> y = ToFloat(tokens[4]);
    const std::optional<float> z = ToFloat(tokens[5]);
    const std::optional<std::int32_t> layerStep = ToWhole(tokens[6]);
    if (!x || !y || !z || !layerStep) return CommandResult::invalid_tokens;

    const std::wstring file = cmd_common::Expanded(tokens[2]);
    if (info.parse_type == 0 && CTilemapBufferMgr::Exists()) {
        // The same path the creation reads, so the fetched map is the one found in the pool.
        const NFilepath path = MakeExpandedScriptFilepath(L"Maps/", file);
        if (const auto fetch = CTilemapBufferMgr::GetInstance().PrefetchResource(path, StreamLifetime::temporary)) {
            return *fetch;
        }
    }
    const std::shared_ptr<NTilemap> created = NTilemap::Create(name, file, *layerStep);
    if (!created) return CommandResult::failed_assume_handled;

    // The map sets no camera relationship of its own: the default, like its layers.
    SetUpNewObject(*created, tokens[0], 0);
    if (auto* transform = created->GetAbstractState(NStateGetMethod::PUSH).FindComponent<CTransform>()) {
        transform->SetPositionXY({*x, *y});
        transform->SetZ(*z);
    }
    return ReplaceAndAdd(created, lookup.old);
}

} // namespace kmr::NCommands
