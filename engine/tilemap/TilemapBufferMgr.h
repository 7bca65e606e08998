#pragma once
// The pool of tile maps under "Maps/" (json), shared by project path: every object that shows a
// map holds the same buffer and so the same animation clocks. Maps count no bytes of their own:
// their tileset textures are counted by the texture manager.
//
//   auto map = CTilemapBufferMgr::GetInstance().GetResource(NFilepath(L"/Maps/town.json"),
//                                                          StreamLifetime::temporary);
//
// Threads: as CResourceMgrAbstract; UpdateBuffers on the engine thread.

#include <mutex>

#include "foundation/Singleton.h"
#include "render/ResourceMgrAbstract.h"
#include "tilemap/TilemapBuffer.h"

namespace kmr {

class CTilemapBufferMgr : public CResourceMgrAbstract<CTilemapBufferMgr, CTilemapBuffer>,
                          public CoreUtility::Singleton<CTilemapBufferMgr> {
public:
    CTilemapBufferMgr();
    ~CTilemapBufferMgr() override;
    const ExtensionSet& GetSupportedExtensions() override;
    // The template's look-up, with this manager's image source for the maps it reads (on the
    // calling thread, which is the loader's worker for a prefetch completion).
    std::shared_ptr<CTilemapBuffer> GetResource(const NFilepath& path, StreamLifetime lifetime) override;

    // Advances the animation clocks of every pooled map, once per tick; a map handed out
    // uncached is not pooled and keeps its clocks at 0. Engine thread.
    void UpdateBuffers();

    // Where the maps read by this manager get their tileset images: the texture manager, unless
    // a test swaps in its own (nullptr puts the texture manager back). Any thread.
    void SetTilesetImageSource(TilesetImageSource source);
    TilesetImageSource GetTilesetImageSource();

private:
    std::mutex _sourceMutex;
    TilesetImageSource _imageSource;
};

// The image source of the tile-map manager whose look-up runs on this thread; outside one, the
// texture manager (LoadTilesetTexture). What CTilemapBuffer::loadFromStream(stream) uses.
TilesetImageSource CurrentTilesetImageSource();

} // namespace kmr
