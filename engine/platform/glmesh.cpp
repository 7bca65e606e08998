/*
 * Uploads vertex and index data into GL buffers, records its layout in a vertex array and draws
 * it. A Buffer is filled first and then moved into a Mesh, which keeps it alive for its vertex
 * array; the mesh's count is set separately and bounds what a draw may read. Calls that bind a
 * vertex array end by binding 0 again, because an element buffer bound later would otherwise be
 * recorded in that array. The wireframe functions build position and edge lists on the CPU, and
 * compileLineMesh turns such lists into a Mesh.
 */
#include "platform/glmesh.h"

#include <GLES3/gl3.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/glprogram.h"

namespace kmr::platform::gl {
namespace {

GLuint generateBuffer() {
    GLuint id = 0;
    glGenBuffers(1, &id);
    return id;
}

GLuint generateVertexArray() {
    GLuint id = 0;
    glGenVertexArrays(1, &id);
    return id;
}

GLenum toGl(BufferTarget target) { return target == BufferTarget::Array ? GL_ARRAY_BUFFER : GL_ELEMENT_ARRAY_BUFFER; }

// StreamDraw leaves the switch and meets the return at the end. Without a default label a compiler
// can warn when a new enumerator has no case; the primitive overload does the same with Lines.
GLenum toGl(BufferUsage usage) {
    switch (usage) {
    case BufferUsage::StaticDraw: return GL_STATIC_DRAW;
    case BufferUsage::DynamicDraw: return GL_DYNAMIC_DRAW;
    case BufferUsage::StreamDraw: break;
    }
    return GL_STREAM_DRAW;
}

GLenum toGl(MeshPrimitive primitive) {
    switch (primitive) {
    case MeshPrimitive::Triangles: return GL_TRIANGLES;
    case MeshPrimitive::TriangleStrip: return GL_TRIANGLE_STRIP;
    case MeshPrimitive::Points: return GL_POINTS;
    case MeshPrimitive::LineStrip: return GL_LINE_STRIP;
    case MeshPrimitive::LineLoop: return GL_LINE_LOOP;
    case MeshPrimitive::TriangleFan: return GL_TRIANGLE_FAN;
    case MeshPrimitive::Lines: break;
    }
    return GL_LINES;
}

} // namespace

Buffer::Buffer(BufferTarget target) : _name(ObjectKind::Buffer, generateBuffer()), _target(target) {}

// The bytes go on as std::byte, for which the private overload below is an exact match and wins
// over the template, so the typed forms share one upload path.
void Buffer::setData(std::span<const std::uint8_t> bytes, BufferUsage usage) { setData(std::as_bytes(bytes), usage); }

void Buffer::setData(std::span<const std::byte> bytes, BufferUsage usage) {
    // Element buffers bind into the current vertex array; none must be bound while loading.
    if (_target == BufferTarget::ElementArray) glBindVertexArray(0);
    glBindBuffer(toGl(_target), id());
    glBufferData(toGl(_target), static_cast<GLsizeiptr>(bytes.size()), bytes.data(), toGl(usage));
    // glBufferData allocates new storage, so the buffer may grow or shrink here. _size must follow
    // it, since setSubData checks its range against this value.
    _size = bytes.size();
}

bool Buffer::setSubData(std::size_t offset, std::span<const std::uint8_t> bytes) {
    // Testing the offset first keeps the unsigned subtraction from wrapping. With 16 bytes stored
    // and offset 12, 8 new bytes are refused because 4 remain. An empty span at offset 16 passes
    // and changes nothing.
    if (offset > _size || bytes.size() > _size - offset) return false;
    if (_target == BufferTarget::ElementArray) glBindVertexArray(0);
    glBindBuffer(toGl(_target), id());
    glBufferSubData(toGl(_target), static_cast<GLintptr>(offset), static_cast<GLsizeiptr>(bytes.size()), bytes.data());
    return true;
}

Mesh::Mesh(MeshPrimitive primitive) : _name(ObjectKind::VertexArray, generateVertexArray()), _primitive(primitive) {}

Mesh& Mesh::setCount(int count) {
    _count = count;
    return *this;
}

// GL stores the buffer bound to GL_ARRAY_BUFFER in the vertex array at the moment
// glVertexAttribPointer runs, so the order is vertex array, buffer, pointers. The count is left as
// it was; set it with setCount.
Mesh& Mesh::addVertexBuffer(Buffer buffer, int positionComponents, bool textureCoordinates) {
    _vertexBuffer = std::move(buffer);
    // Three position floats with texture coordinates give (3 + 2) * 4 = 20 bytes a vertex, with
    // the coordinates at byte 12. Two position floats alone give 8, and GL then supplies z = 0 to
    // a vec3 input.
    const GLsizei stride = static_cast<GLsizei>((positionComponents + (textureCoordinates ? 2 : 0)) * sizeof(float));
    glBindVertexArray(id());
    glBindBuffer(GL_ARRAY_BUFFER, _vertexBuffer->id());
    glEnableVertexAttribArray(kPositionLocation);
    glVertexAttribPointer(kPositionLocation, positionComponents, GL_FLOAT, GL_FALSE, stride, nullptr);
    if (textureCoordinates) {
        glEnableVertexAttribArray(kTextureCoordinatesLocation);
        glVertexAttribPointer(kTextureCoordinatesLocation, 2, GL_FLOAT, GL_FALSE, stride,
                              reinterpret_cast<const void*>(positionComponents * sizeof(float)));
    } else {
        // An earlier call on this mesh may have enabled this input; left on, draws would go on
        // reading it through the old pointer.
        glDisableVertexAttribArray(kTextureCoordinatesLocation);
    }
    glBindVertexArray(0);
    return *this;
}

Mesh& Mesh::addVertexBuffer(Buffer buffer, std::size_t stride, std::span<const VertexAttribute> attributes) {
    _vertexBuffer = std::move(buffer);
    glBindVertexArray(id());
    glBindBuffer(GL_ARRAY_BUFFER, _vertexBuffer->id());
    for (const VertexAttribute& attribute : attributes) {
        const auto location = static_cast<GLuint>(attribute.location);
        // With a buffer bound, GL takes this pointer argument as a byte offset into the buffer,
        // not as an address.
        const void* offset = reinterpret_cast<const void*>(attribute.offset);
        glEnableVertexAttribArray(location);
        if (attribute.kind == VertexComponents::UnsignedInt) {
            glVertexAttribIPointer(location, attribute.components, GL_UNSIGNED_INT, static_cast<GLsizei>(stride), offset);
        } else {
            glVertexAttribPointer(location, attribute.components, GL_FLOAT, GL_FALSE, static_cast<GLsizei>(stride), offset);
        }
    }
    glBindVertexArray(0);
    return *this;
}

// The element buffer binding is part of the vertex array's state, so the buffer is bound while the
// array is current and the array is released before anything else can rebind it. From here on
// isIndexed() is true, and drawRange reads first and count as indices of this type.
Mesh& Mesh::setIndexBuffer(Buffer buffer, MeshIndexType type) {
    _indexBuffer = std::move(buffer);
    _indexType = type;
    glBindVertexArray(id());
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _indexBuffer->id());
    glBindVertexArray(0);
    return *this;
}

