/*
 * Answers script functions that ask about objects, their texts, tweens and transforms, and about
 * picture sizes. Most of the work sits in shared helpers: they check the argument tokens, look up
 * the object, make sure it has the needed component and hand it to a short lambda that turns one
 * value into a token. Bad arguments and missing objects are reported to the parser and do not
 * throw here. RegisterObjectScriptFunctions ties each script name to its function through one
 * table.
 */
#include "objects/ObjScriptFuncs.h"

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Filepath.h"
#include "foundation/Helper.h"
#include "foundation/Log.h"
#include "objects/StateLoop.h"
#include "render/SortPoint.h"
#include "render/SpriteAnimationCtrl.h"
#include "render/TextureMgr.h"
#include "scene/Node.h"
#include "scene/ObjHelper.h"
#include "scene/TileConfiguration.h"
#include "scene/Transform.h"
#include "scene/TweenCtrl.h"
#include "text/Textbox.h"
#include "vars/VarParser.h"
#include "vars/VarParserMgr.h"

namespace kmr {

using Calc::Token;
using Calc::TokenList;
using Calc::TokenPtr;
using Calc::TokenType;

namespace {

// One text for two cases, a missing object and a missing component, so a script's error does not
// tell which it was.
constexpr wchar_t kNoObjectOrProperty[] = L"object does not exist, or does not have needed property";

// Reports and yields the invalid token in one expression, so a caller can return it directly. It
// is for calls whose arguments fit but whose object, component or texture is missing; badly formed
// calls go through the parser's own invalid-input report.
TokenPtr Refuse(Calc::VarParser& parser, std::wstring message) {
    parser.AddError(std::move(message));
    return Token::InitInvalid();
}

bool IsString(const TokenPtr& token) { return token->type == TokenType::STRING; }

// One STRING, then `numbers` numbers.
bool Fits(const TokenList& args, std::size_t numbers) {
    // The name counts as one argument, so numbers = 3 asks for exactly four. Callers index the
    // list without further checks once this has passed.
    if (args.size() != numbers + 1 || !IsString(args[0])) return false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (!args[i]->IsNumber()) return false;
    }
    return true;
}

TokenPtr Float(double value) { return std::make_shared<Token>(TokenType::FLOAT, value); }
TokenPtr Integer(double value) { return std::make_shared<Token>(TokenType::INTEGER, value); }

TokenPtr FloatList(const Vec3& v) {
    auto list = std::make_shared<Calc::ListToken>();
    for (float component : {v.x(), v.y(), v.z()}) list->list.push_back(Float(component));
    return list;
}

// Does no bounds check: the caller must have passed Fits with enough numbers. Positions count the
// name as 0, so the first vector starts at 1 and a second one at 4.
Vec3 VectorAt(const TokenList& args, std::size_t first) {
    return Vec3(static_cast<float>(args[first]->number), static_cast<float>(args[first + 1]->number),
                static_cast<float>(args[first + 2]->number));
}

// The current state of the object named by the first argument, or null after the message of a
// bad call or a missing object.
NState_Abstract* NamedState(const TokenList& args, std::size_t numbers, Calc::VarParser& parser) {
    if (!Fits(args, numbers)) {
        parser.AddInvalidInputError();
        return nullptr;
    }
    const NObjPtr obj = getObjWithName(args[0]->literal);
    if (!obj) {
        parser.AddError(kNoObjectOrProperty);
        return nullptr;
    }
    // The pointer does not own the object. Use it within the call and do not store it.
    return &obj->GetAbstractState(NStateGetMethod::CURRENT);
}

// Runs read(state, transform) on the named object's transform.
template <typename Read>
TokenPtr WithTransform(const TokenList& args, std::size_t numbers, Calc::VarParser& parser, Read read) {
    NState_Abstract* state = NamedState(args, numbers, parser);
    // No message is added here, because NamedState has already reported the reason and a second
    // one would double the error.
    if (!state) return Token::InitInvalid();
    CTransform* transform = state->FindComponent<CTransform>();
    if (!transform) return Refuse(parser, kNoObjectOrProperty);
    return read(*state, *transform);
}

// Runs read(component) on a component the function only looks at. Peeked, not taken: taking a
// component a line version shares would copy it, and a copy of the tween controller made
// outside the editor keeps no running tweens.
template <typename T, typename Read>
TokenPtr WithComponent(const TokenList& args, Calc::VarParser& parser, Read read) {
    NState_Abstract* state = NamedState(args, 0, parser);
    if (!state) return Token::InitInvalid();
    const T* component = state->PeekComponent<T>();
    if (!component) return Refuse(parser, kNoObjectOrProperty);
    return read(*component);
}

// The objects whose names match the one STRING argument as a regular expression, or nothing
// after "invalid input" for a bad call.
std::optional<std::vector<NObjPtr>> ObjectsMatching(const TokenList& args, Calc::VarParser& parser) {
    if (!Fits(args, 0)) {
        parser.AddInvalidInputError();
        return std::nullopt;
    }
    const std::wstring pattern = NHelper::StripQuotes(args[0]->literal);
    // An empty pattern is a valid call that finds nothing. It returns an empty list, not nullopt,
    // so callers can tell it from a bad call, and the regular expression search never sees it.
    if (pattern.empty()) return std::vector<NObjPtr>();
    return getObjsWithNameRegex(pattern, true);
}

// The destination of the first running move on the axis, cut to its whole part but kept a
// float; the integer 0 when none runs. Scripts see both types, so both stay.
TokenPtr PositionDelta(const TokenList& args, Calc::VarParser& parser, TweenType move, TweenType local_move,
                       const char* function) {
    return WithComponent<CTweenCtrl>(args, parser, [&](const CTweenCtrl& tweens) -> TokenPtr {
        for (const TweenInfo& tween : tweens.GetTweens()) {
            // Ordinary and local moves count alike; whichever stands first in the controller's
            // list decides, and later ones are ignored.
            if (tween.tweenType != move && tween.tweenType != local_move) continue;
            if (tween.destVals.size() != 1) {
                // Reported by hand because __func__ inside this lambda would name the lambda. The
                // script function passes its own name down instead.
                ReportFailedCheck("tween.destVals.size() == 1", __FILE__, __LINE__, function, std::string());
                detail::BreakIfDebugging();
                return std::make_shared<Token>();
            }
            // Truncation goes toward zero: 12.7 gives 12.0 and -12.7 gives -12.0.
            return Float(std::trunc(tween.destVals[0]));
        }
        return Integer(0);
    });
}

// Answers the float 0 when no such tween runs, unlike PositionDelta, which answers the integer 0.
TokenPtr Speed(const TokenList& args, Calc::VarParser& parser, TweenType type) {
    return WithComponent<CTweenCtrl>(args, parser, [type](const CTweenCtrl& tweens) {
        const std::optional<TweenInfo> tween = tweens.GetTweenOfType(type);
        // A speed tween always carries its one value; an empty record reads as no tween.
        return Float(tween && !tween->destVals.empty() ? tween->destVals[0] : 0.0);
    });
}

// Needs no scene object: the argument names a picture file, which is fetched through the texture
// manager with a temporary lifetime. Without a manager the texture stays null, so the script gets
// the same message as for a missing file.
TokenPtr TextureSize(const TokenList& args, Calc::VarParser& parser, bool width) {
    if (!Fits(args, 0)) return parser.InvalidInput();
    // The argument is a value already: its braces are part of the file name.
    const NFilepath path = MakeExpandedScriptFilepath(L"Images/", args[0]->literal);
    std::shared_ptr<Texture> texture;
    if (CTextureMgr::Exists()) texture = CTextureMgr::GetInstance().GetResource(path, StreamLifetime::temporary);
    if (!texture) return Refuse(parser, L"texture does not exist: '" + path.GetFilepath() + L"'");
    const CoreMath::Vector2<int> size = texture->getSize();
    return Integer(width ? size.x() : size.y());
}

// Runs read(state) on the text or textbox object of the name; any other object of that name is
// reported by the look-up and answered as a missing one.
template <typename Read>
TokenPtr WithText(const TokenList& args, Calc::VarParser& parser, Read read) {
    if (!Fits(args, 0)) return parser.InvalidInput();
    // The argument is a value already: its braces are part of the name.
    const auto [obj, valid] = getObjWithExpandedNameInTypes(NHelper::StripQuotes(args[0]->literal),
                                                             {NType::text, NType::textbox}, true);
    // Text and textbox objects are both read through NTextbox. The cast also covers a failed
    // look-up, so one null test handles both cases. obj stays in scope until read has returned and
    // keeps the state reachable.
    auto* textbox = valid ? dynamic_cast<NTextbox*>(obj.get()) : nullptr;
    if (!textbox) return Refuse(parser, kNoObjectOrProperty);
    return read(textbox->GetState(NStateGetMethod::CURRENT));
}

// The first state loop among the object's own children (not deeper).
NStateLoop* StateLoopChild(const NState_Abstract& state) {
    // Peeked for the reason given at WithComponent: the children are only looked at, so a shared
    // node need not be copied.
    const CNode* node = state.PeekComponent<CNode>();
    if (!node) return nullptr;
    for (const NObjPtr& child : node->GetChildren()) {
        if (child && child->GetType() == NType::state_loop) return dynamic_cast<NStateLoop*>(child.get());
    }
    return nullptr;
}

} // namespace

