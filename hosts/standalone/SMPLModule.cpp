/*
 * Runs the sound engine as a Module: init() loads the library named in the configuration,
 * processEvents() hands it each block's MIDI events and output buffers, and showUI() embeds its
 * editor in a window. The editor's timers and file descriptors are registered with the EditorHost
 * loop, whose calls come back through onTimer() and onFdReady(). Engine messages arrive in
 * hostCallback(), perhaps on another thread, and wait under m_messageLock until the poll timer
 * shows them; during loadChunk() they are collected instead, to help judge the load. Session
 * files, chosen by dialog or found at start, pass through loadChunk() and saveChunk().
 */
#include "SMPLModule.h"

#include "EngineManager.h"
#include "StateFile.h"

#include <ProductDescriptor.h>
#include <VEXAWrapper.h>

#include <TVK/Config.h>
#include <TVK/Dialogs.h>
#include <TVK/Log.h>
#include <TVK/Paths.h>

#include <algorithm>
#include <cstring>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <iostream>

namespace tessiv {

namespace {
constexpr const char* kProductName = "quorvella Daskell";
// This text and the mark below are searched for in the error loadEngine() gives back, so they must
// match its wording to the space.
constexpr const char* kLoadFailurePrefix = "Can't load engine from : ";
constexpr const char* kDlerrorMark = " dlerror():";

// The vendor's and the product's names, as the window and the message boxes show
// them. Composed in room reserved up front: GCC 12 takes the concatenation of short
// strings for a copy past the small-string buffer (-Warray-bounds).
std::string fullProductName()
{
    std::string name;
    name.reserve(64);
    name.append(kVendorFullName).append(" ").append(kProductName);
    return name;
}
} // namespace

// Builds the helpers only; no engine is loaded before init().
SMPLModule::SMPLModule()
    : m_client(std::make_unique<VEXAWrapper>(kHostKind, kHostVersion, 0)),
      m_eventBlock(std::make_unique<EngineEventBlock>()),
      m_thinner(std::make_unique<EventThinner>()),
      m_carry(std::make_unique<EventCarry>()),
      m_configDomain(std::string(kVendorShortName).append("/").append(kProductName))
{
    m_client->setPlainStartup(true);
}

// Takes things down from the outside in: loop registrations, the open dialog, the host callback,
// then the engine.
SMPLModule::~SMPLModule()
{
    logDropped();
    // The module may go while the loop still runs: nothing of the loop may call
    // into it afterwards.
    if (EditorHost* host = editorHost()) {
        if (m_pollTimerId != -1)
            host->removeTimer(this, m_pollTimerId);
        for (const auto& [loopId, editorId] : m_timerMap)
            host->removeTimer(this, loopId);
        for (int fd : m_watchedFds)
            host->unwatchFd(this, fd);
        if (m_window != nullptr)
            host->setFileDialogManager(nullptr);
    }
    m_timerMap.clear();
    m_watchedFds.clear();
    // A chooser still open would outlive the program, answering nobody.
    if (m_runningDialog != nullptr)
        closeFileDialog(m_runningDialog);
    m_runningDialog = nullptr;
    m_dialogCompletion = nullptr;
    if (m_callbackAdded)
        m_client->removeHostCallback(&SMPLModule::hostCallback, this);
    // Reset by hand, so the engine goes while the other members, the message lock among them,
    // still exist.
    m_client.reset();
}

bool SMPLModule::hasEngine() const { return m_client->hasEngine(); }

// With an engine already loaded only the new rate and block size are passed on. Otherwise false
// means a missing configuration value or a failed load.
bool SMPLModule::init(Context* c, DSPInfo* info)
{
    context = c;
    dspInfo = info;
    m_baseDir.clear();
    logInfo("SMPLModule::init()");
    if (m_client->hasEngine()) {
        setDSPInfo(info);
        return true;
    }

    vktstring text;
    if (!getConfigString(m_configDomain, "base_dir", text, CONFIG_SYSTEM)) {
        logError("Can't get base_dir from registry");
        return false;
    }
    m_baseDir = text;
    text.clear();
    if (!getConfigString(std::string(kVendorShortName) + "/Castine", "path", text, CONFIG_SYSTEM)) {
        logError("Can't get engine ", "path", " from registry");
        return false;
    }
    m_libraryPath = text;

    // Without a DSPInfo the values that Instance::init() starts with are used.
    const double rate = info ? info->sampleRate : 44100.0;
    const int32_t block = info ? static_cast<int32_t>(info->blockSize) : 512;
    std::string error;
    if (m_client->loadEngine(rate, block, 0, 2, error, m_libraryPath.c_str(), m_baseDir, nullptr))
        return true;

    // rfind() with position 0 tests only the start of the text. From "Can't load engine from :
    // /e.so dlerror(): no file" the part after the mark, " no file", is kept, and the path printed
    // is the configured one.
    if (error.rfind(kLoadFailurePrefix, 0) == 0) {
        const size_t mark = error.find(kDlerrorMark);
        const std::string loaderText = mark == std::string::npos ? "" : error.substr(mark + std::strlen(kDlerrorMark));
        std::cerr << kLoadFailurePrefix << m_libraryPath << "\n" << "dlerror():" << loaderText << std::endl;
        logError(error);
        tellUser(fullProductName(), "Cannot find Castine engine component, please re-install");
    }
    return false;
}

// A null is stored, but the engine then keeps the rate and block size it has.
void SMPLModule::setDSPInfo(DSPInfo* info)
{
    dspInfo = info;
    if (info != nullptr)
        m_client->setRateAndBlock(info->sampleRate, static_cast<int32_t>(info->blockSize));
}

// The offline flag is read at this moment, so it has to be set before the start it is meant for.
void SMPLModule::start() { m_client->resumeOnly(dspInfo != nullptr && dspInfo->offline); }

void SMPLModule::stop()
{
    m_client->suspend();
    logDropped();
}

bool SMPLModule::saveChunk(void** data, uint32_t* size) { return handChunk(false, data, size); }

bool SMPLModule::saveWorkChunk(void** data, uint32_t* size) { return handChunk(true, data, size); }

// Hands out the client's own pointer without copying: the caller must neither change nor free the
// bytes. On false neither output is written.
bool SMPLModule::handChunk(bool workOnly, void** data, uint32_t* size)
{
    if (data == nullptr || size == nullptr)
        return false;
    const void* bytes = nullptr;
    const uint32_t length = workOnly ? m_client->getWorkChunk(&bytes) : m_client->getChunk(&bytes);
    if (length == 0)
        return false;
    *data = const_cast<void*>(bytes);
    *size = length;
    return true;
}

// An accepted chunk can still cost the instrument its program, so the state before it is kept and
// put back in that case. After a false, m_loadRefusal holds the reason where one is known and is
// empty otherwise.
bool SMPLModule::loadChunk(const void* data, uint32_t size)
{
    m_loadRefusal.clear();
    if (!m_client->hasEngine())
        return false;
    std::string program;
    const bool hadProgram = m_client->getSlotInfo(0, program);
    std::vector<uint8_t> previous;
    // Copied, since the bytes are the client's and the coming setChunk() may change them.
    if (hadProgram) {
        const void* bytes = nullptr;
        if (const uint32_t length = m_client->getChunk(&bytes); length != 0 && bytes != nullptr)
            previous.assign(static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + length);
    }
    {
        // Set before setChunk(), so that hostCallback() collects what the engine says meanwhile
        // rather than queueing it for display.
        std::lock_guard<std::mutex> lock(m_messageLock);
        m_loadMessages.clear();
        m_loading = true;
    }
    std::string why;
    const bool accepted = m_client->setChunk(data, size, &why) == 0;
    std::vector<std::string> said;
    {
        // Flag and list change under one lock: a message from a worker thread lands either in this
        // list or in the display queue, never between them.
        std::lock_guard<std::mutex> lock(m_messageLock);
        m_loading = false;
        said.swap(m_loadMessages);
    }
    // The engine reads the rest of a session whose program it cannot find and empties
    // that slot: the earlier work would be gone for a session that did not load.
    const bool emptied = accepted && hadProgram && !m_client->getSlotInfo(0, program) && !said.empty();
    // A state the engine refused before it changed anything: its words are the reason.
    if (!accepted && !why.empty()) {
        for (const std::string& text : said)
            queueMessage(kProductName, text);
        m_loadRefusal = why;
        return false;
    }
    // Reached by accepted loads and by refusals without a reason. A session that ends up with no
    // program but drew no message counts as loaded, because emptied needs both signs.
    if (!emptied) {
        for (const std::string& text : said)
            queueMessage(kProductName, text);
        return accepted;
    }
    // Joins the messages into one reason: "a" and "b" become "a; b".
    std::string engineText;
    for (const std::string& text : said)
        engineText += (engineText.empty() ? "" : "; ") + text;
    m_loadRefusal = "its program is not available here (" + engineText + ")";
    logError("chunk refused, it left the instrument without its program: ", m_loadRefusal);
    // An empty previous means there is nothing to go back to. The loading flag is off by now, so
    // messages from this second setChunk() go to the display queue.
    if (previous.empty() || m_client->setChunk(previous.data(), uint32_t(previous.size())) != 0) {
        logError("the state before the refused chunk could not be put back");
        m_loadRefusal += " (the earlier session could not be put back)";
    }
    return false;
}

// On false count keeps its old value.
bool SMPLModule::changeCount(int32_t& count)
{
    EngineValueRecord record;
    if (!m_client->getEngineValue(&record))
        return false;
    count = record.changes;
    return true;
}

void SMPLModule::queueMessage(const std::string& title, const std::string& text)
{
    std::lock_guard<std::mutex> lock(m_messageLock);
    m_messages.emplace_back(title, text);
}

void SMPLModule::showPendingMessages()
{
    // Taken out under the lock but shown without it: a box may stay open for long, and
    // hostCallback() needs the lock from other threads.
    std::vector<std::pair<std::string, std::string>> messages;
    {
        std::lock_guard<std::mutex> lock(m_messageLock);
        messages.swap(m_messages);
    }
    for (const auto& [title, text] : messages)
        tellUser(title, text);
}

bool SMPLModule::importFile(const std::string& path) { return m_client->importFile(path.c_str()); }

// At most kMaxBlockEvents events go to the engine in one call. The surplus waits in m_carry for a
// later block, and what exceeds its reserve is lost and counted in m_dropped for logDropped().
void SMPLModule::processEvents(const HostMIDIEventList& events, float** inputs, float** outputs, uint32_t frames,
                               bool accumulate)
{
    (void)inputs, (void)accumulate;
    EngineEventBlock& block = *m_eventBlock;
    // What waits goes first: it is older than anything of this block.
    uint32_t count = 0;
    // The first callback turns a host event into an engine event marked as raw, the second turns
    // it back while filling the block. count++ has no check of its own and relies on the limit
    // passed here.
    takeCallEvents(
        *m_thinner, *m_carry, kMaxBlockEvents, 0, events.size(),
        [&events](uint64_t i, EngineEvent& e) {
            const HostMIDIEvent& h = events[i];
            e = EngineEvent{};
            e.status = h.status;
            e.data1 = h.data1;
            e.data2 = h.data2;
            e.flags = EngineEvent::RawFromHost;
            e.frame = int32_t(h.frame);
            std::memcpy(&e.annex, &h.annex, sizeof e.annex);
            return true;
        },
        [&block, &count](const EngineEvent& e) {
            HostMIDIEvent& h = block.events[count++];
            h = HostMIDIEvent{};
            h.status = e.status;
            h.data1 = e.data1;
            h.data2 = e.data2;
            h.frame = uint32_t(e.frame);
            std::memcpy(&h.annex, &e.annex, sizeof h.annex);
        },
        [](uint64_t) {});
    // The block is reused from call to call, so entries from count onward are leftovers and must
    // not be read.
    block.count = count;
    m_carry->takeFolded();
    if (const uint64_t carried = m_carry->takeCarried())
        m_carriedTotal.fetch_add(carried, std::memory_order_relaxed);
    if (const uint64_t lost = m_carry->takeLost())
        m_dropped.fetch_add(lost, std::memory_order_relaxed);
    // Relaxed order is enough for these totals, as they guard no other data.
    m_sent.fetch_add(count, std::memory_order_relaxed);

    // Called without events too, since the same call fills the outputs.
    m_client->processArgs(outputs, &block, static_cast<int32_t>(frames));
}

// Needs an engine and a running editor host, and does nothing while a window exists. The result is
// false on every path, opened or not.
bool SMPLModule::showUI(void*)
{
    EditorHost* host = editorHost();
    if (!m_client->hasEngine() || host == nullptr || m_window != nullptr)
        return false;
    m_client->createView();
    const std::string title = fullProductName();
    int32_t width = 0, height = 0;
    m_client->getViewSize(width, height);
    // A view that does not know its size before it is opened reports 0; the window then starts at
    // 700 by 350 and is corrected below.
    m_window = host->createWindow(50, 50, width != 0 ? width : 700, height != 0 ? height : 350, title);
    if (m_window == nullptr)
        return false;
    m_window->show();
    // The view's requests (0x80) and the engine's messages (0x08), which the shell
    // shows until they are read.
    m_callbackAdded = m_client->addHostCallback(&SMPLModule::hostCallback, this, 0x88);
    // Comes after the callback is registered, so requests the view makes while opening already
    // arrive.
    m_client->openView(this, m_window->getXid(), true);
    m_window->placeEmbeddedChild();
    int32_t openedWidth = 0, openedHeight = 0;
    m_client->getViewSize(openedWidth, openedHeight);
    logInfo("editor view size: ", openedWidth, "x", openedHeight);
    // Opening can change the size: 0 by 0 before and 900 by 500 after, for example, resizes the
    // window here.
    if (openedWidth != width || openedHeight != height)
        m_window->setContentSize(openedWidth, openedHeight);
    m_window->show();
    // Drives the part of onTimer() that shows queued messages and polls the open file dialog.
    m_pollTimerId = host->addTimer(this, 1000);
    host->setFileDialogManager(this);
    // Comes last, with the poll timer set up, so that messages about a failed load get shown.
    loadInitialState();
    return false;
}

// Static, with the module passed as userData. Only the message case takes a lock; the window,
// descriptor and timer cases touch unguarded members and so belong on the loop's thread. Without
// an editor host every code is ignored, messages included.
int32_t SMPLModule::hostCallback(uint32_t code, const void* p, void* q, int32_t a, int32_t b, int32_t, float,
                                 void* userData)
{
    auto* self = static_cast<SMPLModule*>(userData);
    EditorHost* host = editorHost();
    if (self == nullptr || host == nullptr)
        return 0;
    switch (code) {
    case 0x1000: {
        const std::string title = p != nullptr ? static_cast<const char*>(p) : "";
        const std::string text = q != nullptr ? static_cast<const char*>(q) : "";
        // "Disk" and "full" become "Disk: full"; an empty title leaves the text alone.
        const std::string message = title.empty() ? text : title + ": " + text;
        // The engine may speak from a worker thread while the main thread loads.
        std::lock_guard<std::mutex> lock(self->m_messageLock);
        if (self->m_loading)
            self->m_loadMessages.push_back(message);
        else
            self->m_messages.emplace_back(kProductName, message);
        break;
    }
    case 0x2006:
        if (self->m_window != nullptr)
            self->m_window->setContentSize(a, b);
        break;
    case 0x200C:
        host->watchFd(self, a);
        // Remembered so that the destructor can unregister what the editor leaves behind.
        self->m_watchedFds.insert(a);
        break;
    case 0x200D:
        host->unwatchFd(self, a);
        self->m_watchedFds.erase(a);
        break;
    case 0x200E: {
        // The interval is raised to at least 1, as a negative one would become huge when made
        // unsigned. The loop picks its own id, so the map leads from that id to the editor's.
        const int loopId = host->addTimer(self, unsigned(std::max(b, 1)));
        self->m_timerMap.emplace(loopId, a);
        break;
    }
    case 0x200F:
        // The editor knows only its own id, which is the map's value, hence the search. The loop
        // has to end after erase(), which invalidates the iterator.
        for (auto it = self->m_timerMap.begin(); it != self->m_timerMap.end(); ++it)
            if (it->second == a) {
                host->removeTimer(self, it->first);
                self->m_timerMap.erase(it);
                break;
            }
        break;
    default: break;
    }
    return 0;
}

void SMPLModule::onFdReady(int fd) { m_client->onFdReady(fd); }

void SMPLModule::idleEditor() { m_client->idleView(); }

// Serves two kinds of timer: the module's own poll timer, and those the editor asked for, whose
// ticks are passed on under the editor's id.
void SMPLModule::onTimer(int timerId)
{
    if (timerId == m_pollTimerId) {
        showPendingMessages();
        if (m_runningDialog == nullptr)
            return;
        std::vector<vktstring> paths;
        // Nonzero while there is no answer yet; the next tick asks again.
        if (pollFileDialog(m_runningDialog, paths) != 0)
            return;
        // The completion may start the next dialog: clear ours first.
        FileDialogCompletion completion = std::move(m_dialogCompletion);
        m_dialogCompletion = nullptr;
        m_runningDialog = nullptr;
        if (completion)
            completion(paths);
        return;
    }
    // A tick for a timer that has been removed meanwhile finds no entry and is dropped.
    const auto it = m_timerMap.find(timerId);
    if (it != m_timerMap.end())
        m_client->onTimer(it->second);
}

// One dialog at a time: there is room for a single process and a single completion, and
// setRunningDialog() overwrites both without looking.
bool SMPLModule::canOpenDialog(const vktstring&, const void*, const vktstring&, void*)
{
    return m_runningDialog == nullptr;
}

void SMPLModule::setRunningDialog(DialogProcess* dialog, const FileDialogCompletion& completion)
{
    m_runningDialog = dialog;
    m_dialogCompletion = completion;
}

// Drops the completion without calling it, so whoever asked for the dialog gets no answer.
void SMPLModule::dialogFinished()
{
    // Its program is ended too: no answer of it comes any more.
    if (m_runningDialog != nullptr) {
        logInfo("the file dialog is ended unanswered");
        closeFileDialog(m_runningDialog);
    }
    m_runningDialog = nullptr;
    m_dialogCompletion = nullptr;
}

namespace {
// Empty when there is no user data folder; both callers test for that.
std::string userDefaultStatePath()
{
    const std::string folder = getUserDataFolder(kVendorShortName, kProductName);
    return folder.empty() ? std::string() : folder + "/default.castine";
}
} // namespace

// Tries the file given as the second program argument, then the user's default state, then the one
// in the base directory. False means that no file was found; true means one was dealt with, even
// if reading or loading it failed, and the user is then told through the message queue.
bool SMPLModule::loadInitialState()
{
    std::string path = userDefaultStatePath();
    EngineArgumentList arguments;
    if (sendEngineOpcode(KE_ENGINE_APP_ARGUMENTS_GET, &arguments, nullptr, 0, 0, 0, 0.0f) == 0 &&
        arguments.size() >= 2 && !arguments[1].empty() && fileExists(arguments[1])) {
        // Anything but a session file is imported into the instrument, and no default state is
        // loaded after it, even when the import fails.
        if (getFileExtension(arguments[1]) != "castine") {
            if (!importFile(arguments[1]))
                queueMessage(kProductName, "Cannot import " + arguments[1] +
                                               ": the instrument does not take this file (the log says why).");
            return true;
        }
        // A session file on the command line takes the place of the user's default.
        path = arguments[1];
    }
    if (path.empty() || !fileExists(path)) {
        logInfo("no user default.castine found, check in app dataPath");
        path = m_baseDir + "/default.castine";
    }
    if (!fileExists(path))
        return false;
    std::vector<uint8_t> bytes;
    std::string error;
    if (!readStateFile(path, bytes, error)) {
        logError("load chunk cannot read file : ", path, " (", error, ")");
        queueMessage(kProductName, "Cannot open " + path + ": " + error + ".");
        return true;
    }
    if (bytes.empty()) {
        queueMessage(kProductName, "Cannot open " + path + ": the file is empty.");
    } else if (!loadChunk(bytes.data(), uint32_t(bytes.size()))) {
        logError("load chunk failed for file : ", path);
        // loadChunk() leaves the reason empty when it has none to give, so a general one stands
        // in.
        const std::string why = m_loadRefusal.empty() ? "it is damaged, or not a session of this instrument"
                                                      : m_loadRefusal;
        queueMessage(kProductName, "Cannot open " + path + ": " + why + ".");
    }
    return true;
}

// Writes the file that loadInitialState() looks for at the next start. False when there is no
// folder, no state to save, or the write failed.
bool SMPLModule::saveDefaultState()
{
    void* data = nullptr;
    uint32_t size = 0;
    const std::string path = userDefaultStatePath();
    if (path.empty() || !saveChunk(&data, &size))
        return false;
    std::string error;
    if (!writeStateFile(path, data, size, error)) {
        logError("failed to save chunk to : ", path, " (", error, ")");
        return false;
    }
    return true;
}

namespace {
// snprintf cuts each text to its field and ends it with a zero, so an overlong one is shortened
// rather than overrunning. Both lower-case extension fields get the same value.
FileTypeEntry fileType(const char* name, const char* upper, const char* lower, const char* mime, const char* mime2)
{
    FileTypeEntry entry{};
    std::snprintf(entry.name, sizeof entry.name, "%s", name);
    std::snprintf(entry.extension, sizeof entry.extension, "%s", upper);
    std::snprintf(entry.extensionLower, sizeof entry.extensionLower, "%s", lower);
    std::snprintf(entry.extensionLower2, sizeof entry.extensionLower2, "%s", lower);
    std::snprintf(entry.mimeType, sizeof entry.mimeType, "%s", mime);
    std::snprintf(entry.mimeType2, sizeof entry.mimeType2, "%s", mime2);
    return entry;
}

// Shared by all choosers: kind 0 opens and 1 saves. An empty result means that no file was chosen.
// The request only points at the types, so they have to live until run() returns.
std::string runSelector(const std::string& title, int32_t kind, std::vector<FileTypeEntry>& types)
{
    FileSelectRequest request;
    request.kind = kind;
    request.fileTypeCount = int32_t(types.size());
    request.fileTypes = types.data();
    std::snprintf(request.title, sizeof request.title, "%.1022s", title.c_str());
    PFileSelector selector(nullptr);
    if (selector.run(&request) == 0 || request.resultPath == nullptr)
        return {};
    std::string path = request.resultPath;
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}
} // namespace

std::string chooseMIDIFile()
{
    std::vector<FileTypeEntry> types{fileType("MIDI Files", "MID", "mid", "audio/mid", "audio/x-mid"),
                                     fileType("MIDI Files", "MIDI", "midi", "audio/midi", "audio/x-midi")};
    return runSelector("Select a MIDI file", 0, types);
}

std::string chooseRecordingFile(PopupModalDialogManager* manager)
{
    std::vector<FileTypeEntry> types{fileType("WAV Files", "WAV", "wav", "audio/wav", "audio/x-wav")};
    std::string path = runSelector("Record Audio into", 1, types);
    if (!path.empty() && fileExists(path)) {
        PopupRequest request{manager, nullptr};
        askYesNoBox(&request, "",
                    "\"" + getFileName(path) +
                        "\" already exists. Do you want to replace it?\nReplacing it will overwrite its current "
                        "contents.");
    }
    return path;
}

// For the extension "abc" this offers "ABC File" with the types "audio/abc" and "audio/x-abc".
std::string chooseStateFile(const std::string& title, const std::string& extension, bool open)
{
    std::string upper = extension, lower = extension;
    // The cast matters: toupper() and tolower() are undefined for negative values, which a plain
    // char can hold.
    for (char& c : upper)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    for (char& c : lower)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    // The temporary strings live until the whole statement ends, and fileType() copies them into
    // the entry before that.
    std::vector<FileTypeEntry> types{fileType((upper + " File").c_str(), upper.c_str(), lower.c_str(),
                                              ("audio/" + lower).c_str(), ("audio/x-" + lower).c_str())};
    return runSelector(title, open ? 0 : 1, types);
}

// The dialog comes before the state is fetched, so what is saved is the state at the time of the
// answer. A cancelled dialog gives false, as a failed write does.
bool SMPLModule::saveStateToFile()
{
    const std::string path = chooseStateFile("Save castine file", "castine", false);
    void* data = nullptr;
    uint32_t size = 0;
    if (path.empty() || !saveChunk(&data, &size))
        return false;
    std::string error;
    if (!writeStateFile(path, data, size, error)) {
        logError("failed to save chunk to : ", path, " (", error, ")");
        return false;
    }
    return true;
}

// True means that a file was chosen, not that it was loaded: an unreadable one is logged, an empty
// one passed over, and a refused one leaves its reason in m_loadRefusal.
bool SMPLModule::loadStateFromFile()
{
    const std::string path = chooseStateFile("Load castine file", "castine", true);
    if (path.empty())
        return false;
    std::vector<uint8_t> bytes;
    std::string error;
    if (!readStateFile(path, bytes, error))
        logError("load chunk cannot open file : ", path, " (", error, ")");
    else if (!bytes.empty())
        loadChunk(bytes.data(), uint32_t(bytes.size()));
    return true;
}

// m_dropped only grows, so the difference to the last reported total is logged: totals of 5 and
// then 8 give warnings for 5 and for 3. Runs at stop() and on destruction, which keeps logging out
// of processEvents().
void SMPLModule::logDropped()
{
    const uint64_t dropped = m_dropped.load(std::memory_order_relaxed);
    if (dropped != m_droppedLogged) {
        logWarning("SMPLModule: ", dropped - m_droppedLogged, " MIDI events lost past the reserve of ",
                   EventCarry::kReserve, " waiting events");
        m_droppedLogged = dropped;
    }
}

} // namespace tessiv
