// The hosted engine: start-up of the main window, the connector's job queue and idle pass, the
// status record, the command catalog, the engine's message boxes and the window's close. The
// engine runs headless on a throw-away project (SDL offscreen), on the connector's own thread.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QStringListModel>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "EditorTestSupport.h"
#include "app_gl/AppTestSupport.h"
#include "runtime/CoreHelper.h"
#include "editor/CommandCatalog.h"
#include "editor/CoreCanvas.h"
#include "editor/CoreConnector.h"
#include "editorlink/EditorApp.h"
#include "editor/CodeEditor.h"
#include "editor/EditorDialogs.h"
#include "editor/KmrCompleter.h"
#include "editor/MainWindow.h"
#include "editor/MainWindowCtrl.h"
#include "editor/MainWindowForm.h"
#include "editor/StringMgr.h"
#include "foundation/ConcurrentFuncQueue.h"
#include "foundation/EngineVersion.h"
#include "platform/diag.h"
#include "scene/Obj.h"
#include "scene/State_Abstract.h"
#include "scene/StateObj.h"
#include "script/CommandHelper.h"
#include "script/CommandTable.h"
#include "state/Entities.h"

namespace KmrEditor::test {
namespace {

using namespace std::chrono_literals;
using kmr::CommandId;

// Shared by the tests here; MakeProject appends a test's own attributes after a space, so the
// string has to stay a plain attribute list.
constexpr char kSettings[] = "NovelTitle=\"Sample\" Width=\"320\" Height=\"180\"";

// The limit is for an engine thread that hangs, not a slow one.
template <typename Predicate>
bool WaitFor(Predicate done, std::chrono::milliseconds limit = 30s) {
    // The condition is tested before the clock, so one that already holds returns true without a
    // sleep, even with a limit of zero. This loop sleeps without running Qt events, so it suits
    // conditions that the engine thread brings about, or a predicate that drives the Qt side
    // itself.
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// An object for the preview slot.
struct sPreview : kmr::NState_Abstract {};
// Its run state is what StatusRecordFollowsTheEngine changes, to see how the published "alive"
// flag reacts while the object itself still exists.
class NPreview : public kmr::StateObj<sPreview> {
public:
    NPreview() : StateObj(kmr::NType::empty, L"preview") {}
};

// Starts the real main window over a hosted engine, with embedding replaced by a recorder. The
// test body is the Qt side. What belongs to the engine is reached through jobs on the connector's
// queue, and what the engine does in its own time is awaited with WaitFor or RunFrames.
class EngineHostTest : public kmr::test::AppFixture {
protected:
    // Some tests call TearDown and SetUp by hand between cases, so the pair must be repeatable.
    // The message box stub is installed after ResetDialogs, so that the reset cannot undo it.
    void SetUp() override {
        AppFixture::SetUp();
        CStringMgr::CreateInstance();
        ResetDialogs();
        // The controller's start-up warns that the project's two folders differ.
        Dialogs().execMessageBox = [](QMessageBox&) { return static_cast<int>(QMessageBox::Ok); };
        // Blocks on the engine thread's answer, so it must not be called from that thread: the job
        // would wait behind its own caller. The frame count is sampled last, just before start-up
        // goes on.
        MainWindow::SetEngineWindowEmbedder([this](CoreCanvas&, CoreConnector& connector, std::uintptr_t) {
            ++embedded;
            // Asked on the engine thread, as the engine asks it.
            visibleWhileEmbedding = connector.GetQueue().Push([&connector] { return connector.App()->isWindowVisible(); }).get();
            framesBeforeController = connector.FramesRun();
            return embedResult;
        });
        CaptureDebugOutput();
    }

    // The controller and the engine go before the window they work on. The hooks are cleared after
    // that, when no engine is left to call them; the embedder captures this fixture and must not
    // outlive it.
    void TearDown() override {
        ReleaseEditorHost();
        window.reset();
        CoreConnector::SetThrottleSleep({});
        MainWindow::SetEngineWindowEmbedder({});
        ResetDialogs();
        CStringMgr::DestroyInstance();
        AppFixture::TearDown();
    }

    // The project: the sample's command file (optionally edited), an initial script, settings.
    void MakeProject(const std::string& attributes = "", const std::string& commandFile = "") {
        // The copy comes first because an edited command file overwrites the copied one. With
        // attributes `lang="jap"`, the settings become the shared attributes followed by
        // `lang="jap"`.
        CopyProjectFiles();
        if (!commandFile.empty()) kmr::test::WriteWholeFile(readDir / "Config" / "Commands.xml", commandFile);
        WriteSettings(std::string(kSettings) + " " + attributes);
        FixDirectories();
    }

    // The window is kept even when Init fails, so that a test can still examine its flags and
    // timer. The project must have been written before this call.
    bool StartWindow() {
        window = std::make_unique<MainWindow>();
        return window->Init();
    }

    CoreConnector& Connector() { return CoreConnector::GetInstance(); }

    // Waits for the job, so lambdas may capture the caller's locals by reference, and an exception
    // thrown by the job comes out here. Calling it from within a job would deadlock. It does not
    // wait for the idle pass that follows; a test that reads published state calls RunFrames as
    // well.
    template <typename F>
    auto OnEngine(F f) {
        return Connector().GetQueue().Push(std::move(f)).get();
    }

    // Lets at least `count` idle passes run.
    void RunFrames(std::uint64_t count) {
        // With the counter at 40 and a count of 3 this waits for 43. A pass already under way when
        // the counter is read can be the first one counted. A failed assertion here leaves this
        // helper, not the calling test.
        const auto until = Connector().FramesRun() + count;
        ASSERT_TRUE(WaitFor([&] { return Connector().FramesRun() >= until; }));
    }

    std::unique_ptr<MainWindow> window;
    // Counts calls of the embedder. SetUp does not reset it, so it runs on across a manual
    // TearDown and SetUp.
    int embedded = 0;
    // The embedder's answer; set it to false before StartWindow to play a failed embedding.
    bool embedResult = true;
    // Starts as true so that an expectation of false holds only if the embedder really ran and
    // asked the engine.
    bool visibleWhileEmbedding = true;
    std::uint64_t framesBeforeController = 0;
};

TEST_F(EngineHostTest, StartUpWithAndWithoutSettings) {
    // The failing start comes first: the embed counter is not reset between passes, so it reads 0
    // after the first and 1 after the second.
    for (const bool withSettings : {false, true}) {
        SCOPED_TRACE(withSettings ? "with settings.xml" : "without settings.xml");
        if (withSettings) {
            MakeProject();
        } else {
            CopyProjectFiles();
            FixDirectories();
        }
        const bool started = StartWindow();
        EXPECT_EQ(started, withSettings);
        EXPECT_EQ(window->_initialised, withSettings);
        EXPECT_EQ(CoreConnector::Exists(), withSettings);
        EXPECT_EQ(MainWindowCtrl::Exists(), withSettings);
        EXPECT_EQ(window->_repaintTimer.isActive(), withSettings);
        EXPECT_EQ(embedded, withSettings ? 1 : 0);
        if (withSettings) {
            // Start-up runs one frame of its own after embedding, before the controller exists
            // (the idle loop may or may not have run frames by then, so only the lower bound
            // holds), and the engine saw no window while being embedded.
            EXPECT_GE(Connector().FramesRun(), framesBeforeController + 1);
            EXPECT_FALSE(visibleWhileEmbedding);
            EXPECT_FALSE(OnEngine([this] { return Connector().App()->isWindowVisible(); }));
            window->show();
            EXPECT_TRUE(OnEngine([this] { return Connector().App()->isWindowVisible(); }));
            EXPECT_TRUE(OnEngine([this] { return Connector().App()->hasInputFocus(); }));
        } else {
            // Nothing left running: the engine thread has been joined.
            EXPECT_EQ(CoreUtility::ConcurrentFuncQueue::ThreadCount(), 0);
        }
        // Gives the next pass a new project and new singletons. The SetUp after the last pass
        // leaves a complete fixture for the TearDown that gtest itself runs.
        TearDown();
        SetUp();
    }
}

// Embedding is refused when the engine already runs, so Init has to undo a start, not just skip
// one. The logged exit message shows that the engine was up and was shut down in order.
TEST_F(EngineHostTest, FailedEmbeddingLeavesNothingRunning) {
    MakeProject();
    embedResult = false;
    EXPECT_FALSE(StartWindow());
    EXPECT_FALSE(CoreConnector::Exists());
    EXPECT_FALSE(MainWindowCtrl::Exists());
    EXPECT_FALSE(window->_repaintTimer.isActive());
    EXPECT_EQ(CoreUtility::ConcurrentFuncQueue::ThreadCount(), 0);
    EXPECT_NE(DebugOutput().find("exiting kmr application"), std::string::npos);
}

TEST_F(EngineHostTest, IdlePassBeforeTheStartDoesNothing) {
    MakeProject();
    auto& connector = CoreConnector::CreateInstance();
    // Calls the idle pass directly, with no engine started. It must return without counting a
    // frame and without bringing the engine's core manager into being.
    connector.FetchEditorInfo();
    connector.GetQueue();
    // The expected outcome is that nothing happens, so there is no condition to wait for; the
    // pause gives a stray frame time to show up.
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(connector.FramesRun(), 0u);
    EXPECT_FALSE(kmr::CoreMgr::Exists());
}

TEST_F(EngineHostTest, IdlePassCopiesASnapshotThatThePanelsShow) {
    MakeProject();
    ASSERT_TRUE(StartWindow());
    // The first pass after the start serves the connector's initial request.
    ASSERT_TRUE(WaitFor([this] { return Connector().IsInfoUpdated(); }));
    EXPECT_FALSE(Connector().IsFetchRequested());
    // An update that meets a queued job or a snapshot being written leaves the copy to the next
    // one, as the editor's timer does. A fetch asked for meanwhile (the window's first script
    // update) also clears the flag until its snapshot lands, so the panels are done only when no
    // copy is pending or owed, seen twice over a short pause.
    const auto panelsSettled = [this] {
        MainWindowCtrl::GetInstance().PeriodicUpdate();
        // The flag first: a request sets "requested" before it clears "updated".
        const bool updated = Connector().IsInfoUpdated();
        return !updated && !Connector().IsFetchRequested() && Connector().GetQueue().IsEmpty();
    };
    EXPECT_TRUE(WaitFor([&] {
        if (!panelsSettled()) return false;
        std::this_thread::sleep_for(50ms);
        return panelsSettled();
    }));
    Ui_MainWindow& form = *window->ui;
    EXPECT_GE(form.kmr_script_tree->topLevelItemCount(), 1);
    // The camera is always listed.
    EXPECT_GE(form.kmr_objs_tree->topLevelItemCount(), 1);
    EXPECT_EQ(form.kmr_screen_tree->topLevelItemCount(), 1);

    // Edit mode takes no further copy until one is asked for.
    RunFrames(5);
    EXPECT_FALSE(Connector().IsInfoUpdated());
    Connector().RequestInfoFetch();
    EXPECT_TRUE(WaitFor([this] { return Connector().IsInfoUpdated(); }));
}

// A job's exception must reach its own future and the log, but neither stop the jobs behind it nor
// end the worker thread.
TEST_F(EngineHostTest, JobsRunInOrderAndAThrowingJobIsContained) {
    MakeProject();
    ASSERT_TRUE(StartWindow());
    std::vector<int> order;
    auto& queue = Connector().GetQueue();
    auto first = queue.Push([&] { order.push_back(1); });
    auto failing = queue.Push([&]() -> bool {
        order.push_back(2);
        throw std::runtime_error("boom");
    });
    auto third = queue.Push([&] { order.push_back(3); });
    // Jobs run in push order, so waiting for the third also covers the first two. After it the
    // vector can be read here without a lock, since no job is left that writes to it.
    third.get();
    EXPECT_THROW(failing.get(), std::runtime_error);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    // The log line is written apart from the future's result, so it may come a little later and is
    // waited for.
    EXPECT_TRUE(WaitFor([&] { return DebugOutput().find("engine job failed: boom") != std::string::npos; }));
    // The engine thread lives on.
    RunFrames(2);
}

TEST_F(EngineHostTest, StopEndsFramesAndTheWorker) {
    MakeProject();
    ASSERT_TRUE(StartWindow());
    RunFrames(1);
    Connector().StopEngine();
    const auto frames = Connector().FramesRun();
    EXPECT_FALSE(Connector().IsEngineReady());
    std::ostringstream errors;
    bool ran = false;
    std::future<void> late;
    {
        // Catches the platform's error output for this block, because pushing to a stopped queue
        // is reported there. The job is still given a future.
        kmr::platform::Error redirect{&errors};
        late = Connector().GetQueue().Push([&] { ran = true; });
    }
    std::this_thread::sleep_for(20ms);
    // Finding the text at position 0 with rfind means that the output starts with it.
    EXPECT_EQ(errors.str().rfind("!_endcond", 0), 0u) << errors.str();
    EXPECT_EQ(Connector().FramesRun(), frames);
    EXPECT_NE(DebugOutput().find("exiting kmr application"), std::string::npos);
    // The controller goes before the connector, as in ReleaseEditorHost. TearDown then finds
    // neither and skips both.
    MainWindowCtrl::DestroyInstance();
    CoreConnector::DestroyInstance();
    EXPECT_EQ(CoreUtility::ConcurrentFuncQueue::ThreadCount(), 0);
    // Read once the worker is gone, so nothing can still be writing it.
    EXPECT_FALSE(ran);
    // The job was dropped with its queue without being run, so its promise is broken and the
    // future throws instead of blocking for good.
    EXPECT_THROW(late.get(), std::future_error);
}

TEST_F(EngineHostTest, WindowStatesSetTheMinimisedFlag) {
    MakeProject();
    ASSERT_TRUE(StartWindow());
    // The rows form one walk, each state being entered from the one before. Minimised counts alone
    // or together with maximised, but not together with full screen. The last two rows check that
    // the flag can be set again after that case.
    const struct {
        Qt::WindowStates state;
        bool minimised;
    } cases[] = {
        {Qt::WindowMinimized, true},
        {Qt::WindowNoState, false},
        {Qt::WindowMinimized | Qt::WindowMaximized, true},
        {Qt::WindowMaximized, false},
        {Qt::WindowMinimized | Qt::WindowFullScreen, false},
        {Qt::WindowMinimized, true},
        {Qt::WindowNoState, false},
    };
    for (const auto& c : cases) {
        // Qt delivers the state change event before setWindowState returns, so the flag can be
        // read at once.
        window->setWindowState(c.state);
        EXPECT_EQ(Connector().IsMinimised(), c.minimised) << static_cast<int>(c.state);
    }
}

TEST_F(EngineHostTest, MinimisedEditModeThrottlesFrames) {
    MakeProject();
    // Atomic because the hook counts on the engine's side while the test reads here. The hook is
    // installed before the window starts, so no early pass can miss it.
    std::atomic<int> sleeps{0};
    CoreConnector::SetThrottleSleep([&](std::chrono::milliseconds length) {
        EXPECT_EQ(length, 10ms);
        ++sleeps;
    });
    ASSERT_TRUE(StartWindow());
    RunFrames(2);
    EXPECT_EQ(sleeps.load(), 0);

    window->setWindowState(Qt::WindowMinimized);
    RunFrames(3);
    // Three passes but two sleeps: one of the counted passes may have been under way when the flag
    // changed, or been counted before its sleep.
    EXPECT_GE(sleeps.load(), 2);

    // Test play runs at full pace even while minimised.
    OnEngine([] { kmr::CoreHelper::CoreVars().gameplaymode = true; });
    int during = sleeps.load();
    RunFrames(3);
    EXPECT_EQ(sleeps.load(), during);
    OnEngine([] { kmr::CoreHelper::CoreVars().gameplaymode = false; });

    // The hook refers to the local counter, and TearDown removes the hook after this body has
    // returned, so the window has to leave the throttled state before the test ends.
    window->setWindowState(Qt::WindowNoState);
    // An empty job as a barrier: a pass that began while the window was minimised is over when
    // this returns, so the count read next stays put.
    OnEngine([] {});
    during = sleeps.load();
    RunFrames(3);
    EXPECT_EQ(sleeps.load(), during);
}

// Works on a bare connector with no window or engine, so nothing but these calls can move the two
// flags.
TEST(CoreConnectorFlags, RequestFetchedClearedInOrder) {
    CoreConnector connector;
    enum Op { request, fetched, cleared };
    const struct {
        Op op;
        bool fetchRequested;
        bool infoUpdated;
    } steps[] = {
        {fetched, false, true},  {cleared, false, false}, {request, true, false},
        {fetched, false, true},  {request, true, false},  {cleared, true, false},
        {fetched, false, true},
    };
    // A new connector wants its first snapshot.
    EXPECT_TRUE(connector.IsFetchRequested());
    EXPECT_FALSE(connector.IsInfoUpdated());
    // A request sets "requested" and clears "updated"; a fetch does the reverse; clearing touches
    // "updated" alone. So in rows four to six, fetched, request and cleared give (false, true),
    // (true, false) and (true, false): taking the old snapshot does not lose the pending request.
    for (const auto& s : steps) {
        switch (s.op) {
        case request: connector.RequestInfoFetch(); break;
        case fetched: connector.MarkInfoFetched(); break;
        case cleared: connector.ClearInfoUpdated(); break;
        }
        EXPECT_EQ(connector.IsFetchRequested(), s.fetchRequested) << s.op;
        EXPECT_EQ(connector.IsInfoUpdated(), s.infoUpdated) << s.op;
    }
}

// The sample command file with Japanese words of its own for a few entries.
std::string EditedCommandFile() {
    // The replaced entries spell the Japanese word like the English one, so without these edits
    // the catalog test could not tell which language was used.
    std::string text = kmr::test::ReadWholeFile(kmr::test::SampleProject() / "Config" / "Commands.xml");
    // Changes the first match only. A missing entry is reported as a failure and leaves the text
    // as it was, since the assertion returns from the lambda alone.
    auto replace = [&text](const std::string& from, const std::string& to) {
        const auto at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
    };
    replace("<Lang lang=\"jap\" name=\"bg\"/>", "<Lang lang=\"jap\" name=\"haikei\"/>");
    replace("<Lang lang=\"jap\" name=\"fadein\"/>", "<Lang lang=\"jap\" name=\"feedoin\"/>");
    replace("<Word lang=\"jap\" value=\"repeat\"/>", "<Word lang=\"jap\" value=\"kurikaeshi\"/>");
    return text;
}

TEST_F(EngineHostTest, CatalogCopiesTheCommandVocabulary) {
    const struct {
        const char* lang;
        const wchar_t* bg;
        const wchar_t* fadein;
        const wchar_t* repeat;
    } cases[] = {
        {"eng", L"bg", L"fadein", L"repeat"},
        {"jap", L"haikei", L"feedoin", L"kurikaeshi"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lang);
        // The catalog is filled at start-up from the project's language and command file, so each
        // language needs a start of its own.
        MakeProject(std::string("lang=\"") + c.lang + "\"", EditedCommandFile());
        ASSERT_TRUE(StartWindow());
        const auto catalog = Connector().Catalog();
        ASSERT_TRUE(catalog);
        EXPECT_EQ(catalog->language, NHelper::Utf8ToWString(c.lang));
        EXPECT_EQ(catalog->Name(CommandId::bg), c.bg);
        EXPECT_EQ(catalog->Name(CommandId::fadein), c.fadein);
        // "bg" takes the suffix "0".
        const auto* suffixed = catalog->FindAccepted(std::wstring(c.bg) + L"0");
        ASSERT_NE(suffixed, nullptr);
        EXPECT_EQ(*suffixed, CommandId::bg);
        const auto& tokens = catalog->tokens[static_cast<std::size_t>(CommandId::bg)];
        EXPECT_NE(std::find(tokens.begin(), tokens.end(), c.bg), tokens.end());

        // Options are looked up by their language-neutral key and answered in the project's
        // language: "repeat" gives "kurikaeshi" under "jap". The accepted forms below hold both
        // spellings in either language.
        EXPECT_EQ(catalog->GetCmdOption(L"repeat"), c.repeat);
        const auto& forms = catalog->options.at(L"repeat").forms;
        EXPECT_TRUE(forms.contains(L"repeat"));
        EXPECT_TRUE(forms.contains(L"kurikaeshi"));
        EXPECT_TRUE(catalog->types.contains(L"bg"));
        EXPECT_TRUE(catalog->prefixCommands[static_cast<std::size_t>(CommandId::commentBlock)]);
        EXPECT_FALSE(catalog->prefixCommands[static_cast<std::size_t>(CommandId::bg)]);
        // Start-up attached the first completer, built from this catalog.
        const auto* completer = qobject_cast<QKmrCompleter*>(window->ui->script_editor->completer());
        ASSERT_NE(completer, nullptr);
        EXPECT_TRUE(static_cast<QStringListModel*>(completer->model())->stringList().contains(QString::fromWCharArray(c.bg)));
        // A binary search needs a sorted list, so this relies on the catalog keeping its function
        // names in order.
        EXPECT_TRUE(std::binary_search(catalog->functions.begin(), catalog->functions.end(), std::wstring(L"kmMath::sin")));

        // An unknown option does not throw; it yields a marker word and logs a failed check.
        EXPECT_EQ(catalog->GetCmdOption(L"no such option"), L"unknown_option");
        EXPECT_TRUE(WaitFor([&] { return DebugOutput().find("FAILED CHECK: iter != cache.end()") != std::string::npos; }));
        TearDown();
        SetUp();
    }
}

TEST_F(EngineHostTest, StatusRecordFollowsTheEngine) {
    MakeProject();
    ASSERT_TRUE(StartWindow());
    const auto& status = Connector().Status();
    EXPECT_EQ(status.TitleSuffix(), L"");
    EXPECT_FALSE(status.previewObjectAlive.load());

    // A command built by hand in the parser's form: its name first, then the argument with its
    // quotes. The published suffix comes out without them.
    OnEngine([] {
        kmr::ParseInfo info;
        info.tokens = {L"setTitleSuffix", L"\" - chapter 1\""};
        info.line = L"setTitleSuffix \" - chapter 1\"";
        info.line_non_parsed = info.line;
        kmr::DispatchCommand(info);
    });
    // The job changes the engine's own state; the pass awaited here carries it into the status
    // record that this thread reads.
    RunFrames(1);
    EXPECT_EQ(status.TitleSuffix(), L" - chapter 1");

    std::shared_ptr<NPreview> preview;
    OnEngine([&] {
        preview = std::make_shared<NPreview>(); // an engine object: made on the engine thread
        kmr::CoreHelper::Entities().pControlledObj = preview;
    });
    RunFrames(1);
    EXPECT_TRUE(status.previewObjectAlive.load());
    // The object is still held by the test, so the flag must follow the run state and not merely
    // whether a pointer is set.
    OnEngine([&] { preview->setRunState(kmr::TERMINATED); });
    RunFrames(1);
    EXPECT_FALSE(status.previewObjectAlive.load());
    // Both references are dropped in a job, so the object is also destroyed on the engine thread.
    OnEngine([&] {
        kmr::CoreHelper::Entities().pControlledObj.reset();
        preview.reset();
    });
}

TEST_F(EngineHostTest, SystemMessagesAreShownByTheQtThread) {
    MakeProject();
    ASSERT_TRUE(StartWindow());
    // Forgets the boxes that start-up showed, so that the counts below concern this test's
    // messages.
    boxes.clear();
    const std::string version = kmr::GetEngineVersion();
    const struct {
        const char* text;
        const char* title;
        std::string shownTitle;
        std::string shownText;
    } cases[] = {
        {"hi", "Note", "Note - Kesmar (" + version + ")" + std::string(10, ' '), ""},
        {"one\\ntwo", "", "Kesmar System Message (" + version + ")" + std::string(10, ' '), ""},
    };
    // Each box is parented to the engine's window, which places it over the preview.
    void* const engineWindow = OnEngine([this] { return Connector().App()->nativeWindow(); });
    ASSERT_NE(engineWindow, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        boxes.clear();
        // The engine call queues the box and returns; were it to wait for the user, this would
        // hang, as the Qt side is blocked here. Until RunQtTasks the box counts as open but has
        // not been shown.
        OnEngine([&] { Connector().App()->showSystemMessage(c.text, c.title); });
        EXPECT_TRUE(Connector().IsMessageBoxOpen());
        EXPECT_TRUE(boxes.empty());
        Connector().RunQtTasks();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].title, c.shownTitle);
        EXPECT_EQ(boxes[0].parentWindow, engineWindow);
        // The last line is padded to the title's length; backslash-n breaks the line.
        const std::string& text = boxes[0].message;
        // Starts at the last line break, so for "one", break, "two" plus padding the break itself
        // is part of the measured length. Text without a break is measured whole.
        const std::string lastLine = text.substr(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n'));
        EXPECT_GE(lastLine.size(), c.shownTitle.size()) << text;
        EXPECT_EQ(text.find("\\n"), std::string::npos) << text;
        EXPECT_FALSE(Connector().IsMessageBoxOpen());
        EXPECT_TRUE(OnEngine([this] { return Connector().App()->IsMessageBoxClosed(); }));
    }
    // The list is cleared at the start of each case, so it still holds the last one, whose
    // backslash-n must have become a real line break.
    EXPECT_EQ(boxes[0].message.rfind("one\ntwo", 0), 0u);
}

TEST_F(EngineHostTest, DisallowedPopupsFireTheScriptEvent) {
    MakeProject("disallowPopups=\"true\"");
    ASSERT_TRUE(StartWindow());
    boxes.clear();
    // Installed and removed on the engine thread, which reads it.
    std::unique_ptr<kmr::test::RecordingServices> services;
    kmr::AppServices* installed = nullptr;
    OnEngine([&] {
        // The services in place are noted before the recorder is made, so that they can be put
        // back at the end.
        installed = &kmr::GetAppServices();
        services = std::make_unique<kmr::test::RecordingServices>();
    });
    OnEngine([&] { Connector().App()->showSystemMessage("hidden", ""); });
    // Drains the queue to show that no box was waiting there either.
    Connector().RunQtTasks();
    EXPECT_TRUE(boxes.empty());
    EXPECT_FALSE(Connector().IsMessageBoxOpen());
    EXPECT_EQ(OnEngine([&] { return services->Count(L"event disallow_popups 1"); }), 1);
    OnEngine([&] {
        services.reset();
        kmr::SetAppServices(installed);
    });
}

TEST_F(EngineHostTest, EditModeErrorLeavesTheEngineStateAlone) {
    MakeProject();
    ASSERT_TRUE(StartWindow());
    boxes.clear();
    // Paused differs from the normal state, so an error that altered the state would show in the
    // check below.
    OnEngine([] { kmr::CoreHelper::CoreVars().engineState = kmr::EngineState::paused; });
    OnEngine([this] { Connector().App()->showErrorMessage("bad line"); });
    Connector().RunQtTasks();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "Kesmar ERROR");
    EXPECT_EQ(boxes[0].parentWindow, OnEngine([this] { return Connector().App()->nativeWindow(); }));
    EXPECT_EQ(boxes[0].message.rfind("bad line", 0), 0u);
    EXPECT_EQ(kmr::CoreHelper::CoreVars().engineState.load(), kmr::EngineState::paused);
    OnEngine([] { kmr::CoreHelper::CoreVars().engineState = kmr::EngineState::normal; });
}

TEST_F(EngineHostTest, OneBoxAtATimeAndTheDrainRunsWhatItFound) {
    MakeProject();
    ASSERT_TRUE(StartWindow());
    boxes.clear();
    // Both messages come from a single job, so the Qt side cannot close the first box in between.
    // The second is dropped and logged, not kept for later.
    OnEngine([this] {
        Connector().App()->showSystemMessage("first", "");
        Connector().App()->showErrorMessage("second");
    });
    EXPECT_TRUE(WaitFor([&] { return DebugOutput().find("message box open, dropped: second") != std::string::npos; }));
    Connector().RunQtTasks();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].message.rfind("first", 0), 0u);

    int runs = 0;
    // The outer task posts another while the queue is being drained. The first drain runs just the
    // outer one, giving 1 run and 1 task left; the second drain brings the runs to 2. A task that
    // reposts itself therefore cannot trap the drain in a loop.
    Connector().PostQtTask(QtTaskKind::general, [&] {
        ++runs;
        Connector().PostQtTask(QtTaskKind::general, [&] {
            ++runs;
            return true;
        });
        return true;
    });
    Connector().RunQtTasks();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(Connector().QueuedQtTaskCount(), 1u);
    Connector().RunQtTasks();
    EXPECT_EQ(runs, 2);
}

// With no script changed there is nothing to ask (ScriptTabsEngineTest asks with one changed).
TEST_F(EngineHostTest, CloseWithNothingToSaveShutsDownWithoutAsking) {
    MakeProject();
    ASSERT_TRUE(StartWindow());
    int asked = 0;
    // Counts an unexpected question instead of opening a modal box that would hold up the test.
    Dialogs().question = [&](QWidget*, const QString&, const QString&, QMessageBox::StandardButtons) {
        ++asked;
        return QMessageBox::Cancel;
    };
    RunFrames(1);

    QCloseEvent accepted;
    // sendEvent returns after the close has been handled, so the whole shutdown, including the end
    // of the engine thread, can be checked straight away.
    QCoreApplication::sendEvent(window.get(), &accepted);
    EXPECT_TRUE(accepted.isAccepted());
    EXPECT_EQ(asked, 0);
    EXPECT_FALSE(MainWindowCtrl::Exists());
    EXPECT_FALSE(CoreConnector::Exists());
    EXPECT_EQ(CoreUtility::ConcurrentFuncQueue::ThreadCount(), 0);
    EXPECT_NE(DebugOutput().find("exiting kmr application"), std::string::npos);
}

} // namespace
} // namespace KmrEditor::test