TokenPtr process_kmRandomName(const TokenList& args, Calc::VarParser& parser) {
    if (!Fits(args, 0)) return parser.InvalidInput();
    const std::wstring name = create_random_obj_name(NHelper::StripQuotes(args[0]->literal));
    // An empty name is the sign of failure. The error is added to the parser, and the token
    // returned is a default one, not the invalid token used by the other refusals.
    if (name.empty()) {
        parser.AddError(L"could not create name");
        return std::make_shared<Token>();
    }
    return Token::MakeString(name);
}

// The argument is a regular expression, so characters with a special meaning in one keep that
// meaning. No match is an ordinary false; only a badly formed call gives the invalid token.
TokenPtr process_kmExistsObj(const TokenList& args, Calc::VarParser& parser) {
    const auto objects = ObjectsMatching(args, parser);
    if (!objects) return Token::InitInvalid();
    return std::make_shared<Token>(!objects->empty());
}

// The names come in the order the search returns them. No match gives an empty list, not an error.
TokenPtr process_kmGetNames(const TokenList& args, Calc::VarParser& parser) {
    const auto objects = ObjectsMatching(args, parser);
    if (!objects) return Token::InitInvalid();
    auto names = std::make_shared<Calc::ListToken>();
    for (const NObjPtr& obj : *objects) names->list.push_back(Token::MakeString(obj->GetName()));
    return names;
}

