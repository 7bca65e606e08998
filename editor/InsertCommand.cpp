/*
 * Turns a press of an insert button into script text. A fixed table gives each button a row with
 * its placement modes, a text template and the list of values that fill it. FormatInsertSnippet
 * walks that list, takes command and option words from the catalog and the rest from the string
 * table, the row or the caller's InsertValues, and formats them by position. ObjectIdWords and
 * FreeObjectName supply an unused object name beforehand, and InsertFileNameRefusal checks a
 * picked path. The last functions hand work to the engine queue, bring the follow-up back as a Qt
 * task and show the placement hints.
 */
#include "editor/InsertCommand.h"

#include <climits>
#include <cwctype>
#include <utility>

#include <QLabel>
#include <QString>
#include <fmt/args.h>
#include <fmt/format.h>
#include <fmt/xchar.h>

#include "editor/CommandCatalog.h"
#include "editor/CoreConnector.h"
#include "editor/MainWindowCtrl.h"
#include "editor/MainWindowForm.h"
#include "editor/StringMgr.h"
#include "editorlink/CommandIds.h"
#include "foundation/ConcurrentFuncQueue.h"
#include "foundation/Helper.h"
#include "foundation/Log.h"

namespace KmrEditor {

// Not of the form "id" plus digits, so FreeObjectName cannot hand this name out and ObjectIdWords
// does not collect it from a script.
const std::wstring kControlledObjName = L"vn_controlled_obj";
// The arguments written after a fade-in command and its target. With the object name "id0" a row
// ends in the command's name followed by " id0 600 a3".
const std::wstring kFadeInArgs = L"600 a3";

namespace {

using kmr::CommandId;
using Kind = InsertValue::Kind;
using Picker = InsertCommandRow::Picker;

// The helpers below let a row read like an argument list. Each fills only the field that its kind
// needs, and the switch in FormatInsertSnippet reads just that field, so a new kind needs both a
// helper here and a case there.
InsertValue Cmd(CommandId command) { return {Kind::command, command}; }
// The key is looked up at each formatting, not when the table is built, so the table itself holds
// no text of the string table.
InsertValue Str(const wchar_t* key) { return {Kind::editorString, {}, key}; }
InsertValue Opt(const wchar_t* key) { return {Kind::option, {}, key}; }
// Goes into the snippet as written, without a lookup in the catalog or the string table, unlike
// Str and Opt, which store their keys in the same field.
InsertValue Text(const wchar_t* text) { return {Kind::text, {}, text}; }
InsertValue Num(int number) { return {Kind::number, {}, nullptr, number}; }
// The index counts the picked files from 0 and travels in the number field. Rows with one file use
// the default; the sky row uses 0 to 5 and the choice row 0 and 1.
InsertValue File(int index = 0) { return {Kind::file, {}, nullptr, index}; }
// These values carry a kind and nothing else: what they stand for differs from press to press and
// comes from InsertValues. The fade arguments are the exception, being the constant kFadeInArgs.
const InsertValue kName{Kind::newName};
const InsertValue kX{Kind::x};
const InsertValue kY{Kind::y};
const InsertValue kZ{Kind::z};
const InsertValue kScale{Kind::scale};
const InsertValue kFade{Kind::fadeInArgs};

// A picker without a string key in its second field, so the title in the third is plain text. The
// choice row does the reverse, with two keys and null titles: each picker of the table sets
// exactly one of the two.
Picker Pick(const wchar_t* folder) { return {folder, nullptr, L"Open File"}; }

// Stands in the command column of rows that are identified by the key text in the next column
// instead. The two light switches need this, for instance: both write lightMode, once with 1 and
// once with 0, so the command could not tell them apart.
constexpr CommandId kKeyed{-1};
// Placement modes.
constexpr int kPosition = 1;
// Modes are bits, so they can be joined and tested one by one. In the table, a row with this bit
// also lists kScale among its values, and a row with the position bit lists kX, kY and kZ; keep
// modes and values in step when changing a row.
constexpr int kScaleMode = 2;
// 1 | 2 = 3, so both tests in ShowPlacementInstructions succeed.
constexpr int kPositionScale = kPosition | kScaleMode;

using B = InsertBehaviour;

// Builds the table. A template's placeholders count through the value list at the row's end, so
// inserting a value shifts every later number. A template uses either numbered or automatic "{}"
// placeholders, since fmt refuses a mix; numbers are needed where a value appears twice. A digit
// right after a placeholder is literal: if the catalog names the command "bg", "~{0}0 {1} {2}"
// with the name "id4" and the file "a.png" becomes "~bg0 id4 a.png". The rows with previewObject
// are the ones with a placement mode.
std::vector<InsertCommandRow> BuildRows() {
    const Picker images = Pick(L"Images/");
    const Picker fonts = Pick(L"Fonts/");
    const Picker voices = Pick(L"Voices/");
    const Picker scripts = Pick(L"Scripts/");
    return {
        // Images and scenery.
        {"btn_cmd_bg", &Ui_MainWindow::btn_cmd_bg, CommandId::bg, nullptr, B::filePicked, {images}, 0, false,
         L"~{0}0 {1} {2} | .{3} {1} {4}", {Cmd(CommandId::bg), kName, File(), Cmd(CommandId::fadein), kFade}},
        {"btn_cmd_cg", &Ui_MainWindow::btn_cmd_cg, CommandId::cg, nullptr, B::previewObject, {images}, kPositionScale,
         true, L"~{0}0 {1} {2} {3} {4} {5} | {6} {1} {7}% | .{8} {1} {9}",
         {Cmd(CommandId::cg), kName, File(), kX, kY, kZ, Cmd(CommandId::zoom), kScale, Cmd(CommandId::fadein), kFade}},
        {"btn_cmd_anime", &Ui_MainWindow::btn_cmd_anime, CommandId::animation, nullptr, B::filePicked, {images}, 0,
         false, L"~{0} name 1 {1} 100 {1} 100", {Cmd(CommandId::animation), File()}},
        {"btn_cmd_image", &Ui_MainWindow::btn_cmd_image, kKeyed, L"btn_cmd_image", B::filePicked, {images}, 0, false,
         L"~{} name {} 300", {Cmd(CommandId::image), File()}},
        {"btn_cmd_clear", &Ui_MainWindow::btn_cmd_clear, CommandId::clear, nullptr, B::simple, {}, 0, false, L"~{}",
         {Cmd(CommandId::clear)}},
        {"btn_cmd_scroll_cg", &Ui_MainWindow::btn_cmd_scroll_cg, CommandId::flow_cg, nullptr, B::previewObject,
         {images}, kPositionScale, true, L"~{0}0 {1} {2} {3} {4} {5} 60 | {6} {1} {7}% | .{8} {1} {9}",
         {Cmd(CommandId::flow_cg), kName, File(), kX, kY, kZ, Cmd(CommandId::zoom), kScale, Cmd(CommandId::fadein),
          kFade}},
        {"btn_cmd_sky", &Ui_MainWindow::btn_cmd_sky, CommandId::sky, nullptr, B::sky,
         {{L"Images/", nullptr, L"Open sky files: 6 images"}}, 0, false, L"~{0}0 {1} {2} {3} {4} {5} {6} | .{7} {0} {8}",
         {Cmd(CommandId::sky), File(0), File(1), File(2), File(3), File(4), File(5), Cmd(CommandId::fadein), kFade}},
        {"btn_cmd_model", &Ui_MainWindow::btn_cmd_model, CommandId::model, nullptr, B::previewObject,
         {Pick(L"Models/")}, kPositionScale, true, L"~{0}0 {1} {2} {3} {4} {5} | {6} {1} {7}% | {8} {1} {9}",
         {Cmd(CommandId::model), kName, File(), kX, kY, kZ, Cmd(CommandId::zoom), kScale, Cmd(CommandId::fadein),
          kFade}},
        // Lights.
        {"btn_cmd_light", &Ui_MainWindow::btn_cmd_light, CommandId::light, nullptr, B::previewObject, {}, kPosition,
         true, L"~{} {} {} {} {}", {Cmd(CommandId::light), kName, kX, kY, kZ}},
        {"btn_cmd_use_light", &Ui_MainWindow::btn_cmd_use_light, kKeyed, L"btn_cmd_use_light", B::simple, {}, 0, false,
         L"~{} 1", {Cmd(CommandId::lightMode)}},
        {"btn_cmd_use_light_false", &Ui_MainWindow::btn_cmd_use_light_false, kKeyed, L"btn_cmd_use_light_false",
         B::simple, {}, 0, false, L"~{} 0", {Cmd(CommandId::lightMode)}},
        // Screen transitions.
        {"btn_cmd_screenIn", &Ui_MainWindow::btn_cmd_screenIn, CommandId::screenIn, nullptr, B::filePicked, {images}, 0,
         false, L"~{} 800 {}", {Cmd(CommandId::screenIn), File()}},
        {"btn_cmd_screenOut", &Ui_MainWindow::btn_cmd_screenOut, CommandId::screenOut, nullptr, B::filePicked, {images},
         0, false, L"~{} 800 {}", {Cmd(CommandId::screenOut), File()}},
        // Camera.
        {"btn_cmd_use2dcamera", &Ui_MainWindow::btn_cmd_use2dcamera, kKeyed, L"btn_cmd_use2dcamera", B::simple, {}, 0,
         false, L"~{} 0", {Cmd(CommandId::camera_mode)}},
        {"btn_cmd_use3dcamera", &Ui_MainWindow::btn_cmd_use3dcamera, kKeyed, L"btn_cmd_use3dcamera", B::simple, {}, 0,
         false, L"~{} 3", {Cmd(CommandId::camera_mode)}},
        // Sound and movies.
        {"btn_cmd_bgm", &Ui_MainWindow::btn_cmd_bgm, CommandId::bgm, nullptr, B::filePicked, {Pick(L"BGM/")}, 0, false,
         L"~{0}0 {1} {2} | {3} {0} 1500", {Cmd(CommandId::bgm), File(), Opt(L"repeat"), Cmd(CommandId::fadein)}},
        {"btn_cmd_sfx", &Ui_MainWindow::btn_cmd_sfx, CommandId::soundEffect, nullptr, B::filePicked, {Pick(L"SFX/")}, 0,
         false, L"~{} {} {}", {Cmd(CommandId::soundEffect), kName, File()}},
        {"btn_cmd_voice", &Ui_MainWindow::btn_cmd_voice, CommandId::voice, nullptr, B::filePicked, {voices}, 0, false,
         L"~{} {} {}", {Cmd(CommandId::voice), kName, File()}},
        {"btn_cmd_movie", &Ui_MainWindow::btn_cmd_movie, CommandId::movie, nullptr, B::previewObject,
         {Pick(L"Movies/")}, kPositionScale, true, L"~{0}0 {1} {2} {3} {4} {5} {6} | {7} {1} {8}% | {9} {1} {10}",
         {Cmd(CommandId::movie), kName, File(), kX, kY, kZ, Opt(L"repeat"), Cmd(CommandId::zoom), kScale,
          Cmd(CommandId::fadein), kFade}},
        {"btn_cmd_bgvoice", &Ui_MainWindow::btn_cmd_bgvoice, CommandId::bgvoice, nullptr, B::filePicked, {voices}, 0,
         false, L"~{} {} {}", {Cmd(CommandId::bgvoice), kName, File()}},
        {"btn_cmd_setAutoVoice", &Ui_MainWindow::btn_cmd_setAutoVoice, CommandId::setAutoVoice, nullptr, B::filePicked,
         {voices}, 0, false, L"~{} {} {} 0", {Cmd(CommandId::setAutoVoice), kName, File()}},
        // Buttons.
        {"btn_cmd_button", &Ui_MainWindow::btn_cmd_button, CommandId::button, nullptr, B::previewObject, {images},
         kPositionScale, true, L"~{0} {1} {1} {1}\n~{2}0 {3} {4} {5} {6} {7} {8}\n~{9} {3} {10}% | .{11} {3} {12}",
         {Cmd(CommandId::touchableRes), File(), Cmd(CommandId::button), kName, kX, kY, kZ, Cmd(CommandId::jump),
          Text(L"file.txt"), Cmd(CommandId::zoom), kScale, Cmd(CommandId::fadein), kFade}},
        {"btn_cmd_button_text", &Ui_MainWindow::btn_cmd_button_text, CommandId::btnText, nullptr, B::filePicked, {fonts},
         0, false, L"~{0} {1} {2} 24 \"{3}\"",
         {Cmd(CommandId::btnText), Str(L"InsCmd_TargetNameSample"), File(), Str(L"InsCmd_TextSample")}},
        // Text.
        {"btn_cmd_text_window", &Ui_MainWindow::btn_cmd_text_window, CommandId::textbox, nullptr, B::previewObject,
         {fonts}, kPosition, true, L"~{0}0 {1} {2} {3} {4} 824 500 {5} 24 {6} \n~{7} {1}\n~{8} {1} {9}\n\"{10}\\w\n~",
         {Cmd(CommandId::textbox), kName, kX, kY, kZ, File(), Opt(L"on_camera"), Cmd(CommandId::useTextbox),
          Cmd(CommandId::fadein), kFade, Str(L"InsCmd_TextSample")}},
        {"btn_cmd_text", &Ui_MainWindow::btn_cmd_text, CommandId::text, nullptr, B::previewObject, {fonts}, kPosition,
         true, L"~{0}0 {1} {2} {3} {4} {5} 28 \"{6}\" | {7} {1} {8}",
         {Cmd(CommandId::text), kName, kX, kY, kZ, File(), Str(L"InsCmd_TextSample"), Cmd(CommandId::fadein), kFade}},
        {"btn_cmd_text_window_skin", &Ui_MainWindow::btn_cmd_text_window_skin, CommandId::textboxSkin, nullptr,
         B::filePicked, {images}, 0, false, L"~{} {} {} {} {}%",
         {Cmd(CommandId::textboxSkin), File(), Num(0), Num(0), Num(100)}},
        {"btn_cmd_text_wait_icon", &Ui_MainWindow::btn_cmd_text_wait_icon, CommandId::textWaitIcon, nullptr,
         B::filePicked, {images}, 0, false, L"~{} {}", {Cmd(CommandId::textWaitIcon), File()}},
        {"btn_cmd_text_font", &Ui_MainWindow::btn_cmd_text_font, CommandId::textFont, nullptr, B::filePicked, {fonts}, 0,
         false, L"~{} {}", {Cmd(CommandId::textFont), File()}},
        // Choices and script flow.
        {"btn_cmd_choice", &Ui_MainWindow::btn_cmd_choice, kKeyed, L"btn_cmd_choice", B::previewObject,
         {{L"Images/", L"InsCmdChoice_notice_texture", nullptr}, {L"Fonts/", L"InsCmdChoice_notice_font", nullptr}},
         kPositionScale, true,
         L"~{0} {1} {1} {1}\n~{2} {3} {4} {5} {6} {7} {8}\n~{9} {3} {10} 24 \"{11}\"\n~{12} {3} {13}",
         {Cmd(CommandId::touchableRes), File(0), Cmd(CommandId::button), kName, kX, kY, kZ, Cmd(CommandId::jump),
          Text(L"jump_target"), Cmd(CommandId::btnText), File(1), Str(L"InsCmd_TextChoiceSample"),
          Cmd(CommandId::zoom), kScale}},
        {"btn_cmd_jump", &Ui_MainWindow::btn_cmd_jump, CommandId::jump, nullptr, B::filePicked, {scripts}, 0, false,
         L"~{} {} [{}]", {Cmd(CommandId::jump), File(), Cmd(CommandId::bookmark)}},
        {"btn_cmd_script", &Ui_MainWindow::btn_cmd_script, CommandId::script, nullptr, B::filePicked, {scripts}, 0,
         false, L"~{} {} [{}]", {Cmd(CommandId::script), File(), Cmd(CommandId::bookmark)}},
        // Particles.
        {"btn_cmd_particleMaker", &Ui_MainWindow::btn_cmd_particleMaker, CommandId::particleMaker, nullptr,
         B::previewObject, {images}, kPosition, true,
         L"~{0}0 {1} {2} {3} {4} {5} 1 3000 30\n~{6} {1} 20 30\n~{7} {1} -100 0 0 100 0 0\n~{8} {1} -80 300 0 80 300 "
         L"0\n~{9} {1} 0 54 0\n~{10} {1} 255 255 255 20 255 255 255 255\n~{11} {1} 255 255 255 20 255 255 255 "
         L"255\n~{12} {1} {13}",
         {Cmd(CommandId::particleMaker), kName, File(), kX, kY, kZ, Cmd(CommandId::spawnDelayRange),
          Cmd(CommandId::positionRange), Cmd(CommandId::velocityRange), Cmd(CommandId::acceleration),
          Cmd(CommandId::RGBARange), Cmd(CommandId::endRGBARange), Cmd(CommandId::fadein), kFade}},
        // Masks.
        {"btn_cmd_mask", &Ui_MainWindow::btn_cmd_mask, CommandId::mask, nullptr, B::previewObject, {images},
         kPositionScale, true, L"~{0} {1} {2} {3} {4} {5} | {6} {1} {7}%\n~{8} {9} {1}",
         {Cmd(CommandId::mask), kName, File(), kX, kY, kZ, Cmd(CommandId::zoom), kScale, Cmd(CommandId::applyMask),
          Str(L"InsCmd_TargetNameSample")}},
        // Mouse cursor: the template is the string table's.
        {"btn_cmd_mouseCursor", &Ui_MainWindow::btn_cmd_mouseCursor, CommandId::mouseCursor, nullptr, B::mouseCursor,
         {images}, 0, false, L"InsCmdmouseCursor_ScriptCmd", {File()}},
        // Variables.
        {"btn_cmd_var", &Ui_MainWindow::btn_cmd_var, CommandId::var, nullptr, B::simple, {}, 0, false, L"~{} {} = {}",
         {Cmd(CommandId::var), Str(L"InsCmd_VarNameSample"), Str(L"InsCmd_VarValueSample")}},
        {"btn_cmd_datavar", &Ui_MainWindow::btn_cmd_datavar, CommandId::datavar, nullptr, B::simple, {}, 0, false,
         L"~{} {} = {}", {Cmd(CommandId::datavar), Str(L"InsCmd_VarNameSample"), Str(L"InsCmd_VarValueSample")}},
        {"btn_cmd_globalvar", &Ui_MainWindow::btn_cmd_globalvar, CommandId::globalvar, nullptr, B::simple, {}, 0, false,
         L"~{} {} = {}", {Cmd(CommandId::globalvar), Str(L"InsCmd_VarNameSample"), Str(L"InsCmd_VarValueSample")}},
        {"btn_cmd_saveGlobalVars", &Ui_MainWindow::btn_cmd_saveGlobalVars, CommandId::saveGlobalVars, nullptr,
         B::simple, {}, 0, false, L"~{}", {Cmd(CommandId::saveGlobalVars)}},
        // System messages.
        {"btn_cmd_SystemMessage", &Ui_MainWindow::btn_cmd_SystemMessage, CommandId::SystemMessage, nullptr, B::simple,
         {}, 0, false, L"~{} \"{}\"", {Cmd(CommandId::SystemMessage), Str(L"InsCmdSystemMessage_ScriptCmd")}},
        {"btn_cmd_SystemError", &Ui_MainWindow::btn_cmd_SystemError, CommandId::SystemError, nullptr, B::simple, {}, 0,
         false, L"~{} \"{}\"", {Cmd(CommandId::SystemError), Str(L"InsCmdSystemError_ScriptCmd")}},
        {"btn_cmd_SystemLog", &Ui_MainWindow::btn_cmd_SystemLog, CommandId::SystemLog, nullptr, B::simple, {}, 0, false,
         L"~{} \"{}\"", {Cmd(CommandId::SystemLog), Str(L"InsCmdSystemLog_ScriptCmd")}},
    };
}

// Returns a string of its own, so callers can append separators to it without touching the table.
std::wstring EditorString(const wchar_t* key) { return CStringMgr::GetInstance().getEditorString(key); }

// The underscore counts as part of a word, so "my_id5" and "id5_b" are single words and not object
// ids. A dot does not, so "id5.png" yields the word "id5". The cast gives iswalnum the argument
// type it is declared with.
bool IsWordChar(wchar_t c) { return c == L'_' || std::iswalnum(static_cast<wint_t>(c)); }

// Accepts "id" followed by one or more digits, the form FreeObjectName makes. "id0" and "id12"
// pass; "id", "ID3" and "id3a" do not.
bool IsObjectId(std::wstring_view word) {
    // The length test comes first and guarantees at least one character after the prefix; without
    // it "id" alone would pass, as the loop would have nothing to reject.
    if (word.size() < 3 || word.substr(0, 2) != L"id") return false;
    for (const wchar_t c : word.substr(2)) {
        // Compared with the plain digits rather than by iswalnum, which may also accept letters
        // and digits of other scripts.
        if (c < L'0' || c > L'9') return false;
    }
    return true;
}

} // namespace

// Answered from the value list, so it cannot disagree with the snippet. The row "btn_cmd_bg" lists
// kName and needs a name; "btn_cmd_button_text" writes a sample target name from the string table
// and does not.
bool InsertCommandRow::NeedsNewObjectName() const {
    for (const InsertValue& value : values) {
        if (value.kind == Kind::newName) return true;
    }
    return false;
}

// Built at the first call and unchanged afterwards, so references and pointers to rows stay valid
// while the program runs. The initialisation of a local static is also guarded against two threads
// arriving together.
const std::vector<InsertCommandRow>& InsertCommandRows() {
    static const std::vector<InsertCommandRow> rows = BuildRows();
    return rows;
}

// Compares the whole name, case included, and answers null when no row has it. The pointer leads
// into the static table, so the caller does not own it.
const InsertCommandRow* FindInsertCommandRow(std::string_view objectName) {
    for (const InsertCommandRow& row : InsertCommandRows()) {
        if (objectName == row.objectName) return &row;
    }
    return nullptr;
}

// Pushes one argument per entry of the row's list, in order, then formats. For "~{} {} {}" with
// the sound-effect command, the name "id2" and the file "a.ogg", the result is "~", the catalog's
// name for the command and " id2 a.ogg".
std::wstring FormatInsertSnippet(const InsertCommandRow& row, const CommandCatalog& catalog, const InsertValues& values) {
    // The store copies each std::wstring pushed into it, so temporaries such as the result of
    // EditorString last until the formatting below.
    fmt::dynamic_format_arg_store<fmt::wformat_context> args;
    for (const InsertValue& value : row.values) {
        switch (value.kind) {
        case Kind::command: args.push_back(catalog.Name(value.command)); break;
        case Kind::editorString: args.push_back(EditorString(value.text)); break;
        case Kind::option: args.push_back(catalog.GetCmdOption(value.text)); break;
        case Kind::text: args.push_back(std::wstring(value.text)); break;
        case Kind::number: args.push_back(value.number); break;
        case Kind::file: {
            // The cast makes a negative index a huge one, so the single comparison below covers
            // both ends of the range.
            const auto index = static_cast<std::size_t>(value.number);
            // A file that was not picked still pushes an empty text. Skipping it would move every
            // later argument: a sky with four files leaves {5} and {6} empty, while {7} stays the
            // fade-in command.
            args.push_back(index < values.files.size() ? values.files[index] : std::wstring());
            break;
        }
        case Kind::newName: args.push_back(values.objectName); break;
        case Kind::x: args.push_back(values.x); break;
        case Kind::y: args.push_back(values.y); break;
        case Kind::z: args.push_back(values.z); break;
        case Kind::scale: args.push_back(values.scale); break;
        // The same for each press, so nothing is read from the caller's values.
        case Kind::fadeInArgs: args.push_back(kFadeInArgs); break;
        }
    }
    // The string table's template may be malformed: SafeVFormat logs and returns it as written.
    const std::wstring format = row.behaviour == B::mouseCursor ? EditorString(row.format) : std::wstring(row.format);
    // Arguments that the template does not mention are ignored by fmt, so a template may use fewer
    // values than its row lists.
    return NHelper::detail::SafeVFormat(format, args);
}

// Collects the id names written anywhere in the script. It splits into words only and does not
// parse, so ids in comments and strings count too; the cost is merely that FreeObjectName passes
// over a number. "~cg id3 a.png | zoom id3 50%" gives the one entry "id3".
std::unordered_set<std::wstring> ObjectIdWords(std::wstring_view script) {
    std::unordered_set<std::wstring> words;
    std::size_t at = 0;
    while (at < script.size()) {
        if (!IsWordChar(script[at])) {
            ++at;
            continue;
        }
        // The character at this position is already known to be a word character, so the inner
        // loop moves at least one step and the outer loop cannot stall.
        std::size_t end = at;
        while (end < script.size() && IsWordChar(script[end])) ++end;
        const std::wstring_view word = script.substr(at, end - at);
        // The set stores a string of its own, so the result may outlive the script text that the
        // view points into. Repeated ids fall together.
        if (IsObjectId(word)) words.emplace(word);
        at = end;
    }
    return words;
}

// Takes the lowest number that neither set holds, so gaps are filled again: with "id0" and "id2"
// in the scene and "id1" in the script the answer is "id3", and without that script entry it is
// "id1". Nothing is reserved: two calls with the same sets return the same name.
std::wstring FreeObjectName(const std::unordered_set<std::wstring>& sceneNames,
                            const std::unordered_set<std::wstring>& scriptNames) {
    // One below INT_MAX, so the increment after the last candidate reaches INT_MAX and ends the
    // loop. With INT_MAX itself the condition would hold for every value and the increment would
    // overflow.
    constexpr std::int32_t kLast = INT_MAX - 1;
    for (std::int32_t n = 0; n <= kLast; ++n) {
        std::wstring candidate = L"id" + std::to_wstring(n);
        if (!sceneNames.contains(candidate) && !scriptNames.contains(candidate)) return candidate;
    }
    KMR_LOG_ERROR(L"create_random_obj_name. reached end of possible ids: {}", kLast);
    // Reached only when every candidate is taken. The caller receives this as an ordinary name,
    // with the log entry as the only other sign.
    return L"invalid_name";
}

// Returns the piece of text that rules the path out, so the caller can name it, or an empty string
// when the path can be used in a snippet.
std::wstring InsertFileNameRefusal(const std::wstring& path) {
    // A quote opens a string, "//" starts a comment, "{{" expands a variable, " | " starts the
    // next command and a leading "~" makes a command line of its own.
    for (const wchar_t* piece : {L"\"", L"//", L"{{", L" | "}) {
        // The first match in list order wins, not the leftmost in the path: "a | b//c" answers
        // "//". The bar counts only with a space on both sides, so "a|b.png" passes.
        if (path.find(piece) != std::wstring::npos) return piece;
    }
    // Only the first character matters here, so "Images/~a.png" is accepted. The test for an empty
    // path must come first, as front() needs a character.
    if (!path.empty() && path.front() == L'~') return L"~";
    return {};
}

// Nothing here waits for the job, so it may run after the caller has returned; whatever it
// captures must live that long.
void QueueInsertEngineJob(CoreConnector& connector, std::function<void()> job) {
    // Dropped at once: a press never waits for the engine.
    (void)connector.GetQueue().Push(std::move(job));
}

// The follow-up is moved into the task and gets the controller as its argument, so it has no need
// to capture a pointer to the window. Its own result is passed on as the task's result.
void PostInsertFollowUp(CoreConnector& connector, std::function<bool(MainWindowCtrl&)> followUp) {
    connector.PostQtTask(QtTaskKind::insertMenu, [followUp = std::move(followUp)] {
        // The window may have closed since the press; the controller is looked up, never kept.
        if (!MainWindowCtrl::Exists()) return true;
        // Reached only after the check above found a controller, within the same task.
        return followUp(MainWindowCtrl::GetInstance());
    });
}

// Builds the hint from the mode bits, in a fixed order with the confirm text last. kPositionScale
// gives position, scale and confirm, parted by " | "; a mode of 0 gives the confirm text alone.
void ShowPlacementInstructions(Ui_MainWindow* form, int modes) {
    form->preview_footer->setStyleSheet(
        QStringLiteral("QLabel { background-color : white; color : #63299e; border: 2px solid #A9A9A9 }"));
    std::wstring text;
    if (modes & kPosition) text += EditorString(L"InsCmd_instruction_position") + L" | ";
    if (modes & kScaleMode) text += EditorString(L"InsCmd_instruction_scale") + L" | ";
    // Appended whatever the modes are, and without a separator after it, so the line does not end
    // in a bar.
    text += EditorString(L"InsCmd_instruction_confirm");
    form->preview_footer->setText(QString::fromStdWString(text));
}

} // namespace KmrEditor
