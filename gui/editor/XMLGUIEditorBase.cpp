/*
 * Builds a plug-in editor's view tree from an XML description and keeps its controls in step with
 * an engine. The constructor parses the document and takes its size; open() makes the frame and
 * walks the elements through createChildren, createView and buildView, then asks the host for
 * timers and descriptor events. Controls registered on the way are found again by DID:
 * setParameters carries engine values to them, and valueChanged carries a user's change to their
 * siblings and the engine. close() empties the lookup tables before it deletes the frame, because
 * they point into its views. The engine is looked up anew at each use, so the editor also runs
 * without one.
 */
#include "XMLGUIEditorBase.h"

#include "BuilderReading.h"
#include "CBitmap.h"
#include "CFontDesc.h"
#include "CTextLabel2.h"
#include "COptionMenu1Wrapper.h"
#include "COptionMenu2.h"
#include "CScrollView.h"
#include "OptionMenuDrawn.h"
#include "SliderControl.h"
#include "CTextLabel.h"
#include "CTextEditor.h"
#include "CImageHolder.h"
#include "CProgressBar.h"
#include "IPlatformFrame.h"
#include "KV01AssignmentMapContainer.h"
#include "ViewTree.h"
#include "ImageSurfaces.h"
#include "XMLGUIBitmapLoader.h"

#include <TVK/Config.h>
#include <TVK/Desktop.h>
#include <TVK/Files.h>
#include <TVK/Log.h>
#include <TVK/Paths.h>
#include <TVK/XMLText.h>

#include <tinyxml.h>

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tessiv::editor;


