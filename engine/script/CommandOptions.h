#pragma once
// Every command-option key that the engine asks the command file about, in one place.
//
//   if (TokenIsKeyword(tokens, 3, cmd_option::kRepeat)) ...
//   line += L" " + GetCmdOption(cmd_option::kOnCamera);
//
// A key handlers need is added here, and its entry to the "CmdOptions" of the shipped command
// file (data/Config/Commands.xml); a test checks that the file lists every key of kAllKeys.

#include <array>
#include <string>
#include <string_view>

// clang-format off
#define KMR_COMMAND_OPTION_KEYS(X) \
    /* script flow */ \
    X(kCurrent, L"current") \
    X(kAfter, L"after") \
    X(kRepeat, L"repeat") \
    X(kFreeOnReturnToMain, L"freeOnReturnToMain") \
    /* forms of wait */ \
    X(kButtonSelect, L"buttonSelect") \
    X(kTweenFinish, L"tween_finish") \
    X(kAnimationFinish, L"animation_finish") \
    X(kObjDestroy, L"obj_destroy") \
    X(kMsgboxSelect, L"msgboxSelect") \
    X(kTextDisplayFin, L"textDisplayFin") \
    X(kMovieFin, L"movieFin") \
    X(kUserCanEnd, L"userCanEnd") \
    X(kTextInputFin, L"textInputFin") \
    X(kPreventContinueRead, L"preventContinueRead") \
    X(kStateUpdate, L"stateUpdate") \
    /* resources and system */ \
    X(kNone, L"none") \
    X(kAll, L"all") \
    X(kForever, L"forever") \
    X(kCacheLight, L"cacheLight") \
    /* camera relationships */ \
    X(kOnCamera, L"on_camera") \
    X(k2DView, L"2DView") \
    X(k3DView, L"3DView") \
    X(kLockY, L"lock_y") \
    X(kLockXY, L"lock_xy") \
    X(kStartAtTarget, L"startAtTarget") \
    /* UI and text */ \
    X(kIgnoreTrans, L"ignoreTrans") \
    X(kHorizontal, L"horizontal") \
    X(kVertical, L"vertical") \
    X(kLeft, L"left") \
    X(kMiddle, L"middle") \
    X(kRight, L"right") \
    X(kUp, L"up") \
    X(kDown, L"down") \
    X(kInBacklog, L"inBacklog") \
    X(kIgnoreOverflow, L"ignoreOverflow") \
    X(kFollowSystem, L"followSystem") \
    X(kFollowSystemAuto, L"followSystemAuto") \
    /* tweens */ \
    X(kSkipNone, L"skipNone") \
    X(kAllScreenSpaces, L"allScreenSpaces") \
    X(kSameLevelScreenSpaces, L"sameLevelScreenSpaces") \
    X(kOneFrameOnly, L"oneFrameOnly") \
    X(kStopOnCollisionX, L"stopOnCollisionX") \
    X(kStopOnCollisionY, L"stopOnCollisionY") \
    X(kUpDown, L"up.down") \
    X(kLeftRight, L"left.right") \
    /* physics and media */ \
    X(kPreventEntry, L"preventEntry") \
    X(kNoBacklogAddition, L"noBacklogAddition")
// clang-format on

namespace kmr::cmd_option {

#define KMR_COMMAND_OPTION_KEY(id, key) inline const std::wstring id = key;
KMR_COMMAND_OPTION_KEYS(KMR_COMMAND_OPTION_KEY)
#undef KMR_COMMAND_OPTION_KEY

inline constexpr std::array kAllKeys = {
#define KMR_COMMAND_OPTION_VIEW(id, key) std::wstring_view(key),
    KMR_COMMAND_OPTION_KEYS(KMR_COMMAND_OPTION_VIEW)
#undef KMR_COMMAND_OPTION_VIEW
};

} // namespace kmr::cmd_option
