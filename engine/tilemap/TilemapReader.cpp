// The map file reader of CTilemapBuffer. Everything is read and checked first (root, tilesets,
// animations, layers and every cell), and only a map found sound asks for its tileset images:
// a refused map loads no texture. Every value goes through a type test, so a wrong type is a
// refusal and never an exception.

#include <algorithm>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>
#include <zlib.h>

#include "foundation/Helper.h"
#include "foundation/Log.h"
#include "foundation/Stream.h"
#include "render/ResourceRelease.h"
#include "render/Texture.h"
#include "runtime/CoreHelper.h"
#include "runtime/EventFunction.h"
#include "tilemap/TilemapBuffer.h"

namespace kmr {

namespace {

using MapJson = nlohmann::json;

// A tile id without flips uses the low 29 bits.
constexpr std::uint32_t kTileIdBits = ~kTileFlipBits;

// A number as a 32-bit integer: an integer keeps its low 32 bits (an unsigned value past the
// signed range wraps), a floating value is truncated toward zero. Nothing for a value that is
// no number (booleans included) and for a floating value with no 32-bit integer part, whose
// conversion would be undefined.
std::optional<std::int32_t> MapReadInt(const MapJson& value) {
    // Each case reads through get_ref with the type that the switch has just matched, because a
    // mismatched get_ref would throw.
    switch (value.type()) {
    case MapJson::value_t::number_integer:
        return static_cast<std::int32_t>(value.get_ref<const MapJson::number_integer_t&>());
    case MapJson::value_t::number_unsigned:
        // Cells with the top flip bit set arrive here when written as unsigned numbers: 2147483649
        // (0x80000001) becomes -2147483647, and the layer reader's cast back to unsigned restores
        // the same bits.
        return static_cast<std::int32_t>(value.get_ref<const MapJson::number_unsigned_t&>());
    case MapJson::value_t::number_float: {
        const double number = value.get_ref<const MapJson::number_float_t&>();
        // Both bounds are open because truncation follows: -2147483648.9 and 2147483647.9 still
        // have a 32-bit integer part and pass. The test is written negated so that NaN, which
        // fails every comparison, is refused too.
        if (!(number > -2147483649.0 && number < 2147483648.0)) return std::nullopt;
        return static_cast<std::int32_t>(number);
    }
    default:
        return std::nullopt;
    }
}

// Gives null both for a missing key and for a value that is no object, so callers need one test.
// The pointer leads into the parsed document and holds only while that document lives, which in
// the reader is the length of Read.
const MapJson* MapMember(const MapJson& object, const char* key) {
    if (!object.is_object()) return nullptr;
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

const char* MapTypeName(const MapJson& value) { return value.type_name(); }

// Long text in a message is cut, at a character boundary.
std::string MapCutText(std::string text) {
    constexpr std::size_t kShownLength = 80;
    if (text.size() <= kShownLength) return text;
    // Byte 80 exists, since the text is longer than that. If it is a UTF-8 continuation byte
    // (10xxxxxx), the cut would split a character, so it moves back to the lead byte: a three-byte
    // character at 79..81 is dropped whole and 79 bytes remain.
    std::size_t end = kShownLength;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end) + "...";
}

// A value as a message shows it: a scalar as written, a container by its type only, since
// writing out a deeply nested one would recurse as deep.
std::string MapShownValue(const MapJson& value) {
    if (value.is_structured()) return std::string("a JSON ") + value.type_name();
    // The replace handler matters: the default one throws on text that is not valid UTF-8, and
    // this runs while a refusal is being reported.
    return MapCutText(value.dump(-1, ' ', false, MapJson::error_handler_t::replace));
}

// Collapses "." and ".." in a project path that begins with "/". Nothing when a ".." climbs
// above the project's top folder; empty segments are left for ProjectPathRefusal.
std::optional<std::wstring> MapCollapseDots(const std::wstring& path) {
    // The kept segments are views into `path`, joined again only at the end.
    // "/Maps/town/../tiles.png" keeps Maps, town, then drops town at the "..", then keeps
    // tiles.png, which gives "/Maps/tiles.png".
    std::vector<std::wstring_view> kept;
    const std::wstring_view text(path);
    std::size_t start = 1;
    // The test includes the end of the text so that a trailing slash yields one last empty
    // segment: "/Maps/" comes back as "/Maps/", and ImagePath can still see that it names a
    // folder.
    while (start <= text.size()) {
        std::size_t slash = text.find(L'/', start);
        if (slash == std::wstring_view::npos) slash = text.size();
        const std::wstring_view segment = text.substr(start, slash - start);
        if (segment == L"..") {
            // Nothing is left to drop, so this ".." would step above the top folder.
            if (kept.empty()) return std::nullopt;
            kept.pop_back();
        } else if (segment != L".") {
            kept.push_back(segment);
        }
        start = slash + 1;
    }
    std::wstring collapsed;
    for (const std::wstring_view segment : kept) {
        collapsed += L'/';
        collapsed += segment;
    }
    // A path whose segments all cancel out, such as "/Maps/..", becomes "/" and not an empty
    // string. ImagePath relies on this when it looks at the last character.
    return collapsed.empty() ? std::wstring(L"/") : collapsed;
}

// A colour written "#rrggbb" (the '#' may be left out), as 0xRRGGBB.
std::optional<std::uint32_t> MapColour(std::string_view text) {
    if (!text.empty() && text.front() == '#') text.remove_prefix(1);
    // Exactly six digits: an eight-digit form with alpha and a three-digit short form are both
    // refused.
    if (text.size() != 6) return std::nullopt;
    std::uint32_t colour = 0;
    for (const char c : text) {
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        if (digit < 0) return std::nullopt;
        // Each digit pushes the earlier ones four bits up, so red, written first, ends in bits 16
        // to 23. BindTexture takes the channels apart in that same order.
        colour = colour << 4 | static_cast<std::uint32_t>(digit);
    }
    return colour;
}

// Standard base64 (with "=" padding) to bytes; line breaks and spaces are skipped, as a map
// written by hand or copied from the editor's XML form may hold them. Nothing, with `why` set,
// for any other character or a cut-off group.
std::optional<std::vector<std::uint8_t>> MapBase64(const std::string& text, std::string& why) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() / 4 * 3);
    // `group` gathers six bits per character and `held` counts the characters in it. Four
    // characters make 24 bits, which is three whole bytes.
    std::uint32_t group = 0;
    int held = 0;
    int padding = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        int value = -1;
        if (c >= 'A' && c <= 'Z') value = c - 'A';
        else if (c >= 'a' && c <= 'z') value = c - 'a' + 26;
        else if (c >= '0' && c <= '9') value = c - '0' + 52;
        else if (c == '+') value = 62;
        else if (c == '/') value = 63;
        else if (c == ' ' || c == '\n' || c == '\r' || c == '\t') continue;
        else if (c == '=') {
            // Padding is only counted here; whether its amount fits the last group is decided
            // after the loop, once `held` is final.
            ++padding;
            continue;
        }
        // Once a '=' has been seen, only more padding or white space may follow, so two base64
        // texts joined together are refused and not read as one.
        if (value < 0 || padding > 0) {
            why = value < 0 ? "the character at " + std::to_string(at) + " is not base64"
                            : "text follows the '=' padding at " + std::to_string(at);
            return std::nullopt;
        }
        // For "TWFu" the values 19, 22, 5 and 46 build 0x4D616E, and the three casts below keep
        // the bytes 4D, 61 and 6E.
        group = group << 6 | static_cast<std::uint32_t>(value);
        if (++held == 4) {
            bytes.push_back(static_cast<std::uint8_t>(group >> 16));
            bytes.push_back(static_cast<std::uint8_t>(group >> 8));
            bytes.push_back(static_cast<std::uint8_t>(group));
            group = 0;
            held = 0;
        }
    }
    // A last group of 2 or 3 characters holds 1 or 2 bytes; one of 1 character holds none.
    if (held == 1 || padding > 2 || (padding > 0 && held + padding != 4)) {
        // Padding may be left out altogether, but where present it must fill the last group to
        // four: "TQ==" and "TQ" pass, "TQ=" does not.
        why = "it ends in a cut-off group";
        return std::nullopt;
    }
    // Two characters hold 12 bits, of which the low 4 are filler: "TQ" gives 0x4D0, and the shift
    // leaves the byte 0x4D.
    if (held == 2) bytes.push_back(static_cast<std::uint8_t>(group >> 4));
    if (held == 3) {
        // Three characters hold 18 bits, of which the low 2 are filler, hence shifts of 10 and 2
        // for the two bytes.
        bytes.push_back(static_cast<std::uint8_t>(group >> 10));
        bytes.push_back(static_cast<std::uint8_t>(group >> 2));
    }
    return bytes;
}