void Mesh::draw(const Program& program) { drawRange(program, 0, _count); }

void Mesh::drawRange(const Program& program, int first, int count) {
    // A mesh whose count was not set has 0 and draws nothing. Otherwise the range is cut at the
    // end: with a mesh count of 24, first 18 and count 10 draw 6. Subtracting from _count, rather
    // than adding first and count, cannot overflow here.
    if (first < 0 || count <= 0 || first >= _count) return;
    count = std::min(count, _count - first);
    program.use();
    glBindVertexArray(id());
    if (isIndexed()) {
        const bool shortIndices = _indexType == MeshIndexType::UnsignedShort;
        // glDrawElements wants the start in bytes: index 6 is at byte 12 with 16-bit indices and
        // at byte 24 with 32-bit ones. glDrawArrays below takes the vertex number itself.
        const std::size_t offset = static_cast<std::size_t>(first) * (shortIndices ? 2 : 4);
        glDrawElements(toGl(_primitive), count, shortIndices ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT,
                       reinterpret_cast<const void*>(offset));
    } else {
        glDrawArrays(toGl(_primitive), first, count);
    }
    glBindVertexArray(0);
}

// Corner 5 is binary 101 and so lies at (1, -1, 1).
LineMeshData wireCubeData() {
    LineMeshData data;
    // Corner i has x = bit 0, y = bit 1, z = bit 2 (0 for -1, 1 for +1).
    for (int i = 0; i < 8; ++i) {
        data.positions.push_back(i & 1 ? 1.0f : -1.0f);
        data.positions.push_back(i & 2 ? 1.0f : -1.0f);
        data.positions.push_back(i & 4 ? 1.0f : -1.0f);
    }
    // Every edge joins two corners that differ in one bit.
    for (std::uint16_t i = 0; i < 8; ++i) {
        for (const std::uint16_t bit : {1, 2, 4}) {
            // Starting an edge just from the end whose bit is clear lists it once. Corner 0 starts
            // edges to 1, 2 and 4, corner 3 starts one to 7, and corner 7 starts none, which makes
            // 12 edges and 24 indices.
            if ((i & bit) == 0) {
                data.indices.push_back(i);
                data.indices.push_back(static_cast<std::uint16_t>(i | bit));
            }
        }
    }
    return data;
}

