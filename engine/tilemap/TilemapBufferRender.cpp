#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "foundation/BlendMode.h"
#include "foundation/Colour.h"
#include "foundation/Log.h"
#include "platform/glmesh.h"
#include "platform/glprogram.h"
#include "render/RenderMgr.h"
#include "render/RendererStatus.h"
#include "render/Texture.h"
#include "scene/Colour.h"
#include "scene/Obj.h"
#include "scene/Renderable.h"
#include "scene/State_Abstract.h"
#include "scene/Transform.h"
#include "tilemap/TilemapBuffer.h"
#include "tilemap/TilemapRender.h"
#include "world3d/CameraMgr.h"

namespace kmr {

namespace {

// One program serves every map: the last buffer that draws with it releases it.
std::shared_ptr<platform::gl::FlatProgram> SharedTileProgram() {
    static std::weak_ptr<platform::gl::FlatProgram> shared;
    if (auto program = shared.lock()) return program;
    auto program = std::make_shared<platform::gl::FlatProgram>(platform::gl::BuiltinProgram::TexturedFlatTransformed);
    if (!program->ok()) KMR_LOG_ERROR("CTilemapBufferImpl: the tile program could not be built: {}", program->log());
    shared = program;
    return program;
}

platform::gl::Mat3 TileMat3(const glm::mat3& m) {
    platform::gl::Mat3 out;
    std::memcpy(out.data(), glm::value_ptr(m), sizeof(out));
    return out;
}

platform::gl::Mat4 TileMat4(const glm::mat4& m) {
    platform::gl::Mat4 out;
    std::memcpy(out.data(), glm::value_ptr(m), sizeof(out));
    return out;
}

} // namespace

class CTilemapBuffer::CTilemapBufferImpl {
public:
    CTilemapBufferImpl() : _mesh(platform::gl::MeshPrimitive::TriangleStrip), _program(SharedTileProgram()) {
        // A unit quad, y down in layer space: its corner at y = 0 takes the top of the tile (v = 1).
        const float vertices[] = {0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 1, 0, 0, 1, 1, 1, 1, 0, 1, 0};
        platform::gl::Buffer buffer;
        buffer.setData(std::span<const float>(vertices));
        _mesh.addVertexBuffer(std::move(buffer), 3, true).setCount(4);
    }

    bool ok() const { return _program && _program->ok(); }

    void SetColor(const CoreMath::Colour& colour) {
        _program->setColor(platform::gl::Vec4{colour.r / 255.0f, colour.g / 255.0f, colour.b / 255.0f, colour.a / 255.0f});
    }

    void BindTexture(Texture& texture) {
        if (platform::gl::Texture2D* gl_texture = texture.getTextureToRender()) _program->bindTexture(*gl_texture);
    }

    void DrawTile(const TileCellDraw& draw) {
        _program->setTextureMatrix(TileMat3(draw.texture_matrix));
        _program->setTransformationProjectionMatrix(TileMat4(draw.transformation));
        _mesh.draw(*_program);
    }

private:
    platform::gl::Mesh _mesh;
    std::shared_ptr<platform::gl::FlatProgram> _program;
};

void CTilemapBuffer::RenderLayer(NObj& layer, const std::wstring& layerName) {
    if (!CRenderMgr::Exists()) return;
    CRenderMgr& render = CRenderMgr::GetInstance();
    // Tiles blend normally whatever the manager's mode; its own mode is applied again after, so
    // the next drawer finds what it expects.
    render.SetBlendMode(kBlendModeNormal);
    RenderLayer_Actual(layer, layerName);
    render.SetBlendMode(render.GetBlendMode());
}

void CTilemapBuffer::RenderLayer_Actual(NObj& layer, const std::wstring& layerName) {
    NState_Abstract& state = layer.GetAbstractState(NStateGetMethod::CURRENT);
    if (!state.HasComponent<CTransform>()) {
        KMR_CHECK(state.HasComponent<CTransform>());
        return;
    }
    if (!CCameraMgr::Exists()) return;
    if (!_impl) _impl = std::make_shared<CTilemapBufferImpl>();
    if (!_impl->ok()) return;

    const CRenderable* renderable = state.PeekComponent<CRenderable>();
    const glm::mat4 wvp = CCameraMgr::GetInstance().GetWVPMatrix(*state.GetComponent<CTransform>(),
                                                                 renderable ? renderable->_camera_relationship : 0);
    const CColour* colour = state.PeekComponent<CColour>();
    _impl->SetColor(colour ? colour->GetColourWorld() : kColourWhite);

    const auto found = _layer_info.find(layerName);
    if (found == _layer_info.end()) {
        ReportFailedCheck("layer_iter != _layer_info.end()", __FILE__, __LINE__, "RenderLayer_Actual", std::string());
        detail::BreakIfDebugging();
        return;
    }
    const LayerInfo& info = found->second;
    if (!info.visible) return;
    if (!TilesetTablesSound(*this)) return;

    CRenderMgr& render = CRenderMgr::GetInstance();
    // Made once: the label as a wide string would otherwise be allocated for every tile.
    const std::wstring countLabel(kTileDrawCountLabel);
    TilesetDrawInfos infos;
    // Only the cells that may be in view are walked, row by row in the data's order; the
    // per-cell test still decides which of them draw.
    const TileCellRange range = VisibleTileCells(*this, info, wvp);
    const auto columns = static_cast<std::size_t>(_width);
    std::int32_t bound = -1;
    for (std::size_t row = range.first_row; row < range.end_row; ++row) {
        const std::size_t rowStart = row * columns;
        const std::size_t rowEnd = std::min(rowStart + range.end_column, info.cells.size());
        for (std::size_t i = rowStart + range.first_column; i < rowEnd; ++i) {
            TileCellDraw draw;
            const TileCellStep step = PrepareTileCell(*this, info, i, wvp, infos, draw);
            if (step == TileCellStep::Stop) return;
            if (step == TileCellStep::Empty || step == TileCellStep::Culled) continue;
            // Bound only for a tile that draws: binding for culled cells would cost more than
            // the draw of the tiles in view.
            if (draw.tileset_index != bound) {
                if (const auto& texture = _tileset_textures[static_cast<std::size_t>(draw.tileset_index)]) {
                    _impl->BindTexture(*texture);
                }
                bound = draw.tileset_index;
            }
            _impl->DrawTile(draw);
            render.AddRenderCount(countLabel);
            CheckRendererStatus(__FILE__, __LINE__);
        }
    }

    // The map's rectangle in layer space, shown with the bounding-box view only.
    const glm::mat4 box =
        wvp *
        glm::scale(glm::mat4(1.0f), glm::vec3(static_cast<float>(_tile_width * _width),
                                              static_cast<float>(_tile_height * _height), 0.0f)) *
        glm::translate(glm::mat4(1.0f), glm::vec3(0.5f, 0.5f, 0.0f));
    render.DrawWireBox(box, CoreMath::Colour{0.0f, 255.0f, 255.0f, 255.0f}, false);
}

} // namespace kmr