// A zlib or gzip stream inflated to at most `limit` bytes: the cells need exactly that many, so a
// stream that would give more is refused as soon as it passes the limit, whatever it claims.
std::optional<std::vector<std::uint8_t>> MapInflate(const std::vector<std::uint8_t>& packed, bool gzip,
                                                    std::size_t limit, std::string& why) {
    // The zeroed fields are part of the call: null allocator pointers make zlib use its own, and
    // inflateInit2 reads the input pointer as well.
    z_stream stream{};
    // 15 allows the largest window of the format. Adding 16 makes zlib expect a gzip header and
    // trailer, so a zlib stream labelled gzip fails, and the reverse too.
    if (inflateInit2(&stream, gzip ? 15 + 16 : 15) != Z_OK) {
        why = "the decompressor cannot start";
        return std::nullopt;
    }
    // Declared only after the start succeeded, so that each later return, and an exception from
    // the allocation below, frees the decompressor's state exactly once.
    struct End {
        z_stream& stream;
        ~End() { inflateEnd(&stream); }
    } end{stream};
    // One byte beyond the limit tells a longer stream apart.
    std::vector<std::uint8_t> out(limit + 1);
    // The cast is for zlib's interface, whose input pointer is not const by default; inflate does
    // not write through it.
    stream.next_in = const_cast<Bytef*>(packed.data());
    stream.avail_in = static_cast<uInt>(packed.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    // zlib counts in uInt, which may be narrower than size_t. Comparing the stored counts with the
    // real sizes catches a value that was cut by the cast, before anything is inflated.
    if (packed.size() != stream.avail_in || out.size() != stream.avail_out) {
        why = "it is too large";
        return std::nullopt;
    }
    // All input and all output room are given at once, so a single call with Z_FINISH either
    // reaches the end of the stream or fails.
    const int code = inflate(&stream, Z_FINISH);
    if (code == Z_STREAM_END) {
        // Shrinks the buffer to what the stream really gave. That count may still differ from what
        // the cells need, and LayerBytes compares it.
        out.resize(stream.total_out);
        return out;
    }
    // Z_BUF_ERROR covers two cases: with no output room left the stream holds too much, otherwise
    // the input ran out before its end.
    if (code == Z_BUF_ERROR && stream.avail_out == 0) {
        why = "it holds more than the " + std::to_string(limit) + " bytes the cells need";
    } else if (code == Z_BUF_ERROR) {
        why = "it is cut short";
    } else {
        // zlib sets a message for damaged data but may leave it null for other codes, so a fixed
        // text stands in.
        why = stream.msg ? stream.msg : "it is damaged";
    }
    return std::nullopt;
}

// Tiles are drawn pixel for pixel: a smoothed edge would bleed the neighbouring tile in. The
// filter of an uploaded texture is GL state, so a map read on the loader's worker (a prefetch)
// has the switch made on the engine thread.
void MapUseNearest(const std::shared_ptr<Texture>& texture) {
    // With no core there is no engine queue to post to, so the switch is made directly on the
    // calling thread.
    if (OnCoreThread() || !CoreHelper::Core_Exists()) {
        texture->setSmooth(false);
        return;
    }
    // The queued event holds the texture weakly: it does not prolong the texture's life, and if
    // the texture is gone before the engine thread gets to the event, nothing happens.
    CoreHelper::PushEventFunction(EventFunction::ForEngine([held = std::weak_ptr<Texture>(texture)] {
                                      if (const auto tiles = held.lock()) tiles->setSmooth(false);
                                  }),
                                  EventFunctionPushMode::append);
}

} // namespace

