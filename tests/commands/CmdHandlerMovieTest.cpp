// Movie objects and the movie commands on a loopback device, with scripted decoders (the file's
// bytes say "width height pictures"; anything else is no movie) and counting picture outputs:
// what each line makes, refuses and changes, the waits a movie releases, and the saved form.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <pugixml.hpp>

#include "core/ObjFactory.h"
#include "foundation/Helper.h"
#include "media/Movie.h"
#include "media/ScriptedVideo.h"
#include "media/SoundWorld.h"
#include "scene/Colour.h"
#include "scene/ObjMgr.h"
#include "scene/Renderable.h"
#include "scene/Transform.h"

namespace kmr::test {
namespace {

// Puts scripted decoders and counting outputs under the real movie objects, so that no video file
// is needed. The records of both are shared with the fixture, where `back()` is the decoder or
// output made last; a test that reads it relies on having opened no other movie since.
class MovieCommandTest : public SoundWorld {
protected:
    void SetUp() override {
        SoundWorld::SetUp();
        // Copies of the shared pointers are captured, not the fixture, so the factory and the
        // buffers it makes keep the record lists alive by themselves.
        auto decoders = decoders_;
        auto outputs = outputs_;
        // An output record is added for each buffer made, but a decoder record only once the bytes
        // have parsed. The two lists can therefore differ in length after a file that is no movie.
        NMovie::SetBufferFactory([decoders, outputs] {
            auto output = std::make_shared<OutputRecord>();
            outputs->push_back(output);
            return std::make_unique<VideoBuffer>(
                [decoders](std::span<const std::uint8_t> bytes, std::string* error)
                    -> std::unique_ptr<VideoStreamDecoder> {
                    std::istringstream text(std::string(bytes.begin(), bytes.end()));
                    ScriptedMovie movie;
                    movie.audio = false;
                    // Reads three whole numbers: `32 16 10` is a movie 32 wide, 16 high and 10
                    // pictures long. The text `no movie` fails at the first number, so the decoder
                    // is refused with an error.
                    if (!(text >> movie.width >> movie.height >> movie.pictures)) {
                        *error = "not a movie";
                        return nullptr;
                    }
                    auto record = std::make_shared<DecoderRecord>();
                    decoders->push_back(record);
                    return std::make_unique<ScriptedDecoder>(movie, record);
                },
                [output] { return std::make_unique<CountingOutput>(output); });
        });
        // a and b share a size, so one can replace the other, while big differs. a is short enough
        // to end within a few ticks, and long, with 1000 pictures, outlasts the tests that need a
        // movie still playing.
        WriteMovie("a.mpg", "32 16 10");
        WriteMovie("b.mpg", "32 16 20");
        WriteMovie("big.mpg", "64 32 10");
        WriteMovie("bad.mpg", "no movie");
        WriteMovie("long.mpg", "32 16 1000");
        log.Clear();
    }
    // The base goes first, while the factory and the records are still in place. The factory is
    // static to NMovie, so it is reset here and does not reach other tests. The lists are emptied
    // too, because some tests run this and SetUp again in mid-test and then count from zero.
    void TearDown() override {
        SoundWorld::TearDown();
        NMovie::SetBufferFactory({});
        decoders_->clear();
        outputs_->clear();
    }

    // Writes below the folder that the commands see as /Movies, making it when needed. An existing
    // file of that name is overwritten.
    void WriteMovie(const std::string& name, const std::string& bytes) {
        const auto path = log.Root() / "read" / "Data" / "Movies" / name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }

    // Null both when the name is unknown and when it belongs to another type of object, so callers
    // can use it to check either.
    static std::shared_ptr<NMovie> Movie(const std::wstring& name) { return std::dynamic_pointer_cast<NMovie>(Find(name)); }
    // Refers to the state that is current at the time of the call. Tests fetch it again after a
    // command or a line change, as another version may have become current.
    static sMovie& State(const std::shared_ptr<NMovie>& movie) { return movie->GetState(NStateGetMethod::CURRENT); }
    // Asks the video buffer itself. The state's CPlayable holds a play state of its own, and tests
    // that care about playback check the buffer.
    static PlayState BufferState(const std::shared_ptr<NMovie>& movie) { return movie->GetMovie()->getPlayState(); }

