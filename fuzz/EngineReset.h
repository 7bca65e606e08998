#pragma once
// What an engine made for one fuzz input leaves behind process-wide, put back to its start so the
// next input meets a fresh process.

#include "foundation/FoundationHooks.h"
#include "foundation/HelperXML.h"
#include "runtime/CoreHelper.h"
#include "runtime/CoreVars.h"
#include "scene/LineContext.h"
#include "scene/SceneHooks.h"

namespace kmr::fuzz {

inline void ResetEngineProcessState() {
    GetSceneHooks() = {};
    ResetFoundationHooks();
    SceneLineContext() = {};
    CoreHelper::CoreVars(true);
    NHelperXML::ResetCachedState();
}

} // namespace kmr::fuzz
