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
#include "platform/gltexture.h"
#include "render/CameraView.h"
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

namespace kmr {

namespace {

// The flat textured program with the colour key of a tileset: texels of the tileset's
// transparent colour are not drawn, as the map editor shows them. Textures are sampled nearest,
// so a keyed texel arrives exactly.
constexpr const char* kTileVertex = R"(
layout(location = 0) in highp vec3 position;
layout(location = 1) in mediump vec2 textureCoordinates;
uniform highp mat4 transformationProjectionMatrix;
uniform highp mat3 textureMatrix;
out mediump vec2 interpolatedTextureCoordinates;
void main() {
    interpolatedTextureCoordinates = (textureMatrix * vec3(textureCoordinates, 1.0)).xy;
    gl_Position = transformationProjectionMatrix * vec4(position, 1.0);
}
)";

constexpr const char* kTileFragment = R"(
uniform lowp vec4 color;
uniform mediump sampler2D textureData;
// rgb: the keyed colour; a: 1 when the tileset has one.
uniform mediump vec4 transparentColor;
in mediump vec2 interpolatedTextureCoordinates;
out lowp vec4 fragmentColor;
void main() {
    mediump vec4 texel = texture(textureData, interpolatedTextureCoordinates);
    if (transparentColor.a > 0.5 && all(lessThan(abs(texel.rgb - transparentColor.rgb), vec3(0.5 / 255.0)))) discard;
    fragmentColor = color * texel;
}
)";

class TileProgram : public platform::gl::Program {
public:
    TileProgram() {
        _ok = build(kTileVertex, kTileFragment);
        if (!_ok) return;
        _matrix = uniformLocation("transformationProjectionMatrix");
        _textureMatrix = uniformLocation("textureMatrix");
        _color = uniformLocation("color");
        _transparent = uniformLocation("transparentColor");
        setUniform(uniformLocation("textureData"), 0);
        setUniform(_matrix, platform::gl::kIdentity4);
        setUniform(_textureMatrix, platform::gl::kIdentity3);
        setUniform(_color, platform::gl::Vec4{1.0f, 1.0f, 1.0f, 1.0f});
        setUniform(_transparent, platform::gl::Vec4{0.0f, 0.0f, 0.0f, 0.0f});
    }

    bool ok() const { return _ok; }
    void setColor(const platform::gl::Vec4& colour) { setUniform(_color, colour); }
    void setTransparentColor(const platform::gl::Vec4& key) { setUniform(_transparent, key); }
    void setTextureMatrix(const platform::gl::Mat3& matrix) { setUniform(_textureMatrix, matrix); }
    void setTransformationProjectionMatrix(const platform::gl::Mat4& matrix) { setUniform(_matrix, matrix); }

private:
    bool _ok = false;
    int _matrix = -1;
    int _textureMatrix = -1;
    int _color = -1;
    int _transparent = -1;
};

// One program serves every map: the last buffer that draws with it releases it.
std::shared_ptr<TileProgram> SharedTileProgram() {
    static std::weak_ptr<TileProgram> shared;
    if (auto program = shared.lock()) return program;
    auto program = std::make_shared<TileProgram>();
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

    // The layer's colour, its alpha times the layer's opacity.
    void SetColor(const CoreMath::Colour& colour, float opacity) {
        _program->setColor(platform::gl::Vec4{colour.r / 255.0f, colour.g / 255.0f, colour.b / 255.0f,
                                              colour.a / 255.0f * opacity});
    }

    // Binds a tileset's image with its transparent colour.
    void BindTexture(Texture& texture, const TilesetInfo& tileset) {
        if (platform::gl::Texture2D* gl_texture = texture.getTextureToRender()) gl_texture->bind(0);
        platform::gl::Vec4 key{0.0f, 0.0f, 0.0f, 0.0f};
        if (tileset.transparentcolor) {
            const std::uint32_t rgb = *tileset.transparentcolor;
            key = {static_cast<float>((rgb >> 16) & 0xFF) / 255.0f, static_cast<float>((rgb >> 8) & 0xFF) / 255.0f,
                   static_cast<float>(rgb & 0xFF) / 255.0f, 1.0f};
        }
        _program->setTransparentColor(key);
    }

    void DrawTile(const TileCellDraw& draw) {
        _program->setTextureMatrix(TileMat3(draw.texture_matrix));
        _program->setTransformationProjectionMatrix(TileMat4(draw.transformation));
        _mesh.draw(*_program);
    }

private:
    platform::gl::Mesh _mesh;
    std::shared_ptr<TileProgram> _program;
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
    const CameraView* camera = CurrentCameraView();
    if (!camera) return;
    if (!_impl) _impl = std::make_shared<CTilemapBufferImpl>();
    if (!_impl->ok()) return;

    const CRenderable* renderable = state.PeekComponent<CRenderable>();
    const glm::mat4 wvp =
        camera->WVPMatrix(*state.GetComponent<CTransform>(), renderable ? renderable->_camera_relationship : 0);
    const auto found = _layer_info.find(layerName);
    if (found == _layer_info.end()) {
        ReportFailedCheck("layer_iter != _layer_info.end()", __FILE__, __LINE__, "RenderLayer_Actual", std::string());
        detail::BreakIfDebugging();
        return;
    }
    const LayerInfo& info = found->second;
    const CColour* colour = state.PeekComponent<CColour>();
    _impl->SetColor(colour ? colour->GetColourWorld() : kColourWhite, info.opacity);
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
                const auto tileset = static_cast<std::size_t>(draw.tileset_index);
                if (const auto& texture = _tileset_textures[tileset]) {
                    _impl->BindTexture(*texture, _tileset_infos[tileset]);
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
