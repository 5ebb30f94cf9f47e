#include "Messages.h"

#include "AppWindow.h"
#include "Application.h"

#include <TVK/Dialogs.h>
#include <TVK/Log.h>

#include <glibmm/main.h>
#include <gtkmm/messagedialog.h>

#include <deque>
#include <memory>

namespace tessiv {

namespace {
struct Pending {
    std::string title, text;
    MessageKind kind;
};

std::deque<Pending>& waiting()
{
    static std::deque<Pending> queue;
    return queue;
}

// Messages past the bound of the editor's boxes: counted, and said once the rest were read.
size_t& uncounted()
{
    static size_t count = 0;
    return count;
}

std::string& uncountedTitle()
{
    static std::string title;
    return title;
}

std::unique_ptr<Gtk::MessageDialog>& current()
{
    static std::unique_ptr<Gtk::MessageDialog> dialog;
    return dialog;
}

void showNext()
{
    if (current())
        return;
    if (waiting().empty() && uncounted() != 0) {
        waiting().push_back({uncountedTitle(), moreMessagesText(uncounted()), MessageKind::Info});
        uncounted() = 0;
    }
    if (waiting().empty())
        return;
    const Pending next = waiting().front();
    waiting().pop_front();
    // Not modal: the instrument stays playable while a message waits to be read.
    auto dialog = std::make_unique<Gtk::MessageDialog>(
        next.text, false, next.kind == MessageKind::Error ? Gtk::MESSAGE_ERROR : Gtk::MESSAGE_INFO, Gtk::BUTTONS_OK,
        false);
    dialog->set_title(next.title);
    const auto& windows = Application::instance().windows();
    if (!windows.empty()) {
        dialog->set_transient_for(windows.front()->gtkWindow());
        dialog->set_position(Gtk::WIN_POS_CENTER_ON_PARENT);
    }
    dialog->signal_response().connect([](int) { dismissMessage(); });
    dialog->show();
    dialog->present();
    current() = std::move(dialog);
}
} // namespace

void showMessage(const std::string& title, const std::string& text, MessageKind kind)
{
    // An information line: what failed has its own error line already.
    logInfo("message shown: ", title, ": ", text);
    if (current() && waiting().size() >= PopupQueue::kMostWaiting)
    {
        ++uncounted();
        uncountedTitle() = title;
    } else
        waiting().push_back({title, boundedBoxText(text), kind});
    showNext();
}

Gtk::MessageDialog* shownMessage() { return current().get(); }

size_t waitingMessages() { return waiting().size(); }

void placeMessagesOver(Gtk::Window& window)
{
    Gtk::MessageDialog* dialog = current().get();
    if (dialog == nullptr)
        return;
    if (dialog->get_transient_for() == nullptr) {
        dialog->set_transient_for(window);
        dialog->set_position(Gtk::WIN_POS_CENTER_ON_PARENT);
        // Shown again, so that it is placed over the window.
        dialog->hide();
        dialog->show();
    }
    dialog->present();
}

void dismissMessage()
{
    if (!current())
        return;
    current()->hide();
    // The dialog is inside its own response handler: it goes once that returns.
    Glib::signal_idle().connect_once([dialog = current().release()] { delete dialog; });
    showNext();
}

} // namespace tessiv
