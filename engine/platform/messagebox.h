#pragma once
// Blocking message boxes, shown through a replaceable function.
//
// The default function shows SDL's message box and blocks until it is closed. Where no box can
// be shown (no display, a driver without boxes) or its showing cannot be confirmed (a helper
// program that failed, no button pressed), the title and text go to the debugger output
// (stderr) instead, so nothing is lost. Tests install a function that records the requests. Any
// thread may show a box or replace the function; the function runs on the thread that shows the
// box.
//
// A program that calls runMessageBoxHelper first in main shows SDL's boxes in a copy of itself
// started afresh (fork and exec: SDL's own box forks the calling process, and a forked copy of a
// program with threads may wait for ever on a lock another thread held). While that box is
// open the program is not held: a close check, when one is set, is asked every few
// milliseconds, and a close request closes the box unanswered.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kmr::platform {

class Application;

enum class MessageBoxKind { Information, Warning, Error };

struct MessageBoxRequest {
    MessageBoxKind kind = MessageBoxKind::Information;
    std::string title;    // UTF-8
    std::string message;  // UTF-8
    // The window the box belongs to (its SDL_Window), or null for none.
    void* parentWindow = nullptr;
};

using MessageBoxFunction = std::function<void(const MessageBoxRequest&)>;

// An empty function puts the default back.
void setMessageBoxFunction(MessageBoxFunction function);

// The command-line argument that starts a program as its own box helper.
inline constexpr char kMessageBoxHelperArgument[] = "--kmr-message-box-helper";

// First thing in main. Started with kMessageBoxHelperArgument, the program is the box helper: it
// shows the box described on its standard input, writes the pressed button's id to its standard
// output and gives the exit code to end with. Otherwise it returns nothing, and the default
// boxes of this process are shown in the program started again that way.
std::optional<int> runMessageBoxHelper(int argc, char** argv);

// Asked while a default box is open, only on the thread that set it (it may look at the
// window's events there): true closes the box unanswered. An empty function removes it.
void setMessageBoxCloseCheck(std::function<bool()> check);

// Shows the box with the application's window as its parent when it has one.
void showMessageBox(MessageBoxKind kind, std::string_view title, std::string_view message,
                    const Application* parent = nullptr);

// A question: a box with buttons of its own, answered by the id of the pressed button.
struct MessageBoxButton {
    int id = 0;
    std::string text;  // UTF-8
    bool returnKeyDefault = false;
    bool escapeKeyDefault = false;
};

struct MessageBoxColour {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
};

struct MessageBoxQuestion {
    MessageBoxKind kind = MessageBoxKind::Information;
    std::string title;    // UTF-8
    std::string message;  // UTF-8
    // In the order shown.
    std::vector<MessageBoxButton> buttons;
    // Background, text, button border, button background, selected button; the system's own
    // colours when absent.
    bool hasColours = false;
    std::array<MessageBoxColour, 5> colours{};
    void* parentWindow = nullptr;
};

// Answers the id of the pressed button, or a negative number when no box could be shown or no
// button was pressed ("no answer").
using MessageBoxQuestionFunction = std::function<int(const MessageBoxQuestion&)>;

// An empty function puts the default (SDL's message box) back.
void setMessageBoxQuestionFunction(MessageBoxQuestionFunction function);

// Blocks until the question is answered; runs on the calling thread.
int askMessageBox(const MessageBoxQuestion& question);

} // namespace kmr::platform
