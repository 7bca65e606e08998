#include "media/MediaScriptFuncs.h"

#include <memory>
#include <string>

#include "foundation/Log.h"
#include "media/SoundPlayer.h"
#include "media/SoundPlayerComponent.h"
#include "scene/ObjHelper.h"
#include "vars/VarParser.h"
#include "vars/VarParserMgr.h"

namespace kmr {

using Calc::Token;
using Calc::TokenList;
using Calc::TokenPtr;
using Calc::TokenType;

namespace {

// The object functions' wording, so a script sees one message for every such call.
constexpr wchar_t kNoSoundObject[] = L"object does not exist, or does not have needed property";

// The play position in milliseconds of the sound object named by the one STRING argument.
TokenPtr process_kmMediaOffset(const TokenList& args, Calc::VarParser& parser) {
    if (args.size() != 1 || args[0]->type != TokenType::STRING) {
        parser.AddInvalidInputError();
        return Token::InitInvalid();
    }
    const NObjPtr obj = getObjWithName(args[0]->literal);
    // Peeked, not taken: taking a component a line version shares would copy it.
    const CSoundPlayer* sound =
        obj ? obj->GetAbstractState(NStateGetMethod::CURRENT).PeekComponent<CSoundPlayer>() : nullptr;
    if (!sound) {
        parser.AddError(kNoSoundObject);
        return Token::InitInvalid();
    }
    // A sound without a player (the file "none", a failed load) is a silent one at its start.
    const std::shared_ptr<SoundPlayer>& player = sound->GetPlayer();
    return std::make_shared<Token>(TokenType::FLOAT, player ? player->getPositionMs() : 0.0);
}

} // namespace

void RegisterMediaScriptFunctions(CVarParserMgr& mgr) {
    const bool replaced = mgr.ReplaceFunction(L"kmMediaOffset", &process_kmMediaOffset);
    KMR_CHECK_INFO(replaced, std::wstring(L"kmMediaOffset"));
}

} // namespace kmr
