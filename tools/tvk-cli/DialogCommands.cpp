// open-url, dialog and download: the desktop opener, the dialog programs and
// network transfers from the command line.
#include "Commands.h"

#include <TVK/Desktop.h>
#include <TVK/Dialogs.h>
#include <TVK/Download.h>
#include <TVK/Log.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace {

// Holds one dialog or box and polls it every 10 ms, as an editor frame's timer does.
class PollingManager : public PFileDialogManager, public PopupModalDialogManager {
public:
    bool canOpenDialog(const vktstring&, const void*, const vktstring&, void*) override { return !m_dialog; }
    void setRunningDialog(DialogProcess* dialog, const FileDialogCompletion& done) override
    {
        m_dialog = dialog;
        m_fileDone = done;
    }
    void dialogFinished() override
    {
        m_dialog = nullptr;
        m_fileDone = nullptr;
    }
    bool canOpenPopup(const vktstring&, const vktstring&, void*) override { return !m_box; }
    void setRunningPopup(MessageBoxProcess* box, const MessageBoxCompletion& done) override
    {
        m_box = box;
        m_boxDone = done;
    }
    void popupFinished() override
    {
        m_box = nullptr;
        m_boxDone = nullptr;
    }

    void runToEnd()
    {
        while (m_dialog || m_box) {
            std::vector<vktstring> paths;
            if (m_dialog && pollFileDialog(m_dialog, paths) == 0) {
                FileDialogCompletion done = std::move(m_fileDone);
                dialogFinished();
                if (done)
                    done(paths);
            }
            int answer = 0;
            if (m_box && pollMessageBox(m_box, answer) == 0) {
                MessageBoxCompletion done = std::move(m_boxDone);
                popupFinished();
                if (done)
                    done(answer);
            }
            if (m_dialog || m_box)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

private:
    DialogProcess* m_dialog = nullptr;
    FileDialogCompletion m_fileDone;
    MessageBoxProcess* m_box = nullptr;
    MessageBoxCompletion m_boxDone;
};

int dialogUsage()
{
    std::fprintf(stderr,
                 "usage: tvk-cli dialog [--zenity PATH] [--kdialog PATH] KIND TITLE [ARG [EXT]]\n"
                 "  open|open-multi|save|folder TITLE [DEFAULT [EXT]]   prints the chosen paths\n"
                 "  yesno|okcancel|info TITLE TEXT                      prints \"answer: N\"\n");
    return 2;
}

} // namespace

int cmdOpenUrl(int argc, char** argv)
{
    if (argc != 1) {
        std::fprintf(stderr, "usage: tvk-cli open-url TARGET\n");
        return 2;
    }
    g_pluginStream = &std::cerr; // refusals are log lines
    const bool started = openURL(argv[0]);
    g_pluginStream = nullptr;
    if (!started)
        return 1;
    // The opener is our only child. Wait for it: at exit one still running is ended.
    int status = 0;
    while (::waitpid(-1, &status, 0) < 0 && errno == EINTR) {
    }
    return 0;
}

int cmdDialog(int argc, char** argv)
{
    std::string zenity, kdialog;
    int i = 0;
    for (; i + 1 < argc && std::strncmp(argv[i], "--", 2) == 0; i += 2) {
        if (std::strcmp(argv[i], "--zenity") == 0)
            zenity = argv[i + 1];
        else if (std::strcmp(argv[i], "--kdialog") == 0)
            kdialog = argv[i + 1];
        else
            return dialogUsage();
    }
    if (argc - i < 2)
        return dialogUsage();
    const std::string kind = argv[i];
    const std::string title = argv[i + 1];
    const std::string arg = argc - i > 2 ? argv[i + 2] : "";
    const char* extension = argc - i > 3 ? argv[i + 3] : nullptr;
    setDialogProgramPaths(zenity, kdialog);

    g_pluginStream = &std::cerr;
    PollingManager manager;
    const FileDialogRequest fileRequest{&manager, [](const std::vector<vktstring>& paths) {
                                            for (const vktstring& p : paths)
                                                std::printf("%s\n", p.c_str());
                                        }};
    const PopupRequest popupRequest{&manager, [](int answer) { std::printf("answer: %d\n", answer); }};
    if (kind == "open" || kind == "save")
        selectFile(title, extension, arg, kind == "open", nullptr, fileRequest);
    else if (kind == "open-multi")
        selectFileToOpen(title, nullptr, arg, nullptr, fileRequest, true);
    else if (kind == "folder")
        selectFolder(title, fileRequest, arg, nullptr);
    else if (kind == "yesno")
        askYesNoBox(&popupRequest, title, arg);
    else if (kind == "okcancel")
        askOkCancelBox(&popupRequest, title, arg);
    else if (kind == "info")
        showInfoMessageBox(&popupRequest, title, arg);
    else {
        g_pluginStream = nullptr;
        return dialogUsage();
    }
    manager.runToEnd();
    g_pluginStream = nullptr;
    return 0;
}

int cmdDownload(int argc, char** argv)
{
    std::string agent;
    if (argc >= 2 && std::strcmp(argv[0], "--agent") == 0) {
        agent = argv[1];
        argc -= 2;
        argv += 2;
    }
    if (argc < 1 || argc > 2) {
        std::fprintf(stderr, "usage: tvk-cli download [--agent TEXT] URL [FILE]\n"
                             "  with FILE the body is written there, else printed as text\n");
        return 2;
    }
    g_pluginStream = &std::cerr;
    bool ok = false;
    if (argc == 2) {
        FILE* file = std::fopen(argv[1], "wb");
        if (!file)
            std::fprintf(stderr, "download: cannot write %s: %s\n", argv[1], std::strerror(errno));
        else
            ok = downloadURLToFile(file, argv[0]);
    } else {
        std::string text;
        ok = DownloadURLTextContents(argv[0], text, agent);
        if (ok)
            std::fwrite(text.data(), 1, text.size(), stdout);
    }
    g_pluginStream = nullptr;
    return ok ? 0 : 1;
}
