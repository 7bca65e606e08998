#include "tilemap/TilemapBuffer.h"

#include <cmath>

#include "runtime/FrameRequest.h"
#include "render/ResourceRelease.h"
#include "render/Texture.h"
#include "render/TextureMgr.h"
#include "runtime/TimeMgr.h"
#include "tilemap/TilemapBufferMgr.h"

namespace kmr {

// Never in a component container: nothing runs its phases but the tile-map manager's tick.
CTilemapBuffer::CTilemapBuffer() : CComponent(kOrdinal, kPhaseNone) {}

CTilemapBuffer::CTilemapBuffer(const CTilemapBuffer& other) = default;

CTilemapBuffer::~CTilemapBuffer() = default;

std::unique_ptr<CComponent> CTilemapBuffer::Clone() const { return std::make_unique<CTilemapBuffer>(*this); }

bool CTilemapBuffer::loadFromStream(std::shared_ptr<NStream> stream) {
    return loadFromStream(std::move(stream), CurrentTilesetImageSource());
}

void CTilemapBuffer::Update() {
    AdvanceClocks(CTimeMgr::Exists() ? CTimeMgr::GetInstance().GetDeltaUpdateMs() : 0.0);
}

void CTilemapBuffer::AdvanceClocks(double deltaMs) {
    for (TilesetInfo& tileset : _tileset_infos) {
        for (auto& [tile, animation] : tileset.animations) {
            // The remainder by 0 is NaN, which would stick for good.
            if (animation.total_ms == 0.0f) continue;
            // An animated tile may turn to its next picture on any tick.
            RequestFrame();
            const auto sum = static_cast<float>(static_cast<double>(animation.elapsed_ms) + deltaMs);
            animation.elapsed_ms = std::fmod(sum, animation.total_ms);
        }
    }
}

LayerInfo& CTilemapBuffer::GetLayerInfo(const std::wstring& name) { return _layer_info[name]; }

std::shared_ptr<Texture> LoadTilesetTexture(const NFilepath& path) {
    if (!CTextureMgr::Exists()) return nullptr;
    // A prefetch completion reads the map on the loader's worker, where the novel state's
    // runtime textures are not to be read.
    return CTextureMgr::GetInstance().GetResource(path, StreamLifetime::temporary, !OnCoreThread());
}

} // namespace kmr
