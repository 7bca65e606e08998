/*
 * Drives one video buffer from the scene object's line versions. A load opens the cached stream in
 * the buffer, keeps that stream in the version and starts play through CPlayable, whose handlers
 * pass the change on to the buffer. Each tick settles the version history first, then swaps the
 * film if the version names another file, sets the volume and looks for the film's end, which lets
 * waiting parsers go on. The buffer belongs to the object and not to a version, so after a
 * rollback it has to follow the version. A saved movie goes through the same load, and its
 * recorded play state is applied last.
 */
#include "media/Movie.h"

#include <chrono>
#include <optional>
#include <utility>

#include <pugixml.hpp>

#include "foundation/Helper.h"
#include "foundation/Log.h"
#include "foundation/SavedValue.h"
#include "foundation/Stream.h"
#include "foundation/StreamLoadMgr.h"
#include "media/SoundObjects.h"
#include "media/VideoBuffer.h"
#include "scene/SavedObj.h"
#include "runtime/CoreHelper.h"
#include "scene/Colour.h"
#include "scene/ObjData.h"
#include "scene/ObjHelper.h"
#include "scene/Playable.h"
#include "scene/Renderable.h"
#include "scene/Transform.h"
#include "scene/TweenCtrl.h"
#include "script/Parser.h"
#include "script/ParserMgr.h"