// Fills one buffer; friend of CTilemapBuffer.
class TilemapReader {
public:
    // Keeps a reference only, so the buffer must outlive the reader; loadFromStream uses a
    // temporary reader for one call.
    explicit TilemapReader(CTilemapBuffer& buffer) : _map(buffer) {}

    // Reads in an order the checks depend on: the root gives the map's size, tilesets give the id
    // ranges, and layers are tested against both. Results go straight into the buffer's tables, so
    // a refusal can leave them partly filled, and the caller must go by the returned value. The
    // tables are appended to, not cleared, so the buffer should be one that has not been read
    // into.
    bool Read(const std::string& bytes, const TilesetImageSource& images) {
        // The arguments turn off the parser callback, exceptions and comments in the file: bad
        // text comes back as a discarded value, which is tested next.
        const MapJson root = MapJson::parse(bytes, nullptr, false, false);
        if (root.is_discarded()) {
            KMR_LOG_ERROR(L"invalid json. filepath: '{}'", Path());
            return false;
        }
        if (!root.is_object()) return Refuse(L"the file holds a JSON {}, not an object", Type(root));
        const MapJson* tilesets = MapMember(root, "tilesets");
        if (!tilesets) return Refuse(L"no \"tilesets\"");
        if (!tilesets->is_array()) return Refuse(L"\"tilesets\" is a JSON {}, not an array", Type(*tilesets));
        // Must run before any tileset or layer: ReadTileset compares tile sizes with the map's,
        // and ReadLayer derives the expected cell count from its width and height.
        if (!ReadRoot(root)) return false;
        const MapJson* layers = MapMember(root, "layers");
        if (!layers) return Refuse(L"no \"layers\"");
        if (!layers->is_array()) return Refuse(L"\"layers\" is a JSON {}, not an array", Type(*layers));
        // Both counts are tested before the first element is read, so a list that is too long is
        // refused without working through it.
        if (tilesets->size() > kTilemapMaxTilesets) {
            return Refuse(L"{} tilesets, more than the {} a map may have", tilesets->size(), kTilemapMaxTilesets);
        }
        if (layers->size() > kTilemapMaxLayers) {
            return Refuse(L"{} layers, more than the {} a map may have", layers->size(), kTilemapMaxLayers);
        }

        // The image paths met so far, shared by all calls of ReadTileset, which refuses a repeated
        // one.
        std::unordered_set<std::wstring> images_seen;
        for (std::size_t index = 0; index < tilesets->size(); ++index) {
            if (!ReadTileset((*tilesets)[index], index, images_seen)) return false;
        }
        // Layers come after all tilesets, since a cell may name a tile of any of them, including
        // the last.
        for (std::size_t index = 0; index < layers->size(); ++index) {
            if (!ReadLayer((*layers)[index], index)) return false;
        }

        // The map is sound: now its images.
        _map._tileset_textures.reserve(_map._tileset_filepaths.size());
        // Textures are appended in the order of the paths, so one index serves paths, infos and
        // textures alike. RenderLayer_Actual relies on that when it binds a tileset's texture
        // together with its info.
        for (std::size_t index = 0; index < _map._tileset_filepaths.size(); ++index) {
            const NFilepath& image = _map._tileset_filepaths[index];
            // An empty image source is treated like a failed load: the first tileset then refuses
            // the map. A map without tilesets never asks.
            std::shared_ptr<Texture> texture = images ? images(image) : nullptr;
            if (!texture) {
                return Refuse(L"tilesets[{}]: its image '{}' could not be loaded", index, image.GetFilepath());
            }
            MapUseNearest(texture);
            _map._tileset_textures.push_back(std::move(texture));
        }
        // The tables do not grow any more after this point, so their spare capacity is given back.
        _map._tileset_infos.shrink_to_fit();
        _map._tileset_textures.shrink_to_fit();
        return true;
    }

private:
    // Used by the log messages and as the base of relative image paths, so the buffer's path must
    // be set before Read is called.
    const std::wstring& Path() const { return _map._filepath.GetFilepath(); }

    static std::wstring Type(const MapJson& value) { return NHelper::Utf8ToWString(MapTypeName(value)); }
    static std::wstring Wide(const std::string& text) { return NHelper::Utf8ToWString(text); }

    // Logs why the map is refused and returns false, so a bool method can return the call itself;
    // a method that gives an optional calls it and then returns nullopt. Text from the map is
    // passed as an argument, never as the format, so braces in a layer name do no harm.
    template <typename... Args>
    bool Refuse(fmt::wformat_string<Args...> what, Args&&... args) {
        KMR_LOG_ERROR(L"tile map '{}': {}", Path(), fmt::format(what, std::forward<Args>(args)...));
        return false;
    }

    // A setting that changes the map editor's picture but is not drawn here: the map loads,
    // and the log names what it will not show.
    template <typename... Args>
    void NotDrawn(fmt::wformat_string<Args...> what, Args&&... args) {
        // Unlike Refuse this returns nothing and reading goes on, so it suits only settings whose
        // absence leaves a usable map.
        KMR_LOG_WARNING(L"tile map '{}': {}", Path(), fmt::format(what, std::forward<Args>(args)...));
    }

    // Logs a number of an element that is not applied when it differs from `usual`.
    void NotDrawnUnless(const MapJson& element, const char* key, double usual, const std::wstring& where) {
        const MapJson* value = MapMember(element, key);
        // A missing key counts as the usual value. The type is tested before get, which would
        // throw for a text; a value that is no number is reported like a differing one.
        if (!value || (value->is_number() && value->get<double>() == usual)) return;
        NotDrawn(L"{}\"{}\" {} is not applied", where, Wide(key), Wide(MapShownValue(*value)));
    }

