// Built-in functions on scene objects: the names and their placeholders.
//
// The bodies read the scene, which sits above the variables: the core puts them in place of
// these placeholders right after it creates the manager (RegisterObjectScriptFunctions, in
// objects/ObjScriptFuncs.h; RegisterMediaScriptFunctions, in media/MediaScriptFuncs.h). A
// manager made without the core keeps the placeholders, which fail their expression with
// "<name> is not available in this build" rather than a misleading "invalid input" or
// "function does not exist".

#include <string>

#include "vars/VarParser.h"
#include "vars/VarParserMgr.h"

namespace kmr {

using Calc::Token;
using Calc::TokenList;
using Calc::TokenPtr;

namespace {

// In registration order.
constexpr const wchar_t* kObjectFunctionNames[] = {
    L"kmRandomName",        L"kmExistsObj",          L"kmPositionCenter",
    L"kmPositionCenterXYZ", L"kmPositionCenterX",    L"kmPositionCenterY",
    L"kmPositionCenterR",   L"kmPositionCenterZ",    L"kmPositionDeltaX",
    L"kmPositionDeltaY",    L"kmRotationX",          L"kmRotationY",
    L"kmRotationZ",         L"kmTileX",              L"kmTileY",
    L"kmSpeedX",            L"kmSpeedY",             L"kmSpeedZ",
    L"kmObjTransformPoint", L"kmObjTransformVector", L"kmObjTransformVector_ExtraRotation",
    L"kmTextureW",          L"kmTextureH",           L"kmText",
    L"kmTextBoundsW",       L"kmTextBoundsH",        L"kmMediaOffset",
    L"kmAnimationIsPlaying", L"kmState",             L"kmHasState",
    L"kmGetNames",          L"kmGetClosestObjWithName",
};

} // namespace

void CVarParserMgr::RegisterObjectFunctions() {
    for (const wchar_t* name : kObjectFunctionNames) {
        RegisterFunction(name, [name](const TokenList& /*args*/, Calc::VarParser& parser) -> TokenPtr {
            parser.AddError(std::wstring(name) + L" is not available in this build");
            return Token::InitInvalid();
        });
    }
}

} // namespace kmr
