// The shell's one way of telling the user something: each message gets a window of
// its own that stays until the user closes it. One shows at a time; those that come
// meanwhile wait their turn, in order, in the queue and bound every box of the
// toolkit has, so no message hides or replaces another. Every message is also
// logged. Main thread only (the modules keep what other threads say for the main loop).
#pragma once

#include <string>

namespace Gtk {
class MessageDialog;
class Window;
}

namespace tessiv {

enum class MessageKind { Info, Error };

void showMessage(const std::string& title, const std::string& text, MessageKind kind = MessageKind::Error);

// The message on screen (null when none) and how many wait behind it.
Gtk::MessageDialog* shownMessage();
size_t waitingMessages();
// Closes the message on screen as its OK button does; the next one shows.
void dismissMessage();
// Puts the message on screen above the window (over it, when it was shown before
// the window existed): raising the window must not hide it.
void placeMessagesOver(Gtk::Window& window);

} // namespace tessiv
