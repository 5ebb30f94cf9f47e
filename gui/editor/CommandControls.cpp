// What the editor's command controls do: file dialogs whose answer goes to the engine,
// the update check, the zoom ratio, MIDI learn, view configurations, shown panels, a
// preference switch and the folder choosers; any other command goes to the engine.
#include "XMLGUIEditor.h"

#include "BankManager.h"
#include "CCommandControl.h"
#include "COptionMenu.h"
#include "COptionMenu2.h"
#include "CPopupOverlay.h"
#include "EditorTexts.h"
#include "IPlatformFrame.h"
#include "KV01ExpandViewButton.h"
#include "ProgramRequest.h"
#include "Setup.h"

#include <TVK/Config.h>
#include <TVK/Desktop.h>
#include <TVK/Download.h>
#include <TVK/Log.h>
#include <TVK/Paths.h>
#include <TVK/Strings.h>
#include <TVK/SystemReport.h>
#include <TVK/WorkerThread.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// With a start position of 0, rfind tries only the beginning and does not search the rest of the
// text.
bool startsWith(const std::string& text, const char* prefix)
{
    return text.rfind(prefix, 0) == 0;
}

// The vendor's service; a system configuration may name another one.
constexpr const char* kVersionCheckPrefix = "https://www.tessiv.com/castine/versioncheck/";

// https anywhere; plain http only to this machine (a local test service).
bool acceptableServiceAddress(const std::string& address)
{
    // The slash or colon after the address is part of the test: without it, a longer host name
    // that merely starts with these digits would pass. The comparison is case-sensitive.
    return startsWith(address, "https://") || startsWith(address, "http://127.0.0.1/") ||
           startsWith(address, "http://127.0.0.1:");
}

} // namespace

// One update check: what the UI thread prepared, and the download's result, which
// the worker thread writes before it sets `done`.
struct XMLGUIEditor::VersionCheck {
    std::string address;
    std::string userAgent;
    std::string title;
    // The version to compare the service's answer with: that of the product, the bank or the
    // engine, depending on the command.
    uint32_t current = 0;
    // This flag and the text below are plain members, so the UI thread may read them only after it
    // has seen done set.
    bool downloaded = false;
    std::string text;
    std::atomic<bool> done{false};
};

namespace {

// The download on the worker thread. It deletes itself: the editor may be gone by the
// time the transfer ends, and the shared record is all that both sides touch.
class VersionDownload : public tessiv::WorkerUnit {
public:
    // The unit holds its own share of the record, which therefore lives until the download ends
    // even when the editor has dropped its share.
    explicit VersionDownload(std::shared_ptr<XMLGUIEditor::VersionCheck> check) : m_check(std::move(check)) {}

    void handleRequest(int32_t, void*, const std::atomic<int32_t>*) override
    {
        vktstring text;
        m_check->downloaded = DownloadURLTextContents(m_check->address, text, m_check->userAgent);
        m_check->text = text;
        // The release store comes after both results are written and pairs with the acquire load
        // in finishVersionCheck; setting it earlier could expose a half-written text.
        m_check->done.store(true, std::memory_order_release);
        // Must stay the last statement, since m_check is gone afterwards.
        delete this;
    }

    // Clean-up callback given to the queue with the unit. It deletes the unit just as
    // handleRequest does, so only one of the two may run for a given unit. The data pointer has to
    // be the VersionDownload itself.
    static void release(uint64_t, void* data) { delete static_cast<VersionDownload*>(data); }

private:
    std::shared_ptr<XMLGUIEditor::VersionCheck> m_check;
};

} // namespace

std::string XMLGUIEditor::versionCheckPrefix()
{
    // A missing, empty or refused setting falls back to the built-in prefix. Callers append an id
    // directly, so a configured address must bring its own trailing separator.
    vktstring configured;
    if (getConfigString("Tessiv/Castine", "versionCheckURL", configured, tessiv::CONFIG_SYSTEM) &&
        !configured.empty()) {
        if (acceptableServiceAddress(configured))
            return configured;
        logError("VersionCheck - versionCheckURL refused: ", configured);
    }
    return kVersionCheckPrefix;
}

