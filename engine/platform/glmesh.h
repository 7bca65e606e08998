#pragma once
// Buffers and meshes (a vertex array with interleaved position at location 0 and texture
// coordinates at location 1, or any attributes at given locations; optional indices), and the
// wireframe cube and sphere.
// Context thread only, except that they may be destroyed on any thread.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/gl.h"

namespace kmr::platform::gl {

class Program;

enum class BufferTarget { Array, ElementArray };
enum class BufferUsage { StaticDraw, DynamicDraw, StreamDraw };

class Buffer {
public:
    explicit Buffer(BufferTarget target = BufferTarget::Array);
    Buffer(Buffer&&) noexcept = default;
    Buffer& operator=(Buffer&&) noexcept = default;

    std::uint32_t id() const { return _name.id(); }
    BufferTarget target() const { return _target; }
    std::size_t size() const { return _size; }

    // Replaces the whole contents.
    void setData(std::span<const std::uint8_t> bytes, BufferUsage usage = BufferUsage::StaticDraw);
    template <typename T>
    void setData(std::span<const T> values, BufferUsage usage = BufferUsage::StaticDraw) {
        setData(std::as_bytes(values), usage);
    }
    // Overwrites part of the contents; false when the range is outside the buffer.
    bool setSubData(std::size_t offset, std::span<const std::uint8_t> bytes);

private:
    void setData(std::span<const std::byte> bytes, BufferUsage usage);

    ObjectName _name;
    BufferTarget _target;
    std::size_t _size = 0;
};

enum class MeshPrimitive { Triangles, TriangleStrip, Lines, Points, LineStrip, LineLoop, TriangleFan };
enum class MeshIndexType { UnsignedShort, UnsignedInt };

// How a shader input reads its components: floats, or unsigned integers (ids the shader
// compares, which must not pass through floating point).
enum class VertexComponents { Float, UnsignedInt };

// One input of an interleaved vertex: its location, component count (1 to 4), kind and byte
// offset inside the vertex. Every component is four bytes.
struct VertexAttribute {
    int location = 0;
    int components = 1;
    VertexComponents kind = VertexComponents::Float;
    std::size_t offset = 0;
};

class Mesh {
public:
    explicit Mesh(MeshPrimitive primitive = MeshPrimitive::Triangles);
    Mesh(Mesh&&) noexcept = default;
    Mesh& operator=(Mesh&&) noexcept = default;

    std::uint32_t id() const { return _name.id(); }
    MeshPrimitive primitive() const { return _primitive; }
    int count() const { return _count; }
    bool isIndexed() const { return _indexBuffer.has_value(); }

    // Vertices or indices to draw.
    Mesh& setCount(int count);
    // Takes the vertex buffer. Each vertex: `positionComponents` (2 or 3) floats of position,
    // then, when `textureCoordinates` is set, two floats of texture coordinates.
    Mesh& addVertexBuffer(Buffer buffer, int positionComponents, bool textureCoordinates);
    // Takes the vertex buffer with the given interleaved layout, `stride` bytes a vertex.
    Mesh& addVertexBuffer(Buffer buffer, std::size_t stride, std::span<const VertexAttribute> attributes);
    // Takes the index buffer; the count then counts indices.
    Mesh& setIndexBuffer(Buffer buffer, MeshIndexType type);

    void draw(const Program& program);
    // Draws `count` vertices (or indices) from the `first` on, within the mesh's count: one
    // buffer can hold several pieces that are drawn with different uniforms.
    void drawRange(const Program& program, int first, int count);

private:
    ObjectName _name;
    MeshPrimitive _primitive;
    int _count = 0;
    MeshIndexType _indexType = MeshIndexType::UnsignedShort;
    std::optional<Buffer> _vertexBuffer;
    std::optional<Buffer> _indexBuffer;
};

// Positions (x, y, z) and line indices, two per edge. Needs no context.
struct LineMeshData {
    std::vector<float> positions;
    std::vector<std::uint16_t> indices;
};

// The 8 corners (±1, ±1, ±1) joined by the cube's 12 edges.
LineMeshData wireCubeData();
// A sphere of radius 1 around the origin with its poles on ±y: `rings` - 1 circles of latitude
// and `segments` meridians from pole to pole. Four rings and eight segments give three circles
// and eight meridians.
LineMeshData wireSphereData(int rings = 4, int segments = 8);

// A line mesh with positions at location 0, ready for the line program.
Mesh compileLineMesh(const LineMeshData& data);

} // namespace kmr::platform::gl
