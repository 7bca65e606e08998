#include "platform/messagebox.h"

#include <SDL2/SDL.h>
#if defined(__EMSCRIPTEN__)
#include <emscripten.h>
#endif

#if !defined(__EMSCRIPTEN__) && defined(__linux__)
#define KMR_BOX_HELPER 1
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string_view>
#include <thread>

#include "platform/app.h"
#include "platform/os.h"

namespace kmr::platform {
namespace {

std::mutex& functionMutex() {
    static std::mutex m;
    return m;
}

MessageBoxFunction& replacement() {
    static MessageBoxFunction f;
    return f;
}

Uint32 sdlFlags(MessageBoxKind kind) {
    switch (kind) {
    case MessageBoxKind::Warning: return SDL_MESSAGEBOX_WARNING;
    case MessageBoxKind::Error: return SDL_MESSAGEBOX_ERROR;
    case MessageBoxKind::Information: break;
    }
    return SDL_MESSAGEBOX_INFORMATION;
}

// Whether a box can be shown at all. Where its own driver has no box to show, SDL hands it to a
// helper program (zenity) and reports success even when that program fails for want of a
// display, so the box would be lost; the decision is taken here from what the platform knows.
bool canShowBoxes() {
    const auto noBoxDriver = [](std::string_view driver) {
        return driver == "offscreen" || driver == "dummy" || driver == "evdev";
    };
    if (const char* driver = SDL_GetCurrentVideoDriver()) return !noBoxDriver(driver);
    // Before the window exists (a fatal start-up message), the driver the window would get.
    if (const char* wanted = std::getenv("SDL_VIDEODRIVER"); wanted && noBoxDriver(wanted)) return false;
    const auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value && *value;
    };
    return set("DISPLAY") || set("WAYLAND_DISPLAY");
}

// Nothing is lost when a box could not be shown or its showing not be confirmed.
void writeOut(const std::string& title, const std::string& message) {
    os::debugOutput("[message box] " + title + "\n" + message + "\n");
}

MessageBoxQuestionFunction& questionReplacement() {
    static MessageBoxQuestionFunction f;
    return f;
}

// What a box shows and offers, in the form the helper program is handed it.
struct BoxDescription {
    Uint32 flags = SDL_MESSAGEBOX_INFORMATION;
    std::string title;
    std::string message;
    std::vector<SDL_MessageBoxButtonData> buttons;
    std::vector<std::string> buttonTexts;
    bool hasColours = false;
    SDL_MessageBoxColorScheme scheme{};
    SDL_Window* parent = nullptr;

