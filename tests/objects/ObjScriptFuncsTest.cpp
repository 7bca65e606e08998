// The script functions that read the scene, called as the evaluator calls them, on a scene of
// real objects: images, empties, texts, state loops and a bare object without components.

#include <climits>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/Stream.h"
#include "media/AudioData.h"
#include "media/AudioMgr.h"
#include "media/SoundPlayer.h"
#include "media/SoundPlayerComponent.h"
#include "platform/audio.h"
#include "runtime/TimeMgr.h"
#include "objects/Empty.h"
#include "objects/Image.h"
#include "media/MediaScriptFuncs.h"
#include "objects/ObjScriptFuncs.h"
#include "objects/StateLoop.h"
#include "physics/ColliderRect.h"
#include "render/SpriteAnimationCtrl.h"
#include "render/TextureMgr.h"
#include "scene/LineContext.h"
#include "scene/Node.h"
#include "scene/StateObj.h"
#include "scene/TileConfiguration.h"
#include "scene/ObjMgr.h"
#include "scene/Transform.h"
#include "scene/TweenCtrl.h"
#include "state/Entities.h"
#include "support/RenderWorld.h"
#include "support/SoundFixtures.h"
#include "text/Textbox.h"
#include "vars/Token.h"
#include "vars/VarParser.h"
#include "vars/VarParserMgr.h"

namespace kmr {
namespace {

using Calc::TokenType;

// Builds small scenes of real objects, calls the script functions by name through the parser
// manager, and compares the type and value of the returned token with the expected ones. A failed
// call hands back an INVALID or UNDEFINED token and leaves its reason in the parser's error list,
// which the tests read from the end. Some functions also depend on the current script line or on
// play mode, so those are set before the call. The managers are singletons, rebuilt for every test
// so that no object, name counter or error passes to the next.
constexpr wchar_t kNoObject[] = L"object does not exist, or does not have needed property";

// Sets up the managers the script functions reach into, and offers helpers that add objects and
// unpack list results. Added objects are shared with the object manager, so a test may drop its
// own pointer and the object stays in the scene.
class ObjScriptFuncsTest : public test::RenderWorld {
protected:
    void SetUp() override {
        RenderWorld::SetUp();
        SceneLineContext() = {};
        // No tween manager: pushed tweens stay as they were pushed.
        SetTweenCtrlSteps({});
        CTimeMgr::CreateInstance();
        CTextureMgr::CreateInstance();
        CObjMgr::CreateInstance();
        // The seams are removed only after the object manager has been destroyed, so they are
        // still registered while its objects are released.
        kmr::RegisterSceneSeams();
        CVarParserMgr::CreateInstance();
        RegisterObjectScriptFunctions(CVarParserMgr::GetInstance());
        RegisterMediaScriptFunctions(CVarParserMgr::GetInstance());
        // The pixel buffer holds 6 x 4 pixels of four bytes. Width and height differ, so swapping
        // them would show in the size functions.
        WriteData("Images/picture.png", Png(platform::PixelFormat::RGBA8, 6, 4, std::vector<std::uint8_t>(6 * 4 * 4, 200)));
    }
    void TearDown() override {
        SceneLineContext() = {};
        // Play mode is global and is switched on by the naming test, so it is cleared here in case
        // a test ended early.
        CoreHelper::CoreVars().gameplaymode = false;
        CVarParserMgr::DestroyInstance();
        CObjMgr::DestroyInstance();
        kmr::RemoveSceneSeams();
        CTextureMgr::DestroyInstance();
        CTimeMgr::DestroyInstance();
        RenderWorld::TearDown();
    }

    static void SetPlayMode(bool play) {
        // The flag exists both in the line context and in the core variables, and the two must
        // agree.
        SceneLineContext().gameplaymode = play;
        CoreHelper::CoreVars().gameplaymode = play;
    }

    template <typename T>
    static std::shared_ptr<T> Add(std::shared_ptr<T> obj) {
        // Adding is part of the check. The failure is not fatal, so the object is returned either
        // way.
        EXPECT_TRUE(CObjMgr::GetInstance().AddToEntities(obj));
        return obj;
    }
    static std::shared_ptr<NEmpty> AddEmpty(const std::wstring& name, const Vec3& position = Vec3(0, 0, 0),
                                            const Vec3& rotation = Vec3(0, 0, 0)) {
        auto obj = std::make_shared<NEmpty>(name);
        // The transform is filled in before the object joins the scene.
        CTransform& transform = TransformOf(*obj);
        transform.SetPosition(position);
        transform.SetRotation(rotation);
        return Add(obj);
    }
    // An object with nothing but the node and location every object has.
    static void AddBare(const std::wstring& name) {
        // The type says empty, but the state is the plain base one without a transform. A function
        // that refuses this object does so for the missing component and not for its type.
        Add(std::make_shared<StateObj<NState_Abstract>>(NType::empty, name));
    }
    static CTransform& TransformOf(NObj& obj) {
        // The component is dereferenced unchecked, so this must not be called on a bare object.
        return *obj.GetAbstractState(NStateGetMethod::PUSH).GetComponent<CTransform>();
    }
    static void AddChild(NObj& parent, const std::shared_ptr<NObj>& child) {
        // A fatal check leaves only this helper; the calling test runs on after a failure.
        ASSERT_TRUE(parent.GetAbstractState(NStateGetMethod::PUSH).GetComponent<CNode>()->AddChild(child));
    }

