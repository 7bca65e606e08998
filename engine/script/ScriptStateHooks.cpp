/*
 * Keeps the one hook table, its functions empty until installed.
 */
#include "script/ScriptStateHooks.h"

namespace kmr {

namespace {
ScriptStateHooks g_stateHooks;
} // namespace

ScriptStateHooks& GetScriptStateHooks() { return g_stateHooks; }

} // namespace kmr