// obj_sort_point_script_z is the point with z in stored units (also known as
// obj_sort_point_stored); x and y are those of obj_sort_point_xyr.
TokenPtr process_kmPositionCenter(const TokenList& args, Calc::VarParser& parser) {
    // The lambda ignores the transform. WithTransform is used for its check, so that the sort
    // point is taken only from an object that has one.
    return WithTransform(args, 0, parser, [](NState_Abstract& s, CTransform&) { return FloatList(obj_sort_point_xyr(s)); });
}

TokenPtr process_kmPositionCenterXYZ(const TokenList& args, Calc::VarParser& parser) {
    return WithTransform(args, 0, parser,
                         [](NState_Abstract& s, CTransform&) { return FloatList(obj_sort_point_script_z(s)); });
}

TokenPtr process_kmPositionCenterX(const TokenList& args, Calc::VarParser& parser) {
    return WithTransform(args, 0, parser, [](NState_Abstract& s, CTransform&) { return Float(obj_sort_point_xyr(s).x()); });
}

TokenPtr process_kmPositionCenterY(const TokenList& args, Calc::VarParser& parser) {
    return WithTransform(args, 0, parser, [](NState_Abstract& s, CTransform&) { return Float(obj_sort_point_xyr(s).y()); });
}

// The third value of the xyr point, which is not the depth: kmPositionCenterZ takes that from the
// other sort point.
TokenPtr process_kmPositionCenterR(const TokenList& args, Calc::VarParser& parser) {
    return WithTransform(args, 0, parser, [](NState_Abstract& s, CTransform&) { return Float(obj_sort_point_xyr(s).z()); });
}