    // A required number of an element; `where` names the element ("tilesets[2]").
    bool Number(const MapJson& element, const char* key, const std::wstring& where, std::int32_t& out) {
        // `out` is written only on success. `where` is put directly before the message, so it must
        // carry its own ": " or be empty.
        const MapJson* value = MapMember(element, key);
        if (!value) return Refuse(L"{}has no \"{}\"", where, Wide(key));
        const std::optional<std::int32_t> number = MapReadInt(*value);
        if (!number) {
            // A number that MapReadInt turns down can only be a floating value outside the 32-bit
            // range, hence the separate message.
            if (value->is_number()) return Refuse(L"{}\"{}\" {} is out of range", where, Wide(key), Wide(MapShownValue(*value)));
            return Refuse(L"{}\"{}\" is a JSON {}, not a number", where, Wide(key), Type(*value));
        }
        out = *number;
        return true;
    }

    // Both ends are included. The 64-bit parameters take limits that need not fit 32 bits, such as
    // the product used for a tileset's tile count.
    bool InRange(std::int64_t value, std::int64_t low, std::int64_t high, const std::wstring& where, const char* key) {
        if (value >= low && value <= high) return true;
        return Refuse(L"{}\"{}\" {} lies outside {}..{}", where, Wide(key), value, low, high);
    }

    bool ReadRoot(const MapJson& root) {
        // Empty for the root, so the messages of Number and InRange start with the key itself.
        const std::wstring where;
        const MapJson* infinite = MapMember(root, "infinite");
        if (!infinite) return Refuse(L"no \"infinite\"");
        if (!infinite->is_boolean()) return Refuse(L"\"infinite\" is a JSON {}, not a boolean", Type(*infinite));
        if (infinite->get<bool>()) return Refuse(L"an infinite map, which is not read");
        const MapJson* orientation = MapMember(root, "orientation");
        if (!orientation) return Refuse(L"no \"orientation\"");
        if (!orientation->is_string()) {
            return Refuse(L"\"orientation\" is a JSON {}, not a string", Type(*orientation));
        }
        const auto& orientationText = orientation->get_ref<const std::string&>();
        if (orientationText != "orthogonal") {
            return Refuse(L"\"orientation\" is '{}'; only 'orthogonal' is read", Wide(orientationText));
        }
        // The calls are chained with ||, so the first missing or wrong number ends the reading and
        // only that one is logged.
        if (!Number(root, "width", where, _map._width) || !Number(root, "height", where, _map._height) ||
            !Number(root, "tilewidth", where, _map._tile_width) || !Number(root, "tileheight", where, _map._tile_height)) {
            return false;
        }
        // The lower bound of 1 rules out a map without cells or with tiles of no size; the later
        // products and allocations count on these ranges.
        if (!InRange(_map._width, 1, kTilemapMaxSide, where, "width") ||
            !InRange(_map._height, 1, kTilemapMaxSide, where, "height") ||
            !InRange(_map._tile_width, 1, kTilemapMaxTileSide, where, "tilewidth") ||
            !InRange(_map._tile_height, 1, kTilemapMaxTileSide, where, "tileheight")) {
            return false;
        }
        // The width is widened before multiplying, so the product is formed in 64 bits. Two sides
        // that are allowed one by one can still make too many cells together.
        const std::int64_t cells = std::int64_t{_map._width} * _map._height;
        if (cells > kTilemapMaxCells) {
            return Refuse(L"{} × {} is {} cells, more than the {} a map may have", _map._width, _map._height, cells,
                          kTilemapMaxCells);
        }
        // The JSON value is compared as it is, so a value of another type also counts as different
        // and is logged, not refused.
        if (const MapJson* order = MapMember(root, "renderorder"); order && *order != "right-down") {
            NotDrawn(L"\"renderorder\" {} is not followed; tiles are drawn row by row from the top left",
                     Wide(MapShownValue(*order)));
        }
        if (MapMember(root, "backgroundcolor")) NotDrawn(L"the map's \"backgroundcolor\" is not drawn");
        return true;
    }

    // The tileset image's project path, from its text relative to the map's folder ("tiles.png"
    // and "./tiles.png" name the same file, as the map editor writes either); nothing (refused)
    // when it is empty or absolute, climbs above the project's top folder or leaves the resource
    // folders.
    std::optional<NFilepath> ImagePath(const std::string& text, const std::wstring& where) {
        // The tests that follow look for '/' alone, so the slashes have to be normalised before
        // them.
        const std::wstring relative = NormalizeSlashes(Wide(text));
        if (relative.empty()) {
            Refuse(L"{}\"image\" is empty", where);
            return std::nullopt;
        }
        // A colon as the second character marks a drive, as in "C:/art/tiles.png" and also in
        // "C:tiles.png".
        const bool drive = relative.size() >= 2 && relative[1] == L':';
        if (relative.front() == L'/' || drive || relative.find(L"://") != std::wstring::npos) {
            Refuse(L"{}the image '{}' is an absolute path; write it relative to the map", where, relative);
            return std::nullopt;
        }
        // Only one leading "./" is taken off here; further ones are removed by MapCollapseDots.
        // The text "./" alone is left empty and is refused next.
        const std::wstring inFolder = relative.compare(0, 2, L"./") == 0 ? relative.substr(2) : relative;
        if (inFolder.empty()) {
            Refuse(L"{}the image '{}' names no file", where, relative);
            return std::nullopt;
        }
        const std::wstring& map = Path();
        const std::size_t slash = map.rfind(L'/');
        // For "/Maps/town.json" this is "/Maps", without the slash, which is added again when the
        // image is joined on.
        const std::wstring folder = slash == std::wstring::npos ? map : map.substr(0, slash);
        // With the map "/Maps/town.json", the image "../Tiles/a.png" joins to
        // "/Maps/../Tiles/a.png" and collapses to "/Tiles/a.png". "../../a.png" climbs once too
        // often and gives nothing.
        const std::optional<std::wstring> joined = MapCollapseDots(folder + L"/" + inFolder);
        if (!joined) {
            Refuse(L"{}the image '{}' lies above the project's top folder", where, relative);
            return std::nullopt;
        }
        // Asked about the collapsed path, so the text that is judged is the one that will be
        // loaded. A null reason means the path is accepted.
        if (const char* reason = ProjectPathRefusal(*joined)) {
            Refuse(L"{}the image '{}' is refused: {}", where, relative, Wide(reason));
            return std::nullopt;
        }
        // The search from position 1 asks for a second slash, that is, a file below some folder:
        // "/tiles.png" in the top folder is refused even though it ends in a name.
        if (joined->back() == L'/' || GetResourceFolder(*joined).empty() || joined->find(L'/', 1) == std::wstring::npos) {
            Refuse(L"{}the image '{}' ({}) is no file in the project's resource folders", where, relative, *joined);
            return std::nullopt;
        }
        return NFilepath(*joined);
    }

