/*
 * Keeps a record of the render state last sent to GL, so that the setters can compare against it,
 * store the new value, count the change and only then call GL. The record holds good while state
 * is changed through these setters; resetState() brings the two back in step. Draw binds are not
 * cached, but they pass through noteDrawFramebufferBound(), which switches the scissor test for
 * the framebuffer clip. GL names are counted when wrapped and deleted at once on the owner thread;
 * names released on another thread wait in a mutex-guarded queue until drainDeletionQueue() runs.
 */
#include "platform/gl.h"

#include <GLES3/gl3.h>
#include <SDL2/SDL_video.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/gltexture.h"
#include "platform/image.h"

namespace kmr::platform::gl {
namespace {

// The tracked render state. One context per process: the engine draws into one window.
struct StateCache {
    // These initial values are GL's own defaults. A fresh cache therefore matches a fresh context,
    // and a first call that asks for a default is rightly skipped.
    bool blending = false;
    // The order is that of glBlendFuncSeparate: source RGB, destination RGB, source alpha,
    // destination alpha.
    GLenum blend[4] = {GL_ONE, GL_ZERO, GL_ONE, GL_ZERO};
    GLenum blendEquation[2] = {GL_FUNC_ADD, GL_FUNC_ADD};
    bool depthTest = false;
    bool depthMask = true;
    GLenum depthFunction = GL_LESS;
    bool faceCulling = false;
    bool clockwiseFront = false;
    bool scissorTest = false;
    // A negative width or height is invalid in GL, so no valid rectangle equals this start value
    // and the first set goes through. The viewport below relies on the same.
    GLint scissor[4] = {-1, -1, -1, -1};
    GLint viewport[4] = {-1, -1, -1, -1};
    float clearColor[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    std::uint32_t program = 0;
    // A running total rather than GL state, which is why resetState() carries it over.
    std::uint64_t changes = 0;
};
StateCache gState;

// The framebuffer clip (setFramebufferClip): which framebuffer holds it, and its box.
struct FramebufferClip {
    // A separate flag is needed because framebuffer 0 is a valid holder of the clip: it is the
    // window's.
    bool set = false;
    std::uint32_t framebuffer = 0;
    Vector2i origin;
    Vector2i size;
};
FramebufferClip gClip;

// Applies the clip for a framebuffer just bound for drawing; every draw bind of this layer calls it.
void noteDrawFramebufferBound(std::uint32_t framebuffer);

// Guards gOwner and gDeletionQueue. It is not recursive, so code holding it must not call
// onContextThread() or pendingDeletionCount().
std::mutex gOwnerMutex;
// A default-constructed id means that no owner was declared; every thread then counts as the
// owner.
std::thread::id gOwner;
std::vector<std::pair<ObjectKind, std::uint32_t>> gDeletionQueue;
// One counter per ObjectKind, indexed by the enumerator's value. A new kind needs a larger array
// here and a case in deleteNow(). The counters are atomic because wrappers may be created,
// destroyed and counted without the mutex.
std::atomic<std::size_t> gLiveNames[7];

std::atomic<std::size_t>& liveNames(ObjectKind kind) { return gLiveNames[static_cast<int>(kind)]; }

// Makes GL calls, so it must run on the context thread. The count drops here and not at release,
// which keeps queued names in liveNameCount().
void deleteNow(ObjectKind kind, GLuint id) {
    --liveNames(kind);
    switch (kind) {
    case ObjectKind::Texture: glDeleteTextures(1, &id); break;
    case ObjectKind::Buffer: glDeleteBuffers(1, &id); break;
    case ObjectKind::VertexArray: glDeleteVertexArrays(1, &id); break;
    case ObjectKind::Framebuffer: glDeleteFramebuffers(1, &id); break;
    case ObjectKind::Renderbuffer: glDeleteRenderbuffers(1, &id); break;
    case ObjectKind::Shader: glDeleteShader(id); break;
    case ObjectKind::Program:
        // GL hands a deleted name out again: the cache must not think a new program is current.
        if (gState.program == id) gState.program = 0;
        glDeleteProgram(id);
        break;
    }
}

// The reference must be the cache field that belongs to this capability, since it alone decides
// whether GL is called.
void setCapability(GLenum capability, bool enabled, bool& cached) {
    if (cached == enabled) return;
    cached = enabled;
    ++gState.changes;
    if (enabled) {
        glEnable(capability);
    } else {
        glDisable(capability);
    }
}

// Remembers a new rectangle; false when it is the one already set.
bool changeRect(GLint (&cached)[4], Vector2i origin, Vector2i size) {
    // The cache is updated before the caller has called GL, so a caller that gets true must pass
    // the same rectangle on, or the two drift apart.
    const GLint value[4] = {origin.x, origin.y, size.x, size.y};
    if (std::equal(value, value + 4, cached)) return false;
    std::copy(value, value + 4, cached);
    ++gState.changes;
    return true;
}

GLenum toGl(BlendFactor factor) {
    switch (factor) {
    case BlendFactor::Zero: return GL_ZERO;
    case BlendFactor::One: return GL_ONE;
    case BlendFactor::SourceColor: return GL_SRC_COLOR;
    case BlendFactor::OneMinusSourceColor: return GL_ONE_MINUS_SRC_COLOR;
    case BlendFactor::SourceAlpha: return GL_SRC_ALPHA;
    case BlendFactor::OneMinusSourceAlpha: return GL_ONE_MINUS_SRC_ALPHA;
    case BlendFactor::DestinationColor: return GL_DST_COLOR;
    case BlendFactor::OneMinusDestinationColor: return GL_ONE_MINUS_DST_COLOR;
    case BlendFactor::DestinationAlpha: return GL_DST_ALPHA;
    case BlendFactor::OneMinusDestinationAlpha: return GL_ONE_MINUS_DST_ALPHA;
    }
    // Reached only by a value outside the enumerators.
    return GL_ONE;
}

std::string glString(GLenum name) {
    // glGetString returns null on failure, and building a std::string from null is undefined; the
    // caller gets an empty string instead.
    const auto* text = reinterpret_cast<const char*>(glGetString(name));
    return text ? std::string(text) : std::string();
}

} // namespace

void setClearColor(float red, float green, float blue, float alpha) {
    const float color[4] = {red, green, blue, alpha};
    if (std::equal(color, color + 4, gState.clearColor)) return;
    std::copy(color, color + 4, gState.clearColor);
    ++gState.changes;
    glClearColor(red, green, blue, alpha);
}

void clear(std::uint32_t flags) {
    GLbitfield mask = 0;
    if (flags & ClearColor) mask |= GL_COLOR_BUFFER_BIT;
    if (flags & ClearDepth) mask |= GL_DEPTH_BUFFER_BIT;
    if (flags & ClearStencil) mask |= GL_STENCIL_BUFFER_BIT;
    // glClear obeys the scissor test and the write masks: a framebuffer clip limits it to the box,
    // and depth stays as it is while the depth mask is off.
    if (mask != 0) glClear(mask);
}

void setViewport(Vector2i origin, Vector2i size) {
    if (changeRect(gState.viewport, origin, size)) glViewport(origin.x, origin.y, size.x, size.y);
}

void bindDefaultFramebuffer() { bindFramebuffer(0); }

void bindFramebuffer(std::uint32_t framebuffer) {
    // Binds go to GL without a cache check, so code that calls glBindFramebuffer directly cannot
    // leave a stale record here.
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    noteDrawFramebufferBound(framebuffer);
}

void bindDrawFramebuffer(std::uint32_t framebuffer) {
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
    noteDrawFramebufferBound(framebuffer);
}

// Leaves the draw binding alone, so the clip needs no update.
void bindReadFramebuffer(std::uint32_t framebuffer) { glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer); }

namespace {

void noteDrawFramebufferBound(std::uint32_t framebuffer) {
    // Without a clip the scissor state belongs to the callers, so a bind must not touch it.
    if (!gClip.set) return;
    const bool clipped = framebuffer == gClip.framebuffer;
    // The box is set before the test goes on. With a clip on framebuffer 5, binding 5 sets the box
    // and enables the test; binding 0 next disables the test but leaves the box cached, so going
    // back to 5 costs one glEnable as long as nobody set another box.
    if (clipped) setScissor(gClip.origin, gClip.size);
    setScissorTest(clipped);
}

} // namespace

void setFramebufferClip(std::uint32_t framebuffer, Vector2i origin, Vector2i size) {
    gClip = {true, framebuffer, origin, size};
    GLint bound = 0;
    // The holder may already be bound, in which case no later bind would apply the clip. Bindings
    // are not tracked, so GL is asked. If another framebuffer is bound, the test is turned off
    // instead.
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &bound);
    noteDrawFramebufferBound(static_cast<std::uint32_t>(bound));
}