TokenPtr process_kmPositionCenterZ(const TokenList& args, Calc::VarParser& parser) {
    return WithTransform(args, 0, parser,
                         [](NState_Abstract& s, CTransform&) { return Float(obj_sort_point_script_z(s).z()); });
}

TokenPtr process_kmPositionDeltaX(const TokenList& args, Calc::VarParser& parser) {
    return PositionDelta(args, parser, TweenType::MoveX, TweenType::LocalMoveX, __func__);
}

TokenPtr process_kmPositionDeltaY(const TokenList& args, Calc::VarParser& parser) {
    return PositionDelta(args, parser, TweenType::MoveY, TweenType::LocalMoveY, __func__);
}

// The three rotation functions pass on the transform's value as it is stored, with no change of
// unit.
TokenPtr process_kmRotationX(const TokenList& args, Calc::VarParser& parser) {
    return WithTransform(args, 0, parser, [](NState_Abstract&, CTransform& t) { return Float(t.GetRotation().x()); });
}

TokenPtr process_kmRotationY(const TokenList& args, Calc::VarParser& parser) {
    return WithTransform(args, 0, parser, [](NState_Abstract&, CTransform& t) { return Float(t.GetRotation().y()); });
}

TokenPtr process_kmRotationZ(const TokenList& args, Calc::VarParser& parser) {
    return WithTransform(args, 0, parser, [](NState_Abstract&, CTransform& t) { return Float(t.GetRotation().z()); });
}

// An object without a tile configuration is refused and not answered with 0, so a script can tell
// it from one that stands on tile 0.
TokenPtr process_kmTileX(const TokenList& args, Calc::VarParser& parser) {
    return WithComponent<CTileConfiguration>(
        args, parser, [](const CTileConfiguration& tiles) { return Integer(tiles.GetTilePos().x()); });
}
TokenPtr process_kmTileY(const TokenList& args, Calc::VarParser& parser) {
    return WithComponent<CTileConfiguration>(
        args, parser, [](const CTileConfiguration& tiles) { return Integer(tiles.GetTilePos().y()); });
}

TokenPtr process_kmSpeedX(const TokenList& args, Calc::VarParser& parser) { return Speed(args, parser, TweenType::SpeedX); }
TokenPtr process_kmSpeedY(const TokenList& args, Calc::VarParser& parser) { return Speed(args, parser, TweenType::SpeedY); }
TokenPtr process_kmSpeedZ(const TokenList& args, Calc::VarParser& parser) { return Speed(args, parser, TweenType::SpeedZ); }

TokenPtr process_kmObjTransformPoint(const TokenList& args, Calc::VarParser& parser) {
    // Capturing args by reference is enough, because WithTransform runs the lambda before it
    // returns. Arguments 1 to 3 are the point.
    return WithTransform(args, 3, parser, [&args](NState_Abstract&, CTransform& t) {
        return FloatList(t.TransformPoint(VectorAt(args, 1)));
    });
}

TokenPtr process_kmObjTransformVector(const TokenList& args, Calc::VarParser& parser) {
    return WithTransform(args, 3, parser, [&args](NState_Abstract&, CTransform& t) {
        // The second vector is the extra rotation, zero here. kmObjTransformVector_ExtraRotation
        // is the same call with that rotation supplied by the script.
        return FloatList(t.TransformVector(VectorAt(args, 1), Vec3(0.0f, 0.0f, 0.0f)));
    });
}