void XMLGUIEditor::handleCommands(DID did, CControl* control)
{
    // Keeps the given id unless getSlotState replaces it; the commands below use the resolved one.
    DID resolved = did;
    SlotState* state = getSlotState(did, &resolved);
    auto* commandControl = dynamic_cast<CCommandControl*>(control);
    if (!control || !commandControl)
        return;
    const std::string command = commandControl->getCommand();
    const std::string data0 = commandControl->getData0();
    const std::string data1 = commandControl->getData1();

    // The first match wins, so the order of the tests counts. Prefix tests take whole families of
    // commands, and the full command text is still passed on, so the engine can tell the variants
    // apart.
    if (startsWith(command, "load")) {
        openLoadDialog(resolved, command, data0, data1);
    } else if (startsWith(command, "save")) {
        // An empty list of paths means that no file was chosen, and then nothing is sent. The
        // lambda copies the id and the command because it may run after this method has returned.
        askForFile(data1, data0, false, [this, resolved, command](const std::vector<vktstring>& paths) {
            if (paths.empty())
                return;
            m_lastPresetFolder = getParentFolder(paths.front()) + "/";
            sendCommand(resolved, command, paths.front(), 0);
        });
    } else if (command == "import") {
        handleImport(resolved);
    } else if (command == "edit" && state) {
        // Without a slot state this test fails and "edit" ends in the last branch, which sends it
        // to the engine.
        openSlotProgramFile(*state);
    } else if (startsWith(command, "versioncheck_")) {
        startVersionCheck(resolved, command, data0, data1);
    } else if (command == "ui_zoomRatio") {
        onScaleFactorChanged(double(control->getValue()));
    } else if (command == "ui_midilearn") {
        // The selected control is released before the mode changes, and this happens even when
        // there is no frame.
        if (m_learnSelection) {
            m_learnSelection->setLearnSelected(false);
            m_learnSelection = nullptr;
        }
        if (!frame)
            return;
        const int32_t mode = frame->getDisplayMode();
        // Modes 0 and 1 swap and any other mode stays. Learn clicks are on only when leaving mode
        // 0: 0 becomes 1 with clicks on, 1 becomes 0 with clicks off, and 2 stays 2 with clicks
        // off.
        frame->setDisplayMode(mode == 0 ? 1 : mode == 1 ? 0 : mode);
        frame->setLearnClickMode(mode == 0);
    } else if (command == "KV01ViewConfigurationSet") {
        // "none" remains when the control is no option menu or has no current entry. Otherwise the
        // entry's identifier is preferred, and its title serves only when the identifier is empty.
        std::string name = "none";
        if (auto* menu = dynamic_cast<COptionMenu*>(control))
            if (CMenuItem* item = menu->getCurrent())
                name = !item->getIdentifier().empty() ? item->getIdentifier()
                                                      : std::string(item->getTitle() ? item->getTitle() : "");
        applyViewConfiguration(data0, name);
    } else if (startsWith(command, "expandingView|")) {
        // 14 is the length of "expandingView|", as 23 is that of "visibilityChangingView|" below;
        // what follows is the name to look up. A changed prefix needs a changed number.
        handleExpandButtonMessage(command.substr(14), data0, data1);
    } else if (startsWith(command, "visibilityChangingView|")) {
        handleVisibilityChange(command.substr(23), control->getValue());
    } else if (startsWith(command, "modulationLinksViewMessage")) {
        sendModulationLinksMessage(data0 + "|" + data1);
    } else if (command == "config|onOff") {
        handlePreferenceSwitch(data0, control->getValue());
    } else if (command == "folder:user" || command == "folder:convert") {
        auto* banks = tessiv::Vexa::BankManager::instance();
        if (!banks)
            return;
        // Runs once the bank manager reports the change, and tells the engine that its bank list
        // is out of date.
        auto changed = [this, resolved]() { sendCommand(resolved, "banklistdirty", "", 0); };
        if (command == "folder:user")
            banks->chooseUserFilesFolder(frame, changed);
        else
            banks->chooseConvertedFilesFolder(frame, changed);
    } else if (startsWith(command, "folder:")) {
        // Only the two folders above can be chosen.
    } else {
        // Reached by every command not matched above. Other "folder:" commands do not get here,
        // because the empty branch before this one swallows them.
        sendCommand(resolved, command, data0, 0);
    }
}