namespace {

// The same bounds go to parseXMLText, so reading and parsing work to one byte limit.
constexpr size_t kMaxFileSize = kEditorXMLBounds.bytes;
// Editor-wide commands: category 9, slot of the first instrument, index 0.
constexpr DID kEditorCommands = makeDID(9, 0, 0);

// Works on its own copy: "skins\a\main.xml" comes back as "skins/a/main.xml". The constructor
// relies on this when it looks for the last '/' to find the folder.
std::string forwardSlashes(std::string path)
{
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

} // namespace

// The four-argument overload logs its refusals, a missing file included, so a plainly absent file
// is turned away before reaching it. A path that is there but is no regular file still goes on and
// is refused there.
bool readRegularFile(const std::string& path, std::string& contents)
{
    // A missing file is normal here: styles fall back to a second folder.
    if (!fileExists(path) && isRegularFileOrAbsent(path, "editor file"))
        return false;
    return readRegularFile(path, contents, kMaxFileSize, "editor file");
}

// The holder is a pointer to a pointer, so the engine may be set after the editor is made. The 200
// by 200 size stays when no document is loaded or its root gives no usable w or h.
XMLGUIEditorBase::XMLGUIEditorBase(const std::string& path, tessiv::Vexa::ControllerListener** holder, bool loadDocument)
    : engineHolder(holder)
{
    rect.right = 200;
    rect.bottom = 200;
    setKnobMode(2);
    int32_t boundaries = 0;
    // The user's setting comes first; a DrawingBoundaries attribute on the root replaces it when
    // open() reads the colours. A value of 1 turns the boundaries on, another number turns them
    // off.
    if (getConfigInt("Tessiv/Castine", "DrawingBoundaries", boundaries, tessiv::CONFIG_USER)) {
        logInfo("Using registry DrawingBoundaries: ", boundaries);
        drawingBoundaries = boundaries == 1;
    }
    const std::string slashed = forwardSlashes(path);
    const size_t slash = slashed.rfind('/');
    // The folder keeps its trailing slash so that names can be appended directly:
    // "skins/a/main.xml" gives "skins/a/", and a bare "main.xml" gives an empty folder.
    guiFolder = slash == std::string::npos ? std::string() : slashed.substr(0, slash + 1);
    // Without a document open() returns false, so one has to be loaded before the editor is
    // opened.
    if (!loadDocument)
        return;
    logInfo("before create doc: ", slashed);
    try {
        if (loadDocumentFile(slashed)) {
            TiXmlElement* root = guiDocument->FirstChildElement("GUI");
            if (int16_t v = 0; root && readRootSize(*root, "w", v))
                rect.right = v;
            if (int16_t v = 0; root && readRootSize(*root, "h", v))
                rect.bottom = v;
        }
        logInfo("after create doc: ", slashed);
    } catch (const std::exception& e) {
        // With the document dropped, a later open() finds no root and returns false instead of
        // building from a description whose reading was cut short.
        guiDocument.reset();
        logError("Cannot read editor file ", slashed, ": ", e.what());
    }
}

// The order matters: the host stops calling first, then the frame and its views go, and last the
// bitmaps and fonts those views drew with.
XMLGUIEditorBase::~XMLGUIEditorBase()
{
    removeHostWatches();
    // Derived parts are already destroyed here, so this class's close() is the one that can run;
    // the qualified name says so.
    if (frame)
        XMLGUIEditorBase::close();
    // This loop dereferences the bitmaps, so it has to run before the editor's references to them
    // are given back.
    for (const auto& [bitmap, zoom] : scaledVariants)
        bitmap->releaseScaledVariant(zoom);
    giveBackBitmaps(bitmapReferences);
    // The views that drew with these fonts went with the frame.
    for (auto& [alias, font] : fontAliases)
        font->dropReference();
    // Each entry in the two font containers stands for one reference, so a font is released once
    // per entry.
    for (CFontDesc* font : retiredFonts)
        font->dropReference();
}

// The old document goes first, so after a refusal there is none. The new one is parsed in a local
// object and becomes the member only on success; documentPath and documentBytes keep their earlier
// values until then.
bool XMLGUIEditorBase::loadDocumentFile(const std::string& path)
{
    guiDocument.reset();
    std::string text;
    // Every refusal below gives its own line naming the file, a missing file too.
    if (!readRegularFile(path, text, kMaxFileSize, "editor file"))
        return false;
    // Taken now because the text is moved into the parser below; open() later passes this size to
    // the file guard.
    const size_t bytes = text.size();
    auto doc = std::make_unique<TiXmlDocument>();
    if (!tessiv::parseXMLText(*doc, std::move(text), "editor file " + path, tessiv::XMLEncoding::Detect,
                               kEditorXMLBounds))
        return false;
    guiDocument = std::move(doc);
    documentPath = path;
    documentBytes = bytes;
    return true;
}

// Gives null when there is no holder, when the holder is still empty, or when the listener in it
// is not a Model. Callers test the result each time and do not store it, since the holder's
// content may change.
tessiv::Vexa::Model* XMLGUIEditorBase::engine() const
{
    return engineHolder && *engineHolder ? dynamic_cast<tessiv::Vexa::Model*>(*engineHolder) : nullptr;
}

// False has two meanings here: there is no engine, or the engine did not accept the command.
bool XMLGUIEditorBase::sendCommand(DID did, const std::string& text, const std::string& argument, int64_t number)
{
    auto* model = engine();
    return model && model->onCTRLCommand(did, text, argument, number);
}

// Four colours return to fixed defaults on each open, so a reopened editor does not start from the
// colours of the previous one. The idle rate goes back to the caller in Hz, with 0 meaning that
// the description sets none.
void XMLGUIEditorBase::readDefaultColors(TiXmlElement& root, double& idleRate)
{
    colorText = CColor{0, 0, 0, 255};
    colorBack = CColor{255, 255, 255, 255};
    colorBorder = CColor{127, 127, 127, 255};
    colorScrollbar = CColor{127, 127, 127, 255};
    // The scrollbar background and frame keep what an earlier read gave them.
    parseColor(attr(root, "color_text"), colorText);
    parseColor(attr(root, "color_back"), colorBack);
    parseColor(attr(root, "color_border"), colorBorder);
    parseColor(attr(root, "color_scrollbar"), colorScrollbar);
    parseColor(attr(root, "color_scrollbarBackground"), colorScrollbarBackground);
    parseColor(attr(root, "color_scrollbarFrame"), colorScrollbarFrame);
    double v = 0;
    if (wholeDouble(attr(root, "highlight_Luminance"), v))
        highlightLuminance = v;
    idleRate = 0;
    // The number is looked at only after wholeDouble succeeds, because v may still hold the
    // luminance read above. The rectifier made here is what idleRefused() asks before each idle.
    if (wholeDouble(attr(root, "idleThrottle"), v) && v > 0) {
        logInfo("GUI rectified at ", v, " Hz");
        idleRate = v;
        idleRectifier = std::make_unique<tessiv::TimerRectifier>(v);
    }
    int flag = 0;
    if (scanInt(attr(root, "DrawingBoundaries"), flag))
        drawingBoundaries = flag == 1;
    parseColor(attr(root, "color_DrawingBoundaries"), drawingBoundariesColor);
    if (const char* source = root.Attribute("modulatedParamSource"))
        modulatedParamSource = source;
    if (scanInt(attr(root, "droppedFilesHandling"), flag))
        droppedFilesHandling = flag == 1;
    // Set before any child is built, because parseTarget resolves the children's bindings through
    // this table.
    didTable.setDefaultSlot(kActiveSlot);
    didTable.setSpareValue(0);
}

// A missing root or a refused background returns false with an existing frame left in place. After
// that point the old frame is closed, so a new frame without a window leaves the editor with none.
bool XMLGUIEditorBase::open(void* parent, int32_t* topOffset, bool embedded, int32_t flags)
{
    (void)flags;
    logInfo(openLogName(), " top_offset:", topOffset ? *topOffset : 0, " embedControl:", embedded ? 1 : 0);
    parentWindow = parent;
    AEffEditor::open(parent);
    const SvgDrawBatch batch; // the opening's images, drawn by one start of the drawing program
    TiXmlElement* root = guiDocument ? guiDocument->FirstChildElement("GUI") : nullptr;
    if (!root) {
        logError("no GUI??");
        return false;
    }
    // The build, from the root's colours to its last view; a file that includes the
    // description itself builds it no second time.
    std::optional<GUIFileGuard::Scope> building;
    building.emplace(guiFileGuard, documentPath);
    double rate = 0;
    readDefaultColors(*root, rate);
    CBitmap* background = nullptr;
    CColor backgroundColour{0, 0, 0, 255};
    if (!chooseBackground(*root, background, backgroundColour))
        return false;
    if (zoomFactor != 1.0)
        logInfo("zoom ", zoomFactor, " ignored");
    const CRect size = frameRect();
    // An open frame has to go before the new one is filled: close() clears the control tables, and
    // doing so later would wipe the entries of the new views.
    if (frame)
        close();
    CFrameDroppable* made = nullptr;
    if (platformFactory)
        made = new CFrameDroppable(size, platformFactory(size), this, this, forwardsFileDrops());
    else
        made = new CFrameDroppable(size, parent, this, this, forwardsFileDrops());
    // The frame member is set only once the new frame has a window, so the timer and event
    // handlers that test it never meet a frame that failed to open.
    if (!made->hasWindow()) {
        delete made;
        return false;
    }
    frame = made;
    // A null bitmap after a successful chooseBackground means that the colour was chosen instead.
    if (background)
        frame->setBackground(background);
    else
        frame->setBackgroundColor(backgroundColour);
    // The document was read before this build began, so its size is handed to the guard here,
    // ahead of the files its children may include.
    guiFileGuard.take(documentBytes, documentPath);
    createChildren(root, frame);
    // Ends the guarded build here, not at the end of the function. The style and macro tables
    // cleared next served this build, so views created later do not see them and a reopening reads
    // them again.
    building.reset();
    styles.clear();
    styleMacros.clear();
    macroTexts.clear();
    // Turns Hz into whole milliseconds, cutting the fraction: a rate of 25 gives 40, a rate of 60
    // gives 16. Without a rate the period is 16 ms.
    idleInterval = rate > 0 ? int32_t(1000.0 / rate) : 16;
    logInfo("Create Timer for Idle: ", idleInterval);
    // Not started in the toolkit: the host's timer 1999 ticks it, and the frames' paint
    // ticks would idle a second time per period.
    idleTimer = std::make_unique<CVSTGUITimer>(this, idleInterval);
    // Has to follow the frame and idleInterval, since it sends the frame's descriptor and the
    // interval to the host.
    addHostWatches();
    writeTreeFile();
    logInfo("GUI created");
    return true;
}

// Here an image is required: when none loads, open() gives up. The colour parameter is unnamed and
// stays at the caller's opaque black.
bool XMLGUIEditorBase::chooseBackground(TiXmlElement& root, CBitmap*& bitmap, CColor&)
{
    bitmap = loadBitmap(attr(root, "image"));
    return bitmap != nullptr;
}

// Does nothing without an engine, as the requests travel through it as commands. What was
// registered is remembered in watchedDescriptor and timersRegistered, so that removal undoes
// exactly that.
void XMLGUIEditorBase::addHostWatches()
{
    if (!engine())
        return;
    // A negative descriptor means that the frame has none to watch; its events then bring no
    // onFileDescriptor call by this way.
    if (frame && frame->getFileDescriptor() >= 0) {
        watchedDescriptor = frame->getFileDescriptor();
        sendCommand(hostWatchBinding(), "fdlisteneradd", "", watchedDescriptor);
    }
    // The interval travels as text in milliseconds and the timer's id as the number. The host's
    // ticks come back with that id in onTimer.
    sendCommand(hostWatchBinding(), "timeradd", std::to_string(idleInterval), kIdleTimer);
    sendCommand(hostWatchBinding(), "timeradd", "16", kPaintTimer);
    sendCommand(hostWatchBinding(), "timeradd", "1000", kDialogTimer);
    timersRegistered = true;
}

// Adding and removing both use this binding, so a removal goes to the same address as its
// registration.
DID XMLGUIEditorBase::hostWatchBinding() const { return kEditorCommands; }

// False means that out is untouched and the caller's default stands. A number outside the range
// still counts as a size and is clamped: "640" and "640px" give 640, "640.9" gives 640, "0" gives
// 1, "20000" gives 16384, while "50%" is refused.
bool XMLGUIEditorBase::readRootSize(const TiXmlElement& root, const char* name, int16_t& out) const
{
    const char* text = root.Attribute(name);
    if (!text)
        return false;
    constexpr double kLargest = 16384;
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    // When strtod finds no number, end stays at text. It also accepts "inf" and "nan", which
    // isfinite turns away; after the number only the end of the text or exactly "px" may follow.
    const bool number = end != text && std::isfinite(value) && (!*end || std::strcmp(end, "px") == 0);
    if (!number) {
        logError("GUI ", name, "=\"", text, "\" in ", documentPath, " is no size, left out");
        return false;
    }
    // The range is checked before the cast, because converting a double that does not fit into
    // int16_t is undefined. The largest size, 16384, fits.
    if (value >= 1 && value <= kLargest) {
        out = int16_t(value);
        return true;
    }
    out = int16_t(value < 1 ? 1 : kLargest);
    logError("GUI ", name, "=", text, " in ", documentPath, " outside 1..", int(kLargest), ", taken as ", out);
    return true;
}

// May be called repeatedly: after the first call the descriptor is -1 and the flag is false, so
// nothing is sent twice. Without an engine nobody can be told, and only the record is cleared.
void XMLGUIEditorBase::removeHostWatches()
{
    if (!engine()) {
        watchedDescriptor = -1;
        timersRegistered = false;
        return;
    }
    if (watchedDescriptor >= 0)
        sendCommand(hostWatchBinding(), "fdlistenerremove", "", watchedDescriptor);
    watchedDescriptor = -1;
    if (timersRegistered) {
        for (int32_t id : {kPaintTimer, kIdleTimer, kDialogTimer})
            sendCommand(hostWatchBinding(), "timerremove", "", id);
        timersRegistered = false;
    }
}

// The timer goes first so that onTimer has nothing to notify, then the tables that point into the
// frame's views, then the frame itself. The null frame afterwards makes the host's remaining ticks
// and descriptor events do nothing.
void XMLGUIEditorBase::close()
{
    idleTimer.reset();
    forgetBuiltViews();
    delete frame;
    frame = nullptr;
    AEffEditor::close();
}

// Clears the tables without deleting the views they point to, which belong to the frame. It must
// run while those views still exist or just as they go, never be left out, or setParameters would
// write to deleted controls.
void XMLGUIEditorBase::forgetBuiltViews()
{
    controlsByDID.clear();
    controlsByOwner.clear();
    modParamDisplays.clear();
    pendingValueNameMenus.clear();
    // These point into the frame's views.
    progressBar = nullptr;
    hasBar = false;
    colorChangeListeners.clear();
    dynamicDataMenus.clear();
    zoomMenus.clear();
    namedScrollViews.clear();
    expandableViews.clear();
    viewContainerManager.reset();
}

// The rectifier is asked first, so it counts each call even while menuIdleSuspended holds idling
// back. Without a rectifier only the menu flag can refuse.
bool XMLGUIEditorBase::idleRefused()
{
    return (idleRectifier && !idleRectifier->tickNoReport()) || menuIdleSuspended;
}

// Progress reports and the engine's new values are applied before the frame's own idle, so the
// frame works with the current state.
void XMLGUIEditorBase::idle()
{
    if (idleRefused())
        return;
    applyProgress();
    if (auto* model = engine())
        model->updateViews();
    if (frame)
        frame->idle();
    writeTreeFile(false);
}

// Without TESSIV_TEST_AIDS the body is empty, hence the maybe_unused on the parameter. open()
// writes unconditionally, while idle() passes false and writes only when something calls for it.
void XMLGUIEditorBase::writeTreeFile([[maybe_unused]] bool always) const
{
#ifdef TESSIV_TEST_AIDS
    // A test aid: checks read the built tree with each control's binding and value.
    // Dumping the tree costs more than all else an idle does: not again while no view
    // changed, but every few seconds all the same, for state that changes unannounced.
    writeTextFile();
    const uint64_t changes = CView::changeCount();
    // The counter is raised only when the change count is the same, so the 256th unchanged idle in
    // a row writes again. With the default 16 ms period that is about every 4 seconds.
    if (!always && changes == treeChangeCount && ++idlesSinceTree < 256)
        return;
    treeChangeCount = changes;
    idlesSinceTree = 0;
    const char* path = std::getenv("TESSIV_GUI_TREE_FILE");
    if (!path || !*path || !frame)
        return;
    std::ostringstream tree;
    // Called for each dumped view; the returned text holds whatever the casts below find to say
    // about it, and may be empty.
    dumpViewTree(frame, tree, [this](CView* view) {
        std::ostringstream extra;
        if (auto* control = dynamic_cast<CControl*>(view)) {
            const DID did = DID(control->getTag());
            extra << "did=" << didCategory(did) << "," << didSlot(did) << "," << didIndex(did) << " value=" << control->getValue();
            if (control->getWheelInc() != 0.1)
                extra << " wheel=" << control->getWheelInc();
            if (auto* knob = dynamic_cast<KnobControl*>(view))
                extra << " " << knob->describe();
            if (auto* state = dynamic_cast<KV01StateText*>(view))
                extra << " " << state->describeState();
            if (auto* slider = dynamic_cast<SliderControl*>(view))
                extra << " " << slider->describe();
        }
        // A custom-data text: what it shows.
        if (auto* editor = dynamic_cast<CTextEditor*>(view))
            extra << " text=\"" << editor->getText() << "\"";
        // Assignment map rows: selection, active row and shown names.
        if (auto* rows = dynamic_cast<KV01AssignmentMapContainer::KV01AssignmentMap::KV01AssignmentMapInnerView*>(view))
            extra << rows->describeState();
        if (auto* display = dynamic_cast<CParamDisplay*>(view)) {
            // The first class that matches wins, so a display adds at most one such text.
            if (auto* wrapper = dynamic_cast<COptionMenu1Wrapper*>(view))
                extra << " " << wrapper->describe();
            else if (auto* formatted = dynamic_cast<CTextLabel2*>(view))
                extra << " text=\"" << formatted->text() << "\"";
            else if (auto* label = dynamic_cast<CTextLabel*>(view))
                extra << " text=\"" << (label->getText() ? label->getText() : "") << "\"";
            const CColor& c = display->getFontColor();
            // "#RRGGBBAA" takes nine characters and a terminator, so 16 bytes are enough.
            char colour[16];
            std::snprintf(colour, sizeof colour, "#%02X%02X%02X%02X", c.red, c.green, c.blue, c.alpha);
            extra << " color=" << colour;
        }
        // Menus with each entry's value, scroll offsets, the shown tab.
        extra << describeViewState(view, [](CView* menu, int32_t index) {
            // A menu that translates its entries reports the value an entry stands for; another
            // menu reports the plain index.
            auto* translator = dynamic_cast<COptionTranslator*>(menu);
            std::ostringstream value;
            value << (translator ? translator->valueForIndex(float(index)) : float(index));
            return value.str();
        });
        if (auto* scroll = dynamic_cast<CScrollView*>(view))
            extra << " style=" << scroll->getStyle();
        describeTreeView(view, extra);
        // std::hex stays in force on a stream, so decimal is restored for the popup coordinates
        // written next.
        if (auto* menu = dynamic_cast<COptionMenu2*>(view))
            extra << " style=0x" << std::hex << std::uppercase << menu->getStyle() << std::dec << std::nouppercase;
        // An open popup: where its rows are, for a pointer to choose one.
        if (auto* menu = dynamic_cast<COptionMenu*>(view); menu && menu->getPopup() && menu->getPopup()->getBrowser()) {
            const CRect r = menu->getPopup()->getBrowser()->getViewSize();
            extra << " popup=" << r.left << "," << r.top << "," << r.right << "," << r.bottom
                  << " rowheight=" << menu->getPopup()->dbGetRowHeight(nullptr);
            // The open sub-popups, each beside the hovered row of the one before, with
            // their entries' titles.
            const COptionMenu* shown = menu;
            const OptionMenuDrawn* popup = menu->getPopup();
            for (int level = 1; popup->getSubMenu() && popup->getSubMenu()->getBrowser(); ++level) {
                // The menu and its popup step down together. The hovered row is read before popup
                // moves on, because it is the parent's row that tells which submenu the next popup
                // shows.
                const CMenuItem* item = shown->getEntry(popup->getHoveredRow());
                shown = item ? item->getSubmenu() : nullptr;
                popup = popup->getSubMenu();
                if (!shown)
                    break;
                const CRect s = popup->getBrowser()->getViewSize();
                extra << " sub" << level << "=" << s.left << "," << s.top << "," << s.right << "," << s.bottom
                      << " sub" << level << "entries=";
                // Entries are joined with "|" and a separator is shown as "-": two titles around a
                // separator read "Sine|-|Saw".
                for (int32_t i = 0; i < shown->getNbEntries(); ++i) {
                    const CMenuItem* entry = shown->getEntry(i);
                    const char* title = entry->getTitle() ? entry->getTitle() : "";
                    extra << (i ? "|" : "") << (entry->isSeparator() ? "-" : title);
                }
            }
        }
        // A bitmap drawn without being the background (a tab button's on or off image).
        if (CBitmap* drawn = view->getBackground() ? nullptr : view->getDrawBackground()) {
            const std::string& name = drawn->getName();
            // A name without a slash is kept whole: rfind gives npos, and npos + 1 wraps to 0. The
            // image lines below rely on the same.
            extra << " draws=" << name.substr(name.rfind('/') + 1);
        }
        // A published image by file name, with the scale it was given.
        if (auto* holder = dynamic_cast<CImageHolder*>(view); holder && holder->getBitmap()) {
            const std::string& name = holder->getBitmap()->getName();
            extra << " shows=" << name.substr(name.rfind('/') + 1) << " scale=" << holder->getBitmap()->getScale();
        }
        // Images by file name, with the scale they were loaded at and the editor's count.
        if (CBitmap* bitmap = view->getBackground()) {
            const std::string& name = bitmap->getName();
            extra << " image=" << name.substr(name.rfind('/') + 1) << " scale=" << bitmap->getScale()
                  << " refs=" << bitmapReferenceCount(name);
            if (zoomFactor != 1.0 && bitmap->getScaledVariant(zoomFactor))
                extra << " rendered=" << zoomFactor;
            if (!bitmap->getSurface())
                extra << " empty";
        }
        std::string text = extra.str();
        // Most pieces above start with a space to part them from the one before, so a leading one
        // is cut off. The empty case is tested before the first character is read.
        return text.empty() || text[0] != ' ' ? text : text.substr(1);
    });
    // The stream is a temporary, so the file is closed, and its content flushed, at the end of
    // this statement.
    std::ofstream(path, std::ios::trunc) << tree.str();
#endif
}

void XMLGUIEditorBase::writeTextFile() const
{
#ifdef TESSIV_TEST_AIDS
    // Beside the tree: each text on screen with its box and where its glyphs cover,
    // rewritten whenever a paint changed them.
    const char* path = std::getenv("TESSIV_GUI_TREE_FILE");
    // The frame's generation number tells whether the drawn texts changed since the last write; an
    // equal number saves rewriting the same file at each paint tick.
    if (!path || !*path || !frame || frame->getDrawnTextsGeneration() == textsGeneration)
        return;
    textsGeneration = frame->getDrawnTextsGeneration();
    std::ostringstream texts;
    for (const CFrame::DrawnText& t : frame->getDrawnTexts()) {
        std::string text = t.text;
        // Keeps each text on one line of the file. The step of 2 passes over the two characters
        // just put in: for "a", newline, "b" the break at 1 is replaced and the search goes on at
        // 3, the "b".
        for (std::size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at += 2)
            text.replace(at, 1, "\\n");
        texts << "box=" << treeRect(t.box) << " ink=" << treeRect(t.ink) << " text=\"" << text << "\"\n";
    }
    std::ofstream(std::string(path) + ".texts", std::ios::trunc) << texts.str();
#endif
}

void XMLGUIEditorBase::doIdle() { doIdleStuff(); }

// Returns 1 only for the toolkit's timer message; a null or different message gives 0 and no idle.
int32_t XMLGUIEditorBase::notify(CBaseObject*, CMessage message)
{
    if (!message || std::strcmp(message, CVSTGUITimer::timerFiredMessage) != 0)
        return 0;
    doIdleStuff();
    return 1;
}

// The descriptor is only a wake-up signal: the frame handles its own pending events whichever one
// is named.
void XMLGUIEditorBase::onFileDescriptor(int32_t descriptor)
{
    (void)descriptor;
    if (frame)
        frame->handlePlatformEvents();
}

// Ticks that arrive while no frame is open are ignored. The idle tick goes through notify(), so it
// takes the same path as a message from the toolkit's timer.
void XMLGUIEditorBase::onTimer(int32_t id)
{
    if (!frame)
        return;
    if (id == kPaintTimer) {
        // Painting comes first, because it is what may change the texts that writeTextFile()
        // records.
        frame->paintDirtyRects();
        writeTextFile();
    }
    else if (id == kIdleTimer && idleTimer)
        notify(idleTimer.get(), CVSTGUITimer::timerFiredMessage);
    else if (id == kDialogTimer)
        frame->pollDialogs();
}

// Gives a block of values to the registered controls, with values[i] going to the control whose
// DID has index i. The block is borrowed: its pointer is kept only for the length of the call, so
// that getParameterValue can read other values while controls are updating.
void XMLGUIEditorBase::setParameters(uint64_t did, const float* values, int32_t count)
{
    // Only indices below count exist in the block; an empty block reaches no control.
    if (!values || count <= 0)
        return;
    parameterBlock = values;
    parameterCount = count;
    // The index sits in bits 16 to 31 of a DID. Clearing it gives the first key of the range and
    // putting in count - 1 gives the last: a count of 128 covers indices 0 to 127. An index above
    // 0xFFFF would not fit the field, hence the cap. A count of 0 would wrap to 0xFFFF here, which
    // is why it returned above.
    const DID low = did & ~(DID(0xFFFF) << 16);
    const DID high = low | (DID(uint16_t(std::min<int32_t>(count - 1, 0xFFFF))) << 16);
    // A control whose value changed reports itself dirty; the engine pushes blocks at
    // every idle, and marking the rest would repaint the whole editor each time.
    for (auto it = controlsByDID.lower_bound(low); it != controlsByDID.end() && it->first <= high; ++it)
        it->second->setValue(values[didIndex(it->first)]);
    // The values belong to the caller, so the pointer must not outlive this call.
    parameterBlock = nullptr;
    parameterCount = 0;
}

// FLT_MAX stands for "no value". It is returned outside a setParameters call, when the block is
// marked unreadable, and for an index beyond 2047 or the block's count. Only the low 16 bits
// count, so 0x10005 reads entry 5.
float XMLGUIEditorBase::getParameterValue(unsigned index) const
{
    index &= 0xFFFF;
    if (!parameterBlockReadable || index > 2047 || !parameterBlock || int32_t(index) >= parameterCount)
        return FLT_MAX;
    return parameterBlock[index];
}

void XMLGUIEditorBase::onEngineData(uint64_t, const void*, const void*) {}

void XMLGUIEditorBase::showMessage(uint64_t, const vktstring& title, const vktstring& text)
{
    showInfoMessage(nullptr, title, text);
}

// Records the control without owning it; forgetBuiltViews() drops the entries before the views are
// deleted.
void XMLGUIEditorBase::registerControl(CViewContainer* owner, CControl* control, DID did)
{
    controlsByDID.emplace(did, control);
    controlsByOwner.emplace(owner, control);
}

// Appends to out without clearing it. The result tells whether this DID had a control, not whether
// out holds anything.
bool XMLGUIEditorBase::findControls(DID did, std::vector<CControl*>& out) const
{
    const auto [first, last] = controlsByDID.equal_range(did);
    for (auto it = first; it != last; ++it)
        out.push_back(it->second);
    return first != last;
}

void XMLGUIEditorBase::setControlsValue(DID did, float value)
{
    // Collected into a list first, so no map iterator is held while setValue runs code of the
    // controls.
    std::vector<CControl*> controls;
    findControls(did, controls);
    for (CControl* c : controls)
        c->setValue(value);
}

// Differs from setControlsValue in marking each control dirty itself, whether or not its value
// changed.
void XMLGUIEditorBase::setControlsValueDirect(DID did, float value)
{
    std::vector<CControl*> controls;
    findControls(did, controls);
    for (CControl* c : controls) {
        c->setValueDirect(value);
        c->setDirty();
    }
}

// Category 9 with index 0 is a command, whatever its slot, and is handled apart from parameter
// values. Otherwise the value is read once, so the other controls bound to the same DID and the
// engine get the same number.
void XMLGUIEditorBase::valueChanged(CControl* control)
{
    const DID did = DID(control->getTag());
    if (didCategory(did) == 9 && didIndex(did) == 0) {
        handleCommandControl(control);
        return;
    }
    const float value = control->getValue();
    setControlsValue(did, value);
    if (auto* model = engine())
        model->setValue(engineBinding(did), value);
    // The sender is repainted even if setValue above found its value unchanged.
    control->setDirty();
}

std::string XMLGUIEditorBase::askForFile(const std::string& title, const std::string& filter, bool openFile,
                                         const FileDialogCompletion& completion, const std::string& defaultPath)
{
    // Passes the frame and the completion on together; an empty filter goes to selectFile as a
    // null pointer, not as an empty string.
    const FileDialogRequest request{frame, completion};
    return selectFile(title, filter.empty() ? nullptr : filter.c_str(), defaultPath, openFile, nullptr, request);
}

// Start, move and finish only store numbers and raise flags, and applyProgress() does the drawing
// part later. Without a progress bar nothing is taken, the message of 0x1000 included.
int32_t XMLGUIEditorBase::onProgress(uint32_t code, const void* first, const void* second, int32_t count)
{
    if (!hasProgressBar())
        return 0;
    // Reports come from the engine's worker threads: the bar takes them at the next idle.
    switch (code) {
    case 0x1000:
        showMessage(0, first ? static_cast<const char*>(first) : "", second ? static_cast<const char*>(second) : "");
        break;
    case 0x1001:
        // The numbers are stored before the flag is raised, so applyProgress() cannot see the flag
        // and still read the counts from before this report.
        progressMaximum = count;
        progressDone = 0;
        progressEvents |= kProgressStarted;
        break;
    case 0x1002:
        // Only the latest count is kept: several moves between two idles become one step of the
        // bar.
        progressDone = count;
        progressEvents |= kProgressMoved;
        break;
    case 0x1003:
        progressEvents |= kProgressFinished;
        break;
    default:
        break;
    }
    return 0;
}

void XMLGUIEditorBase::applyProgress()
{
    // Takes and clears the flags in one step, so a report that comes in meanwhile stays for the
    // next idle. Flags taken while there is no bar are dropped.
    const uint32_t events = progressEvents.exchange(0);
    if (!events || !progressBar)
        return;
    // Counts are the engine's int32: a negative one counts as none.
    if (events & kProgressStarted)
        progressBar->setMaximum(uint64_t(std::max(0, progressMaximum.load())));
    // A start also sets the progress, which puts the bar back to the stored count. The clamp has
    // to come before the cast: -1 turned into uint64_t would be 18446744073709551615. Maximum,
    // progress and finish are applied in this order, so a whole run between two idles still ends
    // finished.
    if (events & (kProgressStarted | kProgressMoved))
        progressBar->setProgress(uint64_t(std::max(0, progressDone.load())), nullptr);
    if (events & kProgressFinished)
        progressBar->finish();
}

void XMLGUIEditorBase::controlBeginEdit(CControl*) {}
void XMLGUIEditorBase::controlEndEdit(CControl*) {}

void XMLGUIEditorBase::onFilesDropped(const std::set<std::string>& files, int32_t, int32_t, int32_t)
{
    // Sends one command per file. The set has no duplicates and is walked in sorted order, not in
    // the order of the drop.
    for (const std::string& path : files)
        sendCommand(0, "dropFILE", path, 0);
}

void XMLGUIEditorBase::onURLDropped(const std::string& url, int32_t, int32_t, int32_t)
{
    sendCommand(0, "dropURL", url, 0);
}

// The binding depends on targetOffset as well as on the element, so the same element gives another
// result when that member has changed.
DID XMLGUIEditorBase::parseTarget(const TiXmlElement& element) const
{
    return didTable.parseParamBinding(element, targetOffset);
}

// Children are handled in document order, so a style, macro or font is read before the siblings
// that follow it. Comments and plain text are no elements and are passed over.
void XMLGUIEditorBase::createChildren(TiXmlElement* element, CViewContainer* container)
{
    if (!element)
        return;
    for (TiXmlNode* child = element->FirstChild(); child; child = child->NextSibling())
        if (TiXmlElement* e = child->ToElement())
            createView(e, container);
}

// The gate for each element: it limits nesting and the number built, then leaves the work to
// buildView. Null is no sign of failure by itself, since definitions and shapes return it too.
CView* XMLGUIEditorBase::createView(TiXmlElement* element, CViewContainer* container)
{
    if (!element)
        return nullptr;
    if (elementDepth >= kMaxElementDepth) {
        // Reported once, so a description with many such elements does not fill the log; the
        // element count below does the same.
        if (!depthReported)
            logError("GUI elements nested deeper than ", kMaxElementDepth, ", not built: ", element->ValueStr());
        depthReported = true;
        return nullptr;
    }
    // A page rebuilt on every program load is a build of its own each time: the
    // count starts again with each outermost file, and for views built from no file
    // (panels added at run time) with each outermost element, whose lines are then
    // counted as the description's.
    std::optional<DocumentLines> runTimeLines;
    // During open() the guard's depth is not 0. The first child of the root finds a new build
    // number and starts the count; its siblings, also at elementDepth 0, find the number unchanged
    // and go on counting.
    if (elementDepth == 0 && (guiFileGuard.depth() == 0 || guiFileGuard.builds() != countedBuild)) {
        if (guiFileGuard.depth() == 0)
            runTimeLines.emplace("editor description", documentPath);
        beginBuild();
        countedBuild = guiFileGuard.builds();
    }
    // Raised before the test, so exactly kMaxElements elements get through. Styles, fonts and
    // shapes count as well as views.
    if (++elementsBuilt > kMaxElements) {
        if (!countReported)
            logError("GUI elements more than ", kMaxElements, " in one build, not built: ", element->ValueStr());
        countReported = true;
        return nullptr;
    }
    // Counts the createView calls in progress, so elements created from inside buildView see how
    // deep they are.
    ++elementDepth;
    CView* view = buildView(element, container);
    --elementDepth;
    return view;
}

// Maps an element name to its creator and gives null for an unknown name. The table is made once,
// at the first call, and names must match in case. TabView is missing because buildView calls its
// creator with other arguments.
XMLGUIEditorBase::StockBuilder XMLGUIEditorBase::stockBuilder(const std::string& name)
{
    static const std::map<std::string, StockBuilder> builders = {
        {"Button", &XMLGUIEditorBase::createButton},
        {"CommandButton", &XMLGUIEditorBase::createCommandButton},
        {"OnOffButton", &XMLGUIEditorBase::createOnOffButton},
        {"SpecialDigitKnob", &XMLGUIEditorBase::createSpecialDigitKnob},
        {"Knob", &XMLGUIEditorBase::createKnob},
        {"KV01Knob", &XMLGUIEditorBase::createKV01Knob},
        {"KV03Knob", &XMLGUIEditorBase::createKV03Knob},
        {"KV01Button", &XMLGUIEditorBase::createKV01Button},
        {"KV01TransportButton", &XMLGUIEditorBase::createKV01TransportButton},
        {"KV01CloseButton", &XMLGUIEditorBase::createKV01CloseButton},
        {"KV01ModSourceTextButton", &XMLGUIEditorBase::createKV01ModSourceTextButton},
        {"KV01RadioButtons", &XMLGUIEditorBase::createKV01RadioButtons},
        {"KV01MultiStateButton", &XMLGUIEditorBase::createKV01MultiStateButton},
        {"KV01Slider", &XMLGUIEditorBase::createKV01Slider},
        {"KV03Slider", &XMLGUIEditorBase::createKV03Slider},
        {"Slider", &XMLGUIEditorBase::createSlider},
        {"Label", &XMLGUIEditorBase::createLabel},
        {"DragLabel", &XMLGUIEditorBase::createDragLabel},
        {"NumericTextBox", &XMLGUIEditorBase::createNumericTextBox},
        {"StaticText", &XMLGUIEditorBase::createStaticText},
        {"StaticImage", &XMLGUIEditorBase::createStaticImage},
        {"ProgressBar", &XMLGUIEditorBase::createProgressBar},
        {"HoldButton", &XMLGUIEditorBase::createHoldButton},
        {"Oscilloscope", &XMLGUIEditorBase::createOscilloscope},
        {"KSMenu", &XMLGUIEditorBase::createKSMenu},
        {"ImageHolder", &XMLGUIEditorBase::createImageHolder},
        {"TextBox", &XMLGUIEditorBase::createTextBox},
        {"OptionMenu", &XMLGUIEditorBase::createOptionMenu},
        {"DynMaxMenu", &XMLGUIEditorBase::createDynMaxMenu},
        {"ScrollView", &XMLGUIEditorBase::createScrollView},
    };
    const auto found = builders.find(name);
    return found == builders.end() ? nullptr : found->second;
}

// Definitions come first because they need no container: they fill tables for later elements and
// give no view. The rest needs one, and an element that has none, or a name nobody knows, is
// logged and left out.
CView* XMLGUIEditorBase::buildView(TiXmlElement* element, CViewContainer* container)
{
    if (!element)
        return nullptr;
    const std::string& name = element->ValueStr();
    if (name.empty())
        return nullptr;
    if (name == "Style") {
        readStyle(*element);
        return nullptr;
    }
    if (name == "StyleMacro") {
        readStyleMacro(*element);
        return nullptr;
    }
    if (name == "ColorMacro") {
        readColorMacro(*element);
        return nullptr;
    }
    if (name == "Styles") {
        loadStyles(*element);
        return nullptr;
    }
    if (name == "Font") {
        readFont(*element);
        return nullptr;
    }
    if (!container) {
        logInfo("CViewContainer child->Type()==1 ", name);
        return nullptr;
    }
    // A shape becomes part of its container and not a view of its own, so there is nothing to
    // return.
    if (isShapeElement(name)) {
        createShape(container, *element);
        return nullptr;
    }
    // The frame goes along as its own argument, so a tab view placed directly in it gets null as
    // its container.
    if (name == "TabView")
        return createTabView(frame, *element, container == frame ? nullptr : container);
    if (const StockBuilder builder = stockBuilder(name))
        return (this->*builder)(container, *element);
    logInfo("CViewContainer child->Type()==1 ", name);
    return nullptr;
}

// Every control added here is shown, but only a registered one can be found by DID and so receives
// values from setParameters.
CControl* XMLGUIEditorBase::addControl(CViewContainer* parent, CControl* control, DID did, const TiXmlElement* element)
{
    // The parent keeps the creator's reference beside its own (both go with it).
    parent->addView(control);
    int registered = 1;
    // Registration is the default, also when no element is given. An addControl attribute, set
    // directly or through a style, with a value other than 1 keeps the control out of the tables.
    if (element)
        getStyledIntAttribute(*element, {}, "addControl", registered);
    if (registered == 1)
        registerControl(parent, control, did);
    return control;
}