void clearFramebufferClip() {
    // Returning early keeps a scissor test that a caller enabled without a clip.
    if (!gClip.set) return;
    gClip = {};
    setScissorTest(false);
}

DrawFramebufferFormat drawFramebufferFormat() {
    const auto get = [](GLenum name) {
        GLint value = 0;
        glGetIntegerv(name, &value);
        return static_cast<int>(value);
    };
    // The order must match the fields of DrawFramebufferFormat.
    return {get(GL_RED_BITS), get(GL_GREEN_BITS), get(GL_BLUE_BITS), get(GL_ALPHA_BITS), get(GL_SAMPLE_BUFFERS)};
}

FramebufferStatus framebufferStatus(FramebufferTarget target) {
    switch (glCheckFramebufferStatus(target == FramebufferTarget::Draw ? GL_DRAW_FRAMEBUFFER : GL_READ_FRAMEBUFFER)) {
    case GL_FRAMEBUFFER_COMPLETE: return FramebufferStatus::Complete;
    case GL_FRAMEBUFFER_UNDEFINED: return FramebufferStatus::Undefined;
    case GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT: return FramebufferStatus::IncompleteAttachment;
    case GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT: return FramebufferStatus::IncompleteMissingAttachment;
    case GL_FRAMEBUFFER_INCOMPLETE_DIMENSIONS: return FramebufferStatus::IncompleteDimensions;
    case GL_FRAMEBUFFER_INCOMPLETE_MULTISAMPLE: return FramebufferStatus::IncompleteMultisample;
    case GL_FRAMEBUFFER_UNSUPPORTED: return FramebufferStatus::Unsupported;
    // Also covers 0, which glCheckFramebufferStatus returns when the check itself fails.
    default: return FramebufferStatus::Unknown;
    }
}

