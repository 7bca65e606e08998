#pragma once
// The log manager's one window onto the layers above the foundation.
//
// Routing a report or an error needs to know things only the core knows: the run mode, which
// thread is the engine thread, whether a novel is being played or skipped, whether the core and
// its application exist, how the application shows a message box, and the parsers' call stack.
// The foundation must not include the core, so this is the one place where the log crosses up:
// the core implements this interface, installs it once it exists (SetLogHost) and removes it
// before it goes away. Tests install a fake.
//
// With no host installed the log behaves as before the engine application starts: run mode 0,
// no engine thread (library output is never captured), no play mode, no core, nothing shown and
// no stack text.
//
// Every query may be called on any thread, including the "logmgr" writer thread.

#include <string>
#include <thread>

namespace kmr {

class LogHost {
public:
    virtual ~LogHost() = default;

    // CoreVars' run mode: 0 until the application sets it, 1 stand-alone game, 2 hosted by the
    // editor, 3 tool mode, 4 hosted text capture.
    virtual int RunMode() const = 0;
    // CoreVars' core_thread_id: the engine thread.
    virtual std::thread::id CoreThreadId() const = 0;
    // CoreVars' gameplaymode: a stand-alone game or a test play in the editor.
    virtual bool GamePlayMode() const = 0;
    // True while the current SysVars exists and its text mode is skipping (mode 2).
    virtual bool IsTextSkipping() const = 0;

    // True when the engine core (CoreMgr) exists; the message operations below reach its
    // application only then.
    virtual bool CoreExists() const = 0;
    // The parser manager's stack text (beginning "[Stack]\n"); empty when there is no parser
    // manager or it holds no parser.
    virtual std::wstring ParserStackText() const = 0;

    // The application's error box (queued and shown on the engine thread).
    virtual void ShowErrorMessage(const std::string& utf8) = 0;
    // The application's fatal box: shown at once, blocks the caller until closed.
    virtual void ShowFatalMessage(const std::string& utf8) = 0;
};

// The answers with no host installed (see the top of this file); a fake that changes only a
// few of them derives from it.
class DefaultLogHost : public LogHost {
public:
    int RunMode() const override { return 0; }
    std::thread::id CoreThreadId() const override { return {}; }
    bool GamePlayMode() const override { return false; }
    bool IsTextSkipping() const override { return false; }
    bool CoreExists() const override { return false; }
    std::wstring ParserStackText() const override { return {}; }
    void ShowErrorMessage(const std::string&) override {}
    void ShowFatalMessage(const std::string&) override {}
};

// Installs the host (nullptr removes it). The caller keeps ownership and must remove it before
// destroying it. Install and remove it on the engine thread while no other thread logs.
void SetLogHost(LogHost* host);
// The installed host, or the built-in one with the defaults above when none is installed.
LogHost& GetLogHost();

} // namespace kmr