void XMLGUIEditor::handleCommandControl(CControl* control)
{
    if (control)
        handleCommands(DID(control->getTag()), control);
}

// Registers what to do with the answer, then opens one of two dialogs. The start folder and the
// file types both come from data0.
void XMLGUIEditor::openLoadDialog(DID resolved, const std::string& command, const std::string& data0,
                                  const std::string& data1)
{
    // The product may name the folder files of this kind start in; otherwise none.
    std::string start;
    if (m_setup) {
        // The property name is built from data0 as a whole: "sfz" would look up
        // "default_path_sfz". The folder found is taken relative to the product folder.
        const vktstring folder = m_setup->getProperty("default_path_" + data0);
        if (!folder.empty())
            start = m_productFolder + folder + "/";
    }
    // Set before either dialog opens, so that the answer finds its handler whichever one is used.
    setPendingCompletion([this, resolved, command](const std::vector<vktstring>& paths) {
        if (paths.empty())
            return;
        m_lastPresetFolder = getParentFolder(paths.front()) + "/";
        sendCommand(resolved, command, paths.front(), 0);
    });
    std::vector<vktstring> types;
    // A single type has no semicolon and leaves the list empty, so the plain dialog receives data0
    // unchanged. The typed dialog needs at least two types.
    if (data0.find(';') != std::string::npos)
        splitString(data0, ";", types);
    if (types.size() >= 2)
        openTypedFileDialog(data1, types, start);
    else
        openFileDialog(data1, data0, true, &start);
}

void XMLGUIEditor::handleImport(DID did)
{
    setPendingCompletion([this, did](const std::vector<vktstring>& paths) {
        // Unlike a cancelled load, a cancelled import still sends a command, so that the engine
        // refreshes the slot.
        if (paths.empty()) {
            logInfo("aborted import: ", didSlot(did));
            sendCommand(did, "refresh_slot", "", 0);
            return;
        }
        m_lastPresetFolder = getParentFolder(paths.front()) + "/";
        sendCommand(did, "importFILE", paths.front(), -1);
    });
    openFileDialog(editorText(28, languageIndex()), "", true, nullptr);
}

// Has the bank manager turn the slot's program path and bank id into a file path, then checks that
// path before handing it to the desktop. Without a bank manager or a path nothing happens.
void XMLGUIEditor::openSlotProgramFile(const SlotState& state)
{
    auto* banks = tessiv::Vexa::BankManager::instance();
    if (!banks)
        return;
    tessiv::Vexa::ProgramRequest request;
    request.name = state.programPath;
    request.bankId = state.bankId;
    vktstring path;
    if (!banks->getProgramSFZPath(request, path))
        return;
    // The path comes from a program file: only an existing SFZ file goes to the desktop.
    struct stat info {};
    // The length test comes first because size() - 4 would wrap for a shorter path. The extension
    // must be lower case.
    const bool sfz = path.size() > 4 && path.compare(path.size() - 4, 4, ".sfz") == 0;
    // The path must be absolute, so the result does not depend on the working directory. stat has
    // to precede S_ISREG, which reads the info it fills; as stat follows links, a link to a
    // regular file passes, while a directory does not.
    if (path.empty() || path[0] != '/' || !sfz || ::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        logError("edit: not an SFZ file: ", path);
        return;
    }
    openWithDesktop(path);
}