const char* framebufferStatusName(FramebufferStatus status) {
    switch (status) {
    case FramebufferStatus::Complete: return "GL_FRAMEBUFFER_COMPLETE";
    case FramebufferStatus::Undefined: return "GL_FRAMEBUFFER_UNDEFINED";
    case FramebufferStatus::IncompleteAttachment: return "GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT";
    case FramebufferStatus::IncompleteMissingAttachment: return "GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT";
    case FramebufferStatus::IncompleteDimensions: return "GL_FRAMEBUFFER_INCOMPLETE_DIMENSIONS";
    case FramebufferStatus::IncompleteMultisample: return "GL_FRAMEBUFFER_INCOMPLETE_MULTISAMPLE";
    case FramebufferStatus::Unsupported: return "GL_FRAMEBUFFER_UNSUPPORTED";
    case FramebufferStatus::Unknown: break;
    }
    return "unknown framebuffer status";
}

Image readPixels(Vector2i origin, Vector2i size) {
    Image image(PixelFormat::RGBA8, size, 4);
    // With no pixels to fill, GL is not touched.
    if (image.empty()) return image;
    // GL pads each row it writes to this alignment, so it has to agree with the layout of the
    // image or rows would land at the wrong offsets.
    glPixelStorei(GL_PACK_ALIGNMENT, image.rowAlignment());
    // The software renderer hands out a framebuffer's pixels without waiting for an earlier scene
    // that still draws into it when the scene after it only samples it (a frame presented from
    // its target, then read back for a save's picture): the read then shows the frame before.
    // Finishing first costs only the wait the read is owed anyway.
    glFinish();
    glReadPixels(origin.x, origin.y, size.x, size.y, GL_RGBA, GL_UNSIGNED_BYTE, image.data().data());
    return image;
}

std::string versionString() { return glString(GL_VERSION); }
std::string rendererString() { return glString(GL_RENDERER); }

std::optional<Version> esVersion() { return parseEsVersion(versionString()); }

std::optional<Version> parseEsVersion(const std::string& text) {
    // ES contexts report "OpenGL ES <major>.<minor> <vendor text>".
    Version version;
    // Both numbers must convert. "OpenGL ES 3.2 Mesa" gives 3 and 2; a desktop text such as
    // "4.6.0" fails at the first literal, converts nothing and gives no version.
    if (std::sscanf(text.c_str(), "OpenGL ES %d.%d", &version.major, &version.minor) != 2) return std::nullopt;
    return version;
}

bool isEs30OrLater() {
    const auto version = esVersion();
    // An unreadable version counts as too old.
    return version && version->major >= 3;
}

