#pragma once
// The script commands' ids (kmr::CommandId and kCommandCount), for the editor code that names a
// command: they are the engine's own numbering, kept in one place with the command table.

#include "script/CommandTable.h"