    // One tick: the scene updates, then every movie draws (decoding advances in the draw).
    void Tick(double ms = 50.0) {
        Frame(ms);
        CTimeMgr::GetInstance().AddDrawFrame();
        // Only movie objects are drawn here. Without this step the decoders would stand still and
        // no movie would reach its end.
        for (const NObjPtr& obj : getObjsWithType(NType::movie)) obj->Render();
    }
    // Sends the line in the name of the main script. The wait and continue lines need this, since
    // they change the state of the parser that sent them.
    CommandResult RunMain(const std::wstring& line) { return Run(line, CommandResult::success, Main().info.unique_id); }

    std::shared_ptr<std::vector<std::shared_ptr<DecoderRecord>>> decoders_ =
        std::make_shared<std::vector<std::shared_ptr<DecoderRecord>>>();
    std::shared_ptr<std::vector<std::shared_ptr<OutputRecord>>> outputs_ =
        std::make_shared<std::vector<std::shared_ptr<OutputRecord>>>();
};

// Each row runs in a fresh world: some set-up lines, then the movie line, then checks on the
// object called m. The defaults in the struct describe a plain `movie` line, so a row only lists
// what differs.
TEST_F(MovieCommandTest, MovieLinesPlaceAndStartTheirMovie) {
    struct Case {
        std::vector<std::wstring> setup;
        std::wstring line;
        CommandResult result;
        float alpha = 255.0f;
        float volume = 100.0f;
        std::int32_t camera = 0;
        bool repeat = false;
    };
    const std::vector<Case> cases = {
        {{}, L"movie m a.mpg 0 0 0", CommandResult::success},
        {{}, L"movie0 m a.mpg 0 0 0", CommandResult::success, 0.0f, 0.0f},
        {{}, L"movie m a.mpg 1 2 3 repeat on_camera", CommandResult::success, 255.0f, 100.0f, 1, true},
        {{}, L"movie m a.mpg 1 2 3 on_camera", CommandResult::success, 255.0f, 100.0f, 1},
        {{}, L"movie m a.mpg x 0 0", CommandResult::invalid_tokens},
        {{}, L"movie m missing.mpg 0 0 0", CommandResult::failed},
        {{}, L"movie m bad.mpg 0 0 0", CommandResult::failed},
        {{}, L"movie m ../a.mpg 0 0 0", CommandResult::failed},
        {{L"timer m 100000 var x 1"}, L"movie m a.mpg 0 0 0", CommandResult::failed},
        {{L"movie m b.mpg 0 0 0"}, L"movie m a.mpg 5 0 0", CommandResult::success},
    };
    for (const Case& c : cases) {
        // Narrows character by character, which works because the lines are plain ASCII. The copy
        // serves only the failure messages.
        const std::string line(c.line.begin(), c.line.end());
        for (const std::wstring& setup : c.setup) ASSERT_EQ(Run(setup), CommandResult::success) << line << log.Text();
        // What holds the name before the line runs: null in most rows, the timer or the older
        // movie in the last two.
        const NObjPtr before = Find(L"m");
        EXPECT_EQ(Run(c.line), c.result) << line << log.Text();
        const std::shared_ptr<NMovie> movie = Movie(L"m");
        if (c.result != CommandResult::success) {
            // A refused line must leave the name as it was. With no object before, that means none
            // was made; in the timer row, that the timer is still there.
            EXPECT_EQ(Find(L"m"), before) << line;
        } else {
            ASSERT_TRUE(movie) << line;
            const sMovie& state = State(movie);
            EXPECT_EQ(state.GetComponent<CColour>()->GetColour().a, c.alpha) << line;
            EXPECT_EQ(state.GetComponent<CVolume>()->val, c.volume) << line;
            EXPECT_EQ(state.GetComponent<CRenderable>()->_camera_relationship, c.camera) << line;
            EXPECT_EQ(state.GetComponent<CPlayable>()->GetPlayState(), PlayState::playing) << line;
            EXPECT_EQ(movie->GetRepeat(), c.repeat) << line;
            EXPECT_EQ(movie->getStateFilepath(), NFilepath(L"/Movies/a.mpg")) << line;
            // Only the last row gets here with an object: b was playing under the name, and a
            // successful line must have taken it out of the scene.
            if (before) {
                EXPECT_NE(before->GetRunState(), ALIVE) << line;
            }
        }
        // Throws the row's world away. After the last row this leaves a new, unused world for
        // gtest to tear down.
        TearDown();
        SetUp();
    }
}

// With this read method the text is being skipped. A movie that would end on its own is not made,
// and the line counts as handled; a repeating one has no end and is made as usual.
TEST_F(MovieCommandTest, AMovieThatWouldEndIsNotShownWhileSkipping) {
    Sys().reading.textReadMethod = 2;
    EXPECT_EQ(Run(L"movie m a.mpg 0 0 0"), CommandResult::failed_assume_handled);
    EXPECT_FALSE(Find(L"m"));
    EXPECT_EQ(Run(L"movie m a.mpg 0 0 0 repeat"), CommandResult::success);
    EXPECT_TRUE(Movie(L"m"));
    // Restores the setting that the start of the test changed.
    Sys().reading.textReadMethod = 0;
}

// The loader works on its own thread, so the test repeats the line until the answer is no longer
// the wait result.
TEST_F(MovieCommandTest, ScriptLinesFetchTheirMovieFirst) {
    parseType = 0;
    CommandResult first = Run(L"movie m a.mpg 0 0 0");
    // Both answers are right for the first send: the file may still be loading, or may already be
    // there.
    EXPECT_TRUE(first == CommandResult::wait_threaded_resource_fetch || first == CommandResult::success) << log.Text();
    // Up to 200 tries, 5 ms apart, give the loader about a second. If it takes longer, the check
    // after the loop fails and the test does not hang.
    for (int tries = 0; first == CommandResult::wait_threaded_resource_fetch && tries < 200; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        first = Run(L"movie m a.mpg 0 0 0");
    }
    EXPECT_EQ(first, CommandResult::success) << log.Text();
    // A missing file may be queued first; its fetch then fails.
    CommandResult missing = Run(L"movie n missing.mpg 0 0 0");
    for (int tries = 0; missing == CommandResult::wait_threaded_resource_fetch && tries < 200; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        missing = Run(L"movie n missing.mpg 0 0 0");
    }
    EXPECT_EQ(missing, CommandResult::failed);
    EXPECT_FALSE(Find(L"n"));
    // With this parse type the line does not wait for a fetch, so the missing file is reported by
    // the first send.
    parseType = 1;
    EXPECT_EQ(Run(L"movie n missing.mpg 0 0 0"), CommandResult::failed);
}

// Goes through the same file, a movie of another size, a list with a non-movie in it, a good
// change and a missing file. After each refusal the movie must still have the file it had before.
TEST_F(MovieCommandTest, SetMovieSwitchesMoviesOfTheSameSizeOnly) {
    WriteImage("pic.png", 4, 4);
    ASSERT_EQ(Run(L"cg pic pic.png 0 0 0"), CommandResult::success) << log.Text();
    ASSERT_EQ(Run(L"movie m a.mpg 0 0 0"), CommandResult::success) << log.Text();
    const std::shared_ptr<NMovie> movie = Movie(L"m");

    // The same file: nothing happens, nothing is logged.
    log.Clear();
    // Each new buffer adds an output record, so an unchanged count shows that naming the current
    // file again opened nothing.
    const std::size_t buffers = outputs_->size();
    EXPECT_EQ(Run(L"setMovie m a.mpg"), CommandResult::success);
    EXPECT_EQ(outputs_->size(), buffers);
    EXPECT_TRUE(log.Text().empty()) << log.Text();

    // 64 by 32 against the current 32 by 16. The file is readable, and only its size makes the
    // line fail.
    EXPECT_EQ(Run(L"setMovie m big.mpg"), CommandResult::failed);
    EXPECT_TRUE(log.Contains(L"new movie size != current movie size.")) << log.Text();
    EXPECT_EQ(movie->getStateFilepath(), NFilepath(L"/Movies/a.mpg"));
    EXPECT_EQ(BufferState(movie), PlayState::playing);

    // The list is refused as a whole: m would be a valid target for b.mpg, but pic is none, so m
    // keeps its file.
    EXPECT_EQ(Run(L"setMovie pic, m b.mpg"), CommandResult::failed);
    EXPECT_TRUE(log.Contains(L"obj: 'pic' is not a movie.")) << log.Text();
    EXPECT_EQ(movie->getStateFilepath(), NFilepath(L"/Movies/a.mpg"));

    EXPECT_EQ(Run(L"setMovie m b.mpg"), CommandResult::success) << log.Text();
    EXPECT_EQ(movie->getStateFilepath(), NFilepath(L"/Movies/b.mpg"));
    // The file recorded in the state and the file open in the buffer are separate values, so both
    // are checked after the change.
    EXPECT_EQ(movie->GetMovie()->getFilepath(), NFilepath(L"/Movies/b.mpg"));
    EXPECT_EQ(BufferState(movie), PlayState::playing);
    EXPECT_EQ(Run(L"setMovie m missing.mpg"), CommandResult::failed);
    EXPECT_EQ(movie->getStateFilepath(), NFilepath(L"/Movies/b.mpg"));
}

// The rows run on one movie and add up, so the expected values of a refused row are those of the
// row before it. Turning the key off with `false` keeps the colour and similarity and clears only
// the use flag.
TEST_F(MovieCommandTest, SettingsLinesCheckBeforeTheyWrite) {
    ASSERT_EQ(Run(L"movie m a.mpg 0 0 0"), CommandResult::success);
    const std::shared_ptr<NMovie> movie = Movie(L"m");
    const CoreMath::Colour white;
    const CoreMath::Colour green(0.0f, 255.0f, 0.0f, 255.0f);
    struct Case {
        std::wstring line;
        CommandResult result;
        bool use;
        CoreMath::Colour colour;
        // The first number after the colour. In `movieChromakey m 255 0 0 40 20 30 true` the first
        // three numbers are the colour, 40 is the similarity, and the last word is the debug flag.
        float similarity;
        bool debug;
        std::int32_t finish;
    };
    // Each row on top of the one before.
    const std::vector<Case> cases = {
        {L"movieFinishType m 1", CommandResult::success, false, white, 0.0f, false, 1},
        {L"movieFinishType m soon", CommandResult::invalid_tokens, false, white, 0.0f, false, 1},
        {L"movieFinishType nobody 0", CommandResult::failed, false, white, 0.0f, false, 1},
        {L"movieFinishType m 0", CommandResult::success, false, white, 0.0f, false, 0},
        {L"movieChromakey m #00FF00 10 20 30", CommandResult::success, true, green, 10.0f, false, 0},
        {L"movieChromakey m false", CommandResult::success, false, green, 10.0f, false, 0},
        {L"movieChromakey m 255 0 0 40 20 30 true", CommandResult::success, true,
         CoreMath::Colour(255.0f, 0.0f, 0.0f, 255.0f), 40.0f, true, 0},
        {L"movieChromakey m #00FF00 10 20 30 maybe", CommandResult::invalid_tokens, true,
         CoreMath::Colour(255.0f, 0.0f, 0.0f, 255.0f), 40.0f, true, 0},
        {L"movieChromakey m #00FF00 10 20", CommandResult::invalid_tokens, true,
         CoreMath::Colour(255.0f, 0.0f, 0.0f, 255.0f), 40.0f, true, 0},
        {L"movieChromakey nobody false", CommandResult::failed, true, CoreMath::Colour(255.0f, 0.0f, 0.0f, 255.0f),
         40.0f, true, 0},
    };
    // Editing, one line each: a refused line records no version of its own.
    test::SetPlayMode(false);
    int line = 10;
    for (const Case& c : cases) {
        const std::string text(c.line.begin(), c.line.end());
        SetLine(++line);
        // The line of the movie's newest state. A refused command must not move it, as that would
        // mean a version was pushed before the tokens were checked.
        const std::int32_t versionBefore = movie->GetStateCurLine();
        log.Clear();
        EXPECT_EQ(Run(c.line), c.result) << text << log.Text();
        const sMovie& state = State(movie);
        EXPECT_EQ(state.chromakey_use, c.use) << text;
        // A colour list may carry a fourth number, read as alpha; the key compares chroma only.
        EXPECT_EQ(state.chromakey.r, c.colour.r) << text;
        EXPECT_EQ(state.chromakey.g, c.colour.g) << text;
        EXPECT_EQ(state.chromakey.b, c.colour.b) << text;
        EXPECT_EQ(state.similarity, c.similarity) << text;
        EXPECT_EQ(state.chromakey_debug, c.debug) << text;
        EXPECT_EQ(state.on_finish_display_type, c.finish) << text;
        if (c.result != CommandResult::success) {
            EXPECT_EQ(movie->GetStateCurLine(), versionBefore) << text;
        }
        // In this table `failed` stands only for the rows that name an unknown movie; bad tokens
        // have a result of their own.
        if (c.result == CommandResult::failed) {
            EXPECT_TRUE(log.Contains(L"no movie exists with name: 'nobody'")) << text << log.Text();
        }
    }
}

// Works on movie objects made directly, without a command line. The first half covers an object
// whose load worked, the second one whose load failed.
TEST_F(MovieCommandTest, LoadsAreRefusedOnceAndTheSameFileChangesNothing) {
    auto movie = std::make_shared<NMovie>(L"m");
    ASSERT_TRUE(movie->loadMovieFromFile(NFilepath(L"/Movies/a.mpg"), false));
    // The first load has started the movie, so a second one breaks the rule that loading needs a
    // movie that has not started. Changing the file is the job of updateMovieToFile.
    EXPECT_FALSE(movie->loadMovieFromFile(NFilepath(L"/Movies/b.mpg"), false));
    EXPECT_EQ(FailedChecks(L"playable.GetPlayState() == PlayState::not_started"), 1) << log.Text();
    log.Clear();
    // A file that was reopened or restarted would raise this count or leave a log line; naming the
    // open file again must do neither.
    const int rewinds = decoders_->back()->rewinds;
    EXPECT_TRUE(movie->updateMovieToFile(NFilepath(L"/Movies/a.mpg")));
    EXPECT_EQ(decoders_->back()->rewinds, rewinds);
    EXPECT_TRUE(log.Text().empty()) << log.Text();

    auto failed = std::make_shared<NMovie>(L"f");
    EXPECT_FALSE(failed->loadMovieFromFile(NFilepath(L"/Movies/missing.mpg"), false));
    EXPECT_TRUE(log.Contains(L"[NMovie::loadMovieFromFile] getstream FAILED. filepath: /movies/missing.mpg"))
        << log.Text();
    // A failed load uses up the object as well: the next one, even with a good file, stops at the
    // `!_movie` check. A new try needs a new object.
    EXPECT_FALSE(failed->loadMovieFromFile(NFilepath(L"/Movies/a.mpg"), false));
    EXPECT_EQ(FailedChecks(L"!_movie"), 1) << log.Text();
    EXPECT_FALSE(failed->HasOpenMovie());
}

// The volume reaches the buffer during a tick, so each change is followed by one before the check.
// The movie's own 100 is scaled by the master: at 50 percent it plays at 50.
TEST_F(MovieCommandTest, TheMovieIsHeardOnlyInPlayModeWithTheMasterOn) {
    ASSERT_EQ(Run(L"movie m long.mpg 0 0 0"), CommandResult::success);
    const std::shared_ptr<NMovie> movie = Movie(L"m");
    Tick();
    EXPECT_EQ(movie->GetMovie()->getVolume(), 100.0f);
    SetNumber(L"vn_sysMasterVolume", 50.0f);
    Tick();
    EXPECT_EQ(movie->GetMovie()->getVolume(), 50.0f);
    SetSwitch(L"vn_sysMasterVolumeOn", false);
    Tick();
    EXPECT_EQ(movie->GetMovie()->getVolume(), 0.0f);
    // Switched on again first, so that the silence checked next can only come from leaving play
    // mode.
    SetSwitch(L"vn_sysMasterVolumeOn", true);
    test::SetPlayMode(false);
    Tick();
    EXPECT_EQ(movie->GetMovie()->getVolume(), 0.0f);
}

// Follows one wait through its whole life with two movies, one that ends and one that repeats. The
// end of the short one is enough to release the script, although the other plays on.
TEST_F(MovieCommandTest, TheFirstMovieToEndReleasesEveryMovieWait) {
    ASSERT_EQ(Run(L"movie short a.mpg 0 0 0"), CommandResult::success);
    ASSERT_EQ(Run(L"movie loop long.mpg 0 0 0 repeat"), CommandResult::success);
    ASSERT_EQ(RunMain(L"wait movieFin"), CommandResult::success);
    ASSERT_EQ(Main().getParserState(), ParserState::WAIT_MOVIEFIN);
    // Neither the reader nor a continue line ends this form.
    EXPECT_EQ(RunMain(L"continueRead"), CommandResult::success);
    EXPECT_EQ(Main().getParserState(), ParserState::WAIT_MOVIEFIN);

    int ticks = 0;
    // The limit of 40 ticks keeps the loop from running for ever should the movie not end. The
    // script has to go on waiting at the start of each tick until then.
    while (BufferState(Movie(L"short")) != PlayState::finished && ticks < 40) {
        EXPECT_EQ(Main().getParserState(), ParserState::WAIT_MOVIEFIN) << ticks;
        Tick();
        ++ticks;
    }
    ASSERT_LT(ticks, 40);
    // The movie finished in the draw part of the tick before; the release is seen after one more
    // tick.
    Tick();
    EXPECT_EQ(Main().getParserState(), ParserState::PARSE_CONT);

    // The finished movie stays on screen: it ends no later wait, and no wait is set for it.
    Main().setParserState(ParserState::WAIT_MOVIEFIN);
    ASSERT_EQ(Main().getParserState(), ParserState::WAIT_MOVIEFIN);
    // The short movie is still there and still finished. If its end were reported again, one of
    // these ticks would release the wait.
    for (int i = 0; i < 5; ++i) Tick();
    EXPECT_EQ(Main().getParserState(), ParserState::WAIT_MOVIEFIN);
    // The repeating movie never finishes; its end by destruction releases the wait.
    EXPECT_NE(BufferState(Movie(L"loop")), PlayState::finished);
    // A repeating movie has no end of its own, so its removal counts as one; otherwise the script
    // would wait for a movie that is gone.
    Movie(L"loop")->Destroy();
    EXPECT_EQ(Main().getParserState(), ParserState::PARSE_CONT);
    // Neither movie can end any more, so the line succeeds without setting a wait and the script
    // goes straight on.
    EXPECT_EQ(RunMain(L"wait movieFin userCanEnd"), CommandResult::success);
    EXPECT_EQ(Main().getParserState(), ParserState::PARSE_CONT);
}

// `userCanEnd` gives a wait state of its own, which a continue line may end. Only the wait ends:
// the movie goes on playing.
TEST_F(MovieCommandTest, TheReaderEndsTheFreeWait) {
    ASSERT_EQ(Run(L"movie m long.mpg 0 0 0"), CommandResult::success);
    ASSERT_EQ(RunMain(L"wait movieFin userCanEnd"), CommandResult::success);
    ASSERT_EQ(Main().getParserState(), ParserState::WAIT_MOVIEFIN_FREE);
    EXPECT_EQ(RunMain(L"continueRead"), CommandResult::success);
    EXPECT_EQ(Main().getParserState(), ParserState::PARSE_CONT);
    EXPECT_EQ(BufferState(Movie(L"m")), PlayState::playing);
}

// A movie that has reached its last picture still holds the wait while a tween runs on it, so that
// a fade is not cut off by the script moving on.
TEST_F(MovieCommandTest, AFadeRunsToItsEndBeforeTheWaitEnds) {
    // The timed volume line below runs as a tween, so the tween manager and its connections must
    // exist before it is sent.
    CTweenMgr::CreateInstance();
    kmr::RegisterTweenSeams();
    ASSERT_EQ(Run(L"movie m a.mpg 0 0 0"), CommandResult::success);
    const std::shared_ptr<NMovie> movie = Movie(L"m");
    ASSERT_EQ(RunMain(L"wait movieFin"), CommandResult::success);
    // The fade takes 5000 ms, or 100 ticks of 50 ms, while the movie has only 10 pictures. The
    // movie is therefore sure to end first.
    ASSERT_EQ(Run(L"volume m 0% 5000"), CommandResult::success) << log.Text();
    ASSERT_TRUE(State(movie).GetComponent<CTweenCtrl>()->HasTween());
    for (int i = 0; i < 40 && BufferState(movie) != PlayState::finished; ++i) Tick();
    ASSERT_EQ(BufferState(movie), PlayState::finished);
    // This is the tick that would release the wait if no tween were running.
    Tick();
    EXPECT_EQ(Main().getParserState(), ParserState::WAIT_MOVIEFIN);
    // The limit of 200 is twice what the fade needs; the check after it tells a finished fade from
    // a loop that ran out.
    for (int i = 0; i < 200 && State(movie).GetComponent<CTweenCtrl>()->HasTween(); ++i) Tick();
    ASSERT_FALSE(State(movie).GetComponent<CTweenCtrl>()->HasTween());
    Tick();
    EXPECT_EQ(Main().getParserState(), ParserState::PARSE_CONT);
}

// Runs the same steps outside and inside play mode, each in its own world, and tells the two apart
// by the decoder's rewind count.
TEST_F(MovieCommandTest, DestroyedWhileEditingPausesAndInPlayModeRewinds) {
    for (const bool play : {false, true}) {
        test::SetPlayMode(play);
        ASSERT_EQ(Run(L"movie m long.mpg 0 0 0 repeat"), CommandResult::success);
        const std::shared_ptr<NMovie> movie = Movie(L"m");
        Tick();
        Tick();
        // Read after the ticks and just before Destroy, so that the difference checked below comes
        // from Destroy alone.
        const int rewinds = decoders_->back()->rewinds;
        movie->Destroy();
        // Paused either way (the terminated state pauses it); in play mode rewound first.
        EXPECT_EQ(BufferState(movie), PlayState::paused) << play;
        EXPECT_EQ(decoders_->back()->rewinds, play ? rewinds + 1 : rewinds) << play;
        TearDown();
        SetUp();
    }
}

// Every line version keeps its file: going back to a line before setMovie brings the buffer back
// to the file of that line.
TEST_F(MovieCommandTest, ARollbackReopensTheFileOfTheLine) {
    // Outside play mode, so that moving to an earlier line brings back the state recorded there.
    test::SetPlayMode(false);
    SetLine(1);
    ASSERT_EQ(Run(L"movie m a.mpg 0 0 0 repeat"), CommandResult::success);
    const std::shared_ptr<NMovie> movie = Movie(L"m");
    SetLine(2);
    ASSERT_EQ(Run(L"setMovie m b.mpg"), CommandResult::success);
    // The buffer is compared only after a tick has run. The same goes for the way back: SetLine
    // selects the older state, and the tick gives the buffer time to follow.
    Tick();
    EXPECT_EQ(movie->GetMovie()->getFilepath(), NFilepath(L"/Movies/b.mpg"));
    SetLine(1);
    Tick();
    EXPECT_EQ(movie->getStateFilepath(), NFilepath(L"/Movies/a.mpg"));
    EXPECT_EQ(movie->GetMovie()->getFilepath(), NFilepath(L"/Movies/a.mpg")) << log.Text();
    // Reopening a.mpg has to work without the failed check that a refused file would log.
    EXPECT_EQ(FailedChecks(L"updateMovieToFile(state._stream->getFilepath())"), 0);
    EXPECT_EQ(BufferState(movie), PlayState::playing);
}

// A line version that lost its stream cannot say which file to play: a rollback to it is a
// failed check, and the buffer keeps the file it has and plays on.
TEST_F(MovieCommandTest, ARollbackToAVersionWithoutAStreamKeepsTheOpenFile) {
    test::SetPlayMode(false);
    SetLine(1);
    ASSERT_EQ(Run(L"movie m a.mpg 0 0 0 repeat"), CommandResult::success);
    const std::shared_ptr<NMovie> movie = Movie(L"m");
    SetLine(2);
    movie->GetState(NStateGetMethod::PUSH)._stream.reset();
    SetLine(3);
    ASSERT_EQ(Run(L"setMovie m b.mpg"), CommandResult::success);
    Tick();
    ASSERT_EQ(movie->GetMovie()->getFilepath(), NFilepath(L"/Movies/b.mpg"));
    SetLine(2);
    Tick();
    EXPECT_EQ(FailedChecks(L"state._stream"), 1) << log.Text();
    EXPECT_EQ(movie->getStateFilepath(), NFilepath());
    EXPECT_EQ(movie->GetMovie()->getFilepath(), NFilepath(L"/Movies/b.mpg"));
    EXPECT_EQ(BufferState(movie), PlayState::playing);
}

// Writes the movie out and reads it back twice, once playing and once paused, since the loaded
// buffer has to take up the play state that was saved.
TEST_F(MovieCommandTest, SavedMoviesComeBackWithTheirSettings) {
    ASSERT_EQ(Run(L"movie m a.mpg 0 0 0 repeat"), CommandResult::success);
    ASSERT_EQ(Run(L"movieChromakey m #00FF00 10 20 30 true"), CommandResult::success);
    ASSERT_EQ(Run(L"movieFinishType m 1"), CommandResult::success);
    for (const PlayState saved : {PlayState::playing, PlayState::paused}) {
        const std::shared_ptr<NMovie> movie = Movie(L"m");
        // Puts the movie into the state to be saved. The second round continues with the same
        // movie, so `play` and `pause` are applied to one object in turn.
        ASSERT_EQ(Run(saved == PlayState::paused ? L"pause m" : L"play m"), CommandResult::success);
        pugi::xml_document doc;
        ASSERT_TRUE(CObjMgr::SaveObjToDataDFS(doc, movie));
        const pugi::xml_node obj = doc.child("obj");
        // The loaded object is a second movie of the same name; the one in the scene stays as it
        // is and is saved again in the next round.
        const auto back = std::dynamic_pointer_cast<NMovie>(CreateFromData_DFS(obj));
        ASSERT_TRUE(back) << log.Text();
        const sMovie& state = back->GetState(NStateGetMethod::CURRENT);
        EXPECT_EQ(back->getStateFilepath(), NFilepath(L"/Movies/a.mpg"));
        EXPECT_TRUE(back->GetRepeat());
        EXPECT_TRUE(state.chromakey_use);
        EXPECT_TRUE(state.chromakey_debug);
        EXPECT_EQ(state.chromakey, CoreMath::Colour(0.0f, 255.0f, 0.0f, 255.0f));
        // The third number after the colour in the `10 20 30` of the line above.
        EXPECT_EQ(state.spill, 30.0f);
        EXPECT_EQ(state.on_finish_display_type, 1);
        EXPECT_EQ(back->GetMovie()->getPlayState(), saved);
        EXPECT_FALSE(log.Contains(L"FAILED CHECK")) << log.Text();
    }
}

// A save that names a missing, broken or refused file loads a movie without video: it draws
// nothing, never finishes, and the error names the file.
TEST_F(MovieCommandTest, ASavedMovieWithoutItsFileLoadsWithoutVideo) {
    // A good save is made once, and the loop then changes only the file name in it, so whatever
    // goes wrong is due to that name.
    ASSERT_EQ(Run(L"movie m a.mpg 0 0 0"), CommandResult::success);
    pugi::xml_document doc;
    ASSERT_TRUE(CObjMgr::SaveObjToDataDFS(doc, Movie(L"m")));
    const pugi::xml_node obj = doc.child("obj");
    // In order: no such file, a file that does not decode, a path in another folder, and a path
    // that climbs out of the movies folder.
    for (const char* file : {"/movies/missing.mpg", "/movies/bad.mpg", "/scripts/a.mpg", "/movies/../../a.mpg"}) {
        obj.child("properties").attribute("playFilename") = file;
        log.Clear();
        const auto back = std::dynamic_pointer_cast<NMovie>(CreateFromData_DFS(obj));
        ASSERT_TRUE(back) << file << log.Text();
        EXPECT_FALSE(back->HasOpenMovie()) << file;
        EXPECT_TRUE(log.Contains(L"saved movie 'm': its file '" + NHelper::Utf8ToWString(file))) << file << log.Text();
        // Taken before Draw and Update, so an equal count afterwards means that no picture was put
        // out.
        const std::size_t draws = outputs_->back()->draws.size();
        back->Draw();
        back->Update();
        EXPECT_EQ(outputs_->back()->draws.size(), draws) << file;
        // A movie without video must not pass for one that has played to its end. The next check
        // adds that it will not get there later either.
        EXPECT_NE(back->GetMovie()->getPlayState(), PlayState::finished) << file;
        EXPECT_FALSE(back->CanStillFinish()) << file;
    }
}

} // namespace
} // namespace kmr::test