    // Gathers one tileset in a local value and adds it to the buffer's tables only after its last
    // check, so the tables never disagree in length. The order of the tilesets in the file becomes
    // their index.
    bool ReadTileset(const MapJson& element, std::size_t index, std::unordered_set<std::wstring>& images_seen) {
        const std::wstring where = fmt::format(L"tilesets[{}]: ", index);
        if (!element.is_object()) return Refuse(L"{}is a JSON {}, not an object", where, Type(element));
        if (const MapJson* source = MapMember(element, "source")) {
            // Text is shown without quotes and cut if long; a value of any other type goes through
            // MapShownValue.
            const std::wstring named =
                Wide(source->is_string() ? MapCutText(source->get_ref<const std::string&>()) : MapShownValue(*source));
            return Refuse(L"{}the external tileset '{}' is not read; embed it in the map", where, named);
        }
        const MapJson* image = MapMember(element, "image");
        if (!image) return Refuse(L"{}has no \"image\"", where);
        if (!image->is_string()) return Refuse(L"{}\"image\" is a JSON {}, not a string", where, Type(*image));
        const std::optional<NFilepath> path = ImagePath(image->get_ref<const std::string&>(), where);
        if (!path) return false;

        TilesetInfo info;
        // All nine numbers are required: there are no defaults, and a tileset that lacks one
        // refuses the map.
        if (!Number(element, "firstgid", where, info.firstgid) || !Number(element, "tilewidth", where, info.tilewidth) ||
            !Number(element, "tileheight", where, info.tileheight) ||
            !Number(element, "imagewidth", where, info.imagewidth) ||
            !Number(element, "imageheight", where, info.imageheight) || !Number(element, "margin", where, info.margin) ||
            !Number(element, "spacing", where, info.spacing) || !Number(element, "columns", where, info.columns) ||
            !Number(element, "tilecount", where, info.tilecount)) {
            return false;
        }
        // The first id starts at 1 because a cell of 0 means empty, and it must fit the 29 bits
        // left beside the flip bits. Margin, spacing and tile count may be 0.
        if (!InRange(info.firstgid, 1, kTileIdBits, where, "firstgid") ||
            !InRange(info.tilewidth, 1, kTilemapMaxTileSide, where, "tilewidth") ||
            !InRange(info.tileheight, 1, kTilemapMaxTileSide, where, "tileheight") ||
            !InRange(info.imagewidth, 1, kTilemapMaxImageSide, where, "imagewidth") ||
            !InRange(info.imageheight, 1, kTilemapMaxImageSide, where, "imageheight") ||
            !InRange(info.columns, 1, kTilemapMaxImageSide, where, "columns") ||
            !InRange(info.margin, 0, kTilemapMaxImageSide, where, "margin") ||
            !InRange(info.spacing, 0, kTilemapMaxImageSide, where, "spacing") ||
            !InRange(info.tilecount, 0, std::int64_t{kTilemapMaxImageSide} * kTilemapMaxImageSide, where, "tilecount")) {
            return false;
        }
        if (const MapJson* colour = MapMember(element, "transparentcolor")) {
            if (!colour->is_string()) {
                return Refuse(L"{}\"transparentcolor\" is a JSON {}, not a string", where, Type(*colour));
            }
            const std::string& text = colour->get_ref<const std::string&>();
            // A missing key leaves the colour unset, and BindTexture then turns the key off with
            // an alpha of 0. A key that is present but malformed refuses the map, so the tileset
            // is not silently drawn without it.
            info.transparentcolor = MapColour(text);
            if (!info.transparentcolor) {
                return Refuse(L"{}\"transparentcolor\" '{}' is no colour written #rrggbb", where,
                              Wide(MapCutText(text)));
            }
        }
        // The offset is optional and stays at the value TilesetInfo starts with when missing, but
        // an offset that is present needs both x and y. Negative values are allowed down to minus
        // the largest tile side.
        if (const MapJson* offset = MapMember(element, "tileoffset")) {
            const std::wstring at = where + L"\"tileoffset\": ";
            if (!offset->is_object()) return Refuse(L"{}is a JSON {}, not an object", at, Type(*offset));
            if (!Number(*offset, "x", at, info.tileoffsetx) || !Number(*offset, "y", at, info.tileoffsety) ||
                !InRange(info.tileoffsetx, -kTilemapMaxTileSide, kTilemapMaxTileSide, at, "x") ||
                !InRange(info.tileoffsety, -kTilemapMaxTileSide, kTilemapMaxTileSide, at, "y")) {
                return false;
            }
        }
        // The setting matters only where the tileset's tiles differ in size from the map's cells;
        // with equal sizes both ways give the same picture, so nothing is logged.
        if (const MapJson* size = MapMember(element, "tilerendersize");
            size && *size != "tile" && (info.tilewidth != _map._tile_width || info.tileheight != _map._tile_height)) {
            NotDrawn(L"{}\"tilerendersize\" {} is not followed; its tiles are drawn at their own size", where,
                     Wide(MapShownValue(*size)));
        }
        // Read after the tile count has been checked, because ReadTile tests each frame against
        // it.
        if (const MapJson* tiles = MapMember(element, "tiles")) {
            if (!tiles->is_array()) return Refuse(L"{}\"tiles\" is a JSON {}, not an array", where, Type(*tiles));
            for (std::size_t entry = 0; entry < tiles->size(); ++entry) {
                if (!ReadTile((*tiles)[entry], fmt::format(L"tilesets[{}].tiles[{}]: ", index, entry), info)) return false;
            }
        }
        // Comparing with the first tileset is enough: all accepted ones equal it and so equal each
        // other. Image size, columns, tile count and offset may differ.
        if (!_map._tileset_infos.empty()) {
            const TilesetInfo& first = _map._tileset_infos.front();
            if (info.tilewidth != first.tilewidth || info.tileheight != first.tileheight ||
                info.margin != first.margin || info.spacing != first.spacing) {
                return Refuse(L"{}embedded tilsets cannot have varying properties", where);
            }
        }
        // The set holds collapsed project paths, so "tiles.png" and "./tiles.png" in two tilesets
        // count as the same image. insert reports a path already present through the false in
        // `second`.
        if (!images_seen.insert(path->GetFilepath()).second) {
            return Refuse(L"{}its image '{}' is the image of an earlier tileset", where, path->GetFilepath());
        }
        // A later tileset with the same first id takes the ids over.
        _map._firstgid_to_tileset_filepath[info.firstgid] = static_cast<std::int32_t>(_map._tileset_infos.size());
        // The id table was given the size before this tileset was added, which is the index it
        // gets here. Moving the two pushes above that line would make each entry point one too
        // far.
        _map._tileset_filepaths.push_back(*path);
        _map._tileset_infos.push_back(std::move(info));
        return true;
    }

