// The sample's film played by the stand-alone game on the test clock: the script waits until
// the last picture, the picture read back early and late shows the movie's two halves, its sound
// source plays, and with finish type 1 the last picture stays up after the end; saved while it
// plays and loaded back, it plays again from its start.

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "app_sample/SampleGame.h"
#include <pugixml.hpp>

#include "core/ObjFactory.h"
#include "media/Movie.h"
#include "media/VideoBuffer.h"
#include "platform/audio.h"
#include "scene/ObjHelper.h"
#include "scene/ObjMgr.h"
#include "script/Parser.h"

namespace kmr::test {
namespace {

class SampleMovieTest : public SampleGame {
protected:
    // Whether the frame's pixel at the screen's middle is the colour, within the few steps the
    // colour planes round to.
    static bool MiddleIs(const platform::Image& frame, std::uint32_t rgb) {
        const std::uint8_t* p = PixelAt(frame, kWidth / 2, kHeight / 2);
        const int want[3] = {static_cast<int>(rgb >> 16 & 0xFF), static_cast<int>(rgb >> 8 & 0xFF),
                             static_cast<int>(rgb & 0xFF)};
        for (int i = 0; i < 3; ++i) {
            if (std::abs(p[i] - want[i]) > 12) return false;
        }
        return true;
    }
    static std::string MiddleText(const platform::Image& frame) {
        const std::uint8_t* p = PixelAt(frame, kWidth / 2, kHeight / 2);
        return std::to_string(p[0]) + " " + std::to_string(p[1]) + " " + std::to_string(p[2]);
    }
    // Ticks until ms of film time have passed since it started, noting whether its sound played.
    void PlayUntil(double ms) {
        for (; _elapsedMs < ms; _elapsedMs += 20) {
            Tick(20);
            const auto film = std::dynamic_pointer_cast<NMovie>(getObjWithName(L"film"));
            auto* buffer = film ? dynamic_cast<VideoBuffer*>(film->GetMovie()) : nullptr;
            if (buffer && buffer->IsAudioStarted() &&
                buffer->GetSource().state() == platform::audio::SourceState::Playing) {
                _soundPlayed = true;
            }
        }
    }

    double _elapsedMs = 0;
    bool _soundPlayed = false;
};

constexpr std::uint32_t kFirstHalf = 0x3355AA;
constexpr std::uint32_t kSecondHalf = 0xFF8833;

TEST_F(SampleMovieTest, TheFilmHoldsTheScriptUntilItsLastPictureAndLeavesThatPictureUp) {
    StartSample("movie.txt");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(TickUntilState(ParserState::WAIT_MOVIEFIN_FREE)) << DebugOutput();
    const auto film = std::dynamic_pointer_cast<NMovie>(getObjWithName(L"film"));
    ASSERT_TRUE(film && film->HasOpenMovie()) << DebugOutput();

    PlayUntil(400);
    platform::Image frame = ReadFrame();
    EXPECT_TRUE(MiddleIs(frame, kFirstHalf)) << MiddleText(frame);

    PlayUntil(1500);
    EXPECT_EQ(MainState(), ParserState::WAIT_MOVIEFIN_FREE);
    frame = ReadFrame();
    EXPECT_TRUE(MiddleIs(frame, kSecondHalf)) << MiddleText(frame);
    EXPECT_TRUE(_soundPlayed);

    // The film is two seconds long: the wait ends at its last picture, not before.
    for (; _elapsedMs < 3000 && DebugOutput().find("check: movie: the film has ended") == std::string::npos;
         _elapsedMs += 20) {
        PlayUntil(_elapsedMs + 20);
    }
    EXPECT_NE(DebugOutput().find("check: movie: the film has ended"), std::string::npos) << DebugOutput();
    EXPECT_GE(_elapsedMs, 1900);
    EXPECT_LE(_elapsedMs, 2500);
    EXPECT_EQ(film->GetMovie()->getPlayState(), PlayState::finished);

    // Finish type 1: the last picture stays until the script fades the film out.
    Tick(100);
    frame = ReadFrame();
    EXPECT_TRUE(MiddleIs(frame, kSecondHalf)) << MiddleText(frame);
    EXPECT_TRUE(TickUntilLogged("check: movie: taken down")) << DebugOutput();
    EXPECT_FALSE(getObjWithName(L"film"));
}

// The novel's first command starts the film while the game is still slow to make its frames
// (start-up, the film's own load): none of that time is played off the film.
TEST_F(SampleMovieTest, AFilmStartedByTheFirstCommandPlaysWholeAfterASlowStart) {
    StartSample("start.txt", "movie film sunset.mpg 640 360 30\nwait movieFin\nSystemLog \"check: film ended\"\n");
    if (HasFatalFailure()) return;
    // Frames 600 ms apart until the film is there: the draws before and with its load are slow.
    for (int i = 0; i < 20 && !getObjWithName(L"film"); ++i) Tick(600);
    const auto film = std::dynamic_pointer_cast<NMovie>(getObjWithName(L"film"));
    ASSERT_TRUE(film && film->HasOpenMovie()) << DebugOutput();
    double playedMs = 0;
    for (; playedMs < 4000 && DebugOutput().find("check: film ended") == std::string::npos; playedMs += 20) Tick(20);
    EXPECT_NE(DebugOutput().find("check: film ended"), std::string::npos) << DebugOutput();
    // Two seconds of film, its last picture at 1.96 s.
    EXPECT_GE(playedMs, 1900);
    EXPECT_LE(playedMs, 2500);
}

// The save holds the file and the play state, not the place in the movie: loaded back in its
// second half, the film plays from its first picture.
TEST_F(SampleMovieTest, SavedWhilePlayingTheFilmComesBackPlayingFromItsStart) {
    StartSample("movie.txt");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(TickUntilState(ParserState::WAIT_MOVIEFIN_FREE)) << DebugOutput();
    PlayUntil(1500);
    const auto film = std::dynamic_pointer_cast<NMovie>(getObjWithName(L"film"));
    ASSERT_TRUE(film);
    ASSERT_TRUE(MiddleIs(ReadFrame(), kSecondHalf));

    pugi::xml_document saved;
    ASSERT_TRUE(CObjMgr::SaveObjToDataDFS(saved, film));
    film->Destroy();
    Tick(20);
    const auto back = std::dynamic_pointer_cast<NMovie>(CreateFromData_DFS(saved.child("obj")));
    ASSERT_TRUE(back && back->HasOpenMovie()) << DebugOutput();
    ASSERT_TRUE(CObjMgr::GetInstance().AddToEntities(back));
    for (int i = 0; i < 10; ++i) Tick(20);
    EXPECT_EQ(back->GetMovie()->getPlayState(), PlayState::playing);
    const platform::Image frame = ReadFrame();
    EXPECT_TRUE(MiddleIs(frame, kFirstHalf)) << MiddleText(frame);
}

} // namespace
} // namespace kmr::test
