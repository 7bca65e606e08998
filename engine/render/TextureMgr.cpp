/*
 * Pools textures by project path and makes the ones it lacks, either by decoding a file or by
 * building them from a recipe record in the novel state. A request goes through GetResource, which
 * looks in the pool, then tries a recipe, then the file. Prefetching starts a stream fetch whose
 * completion calls GetResource again to decode and pool the picture. UpdatePendingTextures later
 * walks the pool within the frame budget so that new textures are uploaded before they are drawn.
 * Pool::_mutex guards the pool and the records of what was built; it is released while a texture
 * is decoded or built.
 */
#include "render/TextureMgr.h"

#include <algorithm>
#include <cwchar>
#include <set>
#include <utility>

#include "runtime/FrameRequest.h"
#include "runtime/CoreHelper.h"
#include "runtime/CoreVars.h"
#include "runtime/TimeMgr.h"
#include "foundation/Helper.h"
#include "foundation/Log.h"
#include "platform/gl.h"
#include "platform/image.h"
#include "render/SpriteAnimationCtrl.h"
#include "script/CommandMgr.h"
#include "state/AssetVars.h"
#include "state/UIBasicRes.h"

namespace kmr {

namespace {

// Asking for the render texture is what uploads it. For one already uploaded this is a cheap
// repeat, so the whole pool can be walked again.
void UploadPendingTexture(Texture& texture) { texture.getTextureToRender(); }

std::atomic<CTextureMgr::PendingTextureAction> g_pendingAction{&UploadPendingTexture};

// The runtime textures being built on this thread: a record that names one of them again
// would otherwise recurse until the stack runs out.
thread_local std::set<std::wstring> t_building;

// Marks a path as being built for as long as the guard lives. If A's record names B and B's names
// A, the second guard for A finds the mark and reports entered() false; it then leaves the mark
// alone on destruction, since the outer guard still needs it.
class BuildingGuard {
public:
    explicit BuildingGuard(const std::wstring& path) : _path(path), _entered(t_building.insert(path).second) {}
    ~BuildingGuard() {
        if (_entered) t_building.erase(_path);
    }
    BuildingGuard(const BuildingGuard&) = delete;
    BuildingGuard& operator=(const BuildingGuard&) = delete;
    bool entered() const { return _entered; }

private:
    std::wstring _path;
    bool _entered;
};

// The pointer leads into the novel state's own map, so copy the record before running anything
// that may write that state. Null when there is no state or no record for the path.
const CustomTextureRecord* FindCustomTextureRecord(const std::wstring& path) {
    if (!CoreHelper::SysVars_Exists()) return nullptr;
    const auto& records = *CoreHelper::AssetVars().CustomTextures.getCurVal(true);
    const auto found = records.find(path);
    return found == records.end() ? nullptr : &found->second;
}

bool IsAnimationName(const std::wstring& name) {
    if (!CoreHelper::SysVars_Exists()) return false;
    return CoreHelper::AssetVars().Animations.getCurVal(true)->contains(name);
}

std::int32_t LoadLocation(const NFilepath& path) { return path.IsInResourceFolder() ? kLocationData : kLocationWrite; }

// The leading integer of a number token ("12.5" gives 12).
int LeadingInt(const std::wstring& text) { return static_cast<int>(std::wcstol(text.c_str(), nullptr, 10)); }

// The view borrows the record's strings, so the record must outlive it.
NHelper::TokenView Tokens(const CustomTextureRecord& record) {
    return {record.data(), static_cast<int>(record.size())};
}

std::wstring JoinRecord(const CustomTextureRecord& record) {
    std::wstring joined;
    for (const std::wstring& argument : record) {
        if (!joined.empty()) joined += L' ';
        joined += argument;
    }
    return joined;
}

int MaxTextureSide() {
    // Without a context (headless runs) the common desktop and mobile limit stands in.
    const int side = platform::gl::versionString().empty() ? 0 : platform::gl::maxTextureSize();
    return side > 0 ? side : CTextureMgr::kFallbackMaxTextureSize;
}

} // namespace

// The callback captures this, which is why the destructor has to clear it before the pool goes
// away.
CTextureMgr::CTextureMgr() : CResourceMgrAbstract(ReleaseOrder::textures) {
    // Button-like commands fetch their sets' images through this pool while it exists.
    UIBasicRes::SetImagePrefetch(
        [this](const std::wstring& image) { return PrefetchExpandedTexture(image, StreamLifetime::temporary); });
}

CTextureMgr::~CTextureMgr() {
    UIBasicRes::SetImagePrefetch({});
    // First, while the whole manager stands: a completion may be decoding into it.
    CloseFetchGate();
    PrintPool();
    KMR_LOG_INFO(L"[~CTextureMgr] DESTRUCTION COMPLETE");
}

const ExtensionSet& CTextureMgr::GetSupportedExtensions() {
    static const ExtensionSet extensions{L"png", L"jpg", L"bmp", L"webp"};
    return extensions;
}

std::uint64_t CTextureMgr::GetUsedMemory() {
    std::uint64_t bytes = 0;
    std::lock_guard lock(Pool::_mutex);
    _resources.ForEach([&bytes](const std::wstring&, const ResourcePool<Texture>::Entry& entry) {
        if (entry.resource) bytes += entry.resource->GetUsedMemory();
    });
    return bytes;
}

std::shared_ptr<Texture> CTextureMgr::GetResource(const NFilepath& path, StreamLifetime lifetime) {
    return GetResource(path, lifetime, false);
}

// With prefetch set the recipe lookup is skipped and the path is loaded as a file; PrefetchTexture
// has already turned away paths that have a recipe.
std::shared_ptr<Texture> CTextureMgr::GetResource(const NFilepath& path, StreamLifetime lifetime, bool prefetch) {
    const std::wstring& key = path.GetFilepath();
    if (!IsResourceAvailable(key)) {
        std::shared_ptr<Texture> taken;
        std::lock_guard lock(Pool::_mutex);
        if (const auto* entry = _resources.Find(key)) {
            // Outside play mode a texture only the pool holds is built again: the file may
            // have been edited since.
            const bool stale = entry->resource.use_count() == 1 && !CoreHelper::IsPlayMode();
            if (!stale) {
                std::shared_ptr<Texture> hit = entry->resource;
                // The caller asked for a texture the pool does not keep, so a hit leaves the pool
                // and lives on through the returned pointer.
                if (lifetime == StreamLifetime::dont_cache) taken = _resources.Erase(key);
                return hit;
            }
        }
    }

    std::shared_ptr<Texture> texture;
    if (!prefetch) {
        if (const CustomTextureRecord* record = FindCustomTextureRecord(key)) {
            // Copied: building may write the novel state's records.
            const CustomTextureRecord recipe = *record;
            // The record overload pools its result itself, as temporary, so a recipe texture is in
            // the pool even when the caller passed dont_cache. For other lifetimes the entry is
            // set again below with the caller's own.
            texture = getNewResource(path, recipe, StreamLifetime::temporary);
        }
    }
    // Also reached when a recipe failed: the path is then tried as an ordinary file.
    if (!texture) {
        texture = getNewResource(path, lifetime);
        if (!texture) return nullptr;
    }
    if (lifetime != StreamLifetime::dont_cache) {
        // Declared before the lock, so it is destroyed after the mutex is released. The last
        // reference to an old texture is therefore not dropped while the pool is locked.
        std::shared_ptr<Texture> replaced;
        std::lock_guard lock(Pool::_mutex);
        replaced = _resources.Set(key, {texture, lifetime});
        // Tells UpdatePendingTextures to walk the pool at its next call.
        _texturesAdded = true;
    }
    return texture;
}

std::shared_ptr<Texture> CTextureMgr::getNewResource(const NFilepath& path, StreamLifetime lifetime) {
    auto texture = std::make_shared<Texture>();
    std::shared_ptr<NStream> stream =
        CStreamLoadMgr::GetInstance().get_stream(path, static_cast<std::int32_t>(lifetime), LoadLocation(path));
    if (stream && texture->loadFromStream(std::move(stream))) return texture;
    KMR_LOG_ERROR(L"[CTextureMgr::getNewResource] loadFromStream FAILED. filepath:{}", path.GetFilepath());
    return nullptr;
}

// Builds a texture from its recipe and puts it in the pool. It refuses while anyone besides the
// pool holds the previous texture of that path, since the holder would go on showing the old
// picture. The record is remembered with the result so that GetPooledBuiltFrom can compare it
// later.
std::shared_ptr<Texture> CTextureMgr::getNewResource(const NFilepath& path, const CustomTextureRecord& record,
                                                     StreamLifetime lifetime) {
    const std::wstring& key = path.GetFilepath();
    {
        // Locked for this check alone: building fetches images through GetResource, which takes
        // the same mutex.
        std::lock_guard lock(Pool::_mutex);
        if (const auto* entry = _resources.Find(key); entry && entry->resource.use_count() != 1) {
            KMR_LOG_ERROR(L"cannot create custom texture: '{}'. previous creation still in use. usages: {}", key,
                          entry->resource.use_count());
            return nullptr;
        }
    }
    if (record.empty()) return nullptr;

    const BuildingGuard guard(key);
    if (!guard.entered()) {
        KMR_LOG_ERROR(L"cannot create custom texture: '{}'. its record uses the texture itself", key);
        return nullptr;
    }
    // The first argument selects the kind: the name of the rectangle command means a filled
    // rectangle, anything else is the base image of a composed texture.
    const bool rectangle = IsNameOfCommand(FindRegisteredCommand(L"textureCreateRect"), L"textureCreateRect", record[0]);
    std::shared_ptr<Texture> texture = rectangle ? CreateKmrCustomTexture_rect(record) : CreateKmrCustomTexture(record);
    if (!texture) return nullptr;

    std::shared_ptr<Texture> replaced;
    std::lock_guard lock(Pool::_mutex);
    replaced = _resources.Set(key, {texture, lifetime});
    _builtRecords[key] = {record, texture};
    return texture;
}

std::shared_ptr<Texture> CTextureMgr::GetPooled(const NFilepath& path) {
    std::lock_guard lock(Pool::_mutex);
    const auto* entry = _resources.Find(path.GetFilepath());
    return entry ? entry->resource : nullptr;
}

// Returns the pooled texture if it was built from exactly this record. Equal records are not
// enough: the path may since have been loaded from a file, so the texture remembered at build time
// must also be the one now in the pool. A remembered texture that has died locks to null and does
// not match.
std::shared_ptr<Texture> CTextureMgr::GetPooledBuiltFrom(const NFilepath& path, const CustomTextureRecord& record) {
    std::lock_guard lock(Pool::_mutex);
    const auto* entry = _resources.Find(path.GetFilepath());
    const auto built = _builtRecords.find(path.GetFilepath());
    if (!entry || !entry->resource || built == _builtRecords.end()) return nullptr;
    if (built->second.record != record || built->second.texture.lock() != entry->resource) return nullptr;
    return entry->resource;
}

// Keeps the same texture and changes its lifetime to forever. It loads nothing, so a path that is
// not pooled gives false.
bool CTextureMgr::PinResource(const NFilepath& path) {
    std::shared_ptr<Texture> replaced;
    std::lock_guard lock(Pool::_mutex);
    const auto* entry = _resources.Find(path.GetFilepath());
    if (!entry || !entry->resource) return false;
    if (entry->lifetime != StreamLifetime::forever) {
        replaced = _resources.Set(path.GetFilepath(), {entry->resource, StreamLifetime::forever});
    }
    return true;
}

std::optional<CommandResult> CTextureMgr::PrefetchTexture(const std::wstring& name, StreamLifetime lifetime) {
    return PrefetchImageName(name, lifetime, &MakeScriptFilepath);
}

std::optional<CommandResult> CTextureMgr::PrefetchExpandedTexture(const std::wstring& name, StreamLifetime lifetime) {
    return PrefetchImageName(name, lifetime, &MakeExpandedScriptFilepath);
}

// The resolver decides whether the name is still to be expanded. An animation name is no single
// picture file, so it gives nullopt without a fetch.
std::optional<CommandResult> CTextureMgr::PrefetchImageName(const std::wstring& name, StreamLifetime lifetime,
                                                           NFilepath (*resolve)(const std::wstring&, const std::wstring&)) {
    if (name.empty()) return CommandResult::failed;
    const NFilepath path = resolve(L"Images/", name);
    if (IsAnimationName(name)) return std::nullopt;
    return PrefetchTexture(path, lifetime);
}

// A path with a recipe has no file to fetch and is built when GetResource is asked for it; a
// pooled one needs nothing. Both give nullopt.
std::optional<CommandResult> CTextureMgr::PrefetchTexture(const NFilepath& path, StreamLifetime lifetime) {
    if (FindCustomTextureRecord(path.GetFilepath())) return std::nullopt;
    if (!IsResourceAvailable(path.GetFilepath())) {
        std::lock_guard lock(Pool::_mutex);
        if (_resources.Find(path.GetFilepath())) return std::nullopt;
    }
    // The completion repeats the request with the same lifetime and prefetch set, which decodes
    // the fetched stream and pools the texture.
    const int status = CStreamLoadMgr::GetInstance().TriggerFetchResource_IfNeeded(
        path, FetchCompletion([path, lifetime](CTextureMgr& mgr) { mgr.GetResource(path, lifetime, true); }),
        static_cast<std::int32_t>(lifetime), LoadLocation(path));
    if (const std::optional<std::int32_t> result = FetchResult(status)) return static_cast<CommandResult>(*result);
    return std::nullopt;
}

void CTextureMgr::SetPendingTextureAction(PendingTextureAction action) {
    g_pendingAction = action ? action : &UploadPendingTexture;
}

// Runs the pending action over the pool while the frame budget lasts. If the budget runs out after
// three of ten textures, the flag stays set and the next call starts again from the first, passing
// quickly over those already uploaded. The action runs with the pool locked and in mid-walk, so it
// must not add or remove entries.
void CTextureMgr::UpdatePendingTextures() {
    if (!_texturesAdded) return;
    // Never waits: a worker decoding into the pool must not stall the tick.
    std::unique_lock lock(Pool::_mutex, std::try_to_lock);
    if (!lock.owns_lock()) return;
    // A picture that arrived may be shown now.
    RequestFrame();
    const PendingTextureAction action = g_pendingAction.load();
    bool spent = false;
    _resources.ForEach([&](const std::wstring&, const ResourcePool<Texture>::Entry& entry) {
        // ForEach has no early exit here, so once the budget is spent the remaining entries are
        // skipped one by one.
        if (spent || !entry.resource) return;
        if (CTimeMgr::Exists() && CTimeMgr::GetInstance().IsFrameBudgetExceeded()) {
            spent = true;
            return;
        }
        action(*entry.resource);
    });
    // Cleared while the mutex is still held. GetResource sets the flag under the same mutex, so a
    // texture added by a worker cannot slip in between the walk and this line and be missed.
    if (!spent) _texturesAdded = false;
}

// Composes a base image and overlays. The record is the base name followed by groups of name, x
// and y: {"bg", "hat", "12.5", "40"} draws bg at (0, 0), then hat at (12, 40).
std::shared_ptr<Texture> CreateKmrCustomTexture(const CustomTextureRecord& record) {
    if (record.empty()) return nullptr;
    // The recipe holds its image names expanded: a value that holds braces names that file.
    const NFilepath base = MakeExpandedScriptFilepath(L"Images/", record[0]);
    // The base is fetched first, so a missing one ends the build before any offset is read.
    if (!CTextureMgr::Exists() || !CTextureMgr::GetInstance().GetResource(base, StreamLifetime::temporary)) {
        return nullptr;
    }
    std::vector<OverlayImage> layers{{record[0], {0, 0}}};
    const NHelper::TokenView tokens = Tokens(record);
    for (std::size_t i = 1; i < record.size(); i += 3) {
        const int x = static_cast<int>(i) + 1;
        const int y = static_cast<int>(i) + 2;
        if (!NHelper::CheckTokensAreNumbers(tokens, {x, y})) {
            KMR_LOG_ERROR(L"[CreateKmrCustomTexture] no valid offset for indices: {} {}", x, y);
            return nullptr;
        }
        layers.push_back({record[i], {LeadingInt(record[x]), LeadingInt(record[y])}});
    }
    // A new texture has no size yet, so overlayTexture gives it the size of the base.
    auto texture = std::make_shared<Texture>();
    if (!texture->overlayTexture(layers)) return nullptr;
    return texture;
}

// Makes a rectangle of one colour. Arguments 2 and 3 are width and height, and the colour starts
// at argument 4.
std::shared_ptr<Texture> CreateKmrCustomTexture_rect(const CustomTextureRecord& record) {
    const NHelper::TokenView tokens = Tokens(record);
    if (!NHelper::CheckTokensAreNumbers(tokens, {2, 3})) {
        KMR_LOG_ERROR(L"texture size is not a number: '{}'", JoinRecord(record));
        return nullptr;
    }
    const NHelper::ColourArg colour = NHelper::GetColourArg(tokens, 4);
    if (colour.missing) {
        KMR_LOG_ERROR(L"texture colour is missing or malformed: '{}'", JoinRecord(record));
        return nullptr;
    }

    // Counted in 64 bits and limited to what a texture can hold: a script or a save must not
    // be able to ask for an allocation of any size.
    const std::int64_t width = std::wcstoll(record[2].c_str(), nullptr, 10);
    const std::int64_t height = std::wcstoll(record[3].c_str(), nullptr, 10);
    const std::int64_t side = MaxTextureSide();
    // Numbers too large for 64 bits saturate in wcstoll and are refused here too. With both sides
    // bounded by an int, the product below cannot overflow 64 bits.
    if (width < 1 || height < 1 || width > side || height > side) {
        KMR_LOG_ERROR(L"texture size refused: {} x {} (1 to {} per side). record: '{}'", width, height, side,
                      JoinRecord(record));
        return nullptr;
    }
    // Both limits are needed: 8192 x 8192 may pass per side and still be 67,108,864 pixels.
    if (width * height > platform::maxImagePixels()) {
        KMR_LOG_ERROR(L"texture size refused: {} x {} is more than the {} pixels allowed (setting MaxImagePixels of "
                      L"settings.xml). record: '{}'",
                      width, height, platform::maxImagePixels(), JoinRecord(record));
        return nullptr;
    }
    // Clamped before the cast, because converting an out-of-range float to an 8-bit integer is
    // undefined. 300 becomes 255, -5 becomes 0 and 127.9 becomes 127.
    const auto channel = [](float value) { return static_cast<std::uint8_t>(std::clamp(value, 0.0f, 255.0f)); };
    const std::uint8_t pixel[4] = {channel(colour.colour.r), channel(colour.colour.g), channel(colour.colour.b),
                                   channel(colour.colour.a)};
    const std::size_t count = static_cast<std::size_t>(width * height);
    // Four bytes per pixel: 64 x 32 gives 2048 pixels and 8192 bytes.
    std::vector<std::uint8_t> bytes(count * 4);
    for (std::size_t i = 0; i < count; ++i) std::copy_n(pixel, 4, &bytes[i * 4]);

    auto texture = std::make_shared<Texture>();
    const bool loaded = texture->loadFromData(platform::Image(
        platform::PixelFormat::RGBA8, {static_cast<int>(width), static_cast<int>(height)}, std::move(bytes), 4));
    KMR_CHECK(loaded);
    // A refused image is no texture: handing it out would draw nothing and report success.
    if (!loaded) return nullptr;
    return texture;
}

// Loads the name into a throwaway controller, so the answer comes from the sprites' own loading
// code and costs a real load.
bool CanLoadAsSpriteImage(const std::wstring& name) {
    CSpriteAnimationCtrl scratch;
    return scratch.loadTextureFromFile(name);
}

} // namespace kmr