LineMeshData wireSphereData(int rings, int segments) {
    LineMeshData data;
    // Fewer than two rings leave no circle between the poles, and fewer than three segments no
    // closed outline; the result is then empty.
    if (rings < 2 || segments < 3) return data;
    data.positions.reserve(static_cast<std::size_t>(2 + (rings - 1) * segments) * 3);
    const auto addVertex = [&](float x, float y, float z) {
        data.positions.push_back(x);
        data.positions.push_back(y);
        data.positions.push_back(z);
    };
    // Bottom pole, the circles from bottom to top, top pole.
    addVertex(0.0f, -1.0f, 0.0f);
    for (int ring = 1; ring < rings; ++ring) {
        // Latitude runs from just above -90 degrees to just below 90. With 4 rings the circles lie
        // at -45, 0 and 45 degrees; the poles are added separately as single vertices.
        const double latitude = std::numbers::pi * ring / rings - std::numbers::pi / 2;
        const double y = std::sin(latitude);
        const double radius = std::cos(latitude);
        for (int segment = 0; segment < segments; ++segment) {
            const double longitude = 2 * std::numbers::pi * segment / segments;
            addVertex(static_cast<float>(radius * std::sin(longitude)), static_cast<float>(y),
                      static_cast<float>(radius * std::cos(longitude)));
        }
    }
    addVertex(0.0f, 1.0f, 0.0f);

    const auto ringVertex = [&](int ring, int segment) {
        // Vertex 0 is the bottom pole, so circles start at 1. The modulo closes a circle: with 8
        // segments, ring 2 and segment 8 give 1 + 8 + 0 = 9, the same vertex as segment 0. This
        // must match the order in which the vertices were added.
        return static_cast<std::uint16_t>(1 + (ring - 1) * segments + segment % segments);
    };
    const auto topPole = static_cast<std::uint16_t>(1 + (rings - 1) * segments);
    const auto addEdge = [&](std::uint16_t a, std::uint16_t b) {
        data.indices.push_back(a);
        data.indices.push_back(b);
    };
    for (int ring = 1; ring < rings; ++ring) {
        for (int segment = 0; segment < segments; ++segment) addEdge(ringVertex(ring, segment), ringVertex(ring, segment + 1));
    }
    // Each meridian climbs from the bottom pole through the circles to the top pole. For 4 rings
    // and 8 segments that is 4 edges times 8, plus 24 on the circles: 56 edges over 26 vertices.
    for (int segment = 0; segment < segments; ++segment) {
        addEdge(0, ringVertex(1, segment));
        for (int ring = 1; ring + 1 < rings; ++ring) addEdge(ringVertex(ring, segment), ringVertex(ring + 1, segment));
        addEdge(ringVertex(rings - 1, segment), topPole);
    }
    return data;
}

// The buffers are filled before they are moved into the mesh. The count is the number of indices,
// not of edges or vertices: 24 for the cube.
Mesh compileLineMesh(const LineMeshData& data) {
    Buffer vertices(BufferTarget::Array);
    vertices.setData(std::span<const float>(data.positions));
    Buffer indices(BufferTarget::ElementArray);
    indices.setData(std::span<const std::uint16_t>(data.indices));
    Mesh mesh(MeshPrimitive::Lines);
    mesh.addVertexBuffer(std::move(vertices), 3, false)
        .setIndexBuffer(std::move(indices), MeshIndexType::UnsignedShort)
        .setCount(static_cast<int>(data.indices.size()));
    return mesh;
}

} // namespace kmr::platform::gl