// The extra rotation comes first, the vector last.
TokenPtr process_kmObjTransformVector_ExtraRotation(const TokenList& args, Calc::VarParser& parser) {
    return WithTransform(args, 6, parser, [&args](NState_Abstract&, CTransform& t) {
        // Scripts pass seven arguments: the name, three rotation values, then the vector.
        // TransformVector takes them the other way round, so the vector at 4 to 6 goes first and
        // the rotation at 1 to 3 second.
        return FloatList(t.TransformVector(VectorAt(args, 4), VectorAt(args, 1)));
    });
}

TokenPtr process_kmTextureW(const TokenList& args, Calc::VarParser& parser) { return TextureSize(args, parser, true); }
TokenPtr process_kmTextureH(const TokenList& args, Calc::VarParser& parser) { return TextureSize(args, parser, false); }

TokenPtr process_kmText(const TokenList& args, Calc::VarParser& parser) {
    return WithText(args, parser, [](const sTextbox& state) {
        // Line breaks are dropped with nothing put in their place: a text of "ab", a break and
        // "cd" comes back as "abcd".
        return Token::MakeString(NHelper::ReplaceAll(state.text, L"\n", L""));
    });
}

// Both bounds functions return what the textbox state already holds; no layout is done here.
TokenPtr process_kmTextBoundsW(const TokenList& args, Calc::VarParser& parser) {
    return WithText(args, parser, [](const sTextbox& state) { return Float(state.text_bounds.w); });
}

TokenPtr process_kmTextBoundsH(const TokenList& args, Calc::VarParser& parser) {
    return WithText(args, parser, [](const sTextbox& state) { return Float(state.text_bounds.h); });
}

// Reports the play flag as it stands. An object without an animation component is refused, not
// answered with false.
TokenPtr process_kmAnimationIsPlaying(const TokenList& args, Calc::VarParser& parser) {
    return WithComponent<CSpriteAnimationCtrl>(args, parser, [](const CSpriteAnimationCtrl& animation) {
        return std::make_shared<Token>(animation._data.play_animation);
    });
}

TokenPtr process_kmHasState(const TokenList& args, Calc::VarParser& parser) {
    NState_Abstract* state = NamedState(args, 0, parser);
    if (!state) return Token::InitInvalid();
    // A missing loop is an answer here, while kmState treats it as an error. Scripts can therefore
    // ask this first. A missing object is still an error in both.
    return std::make_shared<Token>(StateLoopChild(*state) != nullptr);
}

TokenPtr process_kmState(const TokenList& args, Calc::VarParser& parser) {
    NState_Abstract* state = NamedState(args, 0, parser);
    if (!state) return Token::InitInvalid();
    NStateLoop* loop = StateLoopChild(*state);
    if (!loop) return Refuse(parser, L"obj: '" + args[0]->literal + L"' does not have a stateLoop child");
    return Token::MakeString(loop->GetState(NStateGetMethod::CURRENT).state);
}

