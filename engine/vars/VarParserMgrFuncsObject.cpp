// Built-in functions on scene objects: the registration of their names.
//
// Each name is bound to its own function. Until the object components they read arrive, every
// function answers like a call with bad arguments ("invalid input", INVALID), so a script that
// uses one fails its expression with a clear message instead of "function does not exist".

#include "vars/VarParser.h"
#include "vars/VarParserMgr.h"

namespace kmr {

namespace {

Calc::TokenPtr NotYetAvailable(Calc::VarParser& parser) {
    parser.AddInvalidInputError();
    return Calc::Token::InitInvalid();
}

} // namespace

#define KMR_OBJECT_FUNCTION(name)                                                           \
    Calc::TokenPtr process_##name(const Calc::TokenList& /*args*/, Calc::VarParser& parser) { \
        return NotYetAvailable(parser);                                                     \
    }

KMR_OBJECT_FUNCTION(kmRandomName)
KMR_OBJECT_FUNCTION(kmExistsObj)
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
KMR_OBJECT_FUNCTION(kmGetNames)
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
