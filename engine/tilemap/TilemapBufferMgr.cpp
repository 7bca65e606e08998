#include "tilemap/TilemapBufferMgr.h"

#include <utility>

#include "foundation/Log.h"

namespace kmr {

namespace {
// Set for the length of a manager's look-up on its thread; a completion running on the loader's
// worker thus uses the manager it belongs to, never whichever instance the singleton holds now.
thread_local const TilesetImageSource* tLookupImageSource = nullptr;

class LookupImageSourceScope {
public:
    explicit LookupImageSourceScope(const TilesetImageSource& source)
        : _outer(std::exchange(tLookupImageSource, &source)) {}
    ~LookupImageSourceScope() { tLookupImageSource = _outer; }
    LookupImageSourceScope(const LookupImageSourceScope&) = delete;
    LookupImageSourceScope& operator=(const LookupImageSourceScope&) = delete;

private:
    const TilesetImageSource* _outer;
};
} // namespace

CTilemapBufferMgr::CTilemapBufferMgr() : CResourceMgrAbstract(ReleaseOrder::tileMaps) {}

CTilemapBufferMgr::~CTilemapBufferMgr() {
    // First, while the whole manager stands: a completion may be reading a map for it.
    CloseFetchGate();
    PrintPool();
    KMR_LOG_INFO(L"[~CTilemapBufferMgr] DESTRUCTION COMPLETE");
}

const ExtensionSet& CTilemapBufferMgr::GetSupportedExtensions() {
    static const ExtensionSet extensions{L"json"};
    return extensions;
}

std::shared_ptr<CTilemapBuffer> CTilemapBufferMgr::GetResource(const NFilepath& path, StreamLifetime lifetime) {
    const TilesetImageSource source = GetTilesetImageSource();
    const LookupImageSourceScope scope(source);
    return CResourceMgrAbstract::GetResource(path, lifetime);
}

void CTilemapBufferMgr::UpdateBuffers() {
    // Under the pool lock: a buffer is pooled only once it is read, and its clocks are touched
    // by nothing else, so the walk takes no copy of the pool on every tick.
    std::lock_guard lock(CResourceMgrAbstract::_mutex);
    _resources.ForEach([](const std::wstring&, const ResourcePool<CTilemapBuffer>::Entry& entry) {
        if (entry.resource) entry.resource->Update();
    });
}

void CTilemapBufferMgr::SetTilesetImageSource(TilesetImageSource source) {
    std::lock_guard lock(_sourceMutex);
    _imageSource = std::move(source);
}

TilesetImageSource CTilemapBufferMgr::GetTilesetImageSource() {
    std::lock_guard lock(_sourceMutex);
    if (_imageSource) return _imageSource;
    return &LoadTilesetTexture;
}

TilesetImageSource CurrentTilesetImageSource() {
    if (tLookupImageSource && *tLookupImageSource) return *tLookupImageSource;
    return &LoadTilesetTexture;
}

} // namespace kmr
