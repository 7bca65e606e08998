#pragma once
// A counter that moves on every scene change that can alter what an object's world matrix
// composes: a local transform, a parent link, a run state, a component added, or which version
// of a line-tracked value is current (a rollback, a reset). A value derived from those and
// stamped with the counter stays valid while the counter stands still, so a tick can compose
// each world matrix once instead of walking up the parent chain for every object.
// Engine thread only.

#include <cstdint>

namespace kmr {

inline std::uint64_t g_sceneChangeStamp = 1;

inline std::uint64_t SceneChangeStamp() { return g_sceneChangeStamp; }
inline void BumpSceneChangeStamp() { ++g_sceneChangeStamp; }

} // namespace kmr