    void addButton(Uint32 buttonFlags, int id, std::string text) {
        buttons.push_back({buttonFlags, id, nullptr});
        buttonTexts.push_back(std::move(text));
    }
    bool offers(int id) const {
        return std::any_of(buttons.begin(), buttons.end(), [&](const SDL_MessageBoxButtonData& b) { return b.buttonid == id; });
    }
};

// Shows the box in this process and blocks until it is closed: the pressed id, -1 for none.
int showHere(BoxDescription& box) {
    for (std::size_t i = 0; i < box.buttons.size(); ++i) box.buttons[i].text = box.buttonTexts[i].c_str();
    const SDL_MessageBoxData data{box.flags,
                                  box.parent,
                                  box.title.c_str(),
                                  box.message.c_str(),
                                  static_cast<int>(box.buttons.size()),
                                  box.buttons.data(),
                                  box.hasColours ? &box.scheme : nullptr};
    int pressed = -1;
    if (SDL_ShowMessageBox(&data, &pressed) != 0) return -1;
    // A failed helper program of SDL's reports success with no button pressed: that is no answer.
    return box.offers(pressed) ? pressed : -1;
}

#if defined(KMR_BOX_HELPER)

// The program to start as the box helper; empty unless main asked for it.
std::string& helperProgram() {
    static std::string path;
    return path;
}

struct CloseCheck {
    std::function<bool()> check;
    std::thread::id owner;
};

CloseCheck& closeCheck() {
    static CloseCheck c;
    return c;
}

// Each field as its length in decimal, a line feed and its bytes.
void putField(std::string& out, std::string_view field) {
    out += std::to_string(field.size());
    out += '\n';
    out += field;
}

bool takeField(std::string_view& in, std::string& field) {
    const std::size_t end = in.find('\n');
    if (end == std::string_view::npos) return false;
    std::size_t size = 0;
    const auto [ptr, ec] = std::from_chars(in.data(), in.data() + end, size);
    if (ec != std::errc() || ptr != in.data() + end || size > in.size() - end - 1) return false;
    field.assign(in.substr(end + 1, size));
    in.remove_prefix(end + 1 + size);
    return true;
}

bool takeNumber(std::string_view& in, long long& value) {
    std::string field;
    if (!takeField(in, field)) return false;
    const auto [ptr, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
    return ec == std::errc() && ptr == field.data() + field.size();
}

std::string encode(const BoxDescription& box) {
    std::string out;
    putField(out, std::to_string(box.flags));
    putField(out, box.title);
    putField(out, box.message);
    putField(out, std::to_string(box.buttons.size()));
    for (std::size_t i = 0; i < box.buttons.size(); ++i) {
        putField(out, std::to_string(box.buttons[i].flags));
        putField(out, std::to_string(box.buttons[i].buttonid));
        putField(out, box.buttonTexts[i]);
    }
    putField(out, box.hasColours ? "1" : "0");
    if (box.hasColours) {
        for (const SDL_MessageBoxColor& colour : box.scheme.colors) {
            putField(out, std::to_string(colour.r * 65536 + colour.g * 256 + colour.b));
        }
    }
    return out;
}

bool decode(std::string_view in, BoxDescription& box) {
    long long number = 0;
    if (!takeNumber(in, number)) return false;
    box.flags = static_cast<Uint32>(number);
    if (!takeField(in, box.title) || !takeField(in, box.message) || !takeNumber(in, number)) return false;
    const long long count = number;
    if (count < 0 || count > 64) return false;
    for (long long i = 0; i < count; ++i) {
        long long buttonFlags = 0;
        long long id = 0;
        std::string text;
        if (!takeNumber(in, buttonFlags) || !takeNumber(in, id) || !takeField(in, text)) return false;
        box.addButton(static_cast<Uint32>(buttonFlags), static_cast<int>(id), std::move(text));
    }
    if (!takeNumber(in, number)) return false;
    box.hasColours = number == 1;
    if (box.hasColours) {
        for (SDL_MessageBoxColor& colour : box.scheme.colors) {
            if (!takeNumber(in, number)) return false;
            colour = {static_cast<Uint8>(number >> 16), static_cast<Uint8>(number >> 8), static_cast<Uint8>(number)};
        }
    }
    return true;
}

// Whether the close check, asked on its own thread, says close.
bool closeAsked() {
    std::function<bool()> check;
    {
        std::lock_guard lock(functionMutex());
        if (closeCheck().owner != std::this_thread::get_id()) return false;
        check = closeCheck().check;
    }
    return check && check();
}

// Shows the box in the helper program: the pressed id, or -1 for none (no box could be shown,
// or a close request closed it). Nothing when no helper could be started.
std::optional<int> showInHelper(const BoxDescription& box) {
    std::string program;
    {
        std::lock_guard lock(functionMutex());
        program = helperProgram();
    }
    if (program.empty()) return std::nullopt;

    // A socket for the request, so that a helper gone early costs an error, not SIGPIPE.
    int request[2] = {-1, -1};
    int answer[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, request) != 0) return std::nullopt;
    if (::pipe2(answer, O_CLOEXEC) != 0) {
        ::close(request[0]);
        ::close(request[1]);
        return std::nullopt;
    }
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, request[1], 0);
    ::posix_spawn_file_actions_adddup2(&actions, answer[1], 1);
    std::string argument0 = program;
    std::string argument1 = kMessageBoxHelperArgument;
    char* arguments[] = {argument0.data(), argument1.data(), nullptr};
    // A process group of its own: SDL's box inside the helper runs in a child of the helper,
    // which a close request ends together with it.
    posix_spawnattr_t attributes;
    ::posix_spawnattr_init(&attributes);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    ::posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = -1;
    // posix_spawn starts the new program without running anything of this one in the child.
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, arguments, environ);
    ::posix_spawnattr_destroy(&attributes);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(request[1]);
    ::close(answer[1]);
    if (spawned != 0) {
        ::close(request[0]);
        ::close(answer[0]);
        return std::nullopt;
    }

    const std::string sent = encode(box);
    std::size_t written = 0;
    int requestFd = request[0];
    const int answerFd = answer[0];
    ::fcntl(answerFd, F_SETFL, ::fcntl(answerFd, F_GETFL) | O_NONBLOCK);
    std::string reply;
    const auto readReply = [&] {
        char buffer[64];
        ssize_t n = 0;
        while ((n = ::read(answerFd, buffer, sizeof buffer)) > 0) {
            if (reply.size() < 64) reply.append(buffer, static_cast<std::size_t>(n));
        }
    };
    bool closed = false;
    for (;;) {
        pollfd fds[2] = {{answerFd, POLLIN, 0}, {requestFd, POLLOUT, 0}};
        ::poll(fds, requestFd >= 0 ? 2 : 1, 20);
        if (requestFd >= 0) {
            const ssize_t n = ::send(requestFd, sent.data() + written, sent.size() - written, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) written += static_cast<std::size_t>(n);
            if (written == sent.size() || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                ::close(requestFd);
                requestFd = -1;
            }
        }
        readReply();
        int status = 0;
        // The helper writes its answer before it ends: once it has ended, the answer is there.
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            readReply();
            break;
        }
        if (closeAsked()) {
            ::kill(-pid, SIGKILL);
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            closed = true;
            break;
        }
    }
    if (requestFd >= 0) ::close(requestFd);
    ::close(answerFd);
    if (closed) return -1;
    int pressed = -1;
    const std::size_t end = reply.find('\n');
    if (end == std::string::npos) return -1;
    const auto [ptr, ec] = std::from_chars(reply.data(), reply.data() + end, pressed);
    if (ec != std::errc() || ptr != reply.data() + end) return -1;
    return box.offers(pressed) ? pressed : -1;
}