// Distances are taken with z in stored units, so one script unit of depth weighs as 100 pixels.
TokenPtr process_kmGetClosestObjWithName(const TokenList& args, Calc::VarParser& parser) {
    // Checked by hand because Fits allows only one string, and this call takes two: the origin's
    // name and the pattern for the candidates.
    if (args.size() != 2 || !IsString(args[0]) || !IsString(args[1])) return parser.InvalidInput();
    const NObjPtr origin_obj = getObjWithName(args[0]->literal);
    if (!origin_obj) return Refuse(parser, L"obj: '" + args[0]->literal + L"' does not exist");
    NState_Abstract& origin_state = origin_obj->GetAbstractState(NStateGetMethod::CURRENT);
    // Tested before the sort point is taken, and with a message of its own. Candidates without a
    // transform are only skipped further down, since one of them should not spoil the whole
    // search.
    if (!origin_state.HasComponent<CTransform>()) {
        return Refuse(parser, L"obj: '" + args[0]->literal + L"' does not have transform");
    }
    const Vec3 origin = obj_sort_point_script_z(origin_state);

    const std::wstring pattern = NHelper::StripQuotes(args[1]->literal);
    // The result is a list with one name, or an empty one when nothing qualifies, so scripts must
    // test it before taking an element.
    auto closest = std::make_shared<Calc::ListToken>();
    if (pattern.empty()) return closest;
    float best = std::numeric_limits<float>::max();
    // The origin is not left out. If its own name matches the pattern it has distance 0, which no
    // other object can beat, so a search for neighbours needs a pattern that does not match the
    // origin.
    for (const NObjPtr& candidate : getObjsWithNameRegex(pattern, true)) {
        NState_Abstract& state = candidate->GetAbstractState(NStateGetMethod::CURRENT);
        if (!state.HasComponent<CTransform>()) continue;
        const Vec3 point = obj_sort_point_script_z(state);
        const double dx = point.x() - origin.x();
        const double dy = point.y() - origin.y();
        const double dz = point.z() - origin.z();
        // The squared distance is enough for comparing, so no root is taken. From an origin at (0,
        // 0, 0), a point at (300, 400, 0) scores 250000, while one a single script unit deeper, at
        // (0, 0, 100), scores 10000 and wins.
        const float distance = static_cast<float>(dx * dx + dy * dy + dz * dz);
        // Strictly less, so of two equally near objects the one found first stays. Clearing the
        // list before adding keeps it at one name.
        if (distance < best) {
            closest->list.clear();
            closest->list.push_back(Token::MakeString(candidate->GetName()));
            best = distance;
        }
    }
    return closest;
}

// A new script function needs a row here with exactly this signature; without one it is not
// installed by this code.
void RegisterObjectScriptFunctions(CVarParserMgr& mgr) {
    struct Row {
        const wchar_t* name;
        TokenPtr (*function)(const TokenList&, Calc::VarParser&);
    };
    const Row rows[] = {
        {L"kmRandomName", &process_kmRandomName},
        {L"kmExistsObj", &process_kmExistsObj},
        {L"kmPositionCenter", &process_kmPositionCenter},
        {L"kmPositionCenterXYZ", &process_kmPositionCenterXYZ},
        {L"kmPositionCenterX", &process_kmPositionCenterX},
        {L"kmPositionCenterY", &process_kmPositionCenterY},
        {L"kmPositionCenterR", &process_kmPositionCenterR},
        {L"kmPositionCenterZ", &process_kmPositionCenterZ},
        {L"kmPositionDeltaX", &process_kmPositionDeltaX},
        {L"kmPositionDeltaY", &process_kmPositionDeltaY},
        {L"kmRotationX", &process_kmRotationX},
        {L"kmRotationY", &process_kmRotationY},
        {L"kmRotationZ", &process_kmRotationZ},
        {L"kmTileX", &process_kmTileX},
        {L"kmTileY", &process_kmTileY},
        {L"kmSpeedX", &process_kmSpeedX},
        {L"kmSpeedY", &process_kmSpeedY},
        {L"kmSpeedZ", &process_kmSpeedZ},
        {L"kmObjTransformPoint", &process_kmObjTransformPoint},
        {L"kmObjTransformVector", &process_kmObjTransformVector},
        {L"kmObjTransformVector_ExtraRotation", &process_kmObjTransformVector_ExtraRotation},
        {L"kmTextureW", &process_kmTextureW},
        {L"kmTextureH", &process_kmTextureH},
        {L"kmText", &process_kmText},
        {L"kmTextBoundsW", &process_kmTextBoundsW},
        {L"kmTextBoundsH", &process_kmTextBoundsH},
        {L"kmAnimationIsPlaying", &process_kmAnimationIsPlaying},
        {L"kmState", &process_kmState},
        {L"kmHasState", &process_kmHasState},
        {L"kmGetNames", &process_kmGetNames},
        {L"kmGetClosestObjWithName", &process_kmGetClosestObjWithName},
    };
    for (const Row& row : rows) {
        // Each name is expected to be replaced successfully. If the manager answers false, the
        // check fails and carries the row's name, which shows which entry did not fit.
        const bool replaced = mgr.ReplaceFunction(row.name, row.function);
        KMR_CHECK_INFO(replaced, std::wstring(row.name));
    }
}

} // namespace kmr