namespace kmr {

namespace {

// Built on the first call, so it does not depend on the order in which statics are initialised.
// While it holds an empty function, MakeBuffer makes a plain VideoBuffer.
NMovie::BufferFactory& MovieBufferFactory() {
    static NMovie::BufferFactory factory;
    return factory;
}

// Both kinds of movie wait count alike here; a parser in another state is left as it is by
// ReleaseMovieWaits.
bool WaitsForMovie(ParserState state) {
    return state == ParserState::WAIT_MOVIEFIN || state == ParserState::WAIT_MOVIEFIN_FREE;
}

} // namespace

sMovie::sMovie() {
    AddComponent<CRenderable>();
    AddComponent<CTransform>();
    AddComponent<CColour>();
    AddComponent<CPlayable>(PlayState::not_started);
    AddComponent<CVolume>();
    AddComponent<CTweenCtrl>();
}

// Gathered anew for each Render call, so a changed field or a version brought back by a rollback
// shows in the next picture.
VideoRenderSettings sMovie::RenderSettings() const {
    VideoRenderSettings settings;
    settings.key.use = chromakey_use;
    settings.key.debug = chromakey_debug;
    settings.key.colour = chromakey;
    settings.key.similarity = similarity;
    settings.key.smoothness = smoothness;
    settings.key.spill = spill;
    settings.on_finish_display_type = on_finish_display_type;
    return settings;
}

void NMovie::SetBufferFactory(BufferFactory factory) { MovieBufferFactory() = std::move(factory); }

NMovie::NMovie(std::wstring name) : StateObj<sMovie>(NType::movie, std::move(name)) { InitPlayable(); }

NMovie::~NMovie() = default;

std::unique_ptr<VideoBuffer> NMovie::MakeBuffer() const {
    if (const BufferFactory& factory = MovieBufferFactory()) return factory();
    return std::make_unique<VideoBuffer>();
}

// The handlers look up `_movie` when they are called, not when they are made. They therefore
// follow the buffer that updateMovieToFile swaps in, without being connected again. They hold a
// plain pointer to this object, which must outlive them.
void NMovie::InitPlayable() {
    CPlayable* playable = GetState(NStateGetMethod::CURRENT).GetComponent<CPlayable>();
    if (!playable) return;
    NMovie* self = this;
    playable->SetStateSource([self]() {
        if (!self->_movie) return PlayState::not_started;
        const PlayState src_status = self->_movie->getPlayState();
        // The comparison relies on the order of PlayState: the values below `stopped` are
        // `unknown` and `not_started`. With one run-state version such an answer is passed on as
        // it is; with more, it is reported as a failed check and read as `stopped`.
        if (self->HasOneRunStateVersion() || src_status >= PlayState::stopped) return src_status;
        ReportFailedCheck("src_status != PlayState::unknown && src_status != PlayState::not_started", __FILE__,
                          __LINE__, "operator ()", self->GetName());
        return PlayState::stopped;
    });
    // Only these three states reach the buffer. Setting `not_started` or `finished` changes what
    // CPlayable records and makes no call on the buffer.
    playable->SetOnChange([self](const PlayState& state, const PlayState&) {
        if (!self->_movie) return;
        switch (state) {
        case PlayState::stopped: self->_movie->stop(); break;
        case PlayState::paused: self->_movie->pause(); break;
        case PlayState::playing: self->_movie->play(); break;
        default: break;
        }
    });
    playable->SetPlayState(PlayState::not_started);
}

VideoBuffer* NMovie::GetMovie() {
    KMR_CHECK(_movie);
    return _movie.get();
}

// The pointer alone is not enough, because a failed first load leaves a buffer in which no file
// was opened.
bool NMovie::HasOpenMovie() const { return _movie && _opened; }

// On true, `stream` holds the record the buffer was opened from; on false it is null, so a caller
// cannot store a file that is not showing.
bool NMovie::OpenStream(VideoBuffer& buffer, const NFilepath& path, bool repeat,
                        std::shared_ptr<NStream>& stream) const {
    // Without a stream manager the file counts as unreadable and takes the same failure path.
    stream = CStreamLoadMgr::Exists() ? CStreamLoadMgr::GetInstance().get_stream(path, kCacheDefault, kLocationData)
                                      : nullptr;
    if (!stream) {
        KMR_LOG_ERROR(L"[NMovie::loadMovieFromFile] getstream FAILED. filepath: {}", path.GetFilepath());
        return false;
    }
    // The cached record itself: its bytes are shared, never copied.
    if (stream->GetData().empty() || !buffer.openFromStream(stream, repeat)) {
        KMR_LOG_ERROR(L"[NMovie::loadMovieFromFile] openFromStream FAILED. filepath: {}", path.GetFilepath());
        stream.reset();
        return false;
    }
    return true;
}

bool NMovie::loadMovieFromFile(const NFilepath& path, bool repeat) {
    const auto start = std::chrono::steady_clock::now();
    sMovie& state = GetState(NStateGetMethod::PUSH);
    CPlayable* playable = state.GetComponent<CPlayable>();
    if (!playable) return false;
    // Both refusals come before a buffer is made, so a refused call leaves the present film and
    // its stream alone.
    if (playable->GetPlayState() != PlayState::not_started) {
        ReportFailedCheck("playable.GetPlayState() == PlayState::not_started", __FILE__, __LINE__,
                          "loadMovieFromFile", GetName());
        return false;
    }
    if (_movie) {
        ReportFailedCheck("!_movie", __FILE__, __LINE__, "loadMovieFromFile", GetName());
        return false;
    }
    // The unopened buffer stays when the file fails: a second load is refused by "!_movie".
    _movie = MakeBuffer();
    std::shared_ptr<NStream> stream;
    if (!OpenStream(*_movie, path, repeat, stream)) return false;
    // Set only after the open succeeded; from here on HasOpenMovie is true and Update compares
    // files after a rollback.
    _opened = true;
    state._stream = std::move(stream);
    _repeat = repeat;
    // Starts silent. The next Update works out the real volume, so nothing is heard before the
    // play mode and the master switch have been looked at.
    _movie->setVolume(0.0f);
    // The object takes the size of the picture: a film of 352 by 240 gives {352.0, 240.0}.
    state.GetComponent<CTransform>()->SetSizeCentred(
        {static_cast<float>(_movie->_size.x), static_cast<float>(_movie->_size.y)});
    // The buffer is started by the handler from InitPlayable, not by a direct call. In
    // CreateFromData the restored CPlayable is not connected yet, so there this only records the
    // state.
    playable->SetPlayState(PlayState::playing);
    _movie->Render(state, state.RenderSettings());
    NHelper::CalcTimePassed(start, L"");
    return true;
}

// The new file is opened in a second buffer, and the old one is not touched until the open and the
// size check have passed. That is what lets a failure leave the running film as it was.
bool NMovie::updateMovieToFile(const NFilepath& path) {
    const auto start = std::chrono::steady_clock::now();
    if (!_movie) {
        ReportFailedCheck("_movie", __FILE__, __LINE__, "updateMovieToFile", GetName());
        return false;
    }
    // The shortcut needs an open film: a buffer whose file failed to open is tried again even for
    // the same path.
    if (HasOpenMovie() && path == _movie->getFilepath()) return true;
    sMovie& state = GetState(NStateGetMethod::PUSH);
    CPlayable* playable = state.GetComponent<CPlayable>();
    if (!playable) return false;
    std::shared_ptr<NStream> stream;
    std::unique_ptr<VideoBuffer> replacement = MakeBuffer();
    // The repeat choice of the first load carries over to the new file.
    if (!OpenStream(*replacement, path, _repeat, stream)) return false;
    // Sizes are compared only with an open film. With 352 by 240 on screen, a file of 352 by 288
    // is refused; after a load that failed, a file of any size is taken.
    if (HasOpenMovie() && (replacement->_size.x != _movie->_size.x || replacement->_size.y != _movie->_size.y)) {
        KMR_LOG_ERROR(L"new movie size != current movie size.");
        return false;
    }
    // Must come before the swap: the handler stops whatever `_movie` points at, which here is
    // still the old film.
    playable->SetPlayState(PlayState::stopped);
    state._stream = std::move(stream);
    // Played before the swap, because once `_movie` points at it the state source reads its state,
    // and `not_started` is a failed check there when the object has more than one run-state
    // version.
    replacement->play();
    _movie = std::move(replacement);
    _opened = true;
    _movie->setVolume(0.0f);
    playable->SetPlayState(PlayState::playing);
    _movie->Render(state, state.RenderSettings());
    NHelper::CalcTimePassed(start, L"");
    return true;
}

NFilepath NMovie::getStateFilepath() {
    const sMovie& state = GetState(NStateGetMethod::CURRENT);
    return state._stream ? state._stream->GetPath() : NFilepath();
}

bool NMovie::CanStillFinish() {
    if (!HasOpenMovie() || GetRunState() != ALIVE) return false;
    const PlayState state = _movie->getPlayState();
    return state == PlayState::playing || state == PlayState::paused;
}

void NMovie::Update() {
    // Runs first, since the version read below may be another one after it.
    const bool changed = UpdateState();
    if (!_movie) return;
    sMovie& state = GetState(NStateGetMethod::CURRENT);
    if (changed && HasOpenMovie()) {
        if (!state._stream) {
            ReportFailedCheck("state._stream", __FILE__, __LINE__, "Update", GetName());
            return;
        }
        // Suppose one line showed a.mpg and a later one changed it to b.mpg. Rolling back makes
        // the version name a.mpg while the buffer still plays b.mpg, so the files differ and a.mpg
        // is opened again.
        const NFilepath file = state._stream->GetPath();
        // A film that no longer opens, or one of another size: the opener said why; the film
        // shown goes on.
        if (file != _movie->getFilepath() && !updateMovieToFile(file)) {
            KMR_LOG_ERROR(L"movie '{}': its film '{}' could not be shown again", GetName(), file.GetFilepath());
            return;
        }
    }

    const bool audible = CoreHelper::CoreVars().gameplaymode.load() && sound_objects::SettingOn(L"vn_sysMasterVolumeOn");
    const CVolume* volume = state.FindComponent<CVolume>();
    // CVolume counts in percent: a value of 50 with a master level of 0.8 gives 50 / 100 * 0.8 =
    // 0.4. It is worked out each tick, so a changed setting is heard at the next one.
    _movie->setVolume(audible && volume ? volume->val / 100.0f * sound_objects::SettingLevel(L"vn_sysMasterVolume")
                                        : 0.0f);

    // The end releases the waits once, in the first tick with no tween left (a fade-out runs
    // to its end first); a finished movie left on screen does not end later waits.
    if (_movie->getPlayState() != PlayState::finished) {
        _end_reported = false;
        return;
    }
    const CTweenCtrl* tweens = state.FindComponent<CTweenCtrl>();
    if (_end_reported || (tweens && tweens->HasTween())) return;
    _end_reported = true;
    ReleaseMovieWaits();
}

void NMovie::Draw() {
    if (!HasOpenMovie()) return;
    sMovie& state = GetState(NStateGetMethod::CURRENT);
    _movie->Render(state, state.RenderSettings());
}

void NMovie::OnTerminate() {
    // The run state is read before the base class ends the object, so a film is stopped only if
    // the object was not terminated already. The waits are released either way: without that, a
    // parser could wait for a film that is gone.
    if (GetRunState() != TERMINATED && _movie) _movie->stop();
    ReleaseMovieWaits();
    StateObj<sMovie>::OnTerminate();
}

void NMovie::SaveToData(pugi::xml_node obj) {
    NObj::SaveToData(obj);
    // The file comes from the version, while `repeat` comes from the object, whose films share it.
    // CreateFromData reads these attribute names, so the two must change together.
    const NFilepath file = getStateFilepath();
    const sMovie& state = GetState(NStateGetMethod::CURRENT);
    pugi::xml_node properties = obj.append_child("properties");
    properties.append_attribute("playFilename") = NHelper::WStringToUtf8(file.GetFilepath()).c_str();
    properties.append_attribute("repeat") = _repeat;
    properties.append_attribute("chromakey_use") = state.chromakey_use;
    properties.append_attribute("chromakey_debug") = state.chromakey_debug;
    state.chromakey.SaveToData(properties.append_child("chromakey"));
    properties.append_attribute("similarity") = state.similarity;
    properties.append_attribute("smoothness") = state.smoothness;
    properties.append_attribute("spill") = state.spill;
    properties.append_attribute("on_finish_display_type") = state.on_finish_display_type;
}

std::shared_ptr<NMovie> NMovie::CreateFromData(pugi::xml_node obj_node) {
    const std::optional<SavedObjHead> saved = ReadSavedObjHead(obj_node);
    if (!saved) return nullptr;
    auto obj = std::make_shared<NMovie>(saved->name);
    if (!InitSavedObj(obj.get(), obj_node)) return nullptr;

    const pugi::xml_node properties = saved->properties;
    CPlayable* playable = obj->GetState(NStateGetMethod::CURRENT).GetComponent<CPlayable>();
    // Kept aside because the load accepts only `not_started` and then sets `playing`. A movie
    // saved as `paused` is thus reset, loaded, and paused again at the end.
    const PlayState recorded = playable->GetOwnPlayState();
    playable->SetPlayState(PlayState::not_started);

    // Used as written: it was resolved when the movie was made.
    const std::wstring file = NHelper::Utf8ToWString(properties.attribute("playFilename").as_string());
    const SavedReadPlace place("movie '" + NHelper::WStringToUtf8(saved->name) + "'");
    bool repeat = false;
    if (!ReadSavedBool(properties, "repeat", repeat)) return nullptr;
    if (const char* reason = sound_objects::SavedFileRefusal(file, {L"/movies/"}, "not a file of Movies/")) {
        if (SavedReadFailed()) return nullptr;
        KMR_LOG_ERROR(L"saved movie '{}': its file '{}' is refused ({}); it loads without video", saved->name, file,
                      NHelper::Utf8ToWString(reason));
        // Leaves the object as a failed load would, with an unopened buffer: GetMovie still
        // answers and HasOpenMovie is false.
        obj->_movie = obj->MakeBuffer();
    } else if (!obj->loadMovieFromFile(NFilepath(file), repeat)) {
        KMR_LOG_ERROR(L"saved movie '{}': its file '{}' could not be opened; it loads without video", saved->name,
                      file);
    }

    // Fetched after the load, which asks for a pushed state, so the settings go into the version
    // that is current now.
    sMovie& state = obj->GetState(NStateGetMethod::CURRENT);
    state.chromakey_use = false;
    state.chromakey_debug = false;
    state.similarity = 0.0f;
    state.smoothness = 0.0f;
    state.spill = 0.0f;
    state.on_finish_display_type = 0;
    // The chain stops at the first value that cannot be read, and the whole object is then
    // dropped.
    if (!ReadSavedBool(properties, "chromakey_use", state.chromakey_use) ||
        !ReadSavedBool(properties, "chromakey_debug", state.chromakey_debug) ||
        !ReadSavedFloat(properties, "similarity", state.similarity) ||
        !ReadSavedFloat(properties, "smoothness", state.smoothness) ||
        !ReadSavedFloat(properties, "spill", state.spill) ||
        !ReadSavedInt(properties, "on_finish_display_type", INT32_MIN, INT32_MAX, state.on_finish_display_type)) {
        return nullptr;
    }
    // A save without this element keeps the colour the state already has, white by default.
    if (const pugi::xml_node key = properties.child("chromakey")) state.chromakey.LoadFromData(key);

    // The restored CPlayable has no play functions: connect it, then apply the saved state.
    obj->InitPlayable();
    obj->GetState(NStateGetMethod::CURRENT).GetComponent<CPlayable>()->SetPlayState(recorded);
    return obj;
}

// A wait does not say which movie it is for. With two films running, the first to end releases the
// parsers waiting for either.
void ReleaseMovieWaits() {
    if (!CParserMgr::Exists()) return;
    CParserMgr& parsers = CParserMgr::GetInstance();
    for (std::size_t i = 0; i < parsers.ParserCount(); ++i) {
        const CParserMgr::ParserPtr parser = parsers.ParserAtIndex(static_cast<int>(i));
        if (parser && WaitsForMovie(parser->getParserState())) parser->setParserState(ParserState::PARSE_CONT);
    }
}

bool AnyMovieCanStillFinish() {
    for (const NObjPtr& obj : getObjsWithType(NType::movie)) {
        // An object that is not an NMovie gives null here and is passed over.
        auto* movie = dynamic_cast<NMovie*>(obj.get());
        if (movie && movie->CanStillFinish()) return true;
    }
    return false;
}

} // namespace kmr
