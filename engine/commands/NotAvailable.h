#pragma once
// The commands whose handlers this build does not have yet, by their CommandId (CommandRows.h).
// Each answers through NCommands::NotAvailableInThisBuild. Whoever writes a handler removes its
// line here and defines NCommands::Execute_<id> in the group's file.

// clang-format off
#define KMR_NOT_AVAILABLE_COMMANDS(X) \
    X(walkAreaTileChar) \
    X(defaultWalkSpeed) \
    X(walkSpeed) \
    X(setState) \
    X(tileMoveX) \
    X(tileMoveY) \
    X(lookAt) \
    X(direction) \
    X(deleteglobalinfo) \
    X(save) \
    X(load) \
    X(savedelete) \
    X(quickSave) \
    X(quickLoad) \
    X(rollback) \
    X(rollback_point) \
    X(rollback_point_AutoAdd) \
    X(rollback_points_max) \
    X(rollback_points_clear) \
    X(screenshot) \
    X(noSaveRange) \
    X(noSaveSSRange) \
    X(waitSaveDataFetch) \
    X(saveTextMethod)
// clang-format on