    // Reads one entry of a tileset's "tiles", of which only the animation is used. Frames are
    // added to `info`, which is not yet part of the map, so a refusal here leaves no half-read
    // animation in the buffer.
    bool ReadTile(const MapJson& entry, const std::wstring& where, TilesetInfo& info) {
        if (!entry.is_object()) return Refuse(L"{}is a JSON {}, not an object", where, Type(entry));
        const MapJson* frames = MapMember(entry, "animation");
        // Entries without an animation are accepted as they are, and not even their id is looked
        // at.
        if (!frames) return true;
        std::int32_t id = 0;
        if (!Number(entry, "id", where, id)) return false;
        if (!frames->is_array()) return Refuse(L"{}\"animation\" is a JSON {}, not an array", where, Type(*frames));
        // A repeated id extends the same animation.
        TileAnimation& animation = info.animations[id];
        for (std::size_t index = 0; index < frames->size(); ++index) {
            const MapJson& frame = (*frames)[index];
            const std::wstring at = fmt::format(L"{}animation[{}]: ", where, index);
            if (!frame.is_object()) return Refuse(L"{}is a JSON {}, not an object", at, Type(frame));
            std::int32_t duration = 0;
            std::int32_t tile = 0;
            if (!Number(frame, "duration", at, duration) || !Number(frame, "tileid", at, tile)) return false;
            // Frame ids count from 0 within their own tileset and carry no first id: with 64
            // tiles, 0 to 63 are allowed. Cells, by contrast, hold ids that count across the whole
            // map.
            if (tile < 0 || tile >= info.tilecount) {
                return Refuse(L"{}\"tileid\" {} is no tile of its tileset ({} tiles)", at, tile, info.tilecount);
            }
            // The total is kept equal to the sum of the frames: durations of 100, 100 and 200 give
            // 400. Both are changed together for each frame, also when a repeated id adds more.
            animation.total_ms += static_cast<float>(duration);
            animation.frames.push_back({tile, static_cast<float>(duration)});
        }
        return true;
    }

    // How a tile layer's "data" is written: an array of ids, or base64 text of the ids as
    // little-endian 32-bit numbers, raw or compressed.
    enum class LayerEncoding { Array, Base64, Base64Zlib, Base64Gzip };

    // Turns the two text settings into one value, so that the rest of the layer reading has no
    // combinations of texts to test. Nothing is returned after a logged refusal.
    std::optional<LayerEncoding> Encoding(const MapJson& element, const std::wstring& named) {
        // These are the values for missing keys: no "encoding" means a plain array, no
        // "compression" means none. An empty compression text means the same as a missing one.
        std::string encoding = "csv";
        std::string compression;
        // Both keys follow the same rule, so one loop reads them, each into the string its pair
        // points to.
        for (auto [key, out] : {std::pair{"encoding", &encoding}, std::pair{"compression", &compression}}) {
            const MapJson* value = MapMember(element, key);
            if (!value) continue;
            if (!value->is_string()) {
                Refuse(L"{}\"{}\" is a JSON {}, not a string", named, Wide(key), Type(*value));
                return std::nullopt;
            }
            *out = value->get_ref<const std::string&>();
        }
        if (encoding == "csv") {
            if (!compression.empty()) {
                Refuse(L"{}\"compression\" '{}' with an array of tile ids; only base64 data is compressed", named,
                       Wide(MapCutText(compression)));
                return std::nullopt;
            }
            return LayerEncoding::Array;
        }
        if (encoding != "base64") {
            Refuse(L"{}\"encoding\" is '{}'; only csv (an array of tile ids) and base64 are read", named,
                   Wide(MapCutText(encoding)));
            return std::nullopt;
        }
        if (compression.empty()) return LayerEncoding::Base64;
        if (compression == "zlib") return LayerEncoding::Base64Zlib;
        if (compression == "gzip") return LayerEncoding::Base64Gzip;
        Refuse(L"{}\"compression\" is '{}'; only zlib, gzip or none is read (save the map with one of them)", named,
               Wide(MapCutText(compression)));
        return std::nullopt;
    }