int maxTextureSize() {
    GLint size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
    // A failed query leaves size at 0, which must not be published as the limit for decoding.
    if (size > 0) setMaxImageSide(size);
    return size;
}

int maxVertexUniformVectors() {
    GLint vectors = 0;
    glGetIntegerv(GL_MAX_VERTEX_UNIFORM_VECTORS, &vectors);
    return vectors;
}

const void* currentContextHandle() { return SDL_GL_GetCurrentContext(); }

const char* errorName(Error error) {
    switch (error) {
    case Error::InvalidEnum: return "GL::Renderer::Error::InvalidEnum";
    case Error::InvalidValue: return "GL::Renderer::Error::InvalidValue";
    case Error::InvalidOperation: return "GL::Renderer::Error::InvalidOperation";
    case Error::InvalidFramebufferOperation: return "GL::Renderer::Error::InvalidFramebufferOperation";
    case Error::OutOfMemory: return "GL::Renderer::Error::OutOfMemory";
    case Error::Unknown: break;
    }
    return "GL::Renderer::Error::Unknown";
}

std::vector<Error> drainErrors() {
    std::vector<Error> errors;
    // A lost context may report an error on every call; the bound keeps that from hanging.
    for (int i = 0; i < 64; ++i) {
        // glGetError returns one recorded error and clears it, hence the loop until GL_NO_ERROR.
        const GLenum code = glGetError();
        if (code == GL_NO_ERROR) break;
        Error error = Error::Unknown;
        switch (code) {
        case GL_INVALID_ENUM: error = Error::InvalidEnum; break;
        case GL_INVALID_VALUE: error = Error::InvalidValue; break;
        case GL_INVALID_OPERATION: error = Error::InvalidOperation; break;
        case GL_INVALID_FRAMEBUFFER_OPERATION: error = Error::InvalidFramebufferOperation; break;
        case GL_OUT_OF_MEMORY: error = Error::OutOfMemory; break;
        default: break;
        }
        // Keeps the first appearance: codes for invalid operation, invalid enum, invalid operation
        // give two entries. Unrecognised codes share the one Unknown entry.
        if (std::find(errors.begin(), errors.end(), error) == errors.end()) errors.push_back(error);
    }
    return errors;
}

void setBlending(bool enabled) { setCapability(GL_BLEND, enabled, gState.blending); }

void setBlendFunction(BlendFactor source, BlendFactor destination) {
    setBlendFunction(source, destination, source, destination);
}

void setBlendFunction(BlendFactor sourceRgb, BlendFactor destinationRgb, BlendFactor sourceAlpha,
                      BlendFactor destinationAlpha) {
    // Converted to GL enumerants before comparing, because the cache is shared with
    // setBlendFunctionSeparate(): the same blend set through either function is recognised as
    // already current.
    const GLenum value[4] = {toGl(sourceRgb), toGl(destinationRgb), toGl(sourceAlpha), toGl(destinationAlpha)};
    if (std::equal(value, value + 4, gState.blend)) return;
    std::copy(value, value + 4, gState.blend);
    ++gState.changes;
    glBlendFuncSeparate(value[0], value[1], value[2], value[3]);
}

void setBlendFunctionSeparate(std::uint32_t sourceRgb, std::uint32_t destinationRgb, std::uint32_t sourceAlpha,
                              std::uint32_t destinationAlpha) {
    // The values reach GL unchecked, so they must be valid blend enumerants; an invalid one would
    // still be remembered as set.
    const GLenum value[4] = {sourceRgb, destinationRgb, sourceAlpha, destinationAlpha};
    if (std::equal(value, value + 4, gState.blend)) return;
    std::copy(value, value + 4, gState.blend);
    ++gState.changes;
    glBlendFuncSeparate(value[0], value[1], value[2], value[3]);
}

void setBlendEquationSeparate(std::uint32_t rgb, std::uint32_t alpha) {
    if (gState.blendEquation[0] == rgb && gState.blendEquation[1] == alpha) return;
    gState.blendEquation[0] = rgb;
    gState.blendEquation[1] = alpha;
    ++gState.changes;
    glBlendEquationSeparate(rgb, alpha);
}

void setDepthTest(bool enabled) { setCapability(GL_DEPTH_TEST, enabled, gState.depthTest); }

