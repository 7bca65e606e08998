// trackbar (and trackbar0, which starts at alpha 0): a slider bound to a number variable, or to
// the backlog's scroll position through "vn_backlog_pos".

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands/CmdHandlerCommon.h"
#include "commands/CommandHandlers.h"
#include "commands/ObjectCreation.h"
#include "runtime/CoreHelper.h"
#include "foundation/Helper.h"
#include "input/Clickable.h"
#include "objects/Trackbar.h"
#include "scene/Renderable.h"
#include "script/CommandHelper.h"
#include "script/CommandOptions.h"
#include "script/LineText.h"
#include "script/RenderableOptions.h"
#include "state/AssetVars.h"
#include "state/UIBasicRes.h"

namespace kmr::NCommands {

// trackbar name [untouched [touched [clicked]]] x y z horizontal|vertical length variable
//          start_value end_value [ignoreTrans] [camera relationship] [click line...]
// The variable name is taken as written.
CommandResult Execute_trackbar(const ParseInfo& info) {
    const std::vector<std::wstring>& tokens = info.tokens;
    const NHelper::TokenView view = cmd_common::View(tokens);
    const std::wstring name = NewObjectName(tokens);
    // The lookup comes before the images and numbers are read, so an unusable name ends the
    // command early. The old object it may find is kept until ReplaceAndAdd at the end.
    const NameForCreation lookup = LookUpNameForCreation(name, NType::trackbar);
    if (!lookup.usable) return CommandResult::failed;

    // The set starts from the current resource variable, and the images named on the line then
    // replace its entries one by one. An image the line leaves out keeps the entry from that set.
    UIBasicRes set = UIBasicRes::FillMissing(CoreHelper::AssetVars().resources.getCurVal(true));
    std::wstring* images[] = {&set.image_untouched, &set.image_touched, &set.image_clicked};
    // After the loop, i is the index of x and the later positions are counted from it. With two
    // images and x at token 4, the length is at 8, the variable at 9, the end value at 11 and the
    // options start at 12.
    std::int32_t i = 2;
    for (; i < 5; ++i) {
        // The first number ends the image list, so an image whose name reads as a number would be
        // taken for x.
        if (i >= view.count || NHelper::IsNumberString(tokens[i])) break;
        *images[i - 2] = cmd_common::Expanded(tokens[i]);
    }
    set = UIBasicRes::FillMissing(set);
    // Leaving here to wait is harmless to the scene, because no trackbar has been created yet.
    if (info.parse_type == 0) {
        if (const std::optional<CommandResult> wait = UIBasicRes::Preload(set)) return *wait;
    }

    // The two gaps in the index list, i + 3 and i + 5, are the direction and the variable name,
    // which are not numbers.
    if (!NHelper::CheckTokensAreNumbers(view, {i, i + 1, i + 2, i + 4, i + 6, i + 7})) {
        return CommandResult::invalid_tokens;
    }
    // next moves past the options that are present, and what remains is the click line. The order
    // matters: ignoreTrans written after the camera relationship would become part of the click
    // line.
    std::int32_t next = i + 8;
    const bool ignoreTrans = TokenIsKeyword(view, next, cmd_option::kIgnoreTrans);
    if (ignoreTrans) ++next;
    const auto camera = ParseCameraRelationship(view, next);
    if (camera.second) ++next;

    const std::optional<std::int32_t> x = ToWhole(tokens[i]);
    const std::optional<std::int32_t> y = ToWhole(tokens[i + 1]);
    const std::optional<std::int32_t> z = ToWhole(tokens[i + 2]);
    const std::optional<std::int32_t> length = ToWhole(tokens[i + 4]);
    const std::optional<std::int32_t> startValue = ToWhole(tokens[i + 6]);
    const std::optional<std::int32_t> endValue = ToWhole(tokens[i + 7]);
    if (!x || !y || !z || !length || !startValue || !endValue) return CommandResult::invalid_tokens;
    // Any token other than the horizontal keyword gives a vertical bar, with no error.
    const bool horizontal = IsKeyword(tokens[i + 3], cmd_option::kHorizontal);
    const std::int32_t cameraRelationship = camera.first.value_or(0);

    const std::shared_ptr<NTrackbar> bar = NTrackbar::Create(name, *x, *y, *z, horizontal, *length, tokens[i + 5],
                                                             *startValue, *endValue, set, cameraRelationship);
    if (!bar) return CommandResult::failed;
    SetUpNewObject(*bar, tokens[0], cameraRelationship);
    bar->SetIgnoreTransparentPixels(ignoreTrans);
    bar->GetState(NStateGetMethod::PUSH).GetComponent<CClickable>()->on_clicked_up_kmr_command =
        JoinTokens(tokens, static_cast<std::size_t>(next));
    // The replacement is the last step, so a line refused by one of the returns above never hands
    // over the old trackbar.
    return ReplaceAndAdd(bar, lookup.old);
}

} // namespace kmr::NCommands