    // The cells' bytes of base64 layer data, exactly four per cell; nothing (refused) for text
    // that is not base64, data that does not decompress, or a byte count other than the cells'.
    std::optional<std::vector<std::uint8_t>> LayerBytes(const std::string& text, LayerEncoding encoding,
                                                        std::size_t cells, const std::wstring& named) {
        // Each cell is one 32-bit id. The count is also the limit given to MapInflate, so the size
        // of the map, not the stream, sets how much memory is used for the result.
        const std::size_t needed = cells * 4;
        std::string why;
        std::optional<std::vector<std::uint8_t>> decoded = MapBase64(text, why);
        if (!decoded) {
            Refuse(L"{}\"data\" is no base64 text: {}", named, Wide(why));
            return std::nullopt;
        }
        // Replaces the packed bytes with the inflated ones, so the size test that follows serves
        // raw and compressed data alike.
        if (encoding != LayerEncoding::Base64) {
            decoded = MapInflate(*decoded, encoding == LayerEncoding::Base64Gzip, needed, why);
            if (!decoded) {
                Refuse(L"{}\"data\" does not decompress as {}: {}", named,
                       encoding == LayerEncoding::Base64Gzip ? L"gzip" : L"zlib", Wide(why));
                return std::nullopt;
            }
        }
        // A map of 10 × 10 needs exactly 400 bytes. The cell reader indexes the bytes without a
        // test of its own and depends on this one.
        if (decoded->size() != needed) {
            Refuse(L"{}{} bytes of cells where the map's {} × {} needs {} ({} per cell)", named, decoded->size(),
                   _map._width, _map._height, needed, 4);
            return std::nullopt;
        }
        return decoded;
    }

    // Checks and keeps one layer's cells; `cellAt` gives a cell's id with its flip bits, or
    // nothing once it has refused the map.
    template <typename CellAt>
    bool ReadCells(LayerInfo& layer, std::size_t expected, const std::wstring& named, const CellAt& cellAt) {
        layer.cells.reserve(expected);
        // Consecutive cells mostly share a tileset: the last one found is tried first.
        std::int64_t rangeFirst = 1;
        // Start and end are equal, so the range is empty and the first cell that is not 0 always
        // does a search.
        std::int64_t rangeEnd = 1;
        for (std::size_t cell = 0; cell < expected; ++cell) {
            const std::optional<std::uint32_t> value = cellAt(cell);
            if (!value) return false;
            const std::uint32_t raw = *value;
            // The flip bits are taken off before any comparison: 0x80000005 is the tile 5 with one
            // flip, not a very large id.
            const std::uint32_t id = raw & kTileIdBits;
            // An empty cell is still stored, to keep cell indexes in step with the map's
            // positions. Flip bits set on it are dropped.
            if (id == 0) {
                layer.cells.push_back(0);
                continue;
            }
            if (id < rangeFirst || id >= rangeEnd) {
                // upper_bound finds the first tileset that starts above the id, and the one before
                // it is the owner. With first ids 1 and 101, the id 57 stops at 101 and steps back
                // to 1. If nothing lies before, the id is below every first id.
                auto owner = _map._firstgid_to_tileset_filepath.upper_bound(static_cast<std::int32_t>(id));
                if (owner == _map._firstgid_to_tileset_filepath.begin()) {
                    return Refuse(L"{}cell {} names the tile {}, which no tileset has", named, cell, id);
                }
                --owner;
                const TilesetInfo& tileset = _map._tileset_infos[static_cast<std::size_t>(owner->second)];
                rangeFirst = owner->first;
                // The sum is made in 64 bits, as a large first id plus a large count may not fit
                // 32.
                rangeEnd = rangeFirst + tileset.tilecount;
                // Finding an owner is not enough, since ids may have gaps: with first ids 1 and
                // 201 and 100 tiles in the first tileset, the id 150 leads to the first one, whose
                // range ends before 101, and is refused.
                if (id >= rangeEnd) {
                    return Refuse(L"{}cell {} names the tile {}, which no tileset has", named, cell, id);
                }
            }
            layer.cells.push_back(static_cast<std::int32_t>(id));
            if (const std::uint32_t flips = raw & kTileFlipBits) {
                // The flip table is made at the first flipped cell, so a layer without flips keeps
                // it empty. It gets its full length at once, filled with 0, so that the cells
                // already passed and those to come read as not flipped.
                if (layer.flips.empty()) layer.flips.resize(expected, 0);
                // The shift brings the three top bits down to 0..7: 0x80000000 is stored as 4.
                layer.flips[cell] = static_cast<std::uint8_t>(flips >> 29);
            }
        }
        return true;
    }

