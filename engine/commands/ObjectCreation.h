#pragma once
// The one way script commands put a new named object into the scene: the name from token 1,
// a look-up restricted to the command's object type (another type under the name refuses the
// line; the same type marks the old object for replacement), the starting colour and camera
// relationship, the image fetch ahead of creation, and the replacement at the current line, so
// that a rollback brings the old object back. bg and cg create through CreateSpriteObject; every
// other object-creating command (empty, timers, text boxes, buttons, ...) makes its object and
// then calls SetUpNewObject and ReplaceAndAdd. Engine thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Filepath.h"
#include "script/ParseInfo.h"

namespace NHelper {
struct TokenView;
}

namespace kmr {

class NObj;
enum class NType : std::int8_t;

namespace NCommands {

// Token 1 expanded: the name of the object the line creates.
std::wstring NewObjectName(const std::vector<std::wstring>& tokens);

// What a name means to a command that creates an object of `type`; `name` as the command
// expanded it.
struct NameForCreation {
    bool usable = false;        // false: empty name, or held by another type (already logged)
    std::shared_ptr<NObj> old;  // an alive object of the same type, replaced by the new one
};
NameForCreation LookUpNameForCreation(const std::wstring& name, NType type);

// Asks for the image under "Images/" ahead of creation when the line comes from a script file
// (parse type 0). `path` is the name as the line expanded it, used as it stands. A value means:
// return it at once and create nothing (19 queued, 12 refused).
std::optional<CommandResult> PrefetchImage(std::int32_t parseType, const std::wstring& path);

// The camera relationship named by the token at the index (0 when none, on-camera while the
// parsing parser's autoOnCamera is on).
std::int32_t CameraRelationshipAt(const std::vector<std::wstring>& tokens, std::int32_t index);

// On the new object's latest version: the camera relationship, and white at full alpha, or at
// alpha 0 when the command name as written ends in "0" (bg0, cg0, ...) so a tween can raise it.
// Later versions a rollback left on the object are dropped first.
void SetUpNewObject(NObj& created, const std::wstring& commandName, std::int32_t cameraRelationship);

// Draws the new object once, destroys the old one at this line and adds the new one under the
// root. The scene's name check runs before the old object is touched, so a refused name leaves
// the old object as it was. 0 on success, 12 when refused (logged).
CommandResult ReplaceAndAdd(const std::shared_ptr<NObj>& created, const std::shared_ptr<NObj>& old);
// As ReplaceAndAdd, adding the new object under `parent` at the current line (tile objects join
// the walk layer). Every check that could refuse the new object runs before the old one is
// destroyed; a refusal by the parent is the failed check reported from `function`.
CommandResult ReplaceAndAddUnder(const std::shared_ptr<NObj>& created, const std::shared_ptr<NObj>& old, NObj& parent,
                                 const char* function);

// bg and cg: the image object `type` named `name` showing the expanded path token, at (x, y)
// with script z, replacing a same-typed object of that name.
CommandResult CreateSpriteObject(std::int32_t parseType, const std::vector<std::wstring>& tokens, NType type,
                                 const std::wstring& name, const std::wstring& pathToken, double x, double y, float z,
                                 std::int32_t cameraRelationship);

// Number conversions that never throw out of a handler: empty when the token does not convert
// or is not finite.
std::optional<float> ToFloat(const std::wstring& token);
std::optional<double> ToDouble(const std::wstring& token);
// A whole number with the fraction cut off; empty when the token does not convert or lies
// outside the 32-bit range.
std::optional<std::int32_t> ToWhole(const std::wstring& token);
// The token at `index` as a float when it exists and passes the number test; empty otherwise.
std::optional<float> NumberAt(const NHelper::TokenView& view, std::int32_t index);

// Where a created object stands: x, y and z from tokens 3 to 5, as written.
struct TokenPosition {
    float x;
    float y;
    float z;
};
// Empty when a token is missing or is not a number.
std::optional<TokenPosition> CreationPosition(const std::vector<std::wstring>& tokens);

// A file argument's project path as the path rules made it; empty when they refused it (they
// have logged it, naming it).
std::optional<NFilepath> AcceptedFilePath(const NFilepath& made);

} // namespace NCommands
} // namespace kmr
