// Shared pieces of the catalogue tests: the fixture install root and a dialog
// manager that answers choosers from a script and keeps every message it is shown.
#pragma once

#include <BankManager.h>
#include <EngineManager.h>

#include <TVK/Dialogs.h>

#include <TestEnv.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace tessiv::test {

// Copies tests/fixtures/banks/catalogue into this case's system folder, turning
// each "dot-config" into ".config" with "@ROOT@" replaced by the copy's path.
// A non-empty products file (from the fixture folder) replaces the product list.
inline std::string installCatalogueRoot(const std::string& productsFile = "")
{
    namespace fs = std::filesystem;
    const std::string root = testDir() + "/system";
    const fs::path source = fixturePath("banks/catalogue");
    auto substituted = [&](const fs::path& file) {
        std::string text = readWholeFile(file.string());
        for (std::size_t at; (at = text.find("@ROOT@")) != std::string::npos;)
            text.replace(at, 6, root);
        return text;
    };
    for (const auto& entry : fs::recursive_directory_iterator(source)) {
        if (!entry.is_regular_file())
            continue;
        const fs::path relative = fs::relative(entry.path(), source);
        if (relative.filename() == "dot-config")
            writeWholeFile((fs::path(root) / relative.parent_path() / ".config").string(), substituted(entry.path()));
        else
            writeWholeFile((fs::path(root) / relative).string(), readWholeFile(entry.path().string()));
    }
    if (!productsFile.empty())
        writeWholeFile(root + "/.config", substituted(source / productsFile));
    return root;
}

class ScriptedDialogs : public PFileDialogManager, public PopupModalDialogManager {
public:
    std::vector<std::pair<vktstring, vktstring>> messages; // title, text
    vktstring chooserTitle;

    bool canOpenDialog(const vktstring& title, const void*, const vktstring&, void*) override
    {
        chooserTitle = title;
        return !m_dialog;
    }
    void setRunningDialog(DialogProcess* dialog, const FileDialogCompletion& completion) override
    {
        m_dialog = dialog;
        m_done = completion;
    }
    void dialogFinished() override
    {
        m_dialog = nullptr;
        m_done = nullptr;
    }
    // Messages are kept, never shown.
    bool canOpenPopup(const vktstring& title, const vktstring& text, void*) override
    {
        messages.emplace_back(title, text);
        return false;
    }
    void setRunningPopup(MessageBoxProcess*, const MessageBoxCompletion&) override {}
    void popupFinished() override {}

    // Closes the running chooser (no dialog program runs in tests, so its record
    // ends at the first poll) and answers with the given folders.
    void answer(const std::vector<vktstring>& folders)
    {
        ASSERT_TRUE(m_dialog) << "no chooser open";
        std::vector<vktstring> ignored;
        while (pollFileDialog(m_dialog, ignored) != 0) {
        }
        FileDialogCompletion done = std::move(m_done);
        dialogFinished();
        done(folders);
    }

private:
    DialogProcess* m_dialog = nullptr;
    FileDialogCompletion m_done;
};

// Every case starts without a catalogue and ends by tearing its own down; messages
// go to the scripted manager and no dialog program is ever started.
class CatalogueCase : public ::testing::Test {
protected:
    void SetUp() override
    {
        tessiv::Vexa::EngineManager::setStandardPaths();
        setDialogProgramPaths("/nonexistent/zenity", "/nonexistent/kdialog");
        tessiv::Vexa::BankManager::setMessageManager(&dialogs);
    }
    void TearDown() override
    {
        tessiv::Vexa::BankManager::destroy();
        tessiv::Vexa::BankManager::setMessageManager(nullptr);
        setDialogProgramPaths("", "");
    }

    static tessiv::Vexa::BankManager& catalogue()
    {
        tessiv::Vexa::BankManager* instance = tessiv::Vexa::BankManager::instance();
        if (!instance)
            throw std::runtime_error("no catalogue");
        return *instance;
    }

    ScriptedDialogs dialogs;
};

} // namespace tessiv::test
