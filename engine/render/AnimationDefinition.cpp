// Loading a picture by name: plain images under "Images/" and the three kinds of animation
// definition (frame list, numbered frames, sprite sheet) turned into frame lists.

#include "render/AnimationDefinition.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cwchar>
#include <utility>

#include <fmt/format.h>
#include <fmt/xchar.h>

#include "runtime/CoreHelper.h"
#include "foundation/Helper.h"
#include "foundation/Log.h"
#include "render/TextureMgr.h"
#include "scene/ComponentContainer.h"
#include "scene/Transform.h"
#include "state/AssetVars.h"
#include "vars/VarParserMgr.h"

namespace kmr {
namespace anim_def {

namespace {

// Rejects a decimal point, so "12" passes and "12.0" does not.
bool IsWholeNumberString(const std::wstring& text) {
    return NHelper::IsNumberString(text) && text.find(L'.') == std::wstring::npos;
}

// "x3": a loop count only when what follows the x is a number.
bool IsLoopCountToken(const std::wstring& token) {
    // A lone "x" fails the length test, and an image such as "xmas.png" in this place is left to
    // be read as data.
    return token.size() > 1 && token.front() == L'x' && NHelper::IsNumberString(std::wstring_view(token).substr(1));
}

// `needed` is a count, not an index: a caller about to read tokens[n] asks for n + 1.
bool HasTokens(const std::wstring& name, const std::vector<std::wstring>& tokens, std::size_t needed) {
    if (tokens.size() >= needed) return true;
    KMR_LOG_ERROR(L"animation '{}' has too few tokens: {} (needs {})", name, tokens.size(), needed);
    return false;
}

// The zero-padding width of one replacement field's body ("" or ":0N" / ":0Nd"); nothing when
// it is any other field.
std::optional<int> FieldWidth(std::wstring_view body) {
    // An empty body gives 0, meaning no padding; ":03" and ":03d" both give 3. ":3" is too short,
    // ":12" lacks the zero, and ":010" leaves two digits, so all three are refused.
    if (body.empty()) return 0;
    if (body.size() < 3 || body[0] != L':' || body[1] != L'0') return std::nullopt;
    body.remove_prefix(2);
    // The size test above leaves at least one character here, so back() is valid. For ":0d" this
    // empties the body and the next test refuses it.
    if (body.back() == L'd') body.remove_suffix(1);
    if (body.size() != 1 || body[0] < L'1' || body[0] > L'9') return std::nullopt;
    return body[0] - L'0';
}

// The sprite-sheet tokens after the image, read as whole numbers.
struct SheetGeometry {
    // Column and row count from 0. The tokens follow the image in the order of these fields, with
    // the direction word between row and count and the frame duration after the count.
    std::int32_t frame_width = 0;
    std::int32_t frame_height = 0;
    std::int32_t column = 0;
    std::int32_t row = 0;
    bool horizontal = false;
    std::int32_t count = 0;
};

bool ReadSheetGeometry(const std::wstring& name, const std::vector<std::wstring>& tokens, std::size_t d,
                       SheetGeometry& sheet) {
    // `d` is the index of the image token. The eighth token, the duration at d + 7, is not read
    // here, but BuildSheetFrames relies on this check for it.
    if (!HasTokens(name, tokens, d + 8)) return false;
    // Each number is read only if the one before it was good, so a bad definition logs one error,
    // not five. `sheet` is written only when all of them are good.
    const auto fw = ReadWholeNumber(name, tokens, d + 1);
    const auto fh = fw ? ReadWholeNumber(name, tokens, d + 2) : std::nullopt;
    const auto col = fh ? ReadWholeNumber(name, tokens, d + 3) : std::nullopt;
    const auto row = col ? ReadWholeNumber(name, tokens, d + 4) : std::nullopt;
    const auto count = row ? ReadWholeNumber(name, tokens, d + 6) : std::nullopt;
    if (!count) return false;
    // Any direction word other than "horizontal" means downwards.
    sheet = {*fw, *fh, *col, *row, tokens[d + 5] == L"horizontal", *count};
    return true;
}

// Frame width and height as fractions of the sheet, and the first frame's rectangle (rows count
// from the top, texture coordinates from the bottom).
UVRect FirstSheetRect(const SheetGeometry& sheet, CoreMath::Vector2<int> sheetSize) {
    // A 256 x 128 sheet with 64 x 32 frames gives fractions of 0.25 and 0.25; column 1, row 0 then
    // starts at x = 0.25, y = 1 - 0.25 = 0.75. A sheet without size gives 0 instead of dividing by
    // zero.
    const float u = sheetSize.x() > 0 ? static_cast<float>(sheet.frame_width) / static_cast<float>(sheetSize.x()) : 0.0f;
    const float v = sheetSize.y() > 0 ? static_cast<float>(sheet.frame_height) / static_cast<float>(sheetSize.y()) : 0.0f;
    return {static_cast<float>(sheet.column) * u, 1.0f - static_cast<float>(sheet.row + 1) * v, u, v};
}

// The sheet token is stored as written and expanded here, once: a value that holds "{{...}}"
// names that file, the one the defining command checked.
NFilepath SheetPath(const std::wstring& token) {
    // Without a variable parser the token can only lose its quotes. Either way the result counts
    // as expanded, so ExpandedImagePath must be used on it, not ImagePath.
    const std::wstring image =
        CVarParserMgr::Exists() ? CVarParserMgr::GetInstance().GetExpanded(token) : NHelper::StripQuotes(token);
    return ExpandedImagePath(image);
}

} // namespace

// Reads the loop type and the optional loop count that open every definition, and leaves in
// head.first the index of the first token after them: 2 for "0", "x3", "a.png" and 1 for "0",
// "a.png". On failure `head` is unchanged.
bool ReadHead(const std::wstring& name, const std::vector<std::wstring>& tokens, Head& head) {
    if (tokens.empty() || !IsWholeNumberString(tokens[0])) {
        KMR_LOG_ERROR(L"animation '{}' has no loop type", name);
        return false;
    }
    const long type = std::wcstol(tokens[0].c_str(), nullptr, 10);
    // Checked before the cast, so no value outside 0 to 2 becomes an AnimLoopType.
    if (type < 0 || type > 2) {
        KMR_LOG_ERROR(L"animation '{}' has an unknown loop type: {}", name, tokens[0]);
        return false;
    }
    head.loop_type = static_cast<AnimLoopType>(type);
    // Cleared so that a Head used before does not keep its old count.
    head.loop_count.reset();
    head.first = 1;
    if (tokens.size() > 1 && IsLoopCountToken(tokens[1])) {
        // The + 1 skips the "x".
        head.loop_count = static_cast<std::int32_t>(std::wcstol(tokens[1].c_str() + 1, nullptr, 10));
        head.first = 2;
    }
    return true;
}

// Lists the frame numbers from start to end, going round from last to first when end lies before
// start. With first 1, last 5, start 4, end 2, step 1 the result is 4, 5, 1, 2. Gives nothing for
// a step below 1 or for more than kMaxNumberedFrames numbers.
std::optional<std::vector<std::int64_t>> WalkFrameNumbers(std::int64_t first, std::int64_t last, std::int64_t start,
                                                          std::int64_t end, std::int64_t step) {
    if (step < 1) return std::nullopt;
    std::vector<std::int64_t> numbers;
    std::int64_t n = start;
    bool wrapped = false;
    for (;;) {
        if (n > last) {
            // One wrap at most: a second pass beyond last would wrap again and never end.
            if (wrapped || end >= start) break;
            // The second pass begins at first itself; what a larger step overshot is not carried
            // over. With step 2 the example above gives 4, 1.
            n = first;
            wrapped = true;
        }
        // When end lies before start, n begins beyond end, so end counts as the limit only after
        // the wrap.
        if ((end >= start || wrapped) && n > end) break;
        // Tested before the push, so a list of exactly kMaxNumberedFrames numbers is still
        // accepted. The cap keeps a huge range from filling memory.
        if (numbers.size() == kMaxNumberedFrames) return std::nullopt;
        numbers.push_back(n);
        n += step;
    }
    return numbers;
}

// Puts the number into the pattern's single field: "walk{:03}.png" with 7 gives "walk007.png".
// Doubled braces stand for one brace. A pattern with no field, two fields or a stray brace is
// logged and returned as written, so the caller then looks for a file of that name.
std::wstring FormatPatternNumber(const std::wstring& pattern, std::int64_t number) {
    std::wstring out;
    int fields = 0;
    bool malformed = false;
    for (std::size_t i = 0; i < pattern.size() && !malformed; ++i) {
        const wchar_t c = pattern[i];
        // Doubled braces must be tested before single ones, or "{{" would be taken for the start
        // of a field.
        if ((c == L'{' || c == L'}') && i + 1 < pattern.size() && pattern[i + 1] == c) {
            out += c;
            ++i;
        } else if (c == L'}') {
            malformed = true;
        } else if (c == L'{') {
            const std::size_t close = pattern.find(L'}', i);
            const auto width = close == std::wstring::npos
                                   ? std::nullopt
                                   : FieldWidth(std::wstring_view(pattern).substr(i + 1, close - i - 1));
            // The field is counted only if its width was readable; a second field makes the
            // pattern malformed.
            if (!width || ++fields > 1) {
                malformed = true;
            } else {
                // The width is a minimum: 1234 in a field of 3 is written in full.
                out += fmt::format(L"{:0{}}", number, *width);
                // The loop's own increment then steps past the closing brace.
                i = close;
            }
        } else {
            out += c;
        }
    }
    if (malformed || fields != 1) {
        KMR_LOG_ERROR(L"could not format: '{}'", pattern);
        return pattern;
    }
    return out;
}

// An index past the end is reported like a bad token, with an empty text, so callers need no
// length check of their own for optional positions.
std::optional<std::int32_t> ReadWholeNumber(const std::wstring& name, const std::vector<std::wstring>& tokens,
                                            std::size_t index) {
    if (index < tokens.size() && IsWholeNumberString(tokens[index])) {
        return static_cast<std::int32_t>(std::wcstol(tokens[index].c_str(), nullptr, 10));
    }
    KMR_LOG_ERROR(L"animation '{}': token {} is not a whole number: '{}'", name, index,
                  index < tokens.size() ? tokens[index] : std::wstring());
    return std::nullopt;
}

// For text that stands as the script wrote it; names already expanded go through ExpandedImagePath
// so that they are not expanded twice.
NFilepath ImagePath(const std::wstring& token) { return MakeScriptFilepath(L"Images/", token); }

NFilepath ExpandedImagePath(const std::wstring& name) { return MakeExpandedScriptFilepath(L"Images/", name); }

std::shared_ptr<Texture> FetchImage(const NFilepath& path, StreamLifetime lifetime) {
    // Without a texture manager every image counts as missing, and callers handle the null as a
    // failed load.
    if (!CTextureMgr::Exists()) return nullptr;
    return CTextureMgr::GetInstance().GetResource(path, lifetime);
}

// Size in pixels of the part that `rect` shows, cut down to whole pixels: a 256 wide texture at
// 0.25 gives 64. No texture gives 0 x 0, which LoadPicture reads as nothing shown yet.
CoreMath::Vector2<int> FrameSize(const Texture* texture, const UVRect& rect) {
    if (!texture) return {0, 0};
    const CoreMath::Vector2<int> size = texture->getSize();
    return {static_cast<int>(static_cast<float>(size.x()) * rect.width),
            static_cast<int>(static_cast<float>(size.y()) * rect.height)};
}

// Fetches only the picture a definition starts with, without building its frame list. `rect`
// receives the part to show: the whole image, or the first frame of a sheet. Null means a bad
// definition or an image that could not be fetched.
std::shared_ptr<Texture> FirstPicture(const std::wstring& name, std::int32_t type,
                                      const std::vector<std::wstring>& tokens, UVRect& rect) {
    Head head;
    // One token after the head is enough for tokens[d] to exist; the kinds that need more check
    // again below.
    if (!ReadHead(name, tokens, head) || !HasTokens(name, tokens, head.first + 1)) return nullptr;
    const std::size_t d = head.first;
    rect = {0.0f, 0.0f, 1.0f, 1.0f};
    switch (static_cast<AnimResType>(type)) {
    case AnimResType::FRAME_LIST:
        // Frame-list images are kept as the paths their command resolved and fetched.
        return FetchImage(ExpandedImagePath(tokens[d]), StreamLifetime::temporary);
    case AnimResType::NUMBERED_FRAMES: {
        // The pattern names no file as written; the first frame is the pattern at its start.
        if (!HasTokens(name, tokens, d + 4)) return nullptr;
        // The pattern is followed by first, last, start, end and step, so start sits at d + 3. It
        // need not equal first.
        const auto start = ReadWholeNumber(name, tokens, d + 3);
        if (!start) return nullptr;
        return FetchImage(ImagePath(FormatPatternNumber(tokens[d], *start)), StreamLifetime::temporary);
    }
    case AnimResType::SPRITE_SHEET: {
        SheetGeometry sheet;
        if (!ReadSheetGeometry(name, tokens, d, sheet)) return nullptr;
        auto texture = FetchImage(SheetPath(tokens[d]), StreamLifetime::temporary);
        // The fractions depend on the sheet's real size, so the rectangle can only be worked out
        // once the texture is there.
        if (texture) rect = FirstSheetRect(sheet, texture->getSize());
        return texture;
    }
    }
    // Every known type has returned by now, so only an unknown value gets here.
    KMR_LOG_ERROR(L"animation '{}' has an unknown type: {}", name, type);
    return nullptr;
}

// A duration token is a plain number or an expression for the variable parser. Nothing comes back
// when it cannot be evaluated or when IsValidAnimationTime refuses the value, so callers need only
// one test.
std::optional<double> EvalValidDuration(const std::wstring& token) {
    double value = 0.0;
    if (NHelper::IsNumberString(token)) {
        // Most durations are plain numbers: no need to go through the evaluator every frame.
        value = std::wcstod(token.c_str(), nullptr);
    } else if (CVarParserMgr::Exists()) {
        const auto [number, failed] = CVarParserMgr::GetInstance().EvalNumber(token);
        if (failed) return std::nullopt;
        value = number;
    } else {
        KMR_LOG_ERROR(L"cannot evaluate animation time: '{}'", token);
        return std::nullopt;
    }
    if (!CSpriteAnimationCtrl::IsValidAnimationTime(value)) return std::nullopt;
    return value;
}

// Evaluates the frame's token anew on each call, so a duration written as an expression follows
// its variables. An invalid duration counts as 0 ms.
std::int32_t FrameDurationMs(const AnimFrame& frame) {
    const std::optional<double> value = EvalValidDuration(frame.duration_token);
    if (!value) return 0;
    // Clamped so that a huge expression value cannot overflow the product.
    const double ms = std::trunc(*value) * static_cast<double>(frame.duration_multiplier);
    return static_cast<std::int32_t>(std::clamp(ms, 0.0, 2147483647.0));
}

// __FILE__ and __LINE__ give the place of this helper, so the caller passes its function name to
// show where the check failed.
void ReportCheck(const char* condition, const char* function) {
    ReportFailedCheck(condition, __FILE__, __LINE__, function, std::string());
    detail::BreakIfDebugging();
}

// Null means there is no definition of that name, which LoadPicture takes as a plain image. The
// pointer leads into the Animations map itself, so use it at once and do not keep it.
const AssetVars::AnimResInfo* FindDefinition(const std::wstring& name) {
    if (!CoreHelper::SysVars_Exists()) return nullptr;
    const auto& cache = *CoreHelper::AssetVars().Animations.getCurVal(true);
    const auto found = cache.find(name);
    return found == cache.end() ? nullptr : &found->second;
}

} // namespace anim_def

namespace {

using namespace anim_def;

// What a builder makes: the frames and the transition type they play with.
struct FrameBuild {
    // Set before the build and only read by the builders; the other two fields are their results.
    StreamLifetime cache_mode = StreamLifetime::temporary;
    AnimFrameList frames;
    // 1 is used when the definition names no transition type.
    std::int32_t transition_type = 1;
};

// A frame showing a whole image; its texture fetched now unless frames are fetched when shown.
bool AddImageFrame(const NFilepath& path, FrameBuild& build, std::wstring duration, std::int32_t multiplier) {
    AnimFrame frame;
    frame.texture_name = path;
    frame.uv_rect = {0.0f, 0.0f, 1.0f, 1.0f};
    frame.duration_token = std::move(duration);
    frame.duration_multiplier = multiplier;
    // With dont_cache the file is not looked for here, so a missing image is not noticed while the
    // list is built, except for the first frame, which LoadPicture fetches itself.
    if (build.cache_mode != StreamLifetime::dont_cache) {
        frame.texture_cached = FetchImage(path, StreamLifetime::temporary);
        if (!frame.texture_cached) {
            KMR_LOG_ERROR(L"animation texture does not exist: {}", path.GetFilepath());
            return false;
        }
    }
    build.frames.push_back(std::move(frame));
    return true;
}

// Tokens alternate between image and duration, and a last token without a partner is the
// transition type: "a.png", "100", "b.png", "200", "1" makes two frames and type 1. With no tokens
// at all it succeeds with an empty list, which LoadPicture refuses.
bool BuildFrameList(const std::wstring&, const std::vector<std::wstring>& tokens, std::size_t d, FrameBuild& build) {
    build.frames.clear();
    build.transition_type = 1;
    for (std::size_t i = d; i < tokens.size(); ++i) {
        const std::size_t k = i - d;
        if (k % 2 == 1) {
            if (!EvalValidDuration(tokens[i])) return false;
            // An odd position always follows an image that was added, so back() exists. The
            // duration is kept as text, not as the value just checked, so it can be evaluated
            // again when the frame plays.
            build.frames.back().duration_token = tokens[i];
        } else if (i + 1 == tokens.size()) {
            // An image left without a duration ends up here too and fails, as it is not a number.
            if (!NHelper::IsNumberString(tokens[i])) return false;
            build.transition_type = static_cast<std::int32_t>(std::wcstol(tokens[i].c_str(), nullptr, 10));
        } else if (!AddImageFrame(ExpandedImagePath(tokens[i]), build, std::wstring(), 1)) {
            return false;
        }
    }
    return true;
}

// Tokens from d on: pattern, first, last, start, end, step, duration, and an optional transition
// type. Makes one frame for each number of the walk.
bool BuildNumberedFrames(const std::wstring& name, const std::vector<std::wstring>& tokens, std::size_t d,
                         FrameBuild& build) {
    build.frames.clear();
    build.transition_type = 1;
    if (!HasTokens(name, tokens, d + 7)) return false;

    std::wstring duration = tokens[d + 6];
    const std::wstring unquoted = NHelper::StripQuotes(duration);
    // A rate is turned into milliseconds per frame: "25fps" becomes "40.000000".
    if (unquoted.ends_with(L"fps")) {
        const std::wstring rate = NHelper::StripQuotes(unquoted.substr(0, unquoted.size() - 3));
        if (!NHelper::IsNumberString(rate)) {
            KMR_LOG_ERROR(L"{} is not a valid duration token", duration);
            return false;
        }
        duration = fmt::format(L"{:f}", 1000.0 / std::wcstod(rate.c_str(), nullptr));
    }

    std::int32_t numbers[5] = {};
    for (std::size_t i = 0; i < 5; ++i) {
        const auto number = ReadWholeNumber(name, tokens, d + 1 + i);
        if (!number) return false;
        numbers[i] = *number;
    }
    // Names the five numbers in the order in which they stand in the definition.
    const auto [first, last, start, end, step] = numbers;
    // All frames share this token, so it is checked once, before any image is fetched.
    if (!EvalValidDuration(duration)) return false;
    if (tokens.size() > d + 7 && NHelper::IsNumberString(tokens[d + 7])) {
        build.transition_type = static_cast<std::int32_t>(std::wcstol(tokens[d + 7].c_str(), nullptr, 10));
    }
    // Start and end must lie within first and last. That also ensures the walk lists at least its
    // start number.
    if (!(first <= last && first <= start && start <= last && first <= end && end <= last)) return false;
    // WalkFrameNumbers gives nothing for a bad step as well as for too many frames; catching the
    // step here keeps the message below true.
    if (step < 1) {
        KMR_LOG_ERROR(L"animation '{}' has a step below 1: {}", name, step);
        return false;
    }

    const auto walk = WalkFrameNumbers(first, last, start, end, step);
    if (!walk) {
        KMR_LOG_ERROR(L"animation '{}' lists more than {} frames", name, kMaxNumberedFrames);
        return false;
    }
    for (const std::int64_t n : *walk) {
        // The step is also the duration multiplier, so skipping pictures does not speed the
        // animation up: at 40 ms and step 2, frames 1, 3, 5 each stay for 80 ms.
        if (!AddImageFrame(ImagePath(FormatPatternNumber(tokens[d], n)), build, duration, step)) return false;
    }
    return true;
}

// Cuts `count` frames of equal size out of one image, all sharing its texture and differing only
// in their rectangle.
bool BuildSheetFrames(const std::wstring& name, const std::vector<std::wstring>& tokens, std::size_t d,
                      FrameBuild& build) {
    build.frames.clear();
    build.transition_type = 1;
    if (tokens.size() > d + 8 && NHelper::IsNumberString(tokens[d + 8])) {
        build.transition_type = static_cast<std::int32_t>(std::wcstol(tokens[d + 8].c_str(), nullptr, 10));
    }
    SheetGeometry sheet;
    if (!ReadSheetGeometry(name, tokens, d, sheet)) return false;
    // A sheet always holds its one texture, whatever the caching.
    const NFilepath path = SheetPath(tokens[d]);
    std::shared_ptr<Texture> texture = FetchImage(path, StreamLifetime::temporary);
    if (!texture) {
        KMR_LOG_ERROR(L"animation texture does not exist: {}", path.GetFilepath());
        return false;
    }
    UVRect rect = FirstSheetRect(sheet, texture->getSize());
    const std::wstring& duration = tokens[d + 7];
    // A count of 0 or less adds no frames and still returns true; LoadPicture catches the empty
    // list.
    for (std::int32_t i = 0; i < sheet.count; ++i) {
        if (!EvalValidDuration(duration)) return false;
        build.frames.push_back({path, texture, rect, duration, 1});
        // Frames run along one row or down one column and do not turn to the next at the sheet's
        // edge. Going down subtracts, because texture coordinates count from the bottom: with
        // height 0.25, y goes 0.75, 0.5, 0.25, 0.
        if (sheet.horizontal) {
            rect.x += rect.width;
        } else {
            rect.y -= rect.height;
        }
    }
    return true;
}

using Builder = bool (*)(const std::wstring&, const std::vector<std::wstring>&, std::size_t, FrameBuild&);

// Null for a type outside the enum; the caller must test it before calling.
Builder BuilderOf(std::int32_t type) {
    switch (static_cast<AnimResType>(type)) {
    case AnimResType::FRAME_LIST: return &BuildFrameList;
    case AnimResType::NUMBERED_FRAMES: return &BuildNumberedFrames;
    case AnimResType::SPRITE_SHEET: return &BuildSheetFrames;
    }
    return nullptr;
}

} // namespace

namespace {

// A build that fails leaves the controller as it was: the running picture must survive a bad
// definition (and loading the same name again must not report success for a half-built list).
bool BuildInto(AnimData& data, Builder builder, const std::vector<std::wstring>& tokens, std::size_t first) {
    // The builder works on this local value, so nothing reaches `data` until it has succeeded.
    // Only the frames and the transition type are replaced; the current frame, its timing and the
    // texture are left alone.
    FrameBuild build{data.frame_cache_mode, {}, 1};
    if (!builder(data.anim_name, tokens, first, build)) return false;
    data.anim_vec = CopyOnWrite<AnimFrameList>(std::move(build.frames));
    data.transition_type = build.transition_type;
    return true;
}

} // namespace

// This and the next two rebuild the frame list from tokens without choosing a picture to show.
// `first` is the index of the first token after the head, as in Head::first.
bool CSpriteAnimationCtrl::ParseFrameList(const std::vector<std::wstring>& tokens, std::size_t first) {
    return BuildInto(_data, &BuildFrameList, tokens, first);
}

bool CSpriteAnimationCtrl::ParseNumberedFrames(const std::vector<std::wstring>& tokens, std::size_t first) {
    return BuildInto(_data, &BuildNumberedFrames, tokens, first);
}

bool CSpriteAnimationCtrl::ParseSheetFrames(const std::vector<std::wstring>& tokens, std::size_t first) {
    return BuildInto(_data, &BuildSheetFrames, tokens, first);
}

// The flag tells whether a plain image name still has to be expanded; names of definitions are
// looked up as they stand in both cases.
bool CSpriteAnimationCtrl::loadTextureFromFile(const std::wstring& name) { return LoadPicture(name, true); }

bool CSpriteAnimationCtrl::loadExpandedTextureFromFile(const std::wstring& name) { return LoadPicture(name, false); }

// Shows the picture or animation called `name`; a definition wins over an image file of the same
// name. Textures are fetched and definitions checked before the shown picture is replaced, so
// those failures leave it running. The size comparison at the end differs: when it returns false,
// the new picture is already in place.
bool CSpriteAnimationCtrl::LoadPicture(const std::wstring& name, bool expandImageName) {
    // Looked up first, so the definitions are read as of the current line.
    const AssetVars::AnimResInfo* definition = anim_def::FindDefinition(name);
    if (name.empty()) return false;
    if (!_data.texture_smooth && CoreHelper::SysVars_Exists()) {
        _data.texture_smooth = CoreHelper::AssetVars().imageDefaultQuality.getCurVal(true) != static_cast<ImageQuality>(0);
    }
    // Measured now, while the old texture and rectangle are still there, for the comparison at the
    // end.
    const CoreMath::Vector2<int> shownSize = FrameSize(_texture.get(), _uv_rect);

    if (!definition) {
        const NFilepath path = expandImageName ? ImagePath(name) : ExpandedImagePath(name);
        if (_data.anim_name == path.GetFilepath()) return true;
        std::shared_ptr<Texture> texture = FetchImage(path, StreamLifetime::temporary);
        if (!texture) {
            KMR_LOG_ERROR(L"texture does not exist:{}", path.GetFilepath());
            return false;
        }
        // The texture is in hand at this point, so the old picture can be given up.
        DropImageTransition();
        _data.frame_cache_mode = StreamLifetime::temporary;
        _data.anim_vec = {};
        // No frame list is running, so there is no current frame.
        _data.frame_idx = -1;
        _data.anim_name = name;
        _texture = std::move(texture);
        _uv_rect = {0.0f, 0.0f, 1.0f, 1.0f};
    } else {
        // Loading the running animation again does not restart it.
        if (_data.anim_name == name) return true;
        Head head;
        if (!ReadHead(name, definition->tokens, head)) return false;
        FrameBuild build;
        // Light caching keeps only the paths in the list; otherwise each frame holds its texture
        // from the start.
        build.cache_mode = definition->cacheLight ? StreamLifetime::dont_cache : StreamLifetime::temporary;
        const Builder builder = BuilderOf(definition->type);
        if (!builder) {
            KMR_LOG_ERROR(L"animation '{}' has an unknown type: {}", name, definition->type);
            return false;
        }
        if (!builder(name, definition->tokens, head.first, build)) return false;
        // A builder can succeed without frames, for example for a sheet with count 0, and front()
        // below needs one.
        if (build.frames.empty()) {
            ReportCheck("data.anim_vec.size() > 0", "loadTextureFromFile");
            return false;
        }
        // This refers into build.frames, which is moved away further down, so the duration,
        // texture and rectangle are copied out before that.
        const AnimFrame& firstFrame = build.frames.front();
        if (!EvalValidDuration(firstFrame.duration_token)) return false;
        const std::int32_t firstDuration = FrameDurationMs(firstFrame);
        std::shared_ptr<Texture> texture = firstFrame.texture_cached;
        if (!texture) {
            // With light caching the first frame has no texture yet, although it must be shown at
            // once.
            texture = FetchImage(firstFrame.texture_name, build.cache_mode);
            if (!texture) {
                KMR_LOG_ERROR(L"animation texture does not exist: {}", firstFrame.texture_name.GetFilepath());
                return false;
            }
        }
        DropImageTransition();
        const UVRect firstRect = firstFrame.uv_rect;
        _data.anim_name = name;
        _data.anim_type = head.loop_type;
        _data.playing_backwards = 0;
        // A written count wins over the loop type: "x3" gives three loops even for PLAY_ONCE.
        // Without one, PLAY_ONCE counts as a single loop, and the other types get -1 in both
        // fields to mark that no count applies.
        if (head.loop_count) {
            _data.loop_count = *head.loop_count;
            _data.loops_done = 0;
        } else if (head.loop_type == AnimLoopType::PLAY_ONCE) {
            _data.loop_count = 1;
            _data.loops_done = 0;
        } else {
            _data.loop_count = -1;
            _data.loops_done = -1;
        }
        _data.frame_cache_mode = build.cache_mode;
        _data.transition_type = build.transition_type;
        _data.anim_vec = CopyOnWrite<AnimFrameList>(std::move(build.frames));
        // Playback starts at the first frame with none of its time used up.
        _data.frame_passed_ms = 0.0f;
        _data.frame_idx = 0;
        _data.frame_duration_ms = firstDuration;
        _texture = std::move(texture);
        _uv_rect = firstRect;
        // With light caching the second frame is requested early, so that its texture can be ready
        // when the first frame's time is over. A single frame has no successor to fetch.
        if (_data.frame_cache_mode == StreamLifetime::dont_cache && _data.anim_vec->size() > 1 && CTextureMgr::Exists()) {
            CTextureMgr::GetInstance().PrefetchTexture((*_data.anim_vec)[1].texture_name,
                                                       StreamLifetime::temporary);
        }
    }

    if (!_texture) {
        ReportCheck("_texture", "loadTextureFromFile");
        return false;
    }
    const CoreMath::Vector2<int> newSize = FrameSize(_texture.get(), _uv_rect);
    // A first load has nothing to compare with, as the old size is 0 x 0, and passes.
    if (shownSize.x() != 0 && shownSize.y() != 0 && shownSize != newSize) {
        KMR_LOG_ERROR(L"CSpriteAnimationCtrl::loadTextureFromFile. texture sizes not equal. current:({},{}), new:({},{})",
                      shownSize.x(), shownSize.y(), newSize.x(), newSize.y());
        return false;
    }
    return true;
}

// Shows a texture supplied by the caller in place of any file or animation. A null texture is
// accepted and gives the size 0 x 0.
bool CSpriteAnimationCtrl::SetTexture(std::shared_ptr<Texture> texture, const UVRect& uv_rect) {
    DropImageTransition();
    _data.anim_vec = {};
    // A texture from no file has no name to save: the old name would bring the old picture back.
    _data.anim_name.clear();
    _texture = std::move(texture);
    _uv_rect = uv_rect;
    const CoreMath::Vector2<int> size = _texture ? _texture->getSize() : CoreMath::Vector2<int>(0, 0);
    // The transform takes the size of the visible part: a 200 x 100 texture with a rectangle 0.5
    // wide and 1 high gives 100 x 100. Without a container or a transform only the texture
    // changes.
    if (HasContainer() && GetContainer()->HasComponent<CTransform>()) {
        GetContainer()->GetComponent<CTransform>()->SetSize(
            Vec3(static_cast<float>(size.x()) * uv_rect.width, static_cast<float>(size.y()) * uv_rect.height, 0.0f));
    }
    return true;
}

} // namespace kmr
