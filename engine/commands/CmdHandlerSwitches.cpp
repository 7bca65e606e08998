// The stand-alone game's window, the clear colours, whether and how the scene is drawn, the
// distance filters of drawing and collisions, and the mouse cursor.

#include <algorithm>
#include <cstdint>
#include <cwchar>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "commands/CmdHandlerCommon.h"
#include "commands/CmdHandlerSwitches.h"
#include "commands/CommandHandlers.h"
#include "commands/ObjectCreation.h"
#include "runtime/CoreHelper.h"
#include "runtime/CoreVars.h"
#include "runtime/MyAppAbstract.h"
#include "foundation/ConfigFileChecks.h"
#include "foundation/Helper.h"
#include "foundation/HelperXML.h"
#include "foundation/Log.h"
#include "objects/MouseCursor.h"
#include "render/TextureMgr.h"
#include "scene/ObjHelper.h"
#include "scene/Transform.h"
#include "script/CommandHelper.h"
#include "script/CommandOptions.h"
#include "state/Entities.h"
#include "state/DisplayVars.h"
#include "state/DistanceFilter.h"
#include "state/PhysicsVars.h"
#include "foundation/RunMode.h"

namespace kmr::NCommands {

namespace {

// Window kinds of MyAppAbstract::applyWindowMode.
constexpr std::int32_t kWindowed = 1;
// These kinds are not the script's mode numbers. WindowKind turns mode 3 into kind 4 and mode 4
// into kind 3, so a mode has to go through it before it reaches applyWindowMode.
constexpr std::int32_t kDesktopSized = 3;
constexpr std::int32_t kDesktopSizedAlt = 4;

// The window size a screen line asks for: its own when both are given and positive, else the
// size the game last used, else the project's size. Both sides must be positive: a negative side
// is no window size.
std::optional<CoreMath::Vector2<int>> ScreenSize(const ParseInfo& info) {
    const auto tokens = cmd_common::View(info.tokens);
    // The size sits in tokens 2 and 3, hence at least four tokens. A pair that is zero, negative
    // or not convertible to whole numbers is no error: "screen 1 0 720" falls through to the saved
    // size.
    if (info.tokens.size() >= 4 && NHelper::CheckTokensAreNumbers(tokens, {2, 3})) {
        const std::int32_t width = ToWhole(info.tokens[2]).value_or(0);
        const std::int32_t height = ToWhole(info.tokens[3]).value_or(0);
        if (width > 0 && height > 0) return CoreMath::Vector2<int>{static_cast<int>(width), static_cast<int>(height)};
    }
    const NHelperXML::Section game = NHelperXML::getConfigGameSettings();
    // These are the attributes Execute_screen writes. A missing one reads as 0, which fails the
    // test below and passes the question on to the project's size.
    const int savedWidth = game.first.attribute("vn_win_width").as_int(0);
    const int savedHeight = game.first.attribute("vn_win_height").as_int(0);
    if (savedWidth > 0 && savedHeight > 0) return CoreMath::Vector2<int>{savedWidth, savedHeight};
    int width = 0;
    int height = 0;
    if (NHelperXML::ReadConfigScreenSize(width, height, false) && width > 0 && height > 0) {
        return CoreMath::Vector2<int>{width, height};
    }
    return std::nullopt;
}

// The window kind of a mode's low byte; none for a mode that only records the settings.
std::optional<std::int32_t> WindowKind(std::uint8_t mode) {
    switch (mode) {
    case 1: return kWindowed;
    case 0:
    case 3: return kDesktopSizedAlt;
    case 2:
    case 4: return kDesktopSized;
    default: return std::nullopt;
    }
}

// The member pointer names the field, so a switch needs only its own one-line command. The word in
// token 1 is judged before the system state is looked for: a malformed line reports invalid_tokens
// even where there is no state to write to.
CommandResult SetBoolSwitch(const ParseInfo& info, LineTrackVar<bool> DisplayVars::*member) {
    if (!NHelper::CheckTokensAreBools(cmd_common::View(info.tokens), {1})) return CommandResult::invalid_tokens;
    if (!CoreHelper::SysVars_Exists()) return CommandResult::failed;
    (CoreHelper::DisplayVars().*member).getCurValForWrite() = NHelper::IsTrueString(info.tokens[1]);
    return CommandResult::success;
}

// The colour is read from token 1 onward. An incomplete one ends the command before anything is
// written, so the previous colour stays whole instead of being changed in part.
CommandResult SetColourSwitch(const ParseInfo& info, LineTrackVar<CoreMath::Colour> DisplayVars::*member) {
    const NHelper::ColourArg colour = NHelper::GetColourArg(cmd_common::View(info.tokens), 1);
    if (colour.missing) return CommandResult::invalid_tokens;
    if (!CoreHelper::SysVars_Exists()) return CommandResult::failed;
    (CoreHelper::DisplayVars().*member).getCurValForWrite() = colour.colour;
    return CommandResult::success;
}

// The current state's record of a distance filter: drawing's or the collision checks'.
DisplayVars& CurrentRecord(DisplayVars*) { return CoreHelper::DisplayVars(); }
// The argument only selects the overload by its type. SetDistanceFilter passes a null pointer, so
// neither body may read through it.
PhysicsVars& CurrentRecord(PhysicsVars*) { return CoreHelper::PhysicsVars(); }

// Record is deduced from the member pointer, which lets the drawing and the collision filter share
// every check and differ only in the record written. The filter is built in full before it is
// moved into place, so a refused line leaves the earlier filter as it was.
template <typename Record>
CommandResult SetDistanceFilter(const ParseInfo& info, LineTrackVar<DistanceFilterObj> Record::*member) {
    const std::wstring& name = info.tokens[1];
    const NObjPtr obj = getObjWithName(name);
    if (!obj) {
        KMR_LOG_ERROR(L"obj: '{}' doesn't exist.", name);
        return CommandResult::invalid_tokens;
    }
    // A filter measures from a position, so an object without a transform is refused here, while
    // the script line can still be named in the log.
    if (!obj->GetAbstractState(NStateGetMethod::CURRENT).HasComponent<CTransform>()) {
        KMR_LOG_ERROR(L"obj: '{}' doesn't have transform.", name);
        return CommandResult::invalid_tokens;
    }
    if (!NHelper::CheckTokensAreNumbers(cmd_common::View(info.tokens), {2})) return CommandResult::invalid_tokens;
    if (!CoreHelper::SysVars_Exists()) return CommandResult::failed;
    const double distance = std::wcstod(info.tokens[2].c_str(), nullptr);
    // A distance beyond about 46,340 has a square past the int range the saved form keeps:
    // such a filter lets everything through rather than wrapping to a small or negative one.
    const double square = std::min(distance * distance, static_cast<double>(std::numeric_limits<std::int32_t>::max()));
    DistanceFilterObj filter;
    // What is stored is the name and not the pointer, so this command does not keep the object
    // alive.
    filter.name = name;
    // Distance 300 is stored as 90000, and -300 gives the same because squaring drops the sign. A
    // fraction is cut after squaring: 1.5 becomes 2.25 and then 2. The cap was applied while the
    // value was still a double, so 50000 (square 2,500,000,000) is stored as 2,147,483,647.
    filter.distance_squared = static_cast<std::int64_t>(square);
    filter.includes_z = false;
    (CurrentRecord(static_cast<Record*>(nullptr)).*member).getCurValForWrite() = std::move(filter);
    return CommandResult::success;
}

// The mouse cursor of the current novel state, or null after the failed check naming the
// caller.
NCursor* MouseCursor(const char* function) {
    // Null covers three cases: no system state, no cursor entity, and an entity of another type,
    // which the cast turns into null. A non-null result therefore also tells the caller that the
    // system state exists.
    NCursor* cursor = nullptr;
    if (CoreHelper::SysVars_Exists()) cursor = dynamic_cast<NCursor*>(CoreHelper::Entities().pMouseCursor.get());
    if (!cursor) {
        ReportFailedCheck("kmr::CoreHelper::Entities().pMouseCursor", __FILE__, __LINE__, function, std::string());
        detail::BreakIfDebugging();
    }
    return cursor;
}

} // namespace

CommandResult Execute_screen(const ParseInfo& info) {
    // The run mode is asked first, so outside the stand-alone game the answer is app_mode_only
    // whatever the tokens hold, and no setting is written.
    if (CoreHelper::CoreVars().runMode.load() != kStandaloneGame) return CommandResult::app_mode_only;
    if (!NHelper::CheckTokensAreNumbers(cmd_common::View(info.tokens), {1})) return CommandResult::invalid_tokens;
    // A number that ToWhole cannot convert counts as mode 0, which WindowKind maps to a
    // desktop-sized window.
    const std::int32_t mode = ToWhole(info.tokens[1]).value_or(0);

    // The size is settled before the mode is looked at because it is saved for every mode,
    // including those that leave the window alone.
    const std::optional<CoreMath::Vector2<int>> size = ScreenSize(info);
    if (!size) {
        KMR_LOG_ERROR(L"settings: Width == 0 || Height == 0");
        return CommandResult::failed;
    }
    // Saving comes before applying: when it fails, the running window and CoreVars keep their old
    // values and agree with each other. The mode is saved in full, not just its low byte.
    const bool saved = NHelperXML::SaveConfigGameSettings({
        {L"vn_sysWindowMode", std::to_wstring(mode)},
        {L"vn_win_width", std::to_wstring(size->x())},
        {L"vn_win_height", std::to_wstring(size->y())},
    });
    if (!saved) return CommandResult::failed;

    // Only the low byte chooses the window. Mode 257 (0x101) gives 1 and so a plain window, while
    // 257 is what was saved. Mode -1 gives 255, which has no kind, so the command ends
    // successfully with the settings saved and the window untouched.
    const auto lowByte = static_cast<std::uint8_t>(static_cast<unsigned long>(mode) & 0xFFu);
    const std::optional<std::int32_t> kind = WindowKind(lowByte);
    if (!kind) return CommandResult::success;
    CoreVars& vars = CoreHelper::CoreVars();
    // windowMode keeps the script's number, while the application below gets the converted kind:
    // for mode 4 these are 4 and 3.
    vars.windowMode = lowByte;
    vars.windowSize = *size;
    CoreHelper::App().applyWindowMode(*kind, *size);
    return CommandResult::success;
}

CommandResult Execute_windowClearRGB(const ParseInfo& info) { return SetColourSwitch(info, &DisplayVars::windowClearColour); }

CommandResult Execute_clearRGB(const ParseInfo& info) { return SetColourSwitch(info, &DisplayVars::clear); }

// The command and the engine's own calls share this write, so both change the same line-tracked
// value. The caller decides what a missing system state means; Execute_allowRender reports it as
// failed.
bool SetAllowRender(bool allow) {
    if (!CoreHelper::SysVars_Exists()) return false;
    CoreHelper::DisplayVars().allow_render.getCurValForWrite() = allow;
    return true;
}

CommandResult Execute_allowRender(const ParseInfo& info) {
    if (!NHelper::CheckTokensAreBools(cmd_common::View(info.tokens), {1})) return CommandResult::invalid_tokens;
    return SetAllowRender(NHelper::IsTrueString(info.tokens[1])) ? CommandResult::success : CommandResult::failed;
}

CommandResult Execute_objectDepthTest(const ParseInfo& info) { return SetBoolSwitch(info, &DisplayVars::use_depth_test); }

CommandResult Execute_objectSortByCameraZ(const ParseInfo& info) {
    if (!NHelper::CheckTokensAreBools(cmd_common::View(info.tokens), {1})) return CommandResult::invalid_tokens;
    if (!CoreHelper::SysVars_Exists()) return CommandResult::failed;
    DisplayVars& sys = CoreHelper::DisplayVars();
    // Only switching the sort on can be refused. A line that switches it off passes even while the
    // shader is set.
    const bool sort = NHelper::IsTrueString(info.tokens[1]);
    // The auto-applied screen shader draws layer ranges in order, which a z sort would break.
    if (sort && sys.shader_auto_applied.getCurVal(true).shader) {
        KMR_LOG_ERROR(L"cannot use objectSortByCameraZ when shader_auto_applied true");
        return CommandResult::failed;
    }
    sys.object_sort_by_camera_z.getCurValForWrite() = sort;
    return CommandResult::success;
}

CommandResult Execute_onCameraToFront(const ParseInfo&) { return CommandResult::success; }

CommandResult Execute_renderFilterObj(const ParseInfo& info) {
    return SetDistanceFilter(info, &DisplayVars::render_filter_from_obj);
}

CommandResult Execute_collisionFilterObj(const ParseInfo& info) {
    return SetDistanceFilter(info, &PhysicsVars::collision_filter_from_obj);
}

CommandResult Execute_mouseCursor(const ParseInfo& info) {
    NCursor* cursor = MouseCursor(__func__);
    if (!cursor) return CommandResult::failed;
    std::wstring image = cmd_common::Expanded(info.tokens[1]);
    const bool none = IsKeyword(image, cmd_option::kNone);
    // The cursor knows the keyword only in its registered spelling.
    if (none) image = L"none";
    // Parse types other than 0 skip the prefetch and set the cursor directly. When the prefetch
    // returns a result, that becomes the result of the line and the cursor keeps its present
    // image. The name is expanded already, so it goes to the variant for expanded names and its
    // values are not expanded twice.
    if (!none && info.parse_type == 0) {
        if (!CTextureMgr::Exists()) return CommandResult::failed;
        CTextureMgr& textures = CTextureMgr::GetInstance();
        if (const auto wait = textures.PrefetchExpandedTexture(image, StreamLifetime::temporary)) return *wait;
    }
    return cursor->SetCursorImage(image) ? CommandResult::success : CommandResult::failed;
}

CommandResult Execute_mouseCursorAutoHide(const ParseInfo& info) {
    // Besides requiring a cursor, this check guarantees the system state that DisplayVars is read
    // from below.
    if (!MouseCursor(__func__)) return CommandResult::failed;
    DisplayVars& sys = CoreHelper::DisplayVars();
    // The word false is stored as 0 milliseconds. It is the only way to write that value, because
    // a number has to be positive: "mouseCursorAutoHide 0" is refused further down.
    if (info.tokens[1] == L"false") {
        sys.mouseCursorAutoHide_ms.getCurValForWrite() = 0;
        return CommandResult::success;
    }
    if (!NHelper::IsNumberString(info.tokens[1])) return CommandResult::invalid_tokens;
    // A number that cannot be converted becomes 0 and is refused by the same test as zero and
    // negative times.
    const std::int32_t ms = ToWhole(info.tokens[1]).value_or(0);
    if (ms <= 0) return CommandResult::invalid_tokens;
    sys.mouseCursorAutoHide_ms.getCurValForWrite() = static_cast<std::int32_t>(ms);
    return CommandResult::success;
}

} // namespace kmr::NCommands