// Collects address, installed version and user agent on the UI thread, so that the worker needs
// nothing from the editor, then queues the download. finishVersionCheck picks up the result.
void XMLGUIEditor::startVersionCheck(DID, const std::string& command, const std::string& data0,
                                     const std::string& title)
{
    auto check = std::make_shared<VersionCheck>();
    check->title = title;
    const std::string prefix = versionCheckPrefix();
    // Yields an empty text without a setup, so the code below need not test for one.
    auto property = [this](const char* name) { return m_setup ? std::string(m_setup->getProperty(name)) : std::string(); };
    if (command == "versioncheck_product") {
        check->address = prefix + property("productID");
        check->current = uint32_t(std::strtoul(property("version").c_str(), nullptr, 10));
    } else if (command == "versioncheck_bank") {
        check->address = prefix + data0;
        auto* banks = tessiv::Vexa::BankManager::instance();
        tessiv::Vexa::Bank* bank = banks ? banks->getBank(int32_t(std::strtol(data0.c_str(), nullptr, 10))) : nullptr;
        // Leaves before m_versionCheck is replaced, so a check already under way is kept.
        if (!bank)
            return; // nothing installed to compare with
        check->current = bank->version;
    } else {
        check->address = prefix + "castine";
        check->current = kEngineVersion;
    }
    std::string os;
    getOSPrettyName(os);
    const vktstring executable = getExecutablePath();
    // Without a slash, rfind returns npos and adding 1 wraps to 0, which keeps the whole text.
    // "/usr/bin/host" gives "host".
    const std::string program = executable.empty() ? std::string() : executable.substr(executable.rfind('/') + 1);
    std::string product = property("product").substr(0, 63);
    check->userAgent = "Linux [" + os + " - linux x86_64] Castine " + std::to_string(kEngineVersion) + " - " +
                       product + " " + property("version") + " - " + m_rememberedTexts[3] + " - " + program + " - ";
    // Replaces any earlier check. A download still running for that one finishes into its own
    // record, which nobody reads any more.
    m_versionCheck = check;
    // Never on the UI thread: a slow or silent service would stall the editor.
    auto* unit = new VersionDownload(check);
    // The unit is passed twice, as the work to run and as the data for release. It must not be
    // touched after this call, because it may already have deleted itself.
    tessiv::WorkerThread::instance()->addToRequestQueue(unit, 0, unit, &VersionDownload::release, 0);
}

// Meant to be called repeatedly: it returns at once while no check exists or the download is still
// running, and handles a finished result once.
void XMLGUIEditor::finishVersionCheck()
{
    if (!m_versionCheck || !m_versionCheck->done.load(std::memory_order_acquire))
        return;
    // Moving the record out of the member first means that a second call finds nothing, even while
    // a message from this one is still showing.
    const std::shared_ptr<VersionCheck> check = std::move(m_versionCheck);
    m_versionCheck.reset();
    if (!check->downloaded)
        return; // the transfer logged its error
    std::vector<vktstring> lines;
    splitLines(check->text, lines, true);
    // The first line is the latest version number and the second the download address; further
    // lines are ignored.
    if (lines.size() < 2) {
        logError("VersionCheck - file is not in expected format ", check->address);
        return;
    }
    const uint32_t latest = uint32_t(std::strtoul(lines[0].c_str(), nullptr, 10));
    const std::string download = lines[1];
    // With 1200 installed, an answer of 1200 gives the up-to-date text, 1100 the notice about an
    // unreleased version, and 1300 goes on to the question.
    if (latest <= check->current) {
        const std::string message = latest == check->current ? editorText(18, languageIndex())
                                                              : "You have an unreleased version";
        showVersionMessage(check->title, message);
        return;
    }
    // Only a web address is offered to the desktop, and the user sees it before saying yes.
    if (!startsWith(download, "https://")) {
        logError("VersionCheck - download address refused: ", download);
        return;
    }
    char buffer[256];
    // Versions count in thousandths, so 1234 is shown as 1.234. The editor text is used as the
    // format, so every translation of it may contain just one conversion, for a double. Longer
    // results are cut to fit the buffer.
    std::snprintf(buffer, sizeof buffer, editorText(19, languageIndex()), double(float(latest) / 1000.0f));
    const std::string question = std::string(buffer) + "\n" + download;
    askVersionQuestion(check->title, question, download);
}

