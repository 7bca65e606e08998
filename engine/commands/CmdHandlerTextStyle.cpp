// How a textbox draws its letters (textFont, textSize, textLineSize, textColour,
// textColourSkippable, textBold, textShadow, textDir, textAlignment, textWordWrap,
// textExtraSpacing; textItalic, textUnderline and textStrike are not implemented) and what it
// holds (textClear, textPop, textRedisplay, textRepeat), with the targeting and restyling the
// text commands share.
//
// Each command writes the textbox state at the current line, so a rollback restores the look
// and the text of that line. Without a textbox name only text laid out later changes; with one
// the text already shown is restyled or laid out again too.

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands/CmdHandlerCommon.h"
#include "commands/CmdHandlerText.h"
#include "commands/CommandHandlers.h"
#include "commands/ObjectCreation.h"
#include "runtime/CoreHelper.h"
#include "foundation/Helper.h"
#include "foundation/Log.h"
#include "render/Font.h"
#include "scene/Obj.h"
#include "scene/ObjHelper.h"
#include "script/CommandHelper.h"
#include "state/SysVars.h"
#include "text/Face.h"
#include "text/Textbox.h"

namespace kmr::NCommands {

namespace {

// A function-local static, built on first use. The pattern lookup and the current-textbox lookup
// both filter by this set, so a type added here widens both. Its objects must be NTextbox
// instances, or Textboxes drops them from the targets.
const NTypeSet& TextboxTypes() {
    static const NTypeSet types{NType::textbox, NType::text, NType::sysBacklogTextbox};
    return types;
}

// The null test comes first, so an empty pointer is answered with false and never dereferenced.
bool IsTextboxType(const NObjPtr& obj) { return obj && TextboxTypes().contains(obj->GetType()); }

// The targets as textboxes; every object of the textbox types is one.
std::vector<std::shared_ptr<NTextbox>> Textboxes(const std::vector<NObjPtr>& objects) {
    std::vector<std::shared_ptr<NTextbox>> textboxes;
    for (const NObjPtr& obj : objects) {
        // The cast gives null for an object that is not an NTextbox. Such an object is left out,
        // so the result can be shorter than the input; the order is kept.
        if (auto textbox = std::dynamic_pointer_cast<NTextbox>(obj)) textboxes.push_back(std::move(textbox));
    }
    return textboxes;
}

// Stops at the first glyph the style fails on; glyphs handled before it keep the new style.
// Without lines or glyphs there is nothing to fail, and the result is true.
bool RestyleLines(std::vector<sTextbox::FaceLine>& lines, const GlyphStyle& style) {
    for (sTextbox::FaceLine& line : lines) {
        for (std::shared_ptr<NFace>& slot : line) {
            // A line can hold empty slots; they are passed over and do not count as a failure.
            if (!slot) continue;
            // The slot is walked by reference because FaceForWrite may put a copy of the glyph
            // into it. With a copied pointer the line would go on holding the shared glyph.
            if (!style(FaceForWrite(slot).GetFaceBuffer())) return false;
        }
    }
    return true;
}

// Switches of the style commands: "true" or "false" at the index; empty otherwise.
std::optional<bool> SwitchAt(const std::vector<std::wstring>& tokens, std::size_t index) {
    // The word is checked before it is read as a switch, so a misspelt one comes out empty instead
    // of as false. The callers turn empty into invalid_tokens.
    if (!NHelper::CheckTokensAreBools(cmd_common::View(tokens), {static_cast<int>(index)})) return std::nullopt;
    return NHelper::IsTrueString(tokens[index]);
}

} // namespace

bool IsNumberAt(const std::vector<std::wstring>& tokens, std::size_t index) {
    // The range test comes first, so callers may ask about optional arguments past the end of the
    // list, as textShadow does for its offsets.
    return index < tokens.size() && NHelper::IsNumberString(tokens[index]);
}

std::vector<NObjPtr> GetTextboxesMatching(const std::wstring& token) {
    const std::wstring pattern = cmd_common::Expanded(token);
    // A token that expands to nothing names no textbox; it must not reach the pattern search.
    if (pattern.empty()) return {};
    // Both lookups below share this filter. An object being destroyed is therefore no target, and
    // its name does not keep the token from being tried as a pattern.
    const auto alive = [](const NObjPtr& obj) { return IsTextboxType(obj) && !obj->IsTerminatedOrDestroying(); };
    // A textbox's own name selects it even when it reads as a pattern ("box.1", "a+").
    std::vector<NObjPtr> exact =
        getObjsIf([&](const NObjPtr& obj) { return alive(obj) && obj->GetName() == pattern; });
    // An exact hit ends the search. With textboxes "box.1" and "boxA1", the token "box.1" gives
    // just the first, although as a pattern its dot would fit both names.
    if (!exact.empty()) return exact;
    return getObjsWithNamePattern(pattern, alive, true);
}

std::vector<NObjPtr> GetTargetTextboxes(const std::vector<std::wstring>& tokens, bool hasName) {
    if (tokens.empty()) return {};
    // The caller decides from its own token layout whether token 1 is a name. If it says so but
    // there is no token 1, the result is empty and does not fall back to the current textbox.
    if (hasName) return tokens.size() > 1 ? GetTextboxesMatching(tokens[1]) : std::vector<NObjPtr>{};
    // The current textbox's name lives in the system variables, so their existence is tested
    // before they are read. Without them, or with an empty name, the command has no targets and
    // its loop does nothing.
    if (!CoreHelper::SysVars_Exists()) return {};
    const std::wstring name = CoreHelper::SysVars().GetTextboxName();
    if (name.empty()) return {};
    // The current textbox's name is stored as its command expanded it.
    NObjPtr current = getObjWithExpandedNameInTypes(name, TextboxTypes(), true).first;
    if (!current) return {};
    return {std::move(current)};
}

std::vector<std::shared_ptr<NTextbox>> GetTargetTextboxesOnly(const ParseInfo& info, bool hasName) {
    // The token check and the choice between name and current textbox happen in
    // GetTargetTextboxes; an empty result is not an error, so a command without targets still
    // reports success.
    return Textboxes(GetTargetTextboxes(info.tokens, hasName));
}

sTextbox& TextboxWriteState(NTextbox& textbox) { return textbox.GetState(NStateGetMethod::PUSH); }

GlyphStyle CopyShadowStyle(const CFaceBuffer& source) {
    // The values are captured by copy when the style is made, not read when it runs. The source
    // may therefore be changed, or its state pushed again, while the style is being applied.
    return [thickness = source.getOutlineThickness(), offset = source.getShadowOffset(),
            colour = source.getOutlineColor()](CFaceBuffer& face) {
        face.setOutlineThickness(thickness);
        face.setShadowOffset(offset);
        face.setOutlineColor(colour);
        return true;
    };
}

GlyphStyle CopyTextStyle(const CFaceBuffer& source) {
    // Takes the whole set of flags, so a glyph given this style loses any flag the source does not
    // have.
    return [style = source.getTextStyle()](CFaceBuffer& face) {
        face.setTextStyle(style);
        return true;
    };
}

GlyphStyle CopyFillColour(const CFaceBuffer& source) {
    return [fill = source.getFillColor()](CFaceBuffer& face) {
        face.setFillColor(fill);
        return true;
    };
}

GlyphStyle SetGlyphFont(std::shared_ptr<Font> font) {
    // The closure holds its own share of the font, which keeps the font alive for as long as the
    // style exists.
    return [font = std::move(font)](CFaceBuffer& face) {
        face.setFont(font);
        return true;
    };
}

// Covers the glyphs already laid out and leaves the default face alone. Callers change the default
// face first, for later text, and then build the style from it so that old and new glyphs agree.
bool ApplyStyleToGlyphs(NTextbox& textbox, const GlyphStyle& style) {
    sTextbox& state = TextboxWriteState(textbox);
    if (!RestyleLines(state.lines, style)) {
        KMR_LOG_ERROR(L"could not apply style to textbox: '{}'", textbox.GetName());
        return false;
    }
    // Each ruby reading is a textbox of its own, so its state has to be pushed separately before
    // its glyphs are changed. Entries without a textbox are skipped.
    for (auto& entry : state.ruby_texts) {
        if (!entry.second.ruby_textbox) continue;
        if (!RestyleLines(TextboxWriteState(*entry.second.ruby_textbox).lines, style)) {
            KMR_LOG_ERROR(L"could not apply style to ruby of textbox: '{}'", textbox.GetName());
            return false;
        }
    }
    return true;
}

CommandResult SetTextStyleFlag(const ParseInfo& info, std::int32_t mask) {
    const std::vector<std::wstring>& tokens = info.tokens;
    // The token count decides. {command, "true"} has two tokens, so the switch is at index 1;
    // {command, "box", "true"} has three, so the switch is at index 2 and token 1 is the pattern.
    const bool hasName = tokens.size() >= 3;
    const std::optional<bool> on = SwitchAt(tokens, hasName ? 2 : 1);
    if (!on) return CommandResult::invalid_tokens;
    for (const std::shared_ptr<NTextbox>& textbox : GetTargetTextboxesOnly(info, hasName)) {
        CFaceBuffer& face = TextboxWriteState(*textbox).default_face;
        // The flags are read anew for each textbox, so bits outside the mask keep that textbox's
        // own values. With style 6 and mask 2, clearing gives 4 and setting leaves 6.
        const std::int32_t style = face.getTextStyle();
        face.setTextStyle(*on ? (style | mask) : (style & ~mask));
        // The glyphs receive all flags of the updated default face, not just the masked bits. A
        // failure ends the loop; textboxes handled earlier keep the change.
        if (hasName && !ApplyStyleToGlyphs(*textbox, CopyTextStyle(face))) return CommandResult::failed;
    }
    return CommandResult::success;
}

std::optional<ColourArguments> ParseColourArguments(const ParseInfo& info) {
    const std::vector<std::wstring>& tokens = info.tokens;
    const NHelper::TokenView view = cmd_common::View(tokens);
    ColourArguments result;
    // A colour begins with a hash token or a number, so anything else in token 1 is taken for the
    // textbox pattern.
    result.hasName = tokens.size() > 1 && !NHelper::IsNumberString(tokens[1]) && !tokens[1].starts_with(L'#');
    const std::size_t first = result.hasName ? 2 : 1;
    if (tokens.size() < first + 1) return std::nullopt;
    const NHelper::ColourArg colour0 = NHelper::GetColourArg(view, static_cast<int>(first));
    if (colour0.missing) return std::nullopt;
    result.colour0 = colour0.colour;
    // These values stand when no percent token follows: a stop of 1 puts the start of the blend at
    // the very end.
    result.colour1 = kColourWhite;
    result.colour0_stop = 1.0f;
    // The scan starts right after the colour's first token, since a colour takes one hash token or
    // four components. In {command, 255, 0, 0, 255, 50%, #...} the index passes over the
    // components at 2 to 4 and stops at 5.
    for (std::size_t i = first + 1; i < tokens.size(); ++i) {
        if (!NHelper::IsPercentString(tokens[i])) continue;
        const float stop = NHelper::PercentToFloat(tokens[i]) / 100.0f;
        // Keeps the stop within 0..1: 50% gives 0.5, 150% gives 1 and a negative percentage gives
        // 0.
        result.colour0_stop = stop > 0.0f ? std::min(stop, 1.0f) : 0.0f;
        const NHelper::ColourArg colour1 = NHelper::GetColourArg(view, static_cast<int>(i + 1));
        result.colour1 = colour1.colour;
        // A percentage without a usable colour after it is treated as if it had not been given:
        // the stop returns to 1 and the command goes on with the first colour.
        if (colour1.missing) result.colour0_stop = 1.0f;
        // The first percent token settles the blend; later tokens are not looked at.
        break;
    }
    return result;
}

bool ReformatTextbox(NTextbox& textbox) {
    sTextbox& state = textbox.GetState(NStateGetMethod::PUSH);
    // Taken as a copy before SetText replaces the content. Writing the ruby readings back as tags
    // lets the new layout create them again.
    const std::wstring text = state.GetTextWithRubyTags();
    // Laying the shown page out again must not lose the part still waiting for the next page.
    const std::wstring waiting = state.text_overflow_next;
    const std::optional<TextOverflowSource> waitingFor = state.text_overflow_source;
    // The skippable mark of the present text is handed on, so laying it out again does not change
    // what kind of line it counts as.
    const bool ok = textbox.SetText(text, true, false, state.cur_text_is_from_skippable_line);
    // The state is fetched again after SetText, so the lines below do not depend on the reference
    // taken before it.
    sTextbox& laidOut = textbox.GetState(NStateGetMethod::PUSH);
    // Appending keeps the reading order. If "ABCD" was shown with "EF" waiting and the new size
    // fits only "AB", the overflow "CD" comes first and the next page receives "CDEF".
    laidOut.text_overflow_next += waiting;
    // The line that left the waiting part still shows it, with what no longer fits before it.
    if (!waiting.empty()) laidOut.text_overflow_source = waitingFor;
    if (textbox.GetType() == NType::text) textbox.UpdateFaceTransforms();
    // The waiting text has been put back by now even when the layout failed. The style commands do
    // not pass this result on, so a failed layout does not fail them.
    return ok;
}

// ---- style commands ----

// textFont [textbox] font
CommandResult Execute_textFont(const ParseInfo& info) {
    const bool hasName = info.tokens.size() == 3;
    const std::wstring fontName = cmd_common::Expanded(info.tokens.back());
    // Done before any textbox is touched: while the font is being fetched the handler returns and
    // the line is read again later, so no state has been changed halfway.
    if (const auto fetch = PrefetchFont(info.parse_type, fontName)) return *fetch;
    for (const std::shared_ptr<NTextbox>& textbox : GetTargetTextboxesOnly(info, hasName)) {
        sTextbox& state = TextboxWriteState(*textbox);
        if (!state.loadFontFromExpandedFile(fontName)) return CommandResult::failed;
        // The font is taken from the default face after loading, so the glyphs get the one just
        // loaded. They are restyled in place; the text is not laid out again here.
        if (hasName && !ApplyStyleToGlyphs(*textbox, SetGlyphFont(state.default_face.getFont()))) {
            return CommandResult::failed;
        }
    }
    return CommandResult::success;
}

// textSize [textbox] size
CommandResult Execute_textSize(const ParseInfo& info) {
    const bool hasName = info.tokens.size() == 3;
    if (!NHelper::IsNumberString(info.tokens.back())) return CommandResult::invalid_tokens;
    const std::int32_t size = ToWhole(info.tokens.back()).value_or(0);
    for (const std::shared_ptr<NTextbox>& textbox : GetTargetTextboxesOnly(info, hasName)) {
        // Must precede ReformatTextbox, which lays the text out from the state as it then is.
        TextboxWriteState(*textbox).default_face.setFontSize(size);
        if (hasName) ReformatTextbox(*textbox);
    }
    return CommandResult::success;
}

// textLineSize [textbox] height
CommandResult Execute_textLineSize(const ParseInfo& info) {
    const bool hasName = info.tokens.size() == 3;
    if (!NHelper::IsNumberString(info.tokens.back())) return CommandResult::invalid_tokens;
    const std::int32_t height = ToWhole(info.tokens.back()).value_or(0);
    for (const std::shared_ptr<NTextbox>& textbox : GetTargetTextboxesOnly(info, hasName)) {
        TextboxWriteState(*textbox).textLineSize = height;
        if (hasName) ReformatTextbox(*textbox);
    }
    return CommandResult::success;
}

namespace {

ColourGradient GradientOf(const ColourArguments& args) {
    ColourGradient gradient;
    gradient.colour0 = args.colour0;
    gradient.colour0_stop = args.colour0_stop;
    gradient.colour1 = args.colour1;
    return gradient;
}

} // namespace

// textColour [textbox] colour [stop% colour]
CommandResult Execute_textColour(const ParseInfo& info) {
    const std::optional<ColourArguments> args = ParseColourArguments(info);
    if (!args) return CommandResult::invalid_tokens;
    const ColourGradient fill = GradientOf(*args);
    for (const std::shared_ptr<NTextbox>& textbox : GetTargetTextboxesOnly(info, args->hasName)) {
        CFaceBuffer& face = TextboxWriteState(*textbox).default_face;
        // The default face is set first because CopyFillColour reads the gradient back from it.
        face.setFillColor(fill);
        if (args->hasName && !ApplyStyleToGlyphs(*textbox, CopyFillColour(face))) return CommandResult::failed;
    }
    return CommandResult::success;
}

// textColourSkippable [textbox] colour [stop% colour]
CommandResult Execute_textColourSkippable(const ParseInfo& info) {
    const std::optional<ColourArguments> args = ParseColourArguments(info);
    if (!args) return CommandResult::invalid_tokens;
    const ColourGradient fill = GradientOf(*args);
    for (const std::shared_ptr<NTextbox>& textbox : GetTargetTextboxesOnly(info, args->hasName)) {
        // Kept apart from the default face's fill. Even with a name, the glyphs already shown are
        // not recoloured here.
        TextboxWriteState(*textbox).colour_skippable = fill;
    }
    return CommandResult::success;
}

// textBold [textbox] true|false
CommandResult Execute_textBold(const ParseInfo& info) { return SetTextStyleFlag(info, CFaceBuffer::kTextStyleBold); }

// These three answer without reading their tokens or touching a textbox.
CommandResult Execute_textItalic(const ParseInfo&) { return CommandResult::not_implemented; }
CommandResult Execute_textUnderline(const ParseInfo&) { return CommandResult::not_implemented; }
CommandResult Execute_textStrike(const ParseInfo&) { return CommandResult::not_implemented; }

// textShadow [textbox] mode [thickness] [colour] [offset x] [offset y]
CommandResult Execute_textShadow(const ParseInfo& info) {
    const std::vector<std::wstring>& tokens = info.tokens;
    const NHelper::TokenView view = cmd_common::View(tokens);
    // So many arguments are optional that the token count cannot show whether a name is given. The
    // mode is a number, so a token 1 that is not one is the textbox pattern, and every later index
    // moves up by one.
    const std::size_t n = IsNumberAt(tokens, 1) ? 0 : 1;
    if (!IsNumberAt(tokens, n + 1)) return CommandResult::invalid_tokens;
    const std::int32_t mode = ToWhole(tokens[n + 1]).value_or(0);
    const std::int32_t thickness = IsNumberAt(tokens, n + 2) ? ToWhole(tokens[n + 2]).value_or(0) : 0;
    const NHelper::ColourArg colour = NHelper::GetColourArg(view, static_cast<int>(n + 3));
    // Mode 0 may stand alone: thickness and offsets then become 0 and the outline white. Any other
    // mode needs a colour.
    if (colour.missing && mode != 0) return CommandResult::invalid_tokens;
    // The offsets follow one hash token, or the four components r g b a.
    const std::size_t xAt = !colour.missing && colour.hashForm ? n + 4 : n + 7;
    // Without a name, {command, 1, 2, #000000, 3, 4} has its colour at 3 and its offsets at 4 and
    // 5, giving (3, 4). With four components the colour fills 3 to 6 and the offsets are looked
    // for at 7 and 8. An absent offset is 0.
    const CoreMath::Vector2<int> offset{IsNumberAt(tokens, xAt) ? ToWhole(tokens[xAt]).value_or(0) : 0,
                                        IsNumberAt(tokens, xAt + 1) ? ToWhole(tokens[xAt + 1]).value_or(0) : 0};
    const CoreMath::Colour outline = colour.missing ? kColourWhite : colour.colour;
    const bool hasName = n == 1;
    for (const std::shared_ptr<NTextbox>& textbox : GetTargetTextboxesOnly(info, hasName)) {
        sTextbox& state = TextboxWriteState(*textbox);
        state.SetTextShadow(mode, thickness, offset, outline);
        // Copies the outline and shadow values from the default face, so SetTextShadow has to run
        // before it.
        if (hasName && !ApplyStyleToGlyphs(*textbox, CopyShadowStyle(state.default_face))) {
            return CommandResult::failed;
        }
    }
    return CommandResult::success;
}

// textDir [textbox] vertical|horizontal
CommandResult Execute_textDir(const ParseInfo& info) {
    const bool hasName = info.tokens.size() == 3;
    // The word is compared with "vertical" alone; any other word selects horizontal.
    const bool vertical = IsKeyword(info.tokens.back(), L"vertical");
    for (const std::shared_ptr<NTextbox>& textbox : GetTargetTextboxesOnly(info, hasName)) {
        sTextbox& state = TextboxWriteState(*textbox);
        const std::shared_ptr<Font>& font = state.default_face.getFont();
        if (!font) {
            ReportFailedCheck("cur_font", __FILE__, __LINE__, "Execute_textDir", std::string());
            return CommandResult::failed;
        }
        // Asked before textVertical is written, so a textbox whose font lacks vertical support
        // keeps its direction. The return also ends the loop, while textboxes handled earlier stay
        // changed.
        if (vertical && !font->getFontSupportsVertical()) {
            KMR_LOG_ERROR(L"current font:'{}' doesn't support vertical layouts", state.getFontName().GetFilepath());
            return CommandResult::failed_assume_handled;
        }
        state.textVertical = vertical;
        if (hasName) ReformatTextbox(*textbox);
    }
    return CommandResult::success;
}

// textAlignment [textbox] left|middle|right
CommandResult Execute_textAlignment(const ParseInfo& info) {
    const bool hasName = info.tokens.size() == 3;
    const std::wstring& word = info.tokens.back();
    // -1 stands for a word that was not recognised and is rejected before any textbox is touched.
    std::int32_t alignment = -1;
    if (IsKeyword(word, L"left")) {
        alignment = 0;
    } else if (IsKeyword(word, L"middle")) {
        alignment = 1;
    } else if (IsKeyword(word, L"right")) {
        alignment = 2;
    }
    if (alignment < 0) return CommandResult::invalid_tokens;
    // The textbox does the change itself, by the same call with or without a name; there is no
    // separate ReformatTextbox here.
    for (const std::shared_ptr<NTextbox>& textbox : GetTargetTextboxesOnly(info, hasName)) textbox->SetTextAlignment(alignment);
    return CommandResult::success;
}

// textWordWrap [textbox] true|false
CommandResult Execute_textWordWrap(const ParseInfo& info) {
    const bool hasName = info.tokens.size() == 3;
    // The switch is the last token in both forms, index 1 without a name and index 2 with one.
    const std::optional<bool> wrap = SwitchAt(info.tokens, info.tokens.size() - 1);
    if (!wrap) return CommandResult::invalid_tokens;
    for (const std::shared_ptr<NTextbox>& textbox : GetTargetTextboxesOnly(info, hasName)) {
        TextboxWriteState(*textbox).wordWrap = *wrap;
        if (hasName) ReformatTextbox(*textbox);
    }
    return CommandResult::success;
}

// textExtraSpacing [textbox] x y
CommandResult Execute_textExtraSpacing(const ParseInfo& info) {
    const std::vector<std::wstring>& tokens = info.tokens;
    const bool hasName = tokens.size() == 4;
    const std::size_t n = hasName ? 1 : 0;
    // Both numbers are checked before the loop, so a bad second value cannot leave the first one
    // applied.
    if (!IsNumberAt(tokens, n + 1) || !IsNumberAt(tokens, n + 2)) return CommandResult::invalid_tokens;
    const CoreMath::Vector2<int> spacing{ToWhole(tokens[n + 1]).value_or(0), ToWhole(tokens[n + 2]).value_or(0)};
    for (const std::shared_ptr<NTextbox>& textbox : GetTargetTextboxesOnly(info, hasName)) {
        TextboxWriteState(*textbox).extra_spacing = spacing;
        if (hasName) ReformatTextbox(*textbox);
    }
    return CommandResult::success;
}

// ---- content commands ----

// textClear [textbox]
CommandResult Execute_textClear(const ParseInfo& info) {
    for (const std::shared_ptr<NTextbox>& textbox : GetTargetTextboxesOnly(info, info.tokens.size() == 2)) {
        // Called for its push alone: the clearing then belongs to the current line, and a rollback
        // brings the earlier text back.
        TextboxWriteState(*textbox);
        // The emptied textbox takes its skippable mark from whether this command's line was
        // already read, not from the text it held before.
        textbox->SetText(std::wstring(), true, false, info.already_read);
    }
    return CommandResult::success;
}

// textPop [textbox] count
CommandResult Execute_textPop(const ParseInfo& info) {
    if (!NHelper::IsNumberString(info.tokens.back())) return CommandResult::invalid_tokens;
    const std::int32_t count = ToWhole(info.tokens.back()).value_or(0);
    for (const std::shared_ptr<NTextbox>& textbox : GetTargetTextboxesOnly(info, info.tokens.size() == 3)) {
        // One push covers all the characters removed below. A count of zero or less removes
        // nothing.
        sTextbox& state = TextboxWriteState(*textbox);
        // A count far beyond the text ends with the text, not after millions of empty steps.
        for (std::int32_t i = 0; i < count && state.PopLastChar(); ++i) {
        }
    }
    return CommandResult::success;
}

// textRedisplay [textbox] [ignored]
CommandResult Execute_textRedisplay(const ParseInfo& info) {
    // Token 1 is the pattern whenever it is present; a third token is accepted and not read.
    for (const std::shared_ptr<NTextbox>& textbox : GetTargetTextboxesOnly(info, info.tokens.size() >= 2)) {
        sTextbox& state = TextboxWriteState(*textbox);
        // A text object shows its text at once (speed 0); replaying it follows the speeds
        // instead, or there would be nothing to see.
        if (textbox->GetType() == NType::text && state.textSpeed && *state.textSpeed == 0) state.textSpeed.reset();
        // Comes after the speed is reset, so that the replay runs with the new setting.
        textbox->RestartTextFlow();
    }
    return CommandResult::success;
}

// textRepeat [textbox] true|false
CommandResult Execute_textRepeat(const ParseInfo& info) {
    const std::optional<bool> repeat = SwitchAt(info.tokens, info.tokens.size() - 1);
    if (!repeat) return CommandResult::invalid_tokens;
    for (const std::shared_ptr<NTextbox>& textbox : GetTargetTextboxesOnly(info, info.tokens.size() == 3)) {
        // Sets the flag and nothing else; the text on show is not restarted here.
        TextboxWriteState(*textbox).repeat_display = *repeat;
    }
    return CommandResult::success;
}

} // namespace kmr::NCommands
