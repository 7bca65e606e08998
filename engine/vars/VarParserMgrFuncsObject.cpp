// Built-in functions on scene objects.
//
// Each name is bound to its own function. kmExistsObj and kmGetNames read the object tree now;
// the others need object components that this build does not have yet, and fail their
// expression with "<name> is not available in this build" rather than a misleading
// "invalid input" or "function does not exist".

#include <optional>
#include <string>
#include <vector>

#include "foundation/Helper.h"
#include "scene/Obj.h"
#include "scene/ObjHelper.h"
#include "vars/VarParser.h"
#include "vars/VarParserMgr.h"

namespace kmr {

using Calc::Token;
using Calc::TokenList;
using Calc::TokenPtr;
using Calc::TokenType;

namespace {

TokenPtr NotAvailable(Calc::VarParser& parser, const char* name) {
    parser.AddError(NHelper::Utf8ToWString(name) + L" is not available in this build");
    return Token::InitInvalid();
}

// The objects whose names match the one STRING argument as a regular expression, or nothing
// after "invalid input" for a bad call.
std::optional<std::vector<NObjPtr>> ObjectsMatching(const TokenList& args, Calc::VarParser& parser) {
    if (args.size() != 1 || args[0]->type != TokenType::STRING) {
        parser.AddInvalidInputError();
        return std::nullopt;
    }
    const std::wstring pattern = NHelper::StripQuotes(args[0]->literal);
    if (pattern.empty()) return std::vector<NObjPtr>();
    return getObjsWithNameRegex(pattern, true);
}

} // namespace

TokenPtr process_kmExistsObj(const TokenList& args, Calc::VarParser& parser) {
    const auto objects = ObjectsMatching(args, parser);
    if (!objects) return Token::InitInvalid();
    return std::make_shared<Token>(!objects->empty());
}

TokenPtr process_kmGetNames(const TokenList& args, Calc::VarParser& parser) {
    const auto objects = ObjectsMatching(args, parser);
    if (!objects) return Token::InitInvalid();
    auto names = std::make_shared<Calc::ListToken>();
    for (const NObjPtr& obj : *objects) names->list.push_back(Token::MakeString(obj->GetName()));
    return names;
}

#define KMR_OBJECT_FUNCTION(name)                                                 \
    TokenPtr process_##name(const TokenList& /*args*/, Calc::VarParser& parser) { \
        return NotAvailable(parser, #name);                                       \
    }

KMR_OBJECT_FUNCTION(kmRandomName)
KMR_OBJECT_FUNCTION(kmPositionCenter)
KMR_OBJECT_FUNCTION(kmPositionCenterXYZ)
KMR_OBJECT_FUNCTION(kmPositionCenterX)
KMR_OBJECT_FUNCTION(kmPositionCenterY)
KMR_OBJECT_FUNCTION(kmPositionCenterR)
KMR_OBJECT_FUNCTION(kmPositionCenterZ)
KMR_OBJECT_FUNCTION(kmPositionDeltaX)
KMR_OBJECT_FUNCTION(kmPositionDeltaY)
KMR_OBJECT_FUNCTION(kmRotationX)
KMR_OBJECT_FUNCTION(kmRotationY)
KMR_OBJECT_FUNCTION(kmRotationZ)
KMR_OBJECT_FUNCTION(kmTileX)
KMR_OBJECT_FUNCTION(kmTileY)
KMR_OBJECT_FUNCTION(kmSpeedX)
KMR_OBJECT_FUNCTION(kmSpeedY)
KMR_OBJECT_FUNCTION(kmSpeedZ)
KMR_OBJECT_FUNCTION(kmObjTransformPoint)
KMR_OBJECT_FUNCTION(kmObjTransformVector)
KMR_OBJECT_FUNCTION(kmObjTransformVector_ExtraRotation)
KMR_OBJECT_FUNCTION(kmTextureW)
KMR_OBJECT_FUNCTION(kmTextureH)
KMR_OBJECT_FUNCTION(kmText)
KMR_OBJECT_FUNCTION(kmTextBoundsW)
KMR_OBJECT_FUNCTION(kmTextBoundsH)
KMR_OBJECT_FUNCTION(kmMediaOffset)
KMR_OBJECT_FUNCTION(kmAnimationIsPlaying)
KMR_OBJECT_FUNCTION(kmState)
KMR_OBJECT_FUNCTION(kmHasState)
KMR_OBJECT_FUNCTION(kmGetClosestObjWithName)

#undef KMR_OBJECT_FUNCTION

void CVarParserMgr::RegisterObjectFunctions() {
    RegisterFunction(L"kmRandomName", &process_kmRandomName);
    RegisterFunction(L"kmExistsObj", &process_kmExistsObj);
    RegisterFunction(L"kmPositionCenter", &process_kmPositionCenter);
    RegisterFunction(L"kmPositionCenterXYZ", &process_kmPositionCenterXYZ);
    RegisterFunction(L"kmPositionCenterX", &process_kmPositionCenterX);
    RegisterFunction(L"kmPositionCenterY", &process_kmPositionCenterY);
    RegisterFunction(L"kmPositionCenterR", &process_kmPositionCenterR);
    RegisterFunction(L"kmPositionCenterZ", &process_kmPositionCenterZ);
    RegisterFunction(L"kmPositionDeltaX", &process_kmPositionDeltaX);
    RegisterFunction(L"kmPositionDeltaY", &process_kmPositionDeltaY);
    RegisterFunction(L"kmRotationX", &process_kmRotationX);
    RegisterFunction(L"kmRotationY", &process_kmRotationY);
    RegisterFunction(L"kmRotationZ", &process_kmRotationZ);
    RegisterFunction(L"kmTileX", &process_kmTileX);
    RegisterFunction(L"kmTileY", &process_kmTileY);
    RegisterFunction(L"kmSpeedX", &process_kmSpeedX);
    RegisterFunction(L"kmSpeedY", &process_kmSpeedY);
    RegisterFunction(L"kmSpeedZ", &process_kmSpeedZ);
    RegisterFunction(L"kmObjTransformPoint", &process_kmObjTransformPoint);
    RegisterFunction(L"kmObjTransformVector", &process_kmObjTransformVector);
    RegisterFunction(L"kmObjTransformVector_ExtraRotation", &process_kmObjTransformVector_ExtraRotation);
    RegisterFunction(L"kmTextureW", &process_kmTextureW);
    RegisterFunction(L"kmTextureH", &process_kmTextureH);
    RegisterFunction(L"kmText", &process_kmText);
    RegisterFunction(L"kmTextBoundsW", &process_kmTextBoundsW);
    RegisterFunction(L"kmTextBoundsH", &process_kmTextBoundsH);
    RegisterFunction(L"kmMediaOffset", &process_kmMediaOffset);
    RegisterFunction(L"kmAnimationIsPlaying", &process_kmAnimationIsPlaying);
    RegisterFunction(L"kmState", &process_kmState);
    RegisterFunction(L"kmHasState", &process_kmHasState);
    RegisterFunction(L"kmGetNames", &process_kmGetNames);
    RegisterFunction(L"kmGetClosestObjWithName", &process_kmGetClosestObjWithName);
}

} // namespace kmr