void XMLGUIEditor::showVersionMessage(const std::string& title, const std::string& message)
{
    if (m_messageOverlay)
        m_messageOverlay->pushMessage(message);
    else
        showInfoBox(title, message);
}

void XMLGUIEditor::askVersionQuestion(const std::string& title, const std::string& question,
                                      const std::string& download)
{
    if (m_messageOverlay) {
        // The address is captured by value because the answer can come after this method's
        // arguments are gone.
        m_messageOverlay->pushQuestion(question, [download](bool yes) {
            if (yes)
                openWithDesktop(download);
        });
        return;
    }
    // The box answers with a number, not a bool, and 0 stands for yes.
    askYesNoBox(title, question, [download](int answer) {
        if (answer == 0)
            openWithDesktop(download);
    });
}

void XMLGUIEditor::showInfoBox(const std::string& title, const std::string& text)
{
    // The member owns the request, as showInfoMessage gets only a raw pointer. Opening another box
    // destroys the previous request together with its completion.
    m_popupRequest = std::make_unique<PopupRequest>();
    m_popupRequest->manager = frame;
    showInfoMessage(m_popupRequest.get(), title, text);
}

void XMLGUIEditor::askYesNoBox(const std::string& title, const std::string& text,
                               const MessageBoxCompletion& completion)
{
    m_popupRequest = std::make_unique<PopupRequest>();
    m_popupRequest->manager = frame;
    // The completion has to be in place before the box is opened in the next statement.
    m_popupRequest->completion = completion;
    askYesNo(m_popupRequest.get(), title, text);
}

void XMLGUIEditor::applyViewConfiguration(const std::string& setName, const std::string& configuration)
{
    // An unknown set name is ignored.
    if (KV01ViewConfigurationSet* set = viewContainerManager.findConfigurationSet(setName))
        viewContainerManager.applyConfigurationSet(set, configuration);
}

void XMLGUIEditor::handlePreferenceSwitch(const std::string& data0, float value)
{
    // Expects "level;domain;name", for example "0;1;name", with both numbers 0 or 1. Anything that
    // does not fit leaves the preference unchanged.
    std::vector<vktstring> parts;
    splitString(data0, ";", parts);
    if (parts.size() != 3 || parts[2].empty())
        return;
    auto flag = [](const std::string& text, int32_t& out) {
        char* end = nullptr;
        const long v = std::strtol(text.c_str(), &end, 10);
        out = int32_t(v);
        // Comparing end with the start detects a text without a number, which strtol alone would
        // report as 0.
        return end != text.c_str() && (v == 0 || v == 1);
    };
    int32_t level = 0, domain = 0;
    if (!flag(parts[0], level) || !flag(parts[1], domain))
        return;
    // Only a value of exactly 1 switches the preference on; every other value stores 0.
    setIntPref(level, domain, parts[2], value == 1.0f ? 1 : 0);
}

void XMLGUIEditor::addExpandableView(const std::string& name, CView* view)
{
    // The first view registered under a name stays; a later one with the same name is ignored.
    if (!view || expandableViews.count(name))
        return;
    expandableViews[name] = view;
    // Both maps get their entry together, since showing and hiding need the pair. State 0 lets
    // those methods toggle the view and resize the window; with another value they leave both
    // alone.
    m_expandableViewStates[name] = 0;
}

// Passes a message to the target of a named expand button, expanding that target first when the
// message asks for it. Unknown names and controls of another type are ignored.
void XMLGUIEditor::handleExpandButtonMessage(const std::string& name, const std::string& data0,
                                             const std::string& data1)
{
    auto found = m_namedExpandButtons.find(name);
    if (found == m_namedExpandButtons.end())
        return;
    auto* button = dynamic_cast<KV01ExpandViewButton*>(found->second);
    if (!button)
        return;
    std::string message = data0;
    // With data0 "expandView|open" and data1 "2", the target is expanded and then receives
    // "open|2". Without the prefix it receives the message but is not expanded. 11 is the length
    // of the prefix.
    if (startsWith(message, "expandView|")) {
        button->expandTarget();
        message = message.substr(11);
    }
    button->sendToTarget(message + "|" + data1);
}

