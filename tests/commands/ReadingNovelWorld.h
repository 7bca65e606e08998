#pragma once
// A novel read headless by the real core in play mode, on a test clock, through its textbox
// "box": started from a script, ticked, read up to a line, clicked on.

#include <string>

#include "commands/CommandHandlers.h"
#include "core/CoreMgr.h"
#include "core/NovelWorld.h"
#include "foundation/Helper.h"
#include "render/BufferMgr.h"
#include "render/ShaderMgr.h"
#include "scene/ObjHelper.h"
#include "script/ParserMgr.h"
#include "support/FetchWait.h"
#include "text/Textbox.h"

namespace kmr::test {

class ReadingNovelWorld : public NovelWorld {
protected:
    static constexpr double kTickMs = 10.0;

    // `settings`: further attributes of the Settings element.
    void Start(const std::string& script, const std::string& settings = "") {
        WriteSettings("<Settings InitialScript=\"" + script + "\" Width=\"640\" Height=\"360\"" +
                      (settings.empty() ? "" : " " + settings) + "/><GameSettings/>");
        ASSERT_TRUE(StartEngine(kStandalone));
        // No GL here: the textbox draws without glyph quads, as the text tests do.
        CShaderMgr::DestroyInstance();
        CBufferMgr::DestroyInstance();
    }

    // One update, then the draw step of the textbox, which moves its reveal on (the headless
    // core has no render targets, so it draws no objects itself).
    void Tick() {
        clock.AdvanceMs(kTickMs);
        CoreMgr::GetInstance().Update(false);
        if (const auto box = Box()) {
            box->PrepareFrame();
            box->Draw();
        }
    }
    // Ticks until the predicate holds. Files come from the loader's thread: each tick waits for
    // the fetches it queued, so the count is one of ticks on the test clock, whatever that
    // thread's speed.
    template <typename Predicate>
    bool TickUntil(Predicate done, int maxTicks = 500) {
        for (int i = 0; i < maxTicks; ++i) {
            if (done()) return true;
            Tick();
            WaitForFetches();
        }
        return done();
    }
    // Until the line is shown whole and the main parser waits for the reader.
    bool TickUntilWaitingOn(const std::wstring& line, int maxTicks = 500) {
        return TickUntil(
            [&line] {
                return Shown() == line && !Flowing() && MainParser().getParserState() == ParserState::PARSE_FIN;
            },
            maxTicks);
    }
    // The reader's click: the first ends a reveal, the next one goes on.
    static void Click() {
        NCommands::Execute_continueRead(ParseInfo::FromCommandLine(L"continueRead"));
        NCommands::Execute_continueRead(ParseInfo::FromCommandLine(L"continueRead"));
    }

    static std::shared_ptr<NTextbox> Box() { return std::dynamic_pointer_cast<NTextbox>(getObjWithName(L"box")); }
    static std::wstring Shown() {
        const auto box = Box();
        return box ? box->GetState(NStateGetMethod::CURRENT).text : std::wstring();
    }
    static bool Flowing() {
        const auto box = Box();
        return box && box->IsTextFlowing();
    }
    static std::string Describe() {
        return "shown '" + NHelper::WStringToUtf8(Shown()) + "', flowing " + (Flowing() ? "yes" : "no") +
               ", parser state " + std::to_string(static_cast<int>(MainParser().getParserState()));
    }
};

} // namespace kmr::test
