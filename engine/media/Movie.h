#pragma once
// NMovie: a scene object that plays one MPEG-1 movie of "Movies/" as a picture with its own
// sound. The decoding, textures and sound belong to the VideoBuffer it owns; the object ties
// that buffer to the line history: the file, the chroma key and what a finished movie shows live
// in each line version (sMovie), the play state in its CPlayable, and after a rollback the
// buffer is brought back in line with the version. Silent outside play mode; the master volume
// applies. A movie that finishes (with no tween left running) or ends releases every parser
// that waits for a movie.
//
//   auto movie = std::make_shared<NMovie>(L"intro");
//   if (!movie->loadMovieFromFile(NFilepath(L"/Movies/intro.mpg"), false)) ...;   // plays
//
// Engine thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "foundation/Colour.h"
#include "foundation/Filepath.h"
#include "scene/StateObj.h"

namespace pugi {
class xml_node;
}

namespace kmr {

class NStream;
class VideoBuffer;
struct VideoRenderSettings;

// CRenderable, CTransform, CColour, CPlayable (not started), CVolume (0) and CTweenCtrl, after
// the node and location; the movie file and the draw settings of the line.
class sMovie : public NState_Abstract {
public:
    sMovie();

    VideoRenderSettings RenderSettings() const;

    // The cached stream of the file, shared: versions and the buffer hold the same bytes.
    std::shared_ptr<NStream> _stream;
    bool chromakey_use = false;
    bool chromakey_debug = false;
    CoreMath::Colour chromakey{255.0f, 255.0f, 255.0f, 255.0f};
    float similarity = 0.0f;
    float smoothness = 0.0f;
    float spill = 0.0f;
    // 0: nothing is drawn once the movie has finished; otherwise its last picture stays.
    std::int32_t on_finish_display_type = 0;
};

class NMovie : public StateObj<sMovie> {
public:
    using BufferFactory = std::function<std::unique_ptr<VideoBuffer>()>;
    // Tests hand in buffers with their own decoder and output; {} goes back to the engine's.
    static void SetBufferFactory(BufferFactory factory);

    explicit NMovie(std::wstring name);
    // The state's play functions point at this object: a copy would drive the original's buffer.
    NMovie(const NMovie&) = delete;
    ~NMovie() override;

    // Connects the current version's CPlayable to the buffer and records "not started".
    void InitPlayable();
    // The buffer; null after the failed check "_movie".
    VideoBuffer* GetMovie();
    // True once a file opened: a movie without one draws nothing and never finishes.
    bool HasOpenMovie() const;
    bool GetRepeat() const { return _repeat; }

    // The first file of a new object; starts it playing. Refused (failed check) on a play state
    // other than not started or when a buffer exists already; false, logged with the path, when
    // the file cannot be read or opened (the unopened buffer stays).
    bool loadMovieFromFile(const NFilepath& path, bool repeat);
    // Another file of the same picture size; the same file changes nothing. False (logged) when
    // it cannot be opened or its size differs; the old movie then plays on.
    bool updateMovieToFile(const NFilepath& path);
    // The current version's file; the default path when it has none.
    NFilepath getStateFilepath();

    // Whether the movie can still reach its end: opened, alive, and playing or paused.
    bool CanStillFinish();

    void Update() override;
    void Draw() override;
    void OnTerminate() override;
    void SaveToData(pugi::xml_node obj) override;
    // Null after a failed check. A saved file that is refused, missing or no movie loads the
    // movie without video (logged, naming the object and the file).
    static std::shared_ptr<NMovie> CreateFromData(pugi::xml_node obj_node);

private:
    std::unique_ptr<VideoBuffer> MakeBuffer() const;
    // Opens the file in the buffer; false (logged) when it cannot be read or opened.
    bool OpenStream(VideoBuffer& buffer, const NFilepath& path, bool repeat, std::shared_ptr<NStream>& stream) const;

    bool _repeat = false;
    std::unique_ptr<VideoBuffer> _movie;
    // True once a file opened in the buffer.
    bool _opened = false;
    // Set once this movie's end released the waits; cleared while it is not finished, so a
    // movie played again releases them again.
    bool _end_reported = false;
};

// Every parser waiting for a movie (with or without the reader's way out) reads on.
void ReleaseMovieWaits();
// Whether any movie of the scene can still reach its end (see NMovie::CanStillFinish).
bool AnyMovieCanStillFinish();

} // namespace kmr
