/*
 * Keeps a parallel script parser in step with a stored state. The parser is never held as a
 * member: it is looked up by the parent's name whenever it is needed, and a null result means it
 * is not running. Update_Fixed compares that result with IsActive and starts, releases or holds
 * the parser, while SetState moves a running one to another bookmark. Only the four strings of the
 * record are saved here, so a loaded loop gets its parser from its first active fixed step.
 */
#include "objects/StateLoop.h"

#include <pugixml.hpp>

#include "foundation/Helper.h"
#include "foundation/Log.h"
#include "runtime/CoreHelper.h"
#include "scene/Location.h"
#include "scene/ObjData.h"
#include "scene/Playable.h"
#include "scene/TweenCtrl.h"
#include "script/ParseHandler.h"
#include "script/Parser.h"
#include "script/ParserMgr.h"
#include "vars/VarParserMgr.h"

namespace kmr {

namespace {

// The id the parallel parser gets: the first argument of the start line exactly as it is
// written there, so a parent name that needed quoting is found again.
std::shared_ptr<Parser> FindParserOf(const std::wstring& parent_name) {
    // No parser manager gives the same answer as no running parser, so callers need one null test
    // for both.
    if (!CParserMgr::Exists()) return nullptr;
    return CParserMgr::GetInstance().FindParserByScriptId(PasteIntoCommand(parent_name));
}

} // namespace

sStateLoop::sStateLoop() {
    AddComponent<CPlayable>(PlayState::playing);
    AddComponent<CTweenCtrl>();
}

NStateLoop::NStateLoop(std::wstring name) : StateObj<sStateLoop>(NType::state_loop, std::move(name)) {}

NStateLoop::~NStateLoop() {
    if (!CoreHelper::IsPlayMode()) return;
    // The parser is found through the record's parent name, so this has to happen in the
    // destructor body, while the record still exists.
    if (std::shared_ptr<Parser> parser = FindLoopParser()) parser->setParserState(ParserState::PARSE_SCRIPT_FIN);
}

std::shared_ptr<NStateLoop> NStateLoop::Create(std::wstring name, std::wstring parent_name,
                                               std::wstring loop_cmd_filepath,
                                               const std::wstring& loop_cmd_bookmark_prefix,
                                               const std::wstring& state) {
    auto obj = kmr::MakePooled<NStateLoop>(std::move(name));
    sStateLoop& record = obj->GetState(NStateGetMethod::CURRENT);
    record.parent_name = std::move(parent_name);
    record.loop_cmd_filepath = std::move(loop_cmd_filepath);
    // Prefix and state are joined into one bookmark name later, so each loses its quotes first:
    // "walk_" and "left" written with quotes give walk_left, with no quote marks left in the
    // middle.
    record.loop_cmd_bookmark_prefix = NHelper::StripQuotes(loop_cmd_bookmark_prefix);
    record.state = NHelper::StripQuotes(state);
    return obj;
}

std::shared_ptr<NStateLoop> NStateLoop::CreateFromData(pugi::xml_node obj_node) {
    if (!obj_node) {
        KMR_CHECK(obj_node);
        return nullptr;
    }
    const pugi::xml_node properties = obj_node.child("properties");
    auto obj = kmr::MakePooled<NStateLoop>(NHelper::Utf8ToWString(obj_node.attribute("name").as_string()));
    if (!InitSavedObj(obj.get(), obj_node)) return nullptr;
    sStateLoop& record = obj->GetState(NStateGetMethod::CURRENT);
    // The saved strings are taken as they are, without StripQuotes, because Create and SetState
    // had already stripped what SaveToData wrote. A missing attribute gives an empty string.
    const auto read = [&](const char* attribute) {
        return NHelper::Utf8ToWString(properties.attribute(attribute).as_string());
    };
    record.parent_name = read("parent_name");
    record.loop_cmd_filepath = read("loop_cmd_filepath");
    record.loop_cmd_bookmark_prefix = read("loop_cmd_bookmark_prefix");
    record.state = read("state");
    return obj;
}

std::shared_ptr<Parser> NStateLoop::FindLoopParser() {
    return FindParserOf(_states.getCurValInPlace(false).parent_name);
}

bool NStateLoop::IsActive() {
    sStateLoop& record = _states.getCurValInPlace(true);
    return record.GetComponent<CLocation>()->IsCurrentScreenSpace() &&
           record.GetComponent<CPlayable>()->GetPlayState() == PlayState::playing;
}

bool NStateLoop::SetState(const std::wstring& new_state) {
    // Called before the reference below is taken, so that record refers to the version this call
    // leaves current.
    _states.getCurValForWrite();
    sStateLoop& record = _states.getCurValInPlace(true);
    if (!IsActive()) return false;
    const std::wstring stripped = NHelper::StripQuotes(new_state);
    // Setting the state it already has counts as success and leaves the parser where it is: the
    // section does not start again. The comparison uses the stripped text, so a quoted and an
    // unquoted spelling of one state are equal.
    if (stripped == record.state) return true;
    record.state = stripped;

    std::shared_ptr<Parser> parser = FindLoopParser();
    // Without a parser the next fixed step starts one at the new state's bookmark.
    if (!parser) return true;
    if (!parser->warp_to_bookmark(record.loop_cmd_bookmark_prefix + record.state)) return false;
    // Reached only after a successful warp, so a missing bookmark changes neither the parser's
    // place nor its parser state.
    parser->setParserState(ParserState::PARSE_CONT);
    return true;
}

std::wstring NStateLoop::MakeStartLine() {
    const sStateLoop& record = _states.getCurValInPlace(true);
    // The first argument must go through PasteIntoCommand exactly as in FindParserOf, or the
    // running parser would not be found and each active step would post another start line. With
    // prefix walk_ and state left the third argument is walk_left.
    return L"parallel_script " + PasteIntoCommand(record.parent_name) + L" " +
           PasteIntoCommand(record.loop_cmd_filepath) + L" " +
           PasteIntoCommand(record.loop_cmd_bookmark_prefix + record.state) + L" " +
           QuoteAsOneArgument(record.parent_name);
}

void NStateLoop::Update() {
    if (!CoreHelper::IsPlayMode()) return;
    UpdateState();
}

void NStateLoop::Update_Fixed() {
    if (!CoreHelper::IsPlayMode()) return;
    sStateLoop& record = _states.getCurValInPlace(true);
    std::shared_ptr<Parser> parser = FindLoopParser();
    if (IsActive()) {
        if (!parser) {
            // Until the queued line has run, each active step posts it again; the command
            // refuses every copy after the first.
            ParseHandler(GetName(), MakeStartLine()).ExecuteInBaseParser();
        } else if (!parser->info.allow_parse.getCurVal(true)) {
            // The flag is read first and written only when it differs, so a parser already in the
            // right condition is not written to on every step.
            parser->info.allow_parse.getCurValForWrite() = true;
        }
    } else if (parser && parser->info.allow_parse.getCurVal(true)) {
        // Holding only clears the flag. The parser stays alive with its place, and the branch
        // above lets it read on once the loop is active again.
        parser->info.allow_parse.getCurValForWrite() = false;
    }
    // Runs for an inactive loop too; only the parser is held.
    record.Update_Fixed();
}

void NStateLoop::SaveToData(pugi::xml_node obj) {
    NObj::SaveToData(obj);
    const sStateLoop& record = GetState(NStateGetMethod::CURRENT);
    pugi::xml_node properties = obj.append_child("properties");
    properties.append_attribute("parent_name") = NHelper::WStringToUtf8(record.parent_name).c_str();
    properties.append_attribute("loop_cmd_filepath") = NHelper::WStringToUtf8(record.loop_cmd_filepath).c_str();
    properties.append_attribute("loop_cmd_bookmark_prefix") =
        NHelper::WStringToUtf8(record.loop_cmd_bookmark_prefix).c_str();
    properties.append_attribute("state") = NHelper::WStringToUtf8(record.state).c_str();
}

} // namespace kmr