#endif

// The pressed id, or -1 when no box could be shown, none was pressed or a close request closed it.
int showBox(BoxDescription& box) {
    if (!canShowBoxes()) return -1;
#if defined(KMR_BOX_HELPER)
    if (const std::optional<int> answer = showInHelper(box)) return *answer;
#endif
    return showHere(box);
}

int askWithSdl(const MessageBoxQuestion& question) {
    BoxDescription box;
    box.flags = sdlFlags(question.kind);
    box.title = question.title;
    box.message = question.message;
    box.parent = static_cast<SDL_Window*>(question.parentWindow);
    for (const auto& button : question.buttons) {
        Uint32 flags = 0;
        if (button.returnKeyDefault) flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
        if (button.escapeKeyDefault) flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
        box.addButton(flags, button.id, button.text);
    }
    box.hasColours = question.hasColours;
    for (std::size_t i = 0; i < question.colours.size(); ++i) {
        box.scheme.colors[i] = {question.colours[i].r, question.colours[i].g, question.colours[i].b};
    }
    const int pressed = showBox(box);
    if (pressed < 0) writeOut(question.title, question.message);
    return pressed;
}

#if defined(__EMSCRIPTEN__)
// A blocking box would stop the page, and SDL has none there: the page shows the message over
// the player instead, which goes on. False when the page offers no such panel.
bool showOnPage(const MessageBoxRequest& request) {
    const char* kind = request.kind == MessageBoxKind::Error     ? "error"
                       : request.kind == MessageBoxKind::Warning ? "warning"
                                                                 : "information";
    // clang-format off
    return EM_ASM_INT({
        if (typeof Module === 'undefined' || typeof Module['kmrShowMessage'] !== 'function') return 0;
        Module['kmrShowMessage'](UTF8ToString($0), UTF8ToString($1), UTF8ToString($2));
        return 1;
    }, kind, request.title.c_str(), request.message.c_str()) != 0;
    // clang-format on
}
#endif

void showWithSdl(const MessageBoxRequest& request) {
#if defined(__EMSCRIPTEN__)
    if (showOnPage(request)) return;
#endif
    constexpr int okId = 1;
    BoxDescription box;
    box.flags = sdlFlags(request.kind);
    box.title = request.title;
    box.message = request.message;
    box.parent = static_cast<SDL_Window*>(request.parentWindow);
    box.addButton(SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, okId, "OK");
    // Only a pressed OK confirms that the box was seen; SDL's simple box cannot tell.
    if (showBox(box) == okId) return;
    writeOut(request.title, request.message);
}

} // namespace

void setMessageBoxFunction(MessageBoxFunction function) {
    std::lock_guard lock(functionMutex());
    replacement() = std::move(function);
}

void showMessageBox(MessageBoxKind kind, std::string_view title, std::string_view message, const Application* parent) {
    MessageBoxRequest request{kind, std::string(title), std::string(message), parent ? parent->nativeWindow() : nullptr};
    // Copied out so the lock is not held while a box blocks, and a function may replace itself.
    MessageBoxFunction function;
    {
        std::lock_guard lock(functionMutex());
        function = replacement();
    }
    if (function) {
        function(request);
    } else {
        showWithSdl(request);
    }
}

std::optional<int> runMessageBoxHelper(int argc, char** argv) {
#if defined(KMR_BOX_HELPER)
    if (argc >= 2 && argv[1] && std::string_view(argv[1]) == kMessageBoxHelperArgument) {
        std::string request;
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(0, buffer, sizeof buffer);
            if (n > 0) {
                request.append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                break;
            }
        }
        BoxDescription box;
        if (!decode(request, box)) return 2;
        const int pressed = showHere(box);
        if (pressed < 0) return 1;
        std::printf("%d\n", pressed);
        std::fflush(stdout);
        return 0;
    }
    char path[4096];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length > 0) {
        std::lock_guard lock(functionMutex());
        helperProgram().assign(path, static_cast<std::size_t>(length));
    }
#else
    (void)argc;
    (void)argv;
#endif
    return std::nullopt;
}

void setMessageBoxCloseCheck(std::function<bool()> check) {
#if defined(KMR_BOX_HELPER)
    std::lock_guard lock(functionMutex());
    closeCheck() = {std::move(check), std::this_thread::get_id()};
#else
    (void)check;
#endif
}

void setMessageBoxQuestionFunction(MessageBoxQuestionFunction function) {
    std::lock_guard lock(functionMutex());
    questionReplacement() = std::move(function);
}

int askMessageBox(const MessageBoxQuestion& question) {
    MessageBoxQuestionFunction function;
    {
        std::lock_guard lock(functionMutex());
        function = questionReplacement();
    }
    return function ? function(question) : askWithSdl(question);
}

} // namespace kmr::platform