// Shows or hides a registered panel and changes the window height by the panel's height, so that
// the rest of the editor keeps its size.
void XMLGUIEditor::handleVisibilityChange(const std::string& name, float value)
{
    auto view = expandableViews.find(name);
    auto state = m_expandableViewStates.find(name);
    if (view == expandableViews.end() || state == m_expandableViewStates.end() || !view->second)
        return;
    CView* v = view->second;
    const double height = v->getViewSize().getHeight();
    // Testing the present visibility makes a repeated request harmless: a 600 high window with a
    // 120 high panel grows to 720 once, not again at the next equal value.
    if (value == 1.0f && !v->isVisible()) {
        if (state->second == 0) {
            v->setVisible(true);
            resizeByHeight(height);
        }
    } else if (value != 1.0f && v->isVisible()) {
        if (state->second == 0) {
            v->setVisible(false);
            resizeByHeight(-height);
        }
    }
}

// The height is a signed difference: positive for a panel that appears, negative for one that
// goes. The width stays.
void XMLGUIEditor::resizeByHeight(double height)
{
    if (!frame)
        return;
    const CRect r = frame->getCurrentRect();
    const double newHeight = r.getHeight() + height;
    frame->setSize(r.getWidth(), newHeight);
    if (CView* overlay = messageOverlayView()) {
        // The overlay covers the whole window but takes its size without the zoom: at a scale of
        // 1.5, a window of 1200 by 900 gives it 800 by 600.
        const double inverse = 1.0 / frame->getScaleFactor();
        CRect o(r.left, r.top, r.right, r.top + newHeight);
        overlay->setViewSize(o.scaled(inverse));
    }
    frame->invalid();
}

// Brings the panels to a remembered state. Names without a registered view or state are skipped,
// so an outdated entry does no harm.
void XMLGUIEditor::restoreExpandedViews(const std::map<std::string, bool>& shown)
{
    for (const auto& [name, on] : shown) {
        auto view = expandableViews.find(name);
        if (view == expandableViews.end() || !view->second)
            continue;
        auto state = m_expandableViewStates.find(name);
        if (state == m_expandableViewStates.end())
            continue;
        // The button is set before the checks below, so it shows the remembered state even when
        // the panel needs no change.
        if (auto button = m_expandableViewButtons.find(name); button != m_expandableViewButtons.end())
            button->second->setValue(on ? 1.0f : 0.0f);
        CView* v = view->second;
        const double height = v->getViewSize().getHeight();
        if (on) {
            // The same conditions as in handleVisibilityChange: a panel already shown must not add
            // its height a second time.
            if (v->isVisible() || state->second != 0)
                continue;
            v->setVisible(true);
            resizeByHeight(height);
        } else {
            if (!v->isVisible() || state->second != 0)
                continue;
            v->setVisible(false);
            resizeByHeight(-height);
        }
    }
}

// Gives the editor size at zoom 1, counting only what the window really shows. The frame must
// exist; both callers make sure of that.
CRect XMLGUIEditor::unscaledEditorRect() const
{
    CRect r = frame->getUnscaledRect();
    const double scale = frame->getScaleFactor();
    // Hidden panels that the editor shrank around stay out of the size.
    for (const auto& [name, view] : expandableViews) {
        auto state = m_expandableViewStates.find(name);
        // View heights are divided by the scale to match the unscaled rectangle: a bottom of 800
        // and a hidden panel of 150 at scale 1.5 give 700.
        if (view && !view->isVisible() && state != m_expandableViewStates.end() && state->second == 0)
            r.bottom -= view->getViewSize().getHeight() / scale;
    }
    return r;
}