    // Reads one layer and keeps it only if it is a tile layer. Returning true means that the map
    // is still sound, not that a layer was added: a skipped layer gets no entry, and RenderLayer
    // would not find its name.
    bool ReadLayer(const MapJson& element, std::size_t index) {
        const std::wstring where = fmt::format(L"layers[{}]: ", index);
        if (!element.is_object()) return Refuse(L"{}is a JSON {}, not an object", where, Type(element));
        const MapJson* name = MapMember(element, "name");
        if (!name) return Refuse(L"{}has no \"name\"", where);
        if (!name->is_string()) return Refuse(L"{}\"name\" is a JSON {}, not a string", where, Type(*name));
        const MapJson* type = MapMember(element, "type");
        if (!type) return Refuse(L"{}has no \"type\"", where);
        if (!type->is_string()) return Refuse(L"{}\"type\" is a JSON {}, not a string", where, Type(*type));
        const std::wstring layerName = Wide(name->get_ref<const std::string&>());
        // From here on messages carry the layer's name as well as its index, since the name is
        // what the map editor shows.
        const std::wstring named = fmt::format(L"layers[{}] ('{}'): ", index, layerName);
        const std::string& kind = type->get_ref<const std::string&>();
        // Group, object and image layers have nothing to walk on and are not drawn; one that
        // shows something in the map editor is named in the log.
        if (kind != "tilelayer") {
            const MapJson* shown = MapMember(element, "visible");
            // Only a plain false matches. A hidden layer shows nothing in the editor either, so
            // there is nothing to warn about.
            if (shown && *shown == false) return true;
            // True if the key holds something worth a warning. empty() covers null, empty arrays
            // and empty objects but is false for any text, so the empty text is compared
            // separately.
            const auto holds = [&element](const char* key) {
                const MapJson* value = MapMember(element, key);
                return value && !value->empty() && *value != "";
            };
            if (kind == "group" && holds("layers")) NotDrawn(L"{}a group layer; the layers in it are not read", named);
            if (kind == "objectgroup" && holds("objects")) NotDrawn(L"{}an object layer, which is not drawn", named);
            if (kind == "imagelayer" && holds("image")) NotDrawn(L"{}an image layer, which is not drawn", named);
            // A layer of any other kind is skipped as well, without a message.
            return true;
        }
        NotDrawnUnless(element, "offsetx", 0.0, named);
        NotDrawnUnless(element, "offsety", 0.0, named);
        NotDrawnUnless(element, "parallaxx", 1.0, named);
        NotDrawnUnless(element, "parallaxy", 1.0, named);
        // There is no usual value to compare with, so a tint is logged whenever it is given, even
        // one that would change nothing.
        if (const MapJson* tint = MapMember(element, "tintcolor")) {
            NotDrawn(L"{}\"tintcolor\" {} is not applied", named, Wide(MapShownValue(*tint)));
        }
        const MapJson* visible = MapMember(element, "visible");
        // Visibility is required, whereas a missing opacity below keeps the value LayerInfo starts
        // with.
        if (!visible) return Refuse(L"{}has no \"visible\"", named);
        if (!visible->is_boolean()) return Refuse(L"{}\"visible\" is a JSON {}, not a boolean", named, Type(*visible));
        LayerInfo layer;
        layer.visible = visible->get<bool>();
        if (const MapJson* opacity = MapMember(element, "opacity")) {
            if (!opacity->is_number()) {
                return Refuse(L"{}\"opacity\" is a JSON {}, not a number", named, Type(*opacity));
            }
            // Values beyond the ends are brought to 0 or 1 and not refused; RenderLayer_Actual
            // multiplies the colour's alpha by the result.
            layer.opacity = static_cast<float>(std::clamp(opacity->get<double>(), 0.0, 1.0));
        }
        const std::optional<LayerEncoding> encoding = Encoding(element, named);
        if (!encoding) return false;
        const MapJson* data = MapMember(element, "data");
        if (!data) return Refuse(L"{}has no \"data\"", named);
        // ReadRoot has checked both sides to be at least 1 and their product to be within the
        // limit, so the casts and the product are sound.
        const std::size_t expected = static_cast<std::size_t>(_map._width) * static_cast<std::size_t>(_map._height);
        if (*encoding == LayerEncoding::Array) {
            if (!data->is_array()) {
                return Refuse(L"{}\"data\" is a JSON {}, not an array of tile ids", named, Type(*data));
            }
            if (data->size() != expected) {
                return Refuse(L"{}{} cells where the map's {} × {} needs {}", named, data->size(), _map._width,
                              _map._height, expected);
            }
            // Layers are looked up by name when drawn, so a second one could not be reached.
            // Tested before the cells are read, to spare that work.
            if (_map._layer_info.count(layerName) != 0) return Refuse(L"{}a second tile layer of that name", named);
            const auto cellAt = [&](std::size_t cell) -> std::optional<std::uint32_t> {
                const std::optional<std::int32_t> value = MapReadInt((*data)[cell]);
                if (!value) {
                    Refuse(L"{}cell {} is {}, not a tile id", named, cell, Wide(MapShownValue((*data)[cell])));
                    return std::nullopt;
                }
                // Brings back the unsigned bits, flip bits included, that MapReadInt returned as a
                // possibly negative number.
                return static_cast<std::uint32_t>(*value);
            };
            if (!ReadCells(layer, expected, named, cellAt)) return false;
        } else {
            if (!data->is_string()) {
                return Refuse(L"{}\"data\" is a JSON {}, not a base64 string", named, Type(*data));
            }
            if (_map._layer_info.count(layerName) != 0) return Refuse(L"{}a second tile layer of that name", named);
            // The text is decoded once for the whole layer; `bytes` must stay alive until
            // ReadCells returns, because the lambda reads from it.
            const std::optional<std::vector<std::uint8_t>> bytes =
                LayerBytes(data->get_ref<const std::string&>(), *encoding, expected, named);
            if (!bytes) return false;
            // Four bytes per cell, the least significant first.
            const auto cellAt = [&bytes](std::size_t cell) -> std::optional<std::uint32_t> {
                const std::uint8_t* at = bytes->data() + cell * 4;
                // Built by shifts, so the result does not depend on the machine's byte order: the
                // bytes 01 00 00 80 give 0x80000001. Each byte is widened to unsigned first, as
                // shifting a promoted int by 24 could reach its sign bit.
                return std::uint32_t{at[0]} | std::uint32_t{at[1]} << 8 | std::uint32_t{at[2]} << 16 |
                       std::uint32_t{at[3]} << 24;
            };
            if (!ReadCells(layer, expected, named, cellAt)) return false;
        }
        // Added only after every cell has passed. The table is for finding a layer by name, while
        // the name list beside it keeps the file's order of the tile layers.
        _map._layer_info.emplace(layerName, std::move(layer));
        _map._layer_names.push_back(layerName);
        return true;
    }

    CTilemapBuffer& _map;
};

// Gives true only when the map and all its images were read. On false the buffer may hold part of
// a map and should not be used as one.
bool CTilemapBuffer::loadFromStream(std::shared_ptr<NStream> stream, const TilesetImageSource& images) {
    if (!stream) return false;
    // Set before reading starts, because the reader takes the map's folder from it to resolve
    // images and names it in each message.
    _filepath = stream->GetPath();
    // The reader throws nothing of its own; a library failure (memory) is still a refusal.
    try {
        return TilemapReader(*this).Read(stream->GetData(), images);
    } catch (const std::exception& error) {
        // Catches what the standard library or the image source may throw, so the caller sees one
        // kind of failure. Tables filled up to that moment are left as they are.
        KMR_LOG_ERROR(L"tile map '{}': could not be read ({})", _filepath.GetFilepath(), NHelper::Utf8ToWString(error.what()));
        return false;
    }
}

} // namespace kmr
