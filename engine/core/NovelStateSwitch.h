#pragma once
// The editor's test-play switch of the novel-state stack: what the stack operations of the
// runtime do beside pushing and dropping states (keys released, queued work purged, the edit
// state's switches restored). Engine thread only.

namespace kmr::CoreHelper {

// Test play starts: a copy of the current novel state goes on top of the stack.
void PushVNStateCopy();
// Test play ends: every state above the first is dropped, with the deferred functions queued
// for it.
void RevertVNState();

} // namespace kmr::CoreHelper