// Enables or disables each zoom entry according to the screen and returns the largest ratio
// allowed. 0 means that the work area is unknown; the menus are then left as they are and the
// caller applies no limit.
double XMLGUIEditor::offerFittingZooms()
{
    CRect area;
    IPlatformFrame* platform = frame ? frame->getPlatformFrame() : nullptr;
    if (!platform || !platform->getWorkArea(area))
        return 0.0;
    const CRect r = unscaledEditorRect();
    // A zoom is offered when its window fits the work area; 1 always is, the way back.
    auto fits = [&](double ratio) {
        // For an editor of 1000 by 700 on a work area of 1920 by 1040, 1.25 fits with 1250 by 875,
        // but 1.5 does not, as 1050 exceeds 1040.
        return ratio <= 1.0 || (r.getWidth() * ratio <= area.getWidth() && r.getHeight() * ratio <= area.getHeight());
    };
    // Without a menu any ratio up to the screen's.
    double largest = std::max(1.0, std::min(area.getWidth() / std::max(r.getWidth(), 1.0),
                                            area.getHeight() / std::max(r.getHeight(), 1.0)));
    // With menus, only their entries count: the limit restarts at 1 and rises to the largest entry
    // that fits, not to the ratio the screen could hold.
    if (!zoomMenus.empty())
        largest = 1.0;
    for (COptionMenu2* menu : zoomMenus) {
        for (int32_t i = 0; i < menu->getNbEntries(); ++i) {
            CMenuItem* item = menu->getEntry(i);
            // Separators, titles and entries without a value carry no ratio and keep their state.
            if (!item || item->isSeparator() || item->isTitle() || !menu->hasIndex(float(i)))
                continue;
            const double ratio = menu->valueForIndex(float(i));
            item->setEnabled(fits(ratio));
            if (fits(ratio))
                largest = std::max(largest, ratio);
        }
    }
    return largest;
}

// Limits the ratio, brings the menus in line, then resizes the window, in that order, so that the
// menus show the ratio really used and not the one asked for.
void XMLGUIEditor::onScaleFactorChanged(double ratio)
{
    if (frame) {
        // Whatever asks (the menu, the host, a remembered ratio), the window stays within
        // the screen: a ratio it cannot hold becomes the largest offered one that fits.
        const double fitting = offerFittingZooms();
        if (fitting > 0.0 && ratio > fitting)
            ratio = fitting;
    }
    for (COptionMenu2* menu : zoomMenus)
        if (double(menu->getValue()) != ratio)
            menu->setValue(float(ratio));
    if (!frame) {
        // Without a window the ratio waits for the next open.
        m_zoomRatio = ratio;
        return;
    }
    const double old = frame->getScaleFactor();
    // Comes after the menus are updated: a request cut back to the current ratio still corrects
    // their display.
    if (old == ratio)
        return;
    m_zoomRatio = ratio;
    viewContainerManager.setZoom(ratio);
    // Must be read before setScaleFactor, because it divides the heights of hidden panels by the
    // scale still in force.
    const CRect r = unscaledEditorRect();
    frame->setSize(r.getWidth() * ratio, r.getHeight() * ratio);
    frame->setScaleFactor(ratio);
    // Needs the previous scale as well, which is why it was saved before the frame changed.
    rescaleBitmaps(old, ratio);
    frame->invalid();
}

// Remembers the one control selected for MIDI learn and deselects the one before it.
void XMLGUIEditor::selectLearnControl(CControl* control, int32_t state)
{
    // Other states change nothing, so the remembered control stays until another takes its place
    // or "ui_midilearn" drops it.
    if (state != 1)
        return;
    // Selecting the same control again must not deselect it, hence the comparison.
    if (m_learnSelection && m_learnSelection != control)
        m_learnSelection->setLearnSelected(false);
    m_learnSelection = control;
}

// Null when the editor has no overlay, which resizeByHeight tests before it resizes it.
CView* XMLGUIEditor::messageOverlayView() const
{
    return m_messageOverlay;
}
