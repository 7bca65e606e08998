#pragma once
// The GL foundation of the platform layer: render state, errors, context facts and the
// ownership of GL object names. Texture, framebuffer, program and mesh wrappers live in
// gltexture.h, glframebuffer.h, glprogram.h and glmesh.h.
//
// Unless a comment says otherwise every function needs a current context and must be called
// on the thread that owns it (see setContextThread()).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/geometry.h"

namespace kmr::platform {
class Image;
}

namespace kmr::platform::gl {

enum ClearFlag : std::uint32_t { ClearColor = 1u << 0, ClearDepth = 1u << 1, ClearStencil = 1u << 2 };

void setClearColor(float red, float green, float blue, float alpha);
void clear(std::uint32_t flags = ClearColor | ClearDepth);

// The viewport of the framebuffer being drawn to; the origin is the bottom-left corner.
void setViewport(Vector2i origin, Vector2i size);
// Binds the window's own framebuffer for drawing and reading.
void bindDefaultFramebuffer();
// Binds a framebuffer for drawing and reading, for drawing only, or for reading only (0: the
// window's).
void bindFramebuffer(std::uint32_t framebuffer);
void bindDrawFramebuffer(std::uint32_t framebuffer);
void bindReadFramebuffer(std::uint32_t framebuffer);

// A clip held by one framebuffer: while it is set, the scissor test is on with this box (origin
// bottom-left) whenever that framebuffer is bound for drawing through this layer, and off while
// any other is. A frame that redraws only part of its target so leaves every other target it
// draws into on the way (effect passes, copies, the window) whole. Clearing it turns the test off.
void setFramebufferClip(std::uint32_t framebuffer, Vector2i origin, Vector2i size);
void clearFramebufferClip();
// The colour bits per channel and GL_SAMPLE_BUFFERS of the framebuffer bound for drawing. A copy
// into a multisampled one (Framebuffer::blitToDefaultFramebuffer) is refused by GL.
struct DrawFramebufferFormat {
    int red = 0;
    int green = 0;
    int blue = 0;
    int alpha = 0;
    int sampleBuffers = 0;
};
DrawFramebufferFormat drawFramebufferFormat();

enum class FramebufferStatus {
    Complete,
    Undefined,
    IncompleteAttachment,
    IncompleteMissingAttachment,
    IncompleteDimensions,
    IncompleteMultisample,
    Unsupported,
    Unknown,
};

enum class FramebufferTarget { Draw, Read };

// The status of the framebuffer bound for drawing (or for reading).
FramebufferStatus framebufferStatus(FramebufferTarget target = FramebufferTarget::Draw);
// "GL_FRAMEBUFFER_COMPLETE", "GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT", ...
const char* framebufferStatusName(FramebufferStatus status);

// Reads RGBA8 pixels (row alignment 4) from the framebuffer bound for reading; rows come bottom-up.
Image readPixels(Vector2i origin, Vector2i size);

// GL_VERSION and GL_RENDERER of the current context, for the log.
std::string versionString();
std::string rendererString();

struct Version {
    int major = 0;
    int minor = 0;
};
// The OpenGL ES version of the current context; nothing when GL_VERSION is not an ES version.
std::optional<Version> esVersion();
// The version in a GL_VERSION text: "OpenGL ES <major>.<minor>" and anything after it, such as
// a browser's "OpenGL ES 3.0 (WebGL 2.0 (OpenGL ES 3.0 Chromium))". No context needed.
std::optional<Version> parseEsVersion(const std::string& text);
// True when the context is OpenGL ES 3.0 or later, which the renderer needs.
bool isEs30OrLater();
// GL_MAX_TEXTURE_SIZE; also published to decoding (setMaxImageSide) so that images too large to
// upload are refused when decoded.
int maxTextureSize();
// GL_MAX_VERTEX_UNIFORM_VECTORS: the vec4 slots the vertex stage's uniforms may fill (256 at
// least on ES 3.0). Programs with large uniform arrays compare their need with it before
// compiling, since drivers report an overflow differently (or not at all).
int maxVertexUniformVectors();
// The context current on this thread, as an opaque handle (null when none). Resources that are
// made once per context and shared remember it to tell when they must be made again.
const void* currentContextHandle();

// ---- Errors ----

enum class Error { InvalidEnum, InvalidValue, InvalidOperation, InvalidFramebufferOperation, OutOfMemory, Unknown };

// "GL::Renderer::Error::InvalidOperation" and the like, as the renderer report prints them.
const char* errorName(Error error);

// Takes every pending GL error; each kind appears once, in the order GL reported them.
std::vector<Error> drainErrors();

// ---- Render state ----
//
// Every state change goes through here. The last value set is remembered, so setting the same
// state again makes no GL call; stateChangeCount() counts the calls that were made.

enum class BlendFactor {
    Zero,
    One,
    SourceColor,
    OneMinusSourceColor,
    SourceAlpha,
    OneMinusSourceAlpha,
    DestinationColor,
    OneMinusDestinationColor,
    DestinationAlpha,
    OneMinusDestinationAlpha,
};

void setBlending(bool enabled);
void setBlendFunction(BlendFactor source, BlendFactor destination);
void setBlendFunction(BlendFactor sourceRgb, BlendFactor destinationRgb, BlendFactor sourceAlpha,
                      BlendFactor destinationAlpha);
// The same by GL enumerant values, for callers that keep blend states as plain numbers
// (GL_SRC_ALPHA, GL_FUNC_ADD, ...); the equations start as GL_FUNC_ADD for both.
void setBlendFunctionSeparate(std::uint32_t sourceRgb, std::uint32_t destinationRgb, std::uint32_t sourceAlpha,
                              std::uint32_t destinationAlpha);
void setBlendEquationSeparate(std::uint32_t rgb, std::uint32_t alpha);
void setDepthTest(bool enabled);
void setDepthMask(bool enabled);
// The depth comparison by its GL enumerant (GL_LESS, GL_LEQUAL, ...); GL's default is GL_LESS.
void setDepthFunction(std::uint32_t function);
void setFaceCulling(bool enabled);
// Which winding faces the viewer (and gl_FrontFacing): counter-clockwise, GL's default, unless
// a mirroring transformation turned it.
void setClockwiseFrontFace(bool clockwise);
void setScissorTest(bool enabled);
void setScissor(Vector2i origin, Vector2i size);
// Makes the program current; 0 for none. Used by Program::use().
void useProgram(std::uint32_t program);

// GL calls made by the state functions since the context was set up.
std::uint64_t stateChangeCount();
// Sets every tracked state to GL's defaults (blending, depth test, culling and scissor off, depth
// writes on, blend ONE/ZERO, clear colour 0, no program) and remembers them. Called when a
// context is made and by tests between cases; code that changed state behind this layer's back
// calls it to resynchronise.
void resetState();

// ---- Object ownership ----

enum class ObjectKind { Texture, Buffer, VertexArray, Framebuffer, Renderbuffer, Shader, Program };

// Declares the calling thread the owner of the GL context. Wrappers destroyed on any other thread
// make no GL call: their names wait in a queue until the owner calls drainDeletionQueue().
// Application::tryCreate calls this for the thread that made the context. Any thread.
void setContextThread();
// True on the owning thread, and when no owner was declared. Any thread.
bool onContextThread();
// Deletes the names released on other threads. Owning thread; the application calls it once per
// loop iteration.
void drainDeletionQueue();
// Names waiting in the queue. Any thread.
std::size_t pendingDeletionCount();
// Names of this kind held by wrappers or waiting in the queue: a count that keeps growing is a
// leak. Any thread.
std::size_t liveNameCount(ObjectKind kind);

// One GL object name and its kind: move-only, released when it dies. Every wrapper holds one.
// Destroying it on the owning thread deletes the name at once; on another thread it queues it.
class ObjectName {
public:
    ObjectName() = default;
    ObjectName(ObjectKind kind, std::uint32_t id);
    ~ObjectName() { release(); }
    ObjectName(ObjectName&& other) noexcept : _kind(other._kind), _id(other._id) { other._id = 0; }
    ObjectName& operator=(ObjectName&& other) noexcept;
    ObjectName(const ObjectName&) = delete;
    ObjectName& operator=(const ObjectName&) = delete;

    std::uint32_t id() const { return _id; }
    ObjectKind kind() const { return _kind; }
    void release();

private:
    ObjectKind _kind = ObjectKind::Texture;
    std::uint32_t _id = 0;
};

} // namespace kmr::platform::gl