    // The function called with arguments written as script values ("\"o\"", "3", "1.5").
    Calc::TokenPtr Call(const std::wstring& name, const std::vector<const wchar_t*>& written) {
        Calc::TokenList args;
        // The inner quotes decide the type: "\"3\"" becomes a string and "3" a number. A missing
        // pair of quotes would therefore test the wrong-type path instead of the one meant.
        for (const wchar_t* value : written) args.push_back(Calc::Token::Str2Token(value));
        return CVarParserMgr::GetInstance().getFunctionEval(name, args);
    }
    // The list is kept by the parser and grows from call to call, so a check has to look at its
    // end or compare its length.
    static const std::vector<std::wstring>& Errors() { return CVarParserMgr::GetInstance().GetVarParser()->GetErrors(); }
    static std::wstring LastError() { return Errors().empty() ? std::wstring() : Errors().back(); }

    static std::vector<double> Numbers(const Calc::TokenPtr& value) {
        std::vector<double> numbers;
        // A token that is not a list gives an empty result, so a refused call shows up as a wrong
        // size or content instead of a crash.
        if (const auto* list = dynamic_cast<const Calc::ListToken*>(value.get())) {
            for (const auto& item : list->list) {
                EXPECT_EQ(item->type, TokenType::FLOAT);
                numbers.push_back(item->number);
            }
        }
        return numbers;
    }
    static std::vector<std::wstring> Texts(const Calc::TokenPtr& value) {
        std::vector<std::wstring> texts;
        // As with Numbers, a token that is not a list gives an empty result. Tests that expect an
        // empty list therefore have to check the token type as well.
        if (const auto* list = dynamic_cast<const Calc::ListToken*>(value.get())) {
            for (const auto& item : list->list) texts.push_back(item->ToString());
        }
        return texts;
    }
};

TEST_F(ObjScriptFuncsTest, ABadCallIsInvalidInputForEveryFunction) {
    // The object exists, so the rows that name it fail for the count or type of their arguments
    // and not for a missing object.
    AddEmpty(L"o");
    struct Case {
        const wchar_t* function;
        std::vector<const wchar_t*> args;
    };
    // The rows cover too few arguments, too many, and a wrong type in first or later position. For
    // example, kmObjTransformPoint is refused with three arguments and also with four when the
    // third is a string.
    const Case cases[] = {
        {L"kmRandomName", {}},           {L"kmRandomName", {L"3"}},
        {L"kmExistsObj", {L"3"}},        {L"kmGetNames", {L"\"o\"", L"\"o\""}},
        {L"kmPositionCenter", {L"3"}},   {L"kmPositionCenterXYZ", {}},
        {L"kmPositionCenterX", {L"3"}},  {L"kmPositionCenterY", {L"true"}},
        {L"kmPositionCenterR", {L"3"}},  {L"kmPositionCenterZ", {L"\"o\"", L"1"}},
        {L"kmPositionDeltaX", {L"3"}},   {L"kmPositionDeltaY", {}},
        {L"kmRotationX", {L"3"}},        {L"kmRotationY", {L"3"}},
        {L"kmRotationZ", {L"3"}},        {L"kmTileX", {L"3"}},
        {L"kmTileY", {L"3"}},            {L"kmSpeedX", {L"3"}},
        {L"kmSpeedY", {L"3"}},           {L"kmSpeedZ", {}},
        {L"kmObjTransformPoint", {L"\"o\"", L"1", L"2"}},
        {L"kmObjTransformPoint", {L"\"o\"", L"1", L"\"2\"", L"3"}},
        {L"kmObjTransformVector", {L"3", L"1", L"2", L"3"}},
        {L"kmObjTransformVector_ExtraRotation", {L"\"o\"", L"0", L"0", L"90", L"1", L"0"}},
        {L"kmTextureW", {L"3"}},         {L"kmTextureH", {}},
        {L"kmText", {L"3"}},             {L"kmTextBoundsW", {L"3"}},
        {L"kmTextBoundsH", {L"3"}},      {L"kmMediaOffset", {L"3"}},
        {L"kmAnimationIsPlaying", {L"3"}}, {L"kmState", {L"3"}},
        {L"kmHasState", {L"3"}},         {L"kmGetClosestObjWithName", {L"\"o\""}},
        {L"kmGetClosestObjWithName", {L"\"o\"", L"3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(NHelper::WStringToUtf8(c.function));
        // Counting before and after shows that the call adds exactly one error; looking at the
        // last one alone would also pass on a message left by the previous row.
        const std::size_t before = Errors().size();
        EXPECT_EQ(Call(c.function, c.args)->type, TokenType::INVALID);
        ASSERT_EQ(Errors().size(), before + 1);
        EXPECT_EQ(LastError(), L"invalid input");
    }
}

TEST_F(ObjScriptFuncsTest, AMissingObjectOrComponentIsReportedWithTheFunctionsOwnMessage) {
    AddBare(L"bare");
    // The image has a transform but no text, so it serves for functions that need more than a
    // location.
    Add(NSprite::Create(NType::cg, L"pic", L"picture.png"));
    // Creating the objects may log too, and the check at the end should see only what the calls
    // wrote.
    log->Clear();
    struct Case {
        const wchar_t* function;
        std::vector<const wchar_t*> args;
        const wchar_t* message;
    };
    // "ghost" is not in the scene and "bare" is there without the component. Most functions answer
    // both with one message, while kmState and kmGetClosestObjWithName word them apart. Those
    // messages print the argument as written, so the script quotes appear inside the single ones.
    const Case cases[] = {
        {L"kmPositionCenter", {L"\"ghost\""}, kNoObject},
        {L"kmPositionCenter", {L"\"bare\""}, kNoObject},
        {L"kmPositionCenterXYZ", {L"\"bare\""}, kNoObject},
        {L"kmPositionCenterX", {L"\"bare\""}, kNoObject},
        {L"kmPositionCenterY", {L"\"ghost\""}, kNoObject},
        {L"kmPositionCenterR", {L"\"bare\""}, kNoObject},
        {L"kmPositionCenterZ", {L"\"bare\""}, kNoObject},
        {L"kmPositionDeltaX", {L"\"bare\""}, kNoObject},
        {L"kmPositionDeltaY", {L"\"ghost\""}, kNoObject},
        {L"kmRotationX", {L"\"bare\""}, kNoObject},
        {L"kmRotationY", {L"\"ghost\""}, kNoObject},
        {L"kmRotationZ", {L"\"bare\""}, kNoObject},
        {L"kmSpeedX", {L"\"bare\""}, kNoObject},
        {L"kmSpeedY", {L"\"ghost\""}, kNoObject},
        {L"kmSpeedZ", {L"\"bare\""}, kNoObject},
        {L"kmObjTransformPoint", {L"\"bare\"", L"1", L"2", L"3"}, kNoObject},
        {L"kmObjTransformVector", {L"\"ghost\"", L"1", L"2", L"3"}, kNoObject},
        {L"kmObjTransformVector_ExtraRotation", {L"\"bare\"", L"0", L"0", L"0", L"1", L"2", L"3"}, kNoObject},
        {L"kmAnimationIsPlaying", {L"\"bare\""}, kNoObject},
        {L"kmAnimationIsPlaying", {L"\"ghost\""}, kNoObject},
        {L"kmHasState", {L"\"ghost\""}, kNoObject},
        {L"kmState", {L"\"ghost\""}, kNoObject},
        {L"kmState", {L"\"bare\""}, L"obj: '\"bare\"' does not have a stateLoop child"},
        {L"kmText", {L"\"ghost\""}, kNoObject},
        {L"kmTextBoundsW", {L"\"pic\""}, kNoObject},
        {L"kmTextBoundsH", {L"\"bare\""}, kNoObject},
        {L"kmGetClosestObjWithName", {L"\"ghost\"", L"\".*\""}, L"obj: '\"ghost\"' does not exist"},
        {L"kmGetClosestObjWithName", {L"\"bare\"", L"\".*\""}, L"obj: '\"bare\"' does not have transform"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(NHelper::WStringToUtf8(c.function) + " " + NHelper::WStringToUtf8(*c.args.begin()));
        // Only the type and the last message are compared here, because some look-ups write to the
        // log as well.
        EXPECT_EQ(Call(c.function, c.args)->type, TokenType::INVALID);
        EXPECT_EQ(LastError(), c.message);
    }
    // The text look-up says first that the name belongs to another type.
    EXPECT_TRUE(log->Contains(L"name:'pic' is being used by different ntype! (actual: cg) (search_range: text, textbox)"));
}

TEST_F(ObjScriptFuncsTest, MediaOffsetIsThePlayPositionOfTheObjectsSoundInMilliseconds) {
    // A loopback device: the sound moves only as far as the test renders.
    CAudioMgr::InstallContext(platform::audio::Context::openLoopback(44100));
    // The loopback context is installed before the manager is created, so that the manager runs on
    // it and needs no sound hardware.
    CAudioMgr::CreateInstance();
    auto audio = std::make_shared<AudioData>();
    const std::vector<std::uint8_t> file = kmr_test::ToneFile(kmr_test::kWav16, 1, 44100, 1.0);
    ASSERT_TRUE(audio->loadFromStream(std::make_shared<NStream>(NFilepath(L"/SFX/a.wav"), kmr_test::AsString(file))));
    auto playing = AddEmpty(L"playing");
    auto player = std::make_shared<SoundPlayer>(audio);
    playing->GetAbstractState(NStateGetMethod::PUSH).AddComponent<CSoundPlayer>().player = player;
    player->start(false);
    // 4410 samples at 44100 per second are 0.1 s, the 100 ms expected below. The tone lasts a full
    // second, so the sound does not end first.
    CAudioMgr::GetContext()->renderSamples(4410);
    // A sound whose file was "none" has the component but no player.
    AddEmpty(L"silent")->GetAbstractState(NStateGetMethod::PUSH).AddComponent<CSoundPlayer>();
    Add(NSprite::Create(NType::cg, L"pic", L"picture.png"));

    struct Case {
        const wchar_t* name;
        std::optional<double> expected;
    };
    // An empty expectation stands for a refused call. A component without a player is no error and
    // gives 0, whereas an object without the component is refused just like a missing one.
    const Case cases[] = {{L"\"playing\"", 100.0}, {L"\"silent\"", 0.0}, {L"\"pic\"", std::nullopt}, {L"\"ghost\"", std::nullopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(NHelper::WStringToUtf8(c.name));
        const Calc::TokenPtr value = Call(L"kmMediaOffset", {c.name});
        if (c.expected) {
            ASSERT_EQ(value->type, TokenType::FLOAT);
            EXPECT_NEAR(value->number, *c.expected, 0.01);
        } else {
            EXPECT_EQ(value->type, TokenType::INVALID);
            EXPECT_EQ(LastError(), kNoObject);
        }
    }
    // The sounds go before their audio context.
    player.reset();
    playing.reset();
    CObjMgr::DestroyInstance();
    kmr::RemoveSceneSeams();
    // TearDown destroys the object manager and removes the seams, so both are put back after their
    // early removal.
    CObjMgr::CreateInstance();
    kmr::RegisterSceneSeams();
    CAudioMgr::DestroyInstance();
}

TEST_F(ObjScriptFuncsTest, TileFunctionsGiveTheTileOfTheObjectAtTheLine) {
    // The state is kept per script line, so the first tile is written at a known early line.
    SceneLineContext().curScriptLine = 1;
    const auto tiled = Add(NColliderRect::CreateRect(L"tiled", 32, 32));
    // The tile component is added by hand, since the rectangle is created here only as something
    // to carry it.
    tiled->GetState(NStateGetMethod::CURRENT).AddComponent<CTileConfiguration>().SetTilePos({3, 4});
    Add(NSprite::Create(NType::cg, L"pic", L"picture.png"));
    // The tile as (x, y), both whole numbers.
    const auto tile = [this] {
        const Calc::TokenPtr x = Call(L"kmTileX", {L"\"tiled\""});
        const Calc::TokenPtr y = Call(L"kmTileY", {L"\"tiled\""});
        EXPECT_EQ(x->type, TokenType::INTEGER);
        EXPECT_EQ(y->type, TokenType::INTEGER);
        return std::vector<double>{x->number, y->number};
    };
    EXPECT_EQ(tile(), (std::vector<double>{3, 4}));
    for (const wchar_t* function : {L"kmTileX", L"kmTileY"}) {
        SCOPED_TRACE(NHelper::WStringToUtf8(function));
        EXPECT_EQ(Call(function, {L"\"pic\""})->type, TokenType::INVALID);
        EXPECT_EQ(LastError(), kNoObject);
    }

    // A later line moves it; back before that line it stands where it stood.
    SceneLineContext().curScriptLine = 5;
    tiled->GetState(NStateGetMethod::PUSH).GetComponent<CTileConfiguration>()->SetTilePos({6, 7});
    EXPECT_EQ(tile(), (std::vector<double>{6, 7}));
    SceneLineContext().curScriptLine = 2;
    EXPECT_EQ(tile(), (std::vector<double>{3, 4}));
}

TEST_F(ObjScriptFuncsTest, SortPointsGiveZInScriptUnitsOrStoredUnitsWithTheSameXAndY) {
    // The object is built by hand because AddEmpty sets no size, and the centre depends on it.
    const auto obj = std::make_shared<NEmpty>(L"o");
    CTransform& transform = TransformOf(*obj);
    transform.SetPosition(Vec3(10, 20, 2));
    transform.SetSize(Vec3(4, 6, 0));
    Add(obj);

    // The centre is the position plus half the size: 10 + 4 / 2 = 12 and 20 + 6 / 2 = 23. Depth is
    // stored as 2, and one stored unit is 100 script units, which makes the 200 of the second
    // call.
    EXPECT_EQ(Numbers(Call(L"kmPositionCenter", {L"\"o\""})), (std::vector<double>{12, 23, 2}));
    EXPECT_EQ(Numbers(Call(L"kmPositionCenterXYZ", {L"\"o\""})), (std::vector<double>{12, 23, 200}));
    struct Case {
        const wchar_t* function;
        double expected;
    };
    // The single-value forms split in the same way: R gives the stored depth and Z gives it in
    // script units.
    for (const Case& c : {Case{L"kmPositionCenterX", 12}, Case{L"kmPositionCenterY", 23},
                          Case{L"kmPositionCenterR", 2}, Case{L"kmPositionCenterZ", 200}}) {
        const Calc::TokenPtr value = Call(c.function, {L"\"o\""});
        EXPECT_EQ(value->type, TokenType::FLOAT) << NHelper::WStringToUtf8(c.function);
        EXPECT_EQ(value->number, c.expected) << NHelper::WStringToUtf8(c.function);
    }
}

TEST_F(ObjScriptFuncsTest, DeltaAndSpeedReadTheDestinationOfTheFirstRunningTweenOfTheirKind) {
    struct Tween {
        TweenType type;
        std::vector<float> dest;
    };
    struct Case {
        std::vector<Tween> tweens;
        const wchar_t* function;
        TokenType type;
        double expected;
    };
    // With no matching tween the delta functions give the integer 0 but the speed functions the
    // float 0. Destinations of a move are cut towards zero, so 12.7 gives 12 and -3.5 gives -3,
    // not -4. Speeds keep their fraction. World and local moves count as one kind, so with two of
    // them in place the one pushed first decides, here 40.2 giving 40.
    const Case cases[] = {
        {{}, L"kmPositionDeltaX", TokenType::INTEGER, 0},
        {{}, L"kmPositionDeltaY", TokenType::INTEGER, 0},
        {{}, L"kmSpeedX", TokenType::FLOAT, 0},
        {{{TweenType::MoveX, {12.7f}}}, L"kmPositionDeltaX", TokenType::FLOAT, 12},
        {{{TweenType::MoveX, {12.7f}}}, L"kmPositionDeltaY", TokenType::INTEGER, 0},
        {{{TweenType::LocalMoveX, {-3.5f}}}, L"kmPositionDeltaX", TokenType::FLOAT, -3},
        {{{TweenType::MoveY, {-3.5f}}}, L"kmPositionDeltaY", TokenType::FLOAT, -3},
        {{{TweenType::LocalMoveY, {40.2f}}, {TweenType::MoveY, {7.0f}}}, L"kmPositionDeltaY", TokenType::FLOAT, 40},
        {{{TweenType::MoveZ, {5.0f}}}, L"kmPositionDeltaX", TokenType::INTEGER, 0},
        {{{TweenType::SpeedX, {2.5f}}}, L"kmSpeedX", TokenType::FLOAT, 2.5},
        {{{TweenType::SpeedX, {2.5f}}}, L"kmSpeedY", TokenType::FLOAT, 0},
        {{{TweenType::SpeedY, {-7.25f}}}, L"kmSpeedY", TokenType::FLOAT, -7.25},
        {{{TweenType::SpeedZ, {0.5f}}}, L"kmSpeedZ", TokenType::FLOAT, 0.5},
        {{{TweenType::MoveX, {12.7f}}}, L"kmSpeedX", TokenType::FLOAT, 0},
    };
    int row = 0;
    for (const Case& c : cases) {
        // A row gets an object of its own name, because pushed tweens stay on their object and
        // would otherwise be found by the rows after it.
        const std::wstring name = L"o" + std::to_wstring(row++);
        const auto obj = AddEmpty(name);
        auto* tweens = obj->GetState(NStateGetMethod::PUSH).GetComponent<CTweenCtrl>();
        for (const Tween& t : c.tweens) {
            // The start values are zeros, as many as there are destinations, so a function reading
            // the start instead of the destination would show 0.
            TweenInfo tween(obj.get(), t.type, TweenMethod::Linear, {TweenInfo::DurationType::total_time_ms, 1000.0},
                            std::vector<float>(t.dest.size(), 0.0f), t.dest, false);
            ASSERT_TRUE(tweens->PushTween(tween));
        }
        SCOPED_TRACE(NHelper::WStringToUtf8(name + L" " + c.function));
        // The quoted name is a temporary that lives until the end of this full expression, long
        // enough for Call to read the pointer. Storing that pointer for later use would leave it
        // dangling.
        const Calc::TokenPtr value = Call(c.function, {(L"\"" + name + L"\"").c_str()});
        EXPECT_EQ(value->type, c.type);
        EXPECT_EQ(value->number, c.expected);
    }
}

TEST_F(ObjScriptFuncsTest, ADeltaTweenWithTwoDestinationValuesIsAFailedCheckAndUndefined) {
    const auto obj = AddEmpty(L"o");
    // A move along one axis needs one destination. Pushing the tween with two is accepted, and the
    // check fails only when the function reads it.
    TweenInfo tween(obj.get(), TweenType::MoveX, TweenMethod::Linear, {TweenInfo::DurationType::total_time_ms, 1000.0},
                    {0.0f, 0.0f}, {12.0f, 3.0f}, false);
    ASSERT_TRUE(obj->GetState(NStateGetMethod::PUSH).GetComponent<CTweenCtrl>()->PushTween(tween));
    log->Clear();
    // The direct call gives UNDEFINED and not INVALID, which sets a failed internal check apart
    // from a bad argument.
    EXPECT_EQ(Call(L"kmPositionDeltaX", {L"\"o\""})->type, TokenType::UNDEFINED);
    const std::wstring text = log->Text();
    // The log names both the condition that failed and the function it failed in.
    EXPECT_NE(text.find(L"FAILED CHECK: tween.destVals.size() == 1"), std::wstring::npos);
    EXPECT_NE(text.find(L"FUNCTION:process_kmPositionDeltaX"), std::wstring::npos);
    // The evaluator counts it as a failed expression.
    EXPECT_EQ(CVarParserMgr::GetInstance().GetVarParser()->Evaluate(L"kmPositionDeltaX(\"o\")", false)->type,
              TokenType::INVALID);
}

TEST_F(ObjScriptFuncsTest, PointsAndVectorsTurnWithTheObjectAndTheExtraRotation) {
    AddEmpty(L"turned", Vec3(100, 50, 0), Vec3(0, 0, 90));
    AddEmpty(L"still", Vec3(100, 50, 0));
    struct Case {
        const wchar_t* function;
        std::vector<const wchar_t*> args;
        std::vector<double> expected;
    };
    // A turn of 90 degrees about z takes (x, y) to (-y, x). The point (10, 0) becomes (0, 10) and,
    // with the position (100, 50) added, (100, 60); likewise (0, 2.5) gives (97.5, 50). Vectors
    // turn in the same way but ignore the position. The extra rotation adds to the object's own:
    // 90 + 90 = 180 gives (-1, 0, 0), and 90 - 90 = 0 leaves the vector alone.
    const Case cases[] = {
        {L"kmObjTransformPoint", {L"\"still\"", L"10", L"0", L"0"}, {110, 50, 0}},
        {L"kmObjTransformPoint", {L"\"turned\"", L"10", L"0", L"0"}, {100, 60, 0}},
        {L"kmObjTransformPoint", {L"\"turned\"", L"0", L"2.5", L"0"}, {97.5, 50, 0}},
        {L"kmObjTransformVector", {L"\"still\"", L"1", L"0", L"0"}, {1, 0, 0}},
        {L"kmObjTransformVector", {L"\"turned\"", L"1", L"0", L"0"}, {0, 1, 0}},
        {L"kmObjTransformVector_ExtraRotation", {L"\"still\"", L"0", L"0", L"90", L"1", L"0", L"0"}, {0, 1, 0}},
        {L"kmObjTransformVector_ExtraRotation", {L"\"turned\"", L"0", L"0", L"90", L"1", L"0", L"0"}, {-1, 0, 0}},
        {L"kmObjTransformVector_ExtraRotation", {L"\"turned\"", L"0", L"0", L"-90", L"1", L"0", L"0"}, {1, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(NHelper::WStringToUtf8(c.function) + " " + NHelper::WStringToUtf8(*c.args.begin()));
        const std::vector<double> got = Numbers(Call(c.function, c.args));
        // The size is checked fatally, since a refused call gives an empty vector and the loop
        // below would read past its end.
        ASSERT_EQ(got.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(got[i], c.expected[i], 1e-4) << i;
    }
    EXPECT_EQ(Call(L"kmRotationZ", {L"\"turned\""})->number, 90);
    EXPECT_EQ(Call(L"kmRotationX", {L"\"turned\""})->number, 0);
}

TEST_F(ObjScriptFuncsTest, TextureSizesComeFromTheImageOrNameItsProjectPath) {
    struct Case {
        const wchar_t* function;
        const wchar_t* path;
        TokenType type;
        double expected;
    };
    // The third row spells the name with a capital and still expects the lower-case path in the
    // message, so the path is normalised before it is reported.
    for (const Case& c : {Case{L"kmTextureW", L"\"picture.png\"", TokenType::INTEGER, 6},
                          Case{L"kmTextureH", L"\"picture.png\"", TokenType::INTEGER, 4},
                          Case{L"kmTextureW", L"\"Nothing.png\"", TokenType::INVALID, 0},
                          Case{L"kmTextureH", L"\"nothing.png\"", TokenType::INVALID, 0}}) {
        SCOPED_TRACE(NHelper::WStringToUtf8(c.function) + " " + NHelper::WStringToUtf8(c.path));
        const Calc::TokenPtr value = Call(c.function, {c.path});
        EXPECT_EQ(value->type, c.type);
        // A refused call is expected to leave the token's number at 0.
        EXPECT_EQ(value->number, c.expected);
        if (c.type == TokenType::INVALID) {
            EXPECT_EQ(LastError(), L"texture does not exist: '/images/nothing.png'");
        }
    }
}

TEST_F(ObjScriptFuncsTest, AnimationPlayingFollowsTheSpritesPlayFlag) {
    const auto sprite = Add(NSprite::Create(NType::cg, L"pic", L"picture.png"));
    ASSERT_TRUE(sprite);
    // A plain picture counts as playing too, since its play flag is on after creation. The
    // function reports the flag and not whether frames change.
    EXPECT_EQ(Call(L"kmAnimationIsPlaying", {L"\"pic\""})->type, TokenType::BTRUE);
    sprite->GetAbstractState(NStateGetMethod::PUSH).GetComponent<CSpriteAnimationCtrl>()->_data.play_animation = false;
    EXPECT_EQ(Call(L"kmAnimationIsPlaying", {L"\"pic\""})->type, TokenType::BFALSE);
}

TEST_F(ObjScriptFuncsTest, OnlyAStateLoopChildGivesAStateNotAGrandchild) {
    const auto door = AddEmpty(L"door");
    auto loop = std::make_shared<NStateLoop>(L"door_loop");
    // The state is set before the loop is attached, and it is the text that kmState must hand
    // back.
    loop->GetState(NStateGetMethod::PUSH).state = L"open";
    AddChild(*door, loop);

    const auto house = AddEmpty(L"house");
    const auto room = std::make_shared<NEmpty>(L"room");
    // The loop sits two levels below the house: the house holds the room, and the room holds the
    // loop.
    AddChild(*house, room);
    AddChild(*room, std::make_shared<NStateLoop>(L"room_loop"));

    EXPECT_EQ(Call(L"kmHasState", {L"\"door\""})->type, TokenType::BTRUE);
    const Calc::TokenPtr state = Call(L"kmState", {L"\"door\""});
    EXPECT_EQ(state->type, TokenType::STRING);
    EXPECT_EQ(state->ToString(), L"open");

    // Having no loop is a plain false for kmHasState but an error for kmState, which has no value
    // to give.
    EXPECT_EQ(Call(L"kmHasState", {L"\"house\""})->type, TokenType::BFALSE);
    EXPECT_EQ(Call(L"kmState", {L"\"house\""})->type, TokenType::INVALID);
    EXPECT_EQ(LastError(), L"obj: '\"house\"' does not have a stateLoop child");
    // The same loop counts for the room, its direct parent, so the refusal above is a matter of
    // depth.
    EXPECT_EQ(Call(L"kmHasState", {L"\"room\""})->type, TokenType::BTRUE);
}

TEST_F(ObjScriptFuncsTest, NamesAndExistenceFollowThePatternAndAnInvalidOneFindsNothing) {
    for (const wchar_t* name : {L"bg_1", L"bg_2", L"hero"}) AddEmpty(name);
    log->Clear();
    EXPECT_EQ(Texts(Call(L"kmGetNames", {L"\"bg_.*\""})), (std::vector<std::wstring>{L"bg_1", L"bg_2"}));
    EXPECT_EQ(Texts(Call(L"kmGetNames", {L"\"villain\""})), std::vector<std::wstring>{});
    // The pattern has to match the whole name: "her." covers the four letters of "hero", whereas
    // "her" matches only a part and finds nothing.
    EXPECT_EQ(Call(L"kmExistsObj", {L"\"her.\""})->type, TokenType::BTRUE);
    EXPECT_EQ(Call(L"kmExistsObj", {L"\"her\""})->type, TokenType::BFALSE);
    EXPECT_FALSE(log->Contains(L"regex error"));

    // The open bracket is never closed, so the pattern does not compile. The script still gets an
    // empty list, or false from kmExistsObj, and only the log tells of the mistake.
    const Calc::TokenPtr names = Call(L"kmGetNames", {L"\"bg_(\""});
    EXPECT_EQ(names->type, TokenType::LIST);
    EXPECT_EQ(Texts(names), std::vector<std::wstring>{});
    EXPECT_EQ(Call(L"kmExistsObj", {L"\"bg_(\""})->type, TokenType::BFALSE);
    EXPECT_TRUE(log->Contains(L"[getObjsWithNameRegex] regex error: bg_("));
    EXPECT_EQ(Texts(Call(L"kmGetNames", {L"\"\""})), std::vector<std::wstring>{});
    EXPECT_EQ(Call(L"kmExistsObj", {L"\"\""})->type, TokenType::BFALSE);
}

TEST_F(ObjScriptFuncsTest, TheClosestObjectWeighsDepthAHundredfold) {
    // The mouse cursor is found too; with the pointer at the origin it would tie with "me".
    CoreHelper::Entities().pMouseCursor.reset();
    AddEmpty(L"me", Vec3(0, 0, 0));
    AddEmpty(L"right", Vec3(10, 0, 0));  // squared distance 100
    AddEmpty(L"deep", Vec3(0, 0, 1));    // one script unit deeper: squared distance 10000
    AddEmpty(L"far", Vec3(90, 0, 0));    // 8100
    AddBare(L"bare");
    struct Case {
        const wchar_t* pattern;
        std::vector<std::wstring> expected;
    };
    // One unit of stored depth weighs as 100 units across, so "deep" lies at 100 x 100 = 10000 and
    // loses even to "far" at 90 x 90 = 8100. The object asked about is not left out, so a pattern
    // that covers "me" finds it at distance 0. An object without a transform is passed over.
    const Case cases[] = {
        {L"\"right|deep\"", {L"right"}},
        {L"\"deep|far\"", {L"far"}},
        {L"\"deep\"", {L"deep"}},
        {L"\"me|right\"", {L"me"}},
        {L"\".*\"", {L"me"}},
        {L"\"bare\"", {}},
        {L"\"nobody\"", {}},
    };
    for (const Case& c : cases) {
        const Calc::TokenPtr closest = Call(L"kmGetClosestObjWithName", {L"\"me\"", c.pattern});
        // Finding nothing still gives a list, an empty one, and not an error; Texts alone could
        // not tell the two apart.
        EXPECT_EQ(closest->type, TokenType::LIST);
        EXPECT_EQ(Texts(closest), c.expected) << NHelper::WStringToUtf8(c.pattern);
    }
}

TEST_F(ObjScriptFuncsTest, RandomNamesCountOnInPlayAndStartAgainEachTickWhileEditing) {
    AddEmpty(L"btn0");
    AddEmpty(L"btn1");
    // The names btn0 and btn1 are taken, so the first free number is 2.
    EXPECT_EQ(Call(L"kmRandomName", {L"\"btn\""})->ToString(), L"btn2");
    // The counter stands after the name handed out, whether or not an object took it.
    EXPECT_EQ(Call(L"kmRandomName", {L"\"btn\""})->ToString(), L"btn3");
    // Outside play mode an update drops the counters. Since no object took btn2 or btn3, the count
    // arrives at btn2 again.
    CObjMgr::GetInstance().Update();
    EXPECT_EQ(Call(L"kmRandomName", {L"\"btn\""})->ToString(), L"btn2");

    SetPlayMode(true);
    // The switch to play mode does not touch the counter, which goes on from btn2 to btn3.
    EXPECT_EQ(Call(L"kmRandomName", {L"\"btn\""})->ToString(), L"btn3");
    // In play mode the counter survives the update, so the next name is btn4 and not btn2.
    CObjMgr::GetInstance().Update();
    EXPECT_EQ(Call(L"kmRandomName", {L"\"btn\""})->ToString(), L"btn4");
}

TEST_F(ObjScriptFuncsTest, ARandomNamePrefixIsTakenLiterally) {
    struct Case {
        const wchar_t* taken;
        const wchar_t* prefix;
        const wchar_t* expected;
    };
    // The taken name is the prefix followed by 0, and the prefix has not been counted before, so
    // the correct answer is number 1. An answer ending in 0 would mean that the search missed the
    // existing object.
    const Case cases[] = {
        // As patterns, these would miss the taken name (or not compile) and hand it out again.
        {L"btn(0", L"\"btn(\"", L"btn(1"},
        {L"x[1]0", L"\"x[1]\"", L"x[1]1"},
        {L"c|d0", L"\"c|d\"", L"c|d1"},
    };
    for (const Case& c : cases) {
        AddEmpty(c.taken);
        log->Clear();
        const Calc::TokenPtr name = Call(L"kmRandomName", {c.prefix});
        EXPECT_EQ(name->type, TokenType::STRING);
        EXPECT_EQ(name->ToString(), c.expected) << NHelper::WStringToUtf8(c.prefix);
        EXPECT_FALSE(log->Contains(L"regex error"));
    }
}

TEST_F(ObjScriptFuncsTest, NoNameLeftIsUndefinedWithItsMessage) {
    // The counter already stands at the largest int, so there is no further number to try.
    CObjMgr::GetInstance().NameCounters()[L"z"] = INT_MAX;
    EXPECT_EQ(Call(L"kmRandomName", {L"\"z\""})->type, TokenType::UNDEFINED);
    EXPECT_EQ(LastError(), L"could not create name");
}

TEST_F(ObjScriptFuncsTest, TextsAreReadWithoutLineFeedsAndBoundedByTheirGlyphs) {
    // Both types are held by the same class, and the functions must accept either.
    for (const NType type : {NType::text, NType::textbox}) {
        const std::wstring name = type == NType::text ? L"line" : L"window";
        const auto textbox = Add(std::make_shared<NTextbox>(type, name, 100, 50));
        sTextbox& state = textbox->GetState(NStateGetMethod::PUSH);
        state.text = L"ab\ncd\n";
        // The last two values are a width and a height and not a right and bottom edge: the
        // results are 30.5 and 40, where edges would give 29.5 and 38. They also differ from the
        // 100 x 50 of the box itself.
        state.text_bounds = CoreMath::Rect<float>(1.0f, 2.0f, 30.5f, 40.0f);
        const std::wstring arg = L"\"" + name + L"\"";
        const Calc::TokenPtr text = Call(L"kmText", {arg.c_str()});
        EXPECT_EQ(text->type, TokenType::STRING);
        // Both line feeds are dropped, the inner one and the last, and no space takes their place.
        EXPECT_EQ(text->ToString(), L"abcd");
        EXPECT_EQ(Call(L"kmTextBoundsW", {arg.c_str()})->number, 30.5);
        EXPECT_EQ(Call(L"kmTextBoundsH", {arg.c_str()})->number, 40.0);
    }
}

} // namespace
} // namespace kmr
