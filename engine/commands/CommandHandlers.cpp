/*
 * Gathers the handlers of all command rows into one constant table, then installs it together with
 * the backlog's voice replay when start-up asks.
 */
#include "commands/CommandHandlers.h"

#include "commands/CmdHandlerVoice.h"

namespace kmr::NCommands {

namespace {

constexpr CommandHandlerSet kHandlers{
    {{
#define KMR_COMMAND_HANDLER_ROW(id, name, minTokens, maxTokens, suffix, prefix) &Execute_##id,
        KMR_COMMAND_ROWS(KMR_COMMAND_HANDLER_ROW)
#undef KMR_COMMAND_HANDLER_ROW
    }},
};

} // namespace

void InstallCommandHandlers() {
    SetCommandHandlers(&kHandlers);
    InstallBacklogVoicePlayer();
}

} // namespace kmr::NCommands
