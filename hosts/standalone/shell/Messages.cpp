#include "Messages.h"

#include "AppWindow.h"
#include "Application.h"

#include <TVK/Dialogs.h>
#include <TVK/Log.h>

#include <glibmm/main.h>
#include <gtkmm/messagedialog.h>

#include <memory>

namespace tessiv {

namespace {

// The message windows' queue, polled by their answers on the main thread.
PopupQueue& messageQueue()
{
    static PopupQueue queue;
    return queue;
}

// A message as a window of its own on the GTK main thread; the shell's one queue of
// boxes shows them in turn.
class GtkMessageBox : public PopupBox {
public:
    using PopupBox::PopupBox;

    ~GtkMessageBox() override
    {
        if (!m_dialog)
            return;
        m_response.disconnect();
        m_dialog->hide();
        // Inside its own response handler the dialog goes once that returns.
        if (m_answered)
            Glib::signal_idle().connect_once([dialog = m_dialog.release()] { delete dialog; });
    }

    void launch() override
    {
        // Not modal: the instrument stays playable while a message waits to be read.
        m_dialog = std::make_unique<Gtk::MessageDialog>(
            text, false, kind == kError ? Gtk::MESSAGE_ERROR : Gtk::MESSAGE_INFO, Gtk::BUTTONS_OK, false);
        m_dialog->set_title(title);
        const auto& windows = Application::instance().windows();
        if (!windows.empty()) {
            m_dialog->set_transient_for(windows.front()->gtkWindow());
            m_dialog->set_position(Gtk::WIN_POS_CENTER_ON_PARENT);
        }
        m_response = m_dialog->signal_response().connect([this](int response) {
            m_answer = response == Gtk::RESPONSE_OK ? 0 : 1;
            m_answered = true;
            // May end this box: nothing of it is touched after.
            messageQueue().poll();
        });
        m_dialog->show();
        m_dialog->present();
    }

    bool finished(int& answer) override
    {
        if (!m_answered)
            return false;
        answer = m_answer;
        return true;
    }

    PopupBox* countBox(const vktstring& countText) const override
    {
        return new GtkMessageBox(kInfo, title, countText);
    }

    Gtk::MessageDialog* dialog() const { return m_dialog.get(); }

private:
    std::unique_ptr<Gtk::MessageDialog> m_dialog;
    sigc::connection m_response;
    bool m_answered = false;
    int m_answer = 1;
};

GtkMessageBox* current() { return static_cast<GtkMessageBox*>(messageQueue().running()); }

} // namespace

void showMessage(const std::string& title, const std::string& text, MessageKind kind)
{
    // An information line: what failed has its own error line already.
    logInfo("message shown: ", title, ": ", text);
    messageQueue().show(
        new GtkMessageBox(kind == MessageKind::Error ? PopupBox::kError : PopupBox::kInfo, title, text), {});
}

Gtk::MessageDialog* shownMessage() { return current() ? current()->dialog() : nullptr; }

size_t waitingMessages() { return messageQueue().waiting(); }

void placeMessagesOver(Gtk::Window& window)
{
    Gtk::MessageDialog* dialog = shownMessage();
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
    if (Gtk::MessageDialog* dialog = shownMessage())
        dialog->response(Gtk::RESPONSE_OK);
}

} // namespace tessiv
