// Movie commands: movies as scene objects, switched to another file of the same
// size, what a finished movie shows, and its chroma key. A movie is made like a
// sound: a name held by another type refuses the line, a same-named movie is
// replaced at the current line, a line from a script file fetches its file
// first, and a name ending in "0" starts it transparent and silent. Refused
// lines change nothing.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands/CmdHandlerCommon.h"
#include "commands/CommandHandlers.h"
#include "commands/ObjectCreation.h"
#include "foundation/Filepath.h"
#include "foundation/Helper.h"
#include "foundation/Log.h"
#include "foundation/StreamLoadMgr.h"
#include "media/Movie.h"
#include "runtime/CoreHelper.h"
#include "scene/ObjHelper.h"
#include "scene/Playable.h"
#include "scene/Transform.h"
#include "script/CommandHelper.h"
#include "script/CommandOptions.h"
#include "state/ReadingVars.h"
#include "tween/TweenHelper.h"

namespace kmr::NCommands {

namespace {

// The project path under "Movies/" of an expanded file argument; empty when the
// path rules refused it (logged, naming it).
std::optional<NFilepath> MovieFilePath(const std::wstring& expandedFile) {
    return AcceptedFilePath(MakeExpandedScriptFilepath(L"Movies/", expandedFile));
}

// Lines from a script file fetch the movie before anything is made; a value
// means return it.
std::optional<CommandResult> PrefetchMovie(std::int32_t parseType, const NFilepath& path) {
    if (parseType != 0) return std::nullopt;
    const std::optional<std::int32_t> wait = TriggerFetchResource(path, kCacheDefault, kLocationData);
    if (!wait) return std::nullopt;
    return static_cast<CommandResult>(*wait);
}

NMovie* MovieNamed(const std::wstring& expandedName) {
    const NObjPtr found = getObjWithExpandedNameInTypes(expandedName, NTypeSet{NType::movie}, false).first;
    auto* movie = dynamic_cast<NMovie*>(found.get());
    if (!movie) KMR_LOG_ERROR(L"no movie exists with name: '{}'", expandedName);
    return movie;
}

} // namespace

// movie name file x y z [repeat] [camera-relationship]; movie0 starts
// transparent and silent.
CommandResult Execute_movie(const ParseInfo& info) {
    const std::vector<std::wstring>& tokens = info.tokens;
    const NHelper::TokenView view = cmd_common::View(tokens);
    const std::optional<TokenPosition> at = CreationPosition(tokens);
    if (!at) return CommandResult::invalid_tokens;
    const bool repeat = TokenIsKeyword(view, 6, cmd_option::kRepeat);
    // A movie that would end by itself is not shown while the reader skips text.
    if (!repeat && CoreHelper::ReadingVars().textReadMethod == 2) return CommandResult::failed_assume_handled;

    const std::optional<NFilepath> path = MovieFilePath(cmd_common::Expanded(tokens[2]));
    if (!path) return CommandResult::failed;
    if (const std::optional<CommandResult> wait = PrefetchMovie(info.parse_type, *path)) return *wait;

    const std::wstring name = NewObjectName(tokens);
    const NameForCreation lookup = LookUpNameForCreation(name, NType::movie);
    if (!lookup.usable) return CommandResult::failed;
    auto movie = std::make_shared<NMovie>(name);
    if (!movie->loadMovieFromFile(*path, repeat)) return CommandResult::failed;

    SetUpNewObject(*movie, tokens[0], CameraRelationshipAt(tokens, repeat ? 7 : 6));
    sMovie& state = movie->GetState(NStateGetMethod::PUSH);
    if (auto* transform = state.FindComponent<CTransform>()) {
        transform->SetZ(at->z);
        transform->SetPositionXY({at->x, at->y});
    }
    if (auto* volume = state.FindComponent<CVolume>()) {
        volume->val = NHelper::EndsWithDigitZero(tokens[0]) ? 0.0f : 100.0f;
    }
    if (auto* playable = state.FindComponent<CPlayable>()) playable->SetPlayState(PlayState::playing);
    return ReplaceAndAdd(movie, lookup.old);
}

// setMovie target[,target...] file: each movie switches to the file, which must
// have its picture size; the first refusal or non-movie ends the line.
CommandResult Execute_setMovie(const ParseInfo& info) {
    const std::vector<std::wstring>& tokens = info.tokens;
    NHelper::TokenView view = cmd_common::View(tokens);
    const TweenHelper::TargetResult targets = TweenHelper::ResolveTargets(view, false);
    const std::int32_t fileIndex = targets.count + 1;
    if (fileIndex >= view.count) return CommandResult::invalid_tokens;
    const std::optional<NFilepath> path = MovieFilePath(cmd_common::Expanded(view[fileIndex]));
    if (!path) return CommandResult::failed;
    if (const std::optional<CommandResult> wait = PrefetchMovie(info.parse_type, *path)) return *wait;

    for (const NObjPtr& obj : targets.objects) {
        auto* movie = dynamic_cast<NMovie*>(obj.get());
        if (!movie) {
            KMR_LOG_ERROR(L"obj: '{}' is not a movie.", obj->GetName());
            return CommandResult::failed;
        }
        if (!movie->updateMovieToFile(*path)) return CommandResult::failed;
    }
    return CommandResult::success;
}

// movieFinishType name type: 0 shows nothing after the last picture, any other
// number keeps it.
CommandResult Execute_movieFinishType(const ParseInfo& info) {
    const std::vector<std::wstring>& tokens = info.tokens;
    NMovie* movie = MovieNamed(cmd_common::Expanded(tokens[1]));
    if (!movie) return CommandResult::failed;
    // Checked before the version is written: a refused line records nothing.
    if (!NHelper::CheckTokensAreNumbers(cmd_common::View(tokens), {2})) return CommandResult::invalid_tokens;
    const std::optional<std::int32_t> type = ToWhole(tokens[2]);
    if (!type) return CommandResult::invalid_tokens;
    movie->GetState(NStateGetMethod::PUSH).on_finish_display_type = *type;
    return CommandResult::success;
}

// movieChromakey name true|false | movieChromakey name colour similarity
// smoothness spill [debug]
CommandResult Execute_movieChromakey(const ParseInfo& info) {
    const std::vector<std::wstring>& tokens = info.tokens;
    const NHelper::TokenView view = cmd_common::View(tokens);
    NMovie* movie = MovieNamed(cmd_common::Expanded(tokens[1]));
    if (!movie) return CommandResult::failed;
    if (NHelper::IsBoolString(tokens[2])) {
        movie->GetState(NStateGetMethod::PUSH).chromakey_use = NHelper::IsTrueString(tokens[2]);
        return CommandResult::success;
    }
    // Every token is checked before anything changes: a refused line keeps the old key.
    const NHelper::ColourArg colour = NHelper::GetColourArg(view, 2);
    const std::int32_t first = colour.hashForm ? 3 : 5;
    if (!NHelper::CheckTokensAreNumbers(view, {first, first + 1, first + 2})) return CommandResult::invalid_tokens;
    const std::optional<float> similarity = ToFloat(tokens[first]);
    const std::optional<float> smoothness = ToFloat(tokens[first + 1]);
    const std::optional<float> spill = ToFloat(tokens[first + 2]);
    if (!similarity || !smoothness || !spill) return CommandResult::invalid_tokens;
    const std::int32_t debugIndex = first + 3;
    const bool hasDebug = debugIndex < view.count;
    if (hasDebug && !NHelper::IsBoolString(tokens[debugIndex])) return CommandResult::invalid_tokens;

    sMovie& state = movie->GetState(NStateGetMethod::PUSH);
    state.chromakey_use = true;
    state.chromakey = colour.missing ? CoreMath::Colour() : colour.colour;
    state.similarity = *similarity;
    state.smoothness = *smoothness;
    state.spill = *spill;
    state.chromakey_debug = hasDebug && NHelper::IsTrueString(tokens[debugIndex]);
    return CommandResult::success;
}

} // namespace kmr::NCommands