void setDepthMask(bool enabled) {
    if (gState.depthMask == enabled) return;
    gState.depthMask = enabled;
    ++gState.changes;
    glDepthMask(enabled ? GL_TRUE : GL_FALSE);
}

void setDepthFunction(std::uint32_t function) {
    if (gState.depthFunction == function) return;
    gState.depthFunction = function;
    ++gState.changes;
    glDepthFunc(function);
}

void setFaceCulling(bool enabled) { setCapability(GL_CULL_FACE, enabled, gState.faceCulling); }

void setClockwiseFrontFace(bool clockwise) {
    if (gState.clockwiseFront == clockwise) return;
    gState.clockwiseFront = clockwise;
    ++gState.changes;
    glFrontFace(clockwise ? GL_CW : GL_CCW);
}
void setScissorTest(bool enabled) { setCapability(GL_SCISSOR_TEST, enabled, gState.scissorTest); }

void setScissor(Vector2i origin, Vector2i size) {
    if (changeRect(gState.scissor, origin, size)) glScissor(origin.x, origin.y, size.x, size.y);
}

void useProgram(std::uint32_t program) {
    if (gState.program == program) return;
    gState.program = program;
    ++gState.changes;
    glUseProgram(program);
}

std::uint64_t stateChangeCount() { return gState.changes; }

void resetState() {
    // Saved across the reset, since assigning a new StateCache sets the counter to 0. The GL calls
    // below are not counted.
    const std::uint64_t changes = gState.changes;
    gState = StateCache{};
    gClip = {};
    gState.changes = changes;
    // GL is called directly: the cache already holds the defaults, so the setters would see
    // nothing to change and skip the call, even where GL's real state differs.
    glDisable(GL_BLEND);
    glBlendFuncSeparate(GL_ONE, GL_ZERO, GL_ONE, GL_ZERO);
    glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glDepthFunc(GL_LESS);
    glDisable(GL_CULL_FACE);
    glFrontFace(GL_CCW);
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    resetTextureUnits();
    glUseProgram(0);
    // The viewport and scissor box depend on the framebuffer; the next set always reaches GL.
}

void setContextThread() {
    std::lock_guard lock(gOwnerMutex);
    gOwner = std::this_thread::get_id();
}

bool onContextThread() {
    std::lock_guard lock(gOwnerMutex);
    // An undeclared owner gives true, so code without setContextThread() works as if on one
    // thread.
    return gOwner == std::thread::id() || gOwner == std::this_thread::get_id();
}

void drainDeletionQueue() {
    std::vector<std::pair<ObjectKind, std::uint32_t>> pending;
    {
        std::lock_guard lock(gOwnerMutex);
        // Swapping the queue out keeps the lock short: GL deletes run without it, and other
        // threads can go on queueing names, which wait for the next drain.
        pending.swap(gDeletionQueue);
    }
    for (const auto& [kind, id] : pending) deleteNow(kind, id);
}

std::size_t pendingDeletionCount() {
    std::lock_guard lock(gOwnerMutex);
    return gDeletionQueue.size();
}

std::size_t liveNameCount(ObjectKind kind) { return liveNames(kind).load(); }

ObjectName::ObjectName(ObjectKind kind, std::uint32_t id) : _kind(kind), _id(id) {
    // Name 0 is not counted, matching release(), which ignores it. Moves leave the count alone
    // because the name merely changes holder.
    if (id != 0) ++liveNames(kind);
}

ObjectName& ObjectName::operator=(ObjectName&& other) noexcept {
    if (this != &other) {
        // The name held so far is released first, or it would leak. The self-check matters:
        // releasing would otherwise give up the very name being moved.
        release();
        _kind = other._kind;
        _id = std::exchange(other._id, 0);
    }
    return *this;
}

void ObjectName::release() {
    if (_id == 0) return;
    // Zeroed before anything else, so a second release, or the destructor after an explicit one,
    // does nothing.
    const std::uint32_t id = std::exchange(_id, 0);
    {
        std::lock_guard lock(gOwnerMutex);
        // The test is written out because onContextThread() would lock the same mutex again.
        // Testing and queueing under one lock also keeps the owner from changing in between.
        if (gOwner != std::thread::id() && gOwner != std::this_thread::get_id()) {
            gDeletionQueue.emplace_back(_kind, id);
            return;
        }
    }
    // Runs after the lock is dropped, as the mutex guards the queue and owner, not GL.
    deleteNow(_kind, id);
}

} // namespace kmr::platform::gl
