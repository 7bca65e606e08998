#pragma once
// Blocking message boxes, shown through a replaceable function.
//
// The default function shows SDL's simple message box and blocks until it is closed; where
// no box can be shown (no display) the title and text go to the debugger output instead, so
// nothing is lost. Tests install a function that records the requests. Any thread may show
// a box or replace the function; the function runs on the thread that shows the box.

#include <functional>
#include <string>
#include <string_view>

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

// Shows the box with the application's window as its parent when it has one.
void showMessageBox(MessageBoxKind kind, std::string_view title, std::string_view message,
                    const Application* parent = nullptr);

} // namespace kmr::platform
