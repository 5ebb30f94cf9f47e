#include "XMLGUIEditorBase.h"

#include "CAnimKnob.h"
#include "CBitmap.h"
#include "CFormattedDisplay.h"
#include "COnOffButton.h"
#include "CDigitKnob.h"
#include "CNumEdit.h"
#include "CSlider.h"
#include "CTextEdit.h"
#include "CTextLabel.h"
#include "CommandControls.h"
#include "DisplayControls.h"
#include "IPlatformFrame.h"
#include "ViewTree.h"
#include "XMLGUIBitmapLoader.h"

#include <TVK/Desktop.h>
#include <TVK/Files.h>
#include <TVK/Log.h>
#include <TVK/Paths.h>

#include <tinyxml.h>

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t kMaxFileSize = 16u << 20;
// Editor-wide commands: category 9, slot of the first instrument, index 0.
constexpr DID kEditorCommands = makeDID(9, 0, 0);

const char* attr(const TiXmlElement& e, const char* name)
{
    const char* v = e.Attribute(name);
    return v ? v : "";
}

// "%d" semantics: leading blanks skipped, text after the number ignored.
bool scanInt(const std::string& text, int& out)
{
    return std::sscanf(text.c_str(), "%d", &out) == 1;
}

// The whole text must be a number.
bool wholeDouble(const std::string& text, double& out)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || *end != '\0')
        return false;
    out = v;
    return true;
}

// "number": the leading number counts, whatever follows; no number reads 0.
bool leadingDouble(const std::string* text, double& out)
{
    if (!text || text->empty())
        return false;
    out = std::strtod(text->c_str(), nullptr);
    return true;
}

double logicalWidth(const CBitmap* b) { return b->getScale() > 0 ? b->getWidth() / b->getScale() : b->getWidth(); }
double logicalHeight(const CBitmap* b) { return b->getScale() > 0 ? b->getHeight() / b->getScale() : b->getHeight(); }

std::string forwardSlashes(std::string path)
{
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

} // namespace

bool readRegularFile(const std::string& path, std::string& contents)
{
    // A missing file is normal here: styles fall back to a second folder.
    if (!fileExists(path) && isRegularFileOrAbsent(path, "editor file"))
        return false;
    return readRegularFile(path, contents, kMaxFileSize, "editor file");
}

XMLGUIEditorBase::XMLGUIEditorBase(const std::string& path, tessiv::Vexa::ControllerListener** holder, bool loadDocument)
    : engineHolder(holder)
{
    rect.right = 200;
    rect.bottom = 200;
    setKnobMode(2);
    const std::string slashed = forwardSlashes(path);
    const size_t slash = slashed.rfind('/');
    guiFolder = slash == std::string::npos ? std::string() : slashed.substr(0, slash + 1);
    if (loadDocument) {
        logInfo("before create doc: ", slashed);
        if (loadDocumentFile(slashed)) {
            TiXmlElement* root = guiDocument->FirstChildElement("GUI");
            int v = 0;
            if (root && scanInt(attr(*root, "w"), v))
                rect.right = int16_t(v);
            if (root && scanInt(attr(*root, "h"), v))
                rect.bottom = int16_t(v);
        } else {
            logError("doc not loaded1!");
        }
    }
}

XMLGUIEditorBase::~XMLGUIEditorBase()
{
    removeHostWatches();
    if (frame)
        XMLGUIEditorBase::close();
    for (const auto& [bitmap, zoom] : scaledVariants)
        bitmap->releaseScaledVariant(zoom);
    for (const auto& [key, count] : bitmapReferences)
        XMLGUIBitmapLoader::shared().releaseBitmaps(key.first, key.second, count);
}

bool XMLGUIEditorBase::loadDocumentFile(const std::string& path)
{
    guiDocument.reset();
    std::string text;
    if (!readRegularFile(path, text))
        return false;
    auto doc = std::make_unique<TiXmlDocument>();
    doc->Parse(text.c_str());
    if (doc->Error())
        return false;
    guiDocument = std::move(doc);
    return true;
}

tessiv::Vexa::Model* XMLGUIEditorBase::engine() const
{
    return engineHolder && *engineHolder ? dynamic_cast<tessiv::Vexa::Model*>(*engineHolder) : nullptr;
}

void XMLGUIEditorBase::sendCommand(DID did, const std::string& text, const std::string& argument, int64_t number)
{
    if (auto* model = engine())
        model->onCTRLCommand(did, text, argument, number);
}

void XMLGUIEditorBase::readDefaultColors(TiXmlElement& root, double& idleRate)
{
    colorText = CColor{0, 0, 0, 255};
    colorBack = CColor{255, 255, 255, 255};
    colorBorder = CColor{127, 127, 127, 255};
    CColor c;
    if (parseColor(attr(root, "color_text"), c))
        colorText = c;
    if (parseColor(attr(root, "color_back"), c))
        colorBack = c;
    if (parseColor(attr(root, "color_border"), c))
        colorBorder = c;
    double v = 0;
    if (wholeDouble(attr(root, "highlight_Luminance"), v))
        highlightLuminance = v;
    if (wholeDouble(attr(root, "idleThrottle"), v) && v > 0) {
        logInfo("GUI rectified at ", v, " Hz");
        idleRate = v;
    }
    didTable.setDefaultSlot(kActiveSlot);
    didTable.setSpareValue(0);
}

bool XMLGUIEditorBase::open(void* parent, int32_t* topOffset, bool embedded, int32_t flags)
{
    (void)flags;
    logInfo("XMLGUIEditorBase::open top_offset:", topOffset ? *topOffset : 0, " embedControl:", embedded ? 1 : 0);
    parentWindow = parent;
    AEffEditor::open(parent);
    TiXmlElement* root = guiDocument ? guiDocument->FirstChildElement("GUI") : nullptr;
    if (!root) {
        logError("no GUI??");
        return false;
    }
    double rate = 0;
    readDefaultColors(*root, rate);
    CBitmap* background = loadBitmap(attr(*root, "image"));
    if (!background)
        return false;
    if (zoomFactor != 1.0)
        logInfo("zoom ", zoomFactor, " ignored");
    const CRect size(rect.left, rect.top, rect.right, rect.bottom);
    if (frame)
        close();
    CFrameDroppable* made = nullptr;
    if (platformFactory)
        made = new CFrameDroppable(size, platformFactory(size), this, this, false);
    else
        made = new CFrameDroppable(size, parent, this, this, false);
    if (!made->hasWindow()) {
        delete made;
        return false;
    }
    frame = made;
    frame->setBackground(background);
    createChildren(root, frame);
    styles.clear();
    styleMacros.clear();
    idleInterval = rate > 0 ? int32_t(1000.0 / rate) : 16;
    logInfo("Create Timer for Idle: ", idleInterval);
    addHostWatches();
    writeTreeFile();
    logInfo("GUI created");
    return true;
}

void XMLGUIEditorBase::addHostWatches()
{
    if (!engine())
        return;
    if (frame && frame->getFileDescriptor() >= 0) {
        watchedDescriptor = frame->getFileDescriptor();
        sendCommand(kEditorCommands, "fdlisteneradd", "", watchedDescriptor);
    }
    sendCommand(kEditorCommands, "timeradd", std::to_string(idleInterval), kIdleTimer);
    sendCommand(kEditorCommands, "timeradd", "16", kPaintTimer);
    sendCommand(kEditorCommands, "timeradd", "1000", kDialogTimer);
    timersRegistered = true;
}

void XMLGUIEditorBase::removeHostWatches()
{
    if (!engine()) {
        watchedDescriptor = -1;
        timersRegistered = false;
        return;
    }
    if (watchedDescriptor >= 0)
        sendCommand(kEditorCommands, "fdlistenerremove", "", watchedDescriptor);
    watchedDescriptor = -1;
    if (timersRegistered) {
        for (int32_t id : {kPaintTimer, kIdleTimer, kDialogTimer})
            sendCommand(kEditorCommands, "timerremove", "", id);
        timersRegistered = false;
    }
}

void XMLGUIEditorBase::close()
{
    controlsByDID.clear();
    controlsByOwner.clear();
    // Both point into the frame's views.
    progressBar = nullptr;
    hasBar = false;
    colorChangeListeners.clear();
    viewContainerManager.reset();
    delete frame;
    frame = nullptr;
    AEffEditor::close();
}

void XMLGUIEditorBase::idle()
{
    applyProgress();
    if (auto* model = engine())
        model->updateViews();
    if (frame)
        frame->idle();
    writeTreeFile();
}

void XMLGUIEditorBase::writeTreeFile() const
{
    // A test aid: checks read the built tree with each control's binding and value.
    const char* path = std::getenv("TESSIV_GUI_TREE_FILE");
    if (!path || !*path || !frame)
        return;
    std::ostringstream tree;
    dumpViewTree(frame, tree, [this](CView* view) {
        std::ostringstream extra;
        if (auto* control = dynamic_cast<CControl*>(view)) {
            const DID did = DID(control->getTag());
            extra << "did=" << didCategory(did) << "," << didSlot(did) << "," << didIndex(did) << " value=" << control->getValue();
            if (control->getWheelInc() != 0.1)
                extra << " wheel=" << control->getWheelInc();
        }
        if (auto* display = dynamic_cast<CParamDisplay*>(view)) {
            if (auto* formatted = dynamic_cast<CFormattedDisplay*>(view))
                extra << " text=\"" << formatted->text() << "\"";
            else if (auto* label = dynamic_cast<CTextLabel*>(view))
                extra << " text=\"" << (label->getText() ? label->getText() : "") << "\"";
            const CColor& c = display->getFontColor();
            char colour[16];
            std::snprintf(colour, sizeof colour, "#%02X%02X%02X%02X", c.red, c.green, c.blue, c.alpha);
            extra << " color=" << colour;
        }
        // Images by file name, with the scale they were loaded at and the editor's count.
        if (CBitmap* bitmap = view->getBackground()) {
            const std::string& name = bitmap->getName();
            extra << " image=" << name.substr(name.rfind('/') + 1) << " scale=" << bitmap->getScale()
                  << " refs=" << bitmapReferenceCount(name);
            if (zoomFactor != 1.0 && bitmap->getScaledVariant(zoomFactor))
                extra << " rendered=" << zoomFactor;
        }
        std::string text = extra.str();
        return text.empty() || text[0] != ' ' ? text : text.substr(1);
    });
    std::ofstream(path, std::ios::trunc) << tree.str();
}

void XMLGUIEditorBase::doIdle() { doIdleStuff(); }

void XMLGUIEditorBase::onFileDescriptor(int32_t descriptor)
{
    (void)descriptor;
    if (frame)
        frame->handlePlatformEvents();
}

void XMLGUIEditorBase::onTimer(int32_t id)
{
    if (!frame)
        return;
    if (id == kPaintTimer)
        frame->paintDirtyRects();
    else if (id == kIdleTimer)
        idle();
    else if (id == kDialogTimer)
        frame->pollDialogs();
}

void XMLGUIEditorBase::setParameters(uint64_t did, const float* values, int32_t count)
{
    // Only indices below count exist in the block; an empty block reaches no control.
    if (!values || count <= 0)
        return;
    parameterBlock = values;
    parameterCount = count;
    const DID low = did & ~(DID(0xFFFF) << 16);
    const DID high = low | (DID(uint16_t(std::min<int32_t>(count - 1, 0xFFFF))) << 16);
    // A control whose value changed reports itself dirty; the engine pushes blocks at
    // every idle, and marking the rest would repaint the whole editor each time.
    for (auto it = controlsByDID.lower_bound(low); it != controlsByDID.end() && it->first <= high; ++it)
        it->second->setValue(values[didIndex(it->first)]);
    parameterBlock = nullptr;
    parameterCount = 0;
}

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

void XMLGUIEditorBase::registerControl(CViewContainer* owner, CControl* control, DID did)
{
    controlsByDID.emplace(did, control);
    controlsByOwner.emplace(owner, control);
}

bool XMLGUIEditorBase::findControls(DID did, std::vector<CControl*>& out) const
{
    const auto [first, last] = controlsByDID.equal_range(did);
    for (auto it = first; it != last; ++it)
        out.push_back(it->second);
    return first != last;
}

void XMLGUIEditorBase::setControlsValue(DID did, float value)
{
    std::vector<CControl*> controls;
    findControls(did, controls);
    for (CControl* c : controls)
        c->setValue(value);
}

void XMLGUIEditorBase::setControlsValueDirect(DID did, float value)
{
    std::vector<CControl*> controls;
    findControls(did, controls);
    for (CControl* c : controls) {
        c->setValueDirect(value);
        c->setDirty();
    }
}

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
    control->setDirty();
}

void XMLGUIEditorBase::handleCommandControl(CControl* control)
{
    auto* command = dynamic_cast<CCommandControl*>(control);
    if (!command)
        return;
    const DID did = DID(control->getTag());
    const std::string& text = command->getCommand();
    const bool load = text.compare(0, 4, "load") == 0;
    if (load || text.compare(0, 4, "save") == 0) {
        // The dialog answers later: its completion sends the command with the chosen path.
        auto send = [this, did, text](const std::vector<vktstring>& paths) {
            if (!paths.empty() && !paths.front().empty())
                sendCommand(did, text, paths.front(), 0);
        };
        const std::string path = askForFile(command->getData1(), command->getData0(), load, send);
        if (!path.empty())
            sendCommand(did, text, path, load ? 1 : 0);
        return;
    }
    sendCommand(did, text, command->getData0(), 0);
}

std::string XMLGUIEditorBase::askForFile(const std::string& title, const std::string& filter, bool openFile,
                                         const FileDialogCompletion& completion, const std::string& defaultPath)
{
    const FileDialogRequest request{frame, completion};
    return selectFile(title, filter.empty() ? nullptr : filter.c_str(), defaultPath, openFile, nullptr, request);
}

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
        progressMaximum = count;
        progressDone = 0;
        progressEvents |= kProgressStarted;
        break;
    case 0x1002:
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
    const uint32_t events = progressEvents.exchange(0);
    if (!events || !progressBar)
        return;
    if (events & kProgressStarted)
        progressBar->setMaximum(progressMaximum);
    if (events & (kProgressStarted | kProgressMoved))
        progressBar->setProgress(progressDone, nullptr);
    if (events & kProgressFinished)
        progressBar->finish();
}

bool XMLGUIEditorBase::addColorChangeListener(KV01ColorChangeListener* listener)
{
    if (std::find(colorChangeListeners.begin(), colorChangeListeners.end(), listener) != colorChangeListeners.end())
        return false;
    colorChangeListeners.push_back(listener);
    return true;
}

bool XMLGUIEditorBase::removeColorChangeListener(KV01ColorChangeListener* listener)
{
    auto found = std::find(colorChangeListeners.begin(), colorChangeListeners.end(), listener);
    if (found == colorChangeListeners.end())
        return false;
    colorChangeListeners.erase(found);
    return true;
}

void XMLGUIEditorBase::controlBeginEdit(CControl*) {}
void XMLGUIEditorBase::controlEndEdit(CControl*) {}

void XMLGUIEditorBase::onFilesDropped(const std::set<std::string>& files, int32_t, int32_t, int32_t)
{
    for (const std::string& path : files)
        sendCommand(0, "dropFILE", path, 0);
}

void XMLGUIEditorBase::onURLDropped(const std::string& url, int32_t, int32_t, int32_t)
{
    sendCommand(0, "dropURL", url, 0);
}

// --- styles, colours, attributes ---

bool XMLGUIEditorBase::parseColor(const std::string& text, CColor& color) const
{
    if (text.empty())
        return false;
    if (text[0] == '#') {
        if (text.size() != 9 || !std::all_of(text.begin() + 1, text.end(), [](char ch) { return std::isxdigit(uint8_t(ch)); })) {
            logError("XMLGUI Unknown color:", text);
            return false;
        }
        const unsigned long v = std::strtoul(text.c_str() + 1, nullptr, 16);
        color = CColor{uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
        return true;
    }
    auto found = namedColors.find(text);
    if (found == namedColors.end()) {
        logError("XMLGUI Unknown color:", text);
        return false;
    }
    color = found->second;
    return true;
}

void XMLGUIEditorBase::readStyle(const TiXmlElement& element)
{
    const std::string name = attr(element, "name");
    if (name.empty() || styles.count(name))
        return;
    StyleRecord record{name, {}};
    for (const TiXmlAttribute* a = element.FirstAttribute(); a; a = a->Next()) {
        auto macro = styleMacros.find(a->Value());
        record.attributes[a->Name()] = macro != styleMacros.end() ? macro->second : std::string(a->Value());
    }
    styles.emplace(name, std::move(record));
}

void XMLGUIEditorBase::readStyleMacro(const TiXmlElement& element)
{
    const char* name = element.Attribute("name");
    const char* value = element.Attribute("value");
    if (name && value)
        styleMacros.emplace(name, value);
}

void XMLGUIEditorBase::readColorMacro(const TiXmlElement& element)
{
    const char* name = element.Attribute("name");
    const char* value = element.Attribute("value");
    CColor color;
    if (name && value && !namedColors.count(name) && parseColor(value, color))
        namedColors.emplace(name, color);
}

void XMLGUIEditorBase::loadStyles(const TiXmlElement& element)
{
    const std::string path = attr(element, "path");
    if (path.empty())
        return;
    std::string text;
    if (!readRegularFile(guiFolder + path, text) && (fallbackFolder.empty() || !readRegularFile(fallbackFolder + path, text)))
        return;
    TiXmlDocument doc;
    doc.Parse(text.c_str());
    if (TiXmlElement* root = doc.Error() ? nullptr : doc.FirstChildElement("Styles"))
        for (TiXmlElement* child = root->FirstChildElement(); child; child = child->NextSiblingElement())
            createView(child, nullptr);
}

void XMLGUIEditorBase::collectStyles(const TiXmlElement& element, StyleList& out) const
{
    auto implicit = styles.find(element.ValueStr());
    if (implicit != styles.end())
        out.push_back(implicit->second);
    const char* list = element.Attribute("style");
    if (!list)
        return;
    std::string text = list;
    size_t start = 0;
    while (true) {
        const size_t end = text.find(';', start);
        const std::string segment = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        auto found = styles.find(segment);
        if (found != styles.end())
            out.push_back(found->second);
        else
            logError("XMLGUI Unknown style:", segment);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
}

const std::string* XMLGUIEditorBase::getStyledAttribute(const TiXmlElement& element, const StyleList& list,
                                                        const char* name) const
{
    if (const std::string* own = element.Attribute(std::string(name)); own && !own->empty())
        return own;
    for (const StyleRecord& style : list) {
        auto found = style.attributes.find(name);
        if (found != style.attributes.end() && !found->second.empty())
            return &found->second;
    }
    return nullptr;
}

int XMLGUIEditorBase::getStyledIntAttribute(const TiXmlElement& element, const StyleList& list, const char* name,
                                            int& out) const
{
    const std::string* text = getStyledAttribute(element, list, name);
    if (!text)
        return 1;
    return scanInt(*text, out) ? 0 : 2;
}

int XMLGUIEditorBase::getStyledDoubleAttribute(const TiXmlElement& element, const StyleList& list, const char* name,
                                               double& out) const
{
    const std::string* text = getStyledAttribute(element, list, name);
    if (!text)
        return 1;
    return wholeDouble(*text, out) ? 0 : 2;
}

CRect XMLGUIEditorBase::readRect(const TiXmlElement& element, const StyleList& list) const
{
    int x = 0, y = 0, w = 0, h = 0;
    getStyledIntAttribute(element, list, "x", x);
    getStyledIntAttribute(element, list, "y", y);
    getStyledIntAttribute(element, list, "w", w);
    getStyledIntAttribute(element, list, "h", h);
    x += originX;
    y += originY;
    return CRect(x, y, x + w, y + h);
}

void XMLGUIEditorBase::applyRange(CControl* control, const TiXmlElement& element, const StyleList& list) const
{
    double lo = 0, hi = 1, def = 0.5;
    getStyledDoubleAttribute(element, list, "vmin", lo);
    getStyledDoubleAttribute(element, list, "vmax", hi);
    getStyledDoubleAttribute(element, list, "vdefault", def);
    control->setMax(hi);
    control->setMin(lo);
    control->setDefaultValue(float(def));
    control->setValue(float(def));
}

DID XMLGUIEditorBase::parseTarget(const TiXmlElement& element) const
{
    return didTable.parseParamBinding(element, targetOffset);
}

CBitmap* XMLGUIEditorBase::loadBitmap(const std::string& name, double luminance)
{
    if (name.empty())
        return nullptr;
    std::string path = guiFolder + name;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 && !fallbackFolder.empty())
        path = fallbackFolder + name;
    const bool svg = getFileExtension(path) == "svg";
    bool scaled = false;
    if (zoomFactor != 1.0 && !svg) {
        // The zoom's own file, "name@2x.png" at zoom 2, when there is one.
        const size_t slash = path.rfind('/');
        const size_t dot = path.rfind('.');
        const bool hasDot = dot != std::string::npos && (slash == std::string::npos || dot > slash);
        const std::string stem = hasDot ? path.substr(0, dot) : path;
        const std::string extension = hasDot ? path.substr(dot + 1) : std::string();
        const std::string candidate = stem + "@" + std::to_string(int(zoomFactor)) + "x." + extension;
        if (::stat(candidate.c_str(), &info) == 0) {
            path = candidate;
            scaled = true;
        }
    }
    CBitmap* bitmap = XMLGUIBitmapLoader::shared().getBitmap(path, luminance, scaled ? zoomFactor : 1.0);
    if (!bitmap)
        return nullptr;
    ++bitmapReferences[{path, luminance}];
    if (scaled) {
        bitmap->setScale(zoomFactor);
    } else if (svg && zoomFactor != 1.0) {
        // An SVG keeps its logical size and gets a rendering at the zoom to draw from.
        bitmap->acquireScaledVariant(zoomFactor);
        scaledVariants.emplace_back(bitmap, zoomFactor);
    }
    return bitmap;
}

int XMLGUIEditorBase::bitmapReferenceCount(const std::string& path, double luminance) const
{
    auto found = bitmapReferences.find({path, luminance});
    return found == bitmapReferences.end() ? 0 : found->second;
}

// --- element dispatch and builders ---

void XMLGUIEditorBase::createChildren(TiXmlElement* element, CViewContainer* container)
{
    if (!element)
        return;
    for (TiXmlNode* child = element->FirstChild(); child; child = child->NextSibling())
        if (TiXmlElement* e = child->ToElement())
            createView(e, container);
}

CView* XMLGUIEditorBase::createView(TiXmlElement* element, CViewContainer* container)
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
    if (!container) {
        logInfo("CViewContainer child->Type()==1 ", name);
        return nullptr;
    }
    using Builder = CView* (XMLGUIEditorBase::*)(CViewContainer*, TiXmlElement&);
    static const std::map<std::string, Builder> builders = {
        {"Button", &XMLGUIEditorBase::createButton},
        {"CommandButton", &XMLGUIEditorBase::createCommandButton},
        {"OnOffButton", &XMLGUIEditorBase::createOnOffButton},
        {"SpecialDigitKnob", &XMLGUIEditorBase::createSpecialDigitKnob},
        {"Knob", &XMLGUIEditorBase::createKnob},
        {"Slider", &XMLGUIEditorBase::createSlider},
        {"Label", &XMLGUIEditorBase::createLabel},
        {"NumericTextBox", &XMLGUIEditorBase::createNumericTextBox},
        {"StaticText", &XMLGUIEditorBase::createStaticText},
        {"StaticImage", &XMLGUIEditorBase::createStaticImage},
        {"ProgressBar", &XMLGUIEditorBase::createProgressBar},
        {"HoldButton", &XMLGUIEditorBase::createHoldButton},
        {"Oscilloscope", &XMLGUIEditorBase::createOscilloscope},
        {"TextBox", &XMLGUIEditorBase::createTextBox},
    };
    if (auto found = builders.find(name); found != builders.end())
        return (this->*found->second)(container, *element);
    logInfo("CViewContainer child->Type()==1 ", name);
    return nullptr;
}

CBitmap* XMLGUIEditorBase::loadStyledBitmap(const TiXmlElement& element, const StyleList& list, const char* name)
{
    const std::string* image = getStyledAttribute(element, list, name);
    return image ? loadBitmap(*image) : nullptr;
}

CControl* XMLGUIEditorBase::addControl(CViewContainer* parent, CControl* control, DID did)
{
    parent->addView(control);
    control->dropReference();
    registerControl(parent, control, did);
    return control;
}

CColor XMLGUIEditorBase::textColor(const TiXmlElement& element, const StyleList& list) const
{
    CColor c = colorText;
    if (const std::string* text = getStyledAttribute(element, list, "color_text"))
        parseColor(*text, c);
    return c;
}

CView* XMLGUIEditorBase::createKnob(CViewContainer* parent, TiXmlElement& element)
{
    StyleList list;
    collectStyles(element, list);
    CBitmap* bitmap = loadStyledBitmap(element, list, "image");
    if (!bitmap)
        return nullptr;
    const DID did = parseTarget(element);
    int x = 0, y = 0, frames = 1, steps = 0, inverse = 0;
    getStyledIntAttribute(element, list, "x", x);
    getStyledIntAttribute(element, list, "y", y);
    getStyledIntAttribute(element, list, "frames", frames);
    getStyledIntAttribute(element, list, "steps", steps);
    getStyledIntAttribute(element, list, "inverse", inverse);
    // A strip of fewer than one frame is one frame.
    frames = std::max(frames, 1);
    x += originX;
    y += originY;
    const int w = int(std::ceil(logicalWidth(bitmap)));
    const int frameHeight = int(std::ceil(logicalHeight(bitmap) / frames));
    auto* knob = new CAnimKnob(CRect(x, y, x + w, y + frameHeight), this, int64_t(did), frames, frameHeight, bitmap);
    applyRange(knob, element, list);
    knob->setInverseBitmap(inverse > 0);
    // One position is no step at all.
    if (steps >= 2) {
        knob->setSteps(steps - 1);
        knob->setZoomFactor(1);
        knob->setFineFactor(1);
        knob->setWheelInc((knob->getMax() - knob->getMin()) / (steps - 1));
    }
    return addControl(parent, knob, did);
}

CView* XMLGUIEditorBase::createOnOffButton(CViewContainer* parent, TiXmlElement& element)
{
    StyleList list;
    collectStyles(element, list);
    CBitmap* bitmap = loadStyledBitmap(element, list, "image");
    CBitmap* on = bitmap ? nullptr : loadStyledBitmap(element, list, "image_on");
    CBitmap* off = bitmap ? nullptr : loadStyledBitmap(element, list, "image_off");
    if (!bitmap && (!on || !off))
        return nullptr;
    const DID did = parseTarget(element);
    CRect r = readRect(element, list);
    int useImageSize = 0;
    getStyledIntAttribute(element, list, "useImageSize", useImageSize);
    if (bitmap && (useImageSize == 1 || r.getWidth() <= 0 || r.getHeight() <= 0))
        r = CRect(r.left, r.top, r.left + std::ceil(logicalWidth(bitmap)), r.top + std::ceil(logicalHeight(bitmap) / 2));
    auto* button = new COnOffButton(r, this, int64_t(did), bitmap);
    if (bitmap) {
        int inverse = 0;
        getStyledIntAttribute(element, list, "inverse", inverse);
        button->setInverseBitmap(inverse > 0);
    } else {
        button->setBitmaps(on, off);
    }
    // Read over 1 when present: an empty text gives 1, one without a number 0.
    for (auto [name, set] : {std::pair<const char*, void (COnOffButton::*)(float)>{"on_value", &COnOffButton::setOnValue},
                             {"off_value", &COnOffButton::setOffValue}}) {
        if (const char* text = element.Attribute(name))
            (button->*set)(*text ? float(std::strtod(text, nullptr)) : 1.0f);
    }
    return addControl(parent, button, did);
}

CView* XMLGUIEditorBase::createLabel(CViewContainer* parent, TiXmlElement& element)
{
    StyleList list;
    collectStyles(element, list);
    const DID did = parseTarget(element);
    const std::string* format = getStyledAttribute(element, list, "format");
    double factor = 1, offset = 0;
    getStyledDoubleAttribute(element, list, "factor", factor);
    getStyledDoubleAttribute(element, list, "offset", offset);
    auto* label = new CFormattedDisplay(readRect(element, list), format ? *format : std::string(), factor, offset);
    label->setTag(int64_t(did));
    label->setFontColor(textColor(element, list));
    label->setTransparency(true);
    label->setMouseEnabled(false);
    applyRange(label, element, list);
    return addControl(parent, label, did);
}

CView* XMLGUIEditorBase::createStaticText(CViewContainer* parent, TiXmlElement& element)
{
    StyleList list;
    collectStyles(element, list);
    const std::string* given = getStyledAttribute(element, list, "text");
    std::string text = given ? *given : std::string();
    if (text.size() >= 10 && text.compare(0, 10, "user_label") == 0) {
        int key = 0;
        scanInt(text.substr(10), key);
        text = "StaticUserText";
        getSlotItemText(parseTarget(element), key, text);
    }
    const std::string* command = getStyledAttribute(element, list, "command");
    const CRect r = readRect(element, list);
    CTextLabel* label = nullptr;
    if (!command) {
        label = new CTextLabel(r, text.c_str());
        if (const std::string* url = getStyledAttribute(element, list, "url"))
            label->setURL(*url);
    } else {
        label = new CTextLabel3(r, text.c_str());
    }
    int supportsHL = 0;
    getStyledIntAttribute(element, list, "supportsHL", supportsHL);
    if (supportsHL == 1)
        label->setHighlightLightness(highlightLuminance);
    label->setFontColor(textColor(element, list));
    CColor back = kUnsetColor;
    if (const std::string* value = getStyledAttribute(element, list, "color_back"))
        parseColor(*value, back);
    label->setBackColor(back);
    label->setFrameColor(kUnsetColor);
    // The display colours set all three again; transparency follows the back colour read first.
    applyDisplaySettings(label, element, list);
    int transparent = back == kUnsetColor ? 1 : 0;
    getStyledIntAttribute(element, list, "transparent", transparent);
    label->setTransparency(transparent != 0);
    int mouse = 1;
    getStyledIntAttribute(element, list, "mouseEnabled", mouse);
    label->setMouseEnabled(mouse == 1);
    parent->addView(label);
    label->dropReference();
    return label;
}

void XMLGUIEditorBase::applyDisplaySettings(CParamDisplay* display, const TiXmlElement& element,
                                            const StyleList& list) const
{
    auto colour = [&](const char* name, CColor fallback) {
        if (const std::string* text = getStyledAttribute(element, list, name))
            parseColor(*text, fallback);
        return fallback;
    };
    display->setFontColor(colour("color_text", colorText));
    display->setBackColor(colour("color_back", colorBack));
    display->setFrameColor(colour("color_border", colorBorder));
    display->setDisabledFontColor(colour("color_text_disabled", display->getDisabledFontColor()));
    display->setDisabledBackColor(colour("color_back_disabled", display->getDisabledBackColor()));
    display->setDisabledFrameColor(colour("color_border_disabled", display->getDisabledFrameColor()));
    if (display->getBackColor() == kUnsetColor && display->getFrameColor() == kUnsetColor)
        display->setTransparency(true);
    int transparent = 0;
    if (getStyledIntAttribute(element, list, "transparent", transparent) == 0 && transparent != 0)
        display->setTransparency(true);
    if (const std::string* align = getStyledAttribute(element, list, "alignment"))
        display->setHoriAlign(*align == "left" ? 0 : *align == "right" ? 2 : 1);
}

void XMLGUIEditorBase::applyImageSize(CRect& r, CBitmap* bitmap, const TiXmlElement& element,
                                      const StyleList& list) const
{
    int useImageSize = 0, frames = 1;
    getStyledIntAttribute(element, list, "useImageSize", useImageSize);
    getStyledIntAttribute(element, list, "frames", frames);
    if (useImageSize != 1 || !bitmap)
        return;
    // A strip of fewer than one frame is one frame.
    r.right = r.left + logicalWidth(bitmap);
    r.bottom = r.top + logicalHeight(bitmap) / std::max(frames, 1);
}

bool XMLGUIEditorBase::loadKickBitmaps(CKickButton* button, const TiXmlElement& element)
{
    const StyleList none;
    CBitmap* on = loadStyledBitmap(element, none, "image_on");
    CBitmap* off = loadStyledBitmap(element, none, "image_off");
    if (!on || !off)
        return false;
    button->setBitmaps(on, off);
    CBitmap* hoverOn = loadBitmap(attr(element, "image_on"), highlightLuminance);
    CBitmap* hoverOff = loadBitmap(attr(element, "image_off"), highlightLuminance);
    if (hoverOn && hoverOff) {
        button->setHoverTracking(true);
        button->setHoverBitmaps(hoverOn, hoverOff);
    }
    return true;
}

CView* XMLGUIEditorBase::finishKickButton(CViewContainer* parent, TiXmlElement& element, CKickButton* button, DID did)
{
    // The pressed/released pair is required without a strip.
    if (!button->getBackground() && !loadKickBitmaps(button, element)) {
        button->dropReference();
        return nullptr;
    }
    return addControl(parent, button, did);
}

// The tag the button's changes carry: "controlTag" unless it is -1.
static int64_t buttonTag(const TiXmlElement& element, DID did)
{
    int controlTag = -1;
    const char* text = element.Attribute("controlTag");
    if (text)
        scanInt(text, controlTag);
    return controlTag != -1 ? int64_t(controlTag) : int64_t(did);
}

CView* XMLGUIEditorBase::createButton(CViewContainer* parent, TiXmlElement& element)
{
    const StyleList none;
    const DID did = parseTarget(element);
    const CRect r = readRect(element, none);
    CBitmap* image = loadStyledBitmap(element, none, "image");
    const int64_t tag = buttonTag(element, did);
    auto* button = new CKickButton(r, this, tag, image ? logicalHeight(image) / 2 : 0, image);
    return finishKickButton(parent, element, button, did);
}

CView* XMLGUIEditorBase::createHoldButton(CViewContainer* parent, TiXmlElement& element)
{
    const StyleList none;
    const DID did = parseTarget(element);
    CRect r = readRect(element, none);
    CBitmap* image = loadStyledBitmap(element, none, "image");
    const int64_t tag = buttonTag(element, did);
    int holdMode = 0, manage = 0;
    getStyledIntAttribute(element, none, "holdMode", holdMode);
    getStyledIntAttribute(element, none, "manageHLStates", manage);
    if (CBitmap* sizing = image ? image : loadStyledBitmap(element, none, "image_on"))
        applyImageSize(r, sizing, element, none);
    auto* button = new CHoldButton(r, this, tag, image ? logicalHeight(image) / 2 : 0, image);
    if (!image && !loadKickBitmaps(button, element)) {
        button->dropReference();
        return nullptr;
    }
    button->setHoldMode(holdMode == 1);
    button->setManageHLStates(manage == 1);
    const CRect final = button->getViewSize();
    auto number = [](const TiXmlElement& e, const char* name) {
        double v = 0;
        leadingDouble(e.Attribute(std::string(name)), v);
        return v;
    };
    std::vector<CPoint> polygon;
    std::vector<CRect> areas;
    for (const TiXmlElement* child = element.FirstChildElement(); child; child = child->NextSiblingElement()) {
        const bool mouseable = child->ValueStr() == "CustomMouseableArea";
        if (!mouseable && child->ValueStr() != "CrossingArea")
            continue;
        for (const TiXmlElement* item = child->FirstChildElement(); item; item = item->NextSiblingElement()) {
            const double x = final.left + number(*item, "x"), y = final.top + number(*item, "y");
            if (mouseable && item->ValueStr() == "Point")
                polygon.emplace_back(x, y);
            else if (!mouseable && item->ValueStr() == "Rect")
                areas.emplace_back(x, y, x + number(*item, "w"), y + number(*item, "h"));
        }
    }
    if (!polygon.empty())
        button->setCustomMouseableArea(polygon);
    if (!areas.empty())
        button->setCrossingAreas(areas);
    return addControl(parent, button, did);
}

CView* XMLGUIEditorBase::createCommandButton(CViewContainer* parent, TiXmlElement& element)
{
    const StyleList none;
    const CRect r = readRect(element, none);
    const char* command = element.Attribute("command");
    const char* data0 = element.Attribute("data0");
    const char* data1 = element.Attribute("data1");
    CBitmap* image = loadStyledBitmap(element, none, "image");
    DID did = parseTarget(element);
    // Nothing bound: a command control.
    if (did == makeDID(0, kActiveSlot, 0))
        did = makeDID(9, kActiveSlot, 0);
    const bool strip = image && command && *command;
    auto* button = new CKickButtonCommand(r, this, int64_t(did), strip ? image : nullptr, CPoint(),
                                          strip ? logicalHeight(image) / 2 : 0, command, data0, data1);
    if (strip) {
        int inverse = 0;
        getStyledIntAttribute(element, none, "inverse", inverse);
        button->setInverseBitmap(inverse > 0);
    } else if (!loadKickBitmaps(button, element)) {
        button->dropReference();
        return nullptr;
    }
    // Not registered: value blocks have nothing to say to a command.
    parent->addView(button);
    button->dropReference();
    return button;
}

CView* XMLGUIEditorBase::createNumericTextBox(CViewContainer* parent, TiXmlElement& element)
{
    const StyleList none;
    const DID did = parseTarget(element);
    double factor = 1, offset = 0;
    leadingDouble(getStyledAttribute(element, none, "factor"), factor);
    leadingDouble(getStyledAttribute(element, none, "offset"), offset);
    const std::string* format = getStyledAttribute(element, none, "format");
    auto* edit = new CNumEdit(readRect(element, none), this, int64_t(did), format ? *format : std::string(), nullptr,
                              factor, offset);
    double lo = 0, hi = 1;
    getStyledDoubleAttribute(element, none, "vmin", lo);
    getStyledDoubleAttribute(element, none, "vmax", hi);
    edit->setMax(hi);
    edit->setMin(lo);
    applyDisplaySettings(edit, element, none);
    return addControl(parent, edit, did);
}

CView* XMLGUIEditorBase::createTextBox(CViewContainer* parent, TiXmlElement& element)
{
    const StyleList none;
    const DID did = parseTarget(element);
    auto* edit = new CTextEdit(readRect(element, none), this, int64_t(did), attr(element, "text"));
    applyDisplaySettings(edit, element, none);
    return addControl(parent, edit, did);
}

CView* XMLGUIEditorBase::createStaticImage(CViewContainer* parent, TiXmlElement& element)
{
    StyleList list;
    collectStyles(element, list);
    CRect r = readRect(element, list);
    CBitmap* image = loadStyledBitmap(element, list, "image");
    if (!image)
        return nullptr;
    applyImageSize(r, image, element, list);
    auto* view = new CStaticImage(r, image);
    parent->addView(view);
    view->dropReference();
    int mouse = 1;
    getStyledIntAttribute(element, list, "mouseEnabled", mouse);
    view->setMouseEnabled(mouse == 1);
    if (const std::string* url = getStyledAttribute(element, list, "url"))
        view->setURL(*url);
    if (CBitmap* disabled = loadStyledBitmap(element, list, "image_disabled"))
        view->setDisabledBackground(disabled);
    const std::string* changes = getStyledAttribute(element, list, "imageChange");
    const std::string* family = getStyledAttribute(element, list, "familyName");
    const char* name = element.Attribute("name");
    if (changes && (family || (name && *name))) {
        std::map<std::string, CBitmap*> images;
        size_t start = 0;
        while (start <= changes->size()) {
            const size_t end = std::min(changes->find(';', start), changes->size());
            const std::string segment = changes->substr(start, end - start);
            const size_t bar = segment.find('|');
            if (bar != std::string::npos)
                images.emplace(segment.substr(0, bar), loadBitmap(segment.substr(bar + 1)));
            start = end + 1;
        }
        if (!images.empty()) {
            if (family)
                view->familyName = *family;
            if (name && *name)
                view->colorName = name;
            view->setImageChangeMap(images);
            addColorChangeListener(view);
        }
    }
    return view;
}

CView* XMLGUIEditorBase::createSlider(CViewContainer* parent, TiXmlElement& element)
{
    const StyleList none;
    const DID did = parseTarget(element);
    const CRect r = readRect(element, none);
    CBitmap* handle = loadStyledBitmap(element, none, "image_handle");
    CBitmap* back = loadStyledBitmap(element, none, "image_bg");
    if (!handle || !back)
        return nullptr;
    CSlider* slider = nullptr;
    if (std::string(attr(element, "orientation")) == "vertical")
        slider = new CVerticalSlider(r, this, int64_t(did), r.top, r.top + logicalHeight(back) - logicalHeight(handle),
                                     handle, back, CPoint(), kSliderMinBottom);
    else
        slider = new CHorizontalSlider(r, this, int64_t(did), r.left, r.left + logicalWidth(back) - logicalWidth(handle),
                                       handle, back, CPoint(), kSliderMinLeft);
    double def = 0.5;
    getStyledDoubleAttribute(element, none, "vdefault", def);
    slider->setDefaultValue(float(def));
    slider->setValue(float(def));
    return addControl(parent, slider, did);
}

CView* XMLGUIEditorBase::createSpecialDigitKnob(CViewContainer* parent, TiXmlElement& element)
{
    const StyleList none;
    const DID did = parseTarget(element);
    const CRect r = readRect(element, none);
    CBitmap* image = loadStyledBitmap(element, none, "image");
    if (!image)
        return nullptr;
    int numbers = 1, nbh = 0, nbw = 0, vmin = 0, vmax = 0, digitMin = 0, digitMax = 0, granularity = 0, base = 0, zeros = 0;
    for (auto [name, out] : {std::pair<const char*, int*>{"numbers", &numbers}, {"nbh", &nbh}, {"nbw", &nbw},
                             {"vmin", &vmin}, {"vmax", &vmax}, {"digit_min", &digitMin}, {"digit_max", &digitMax},
                             {"granularity", &granularity}, {"base", &base}, {"show_leading_zeros", &zeros}})
        getStyledIntAttribute(element, none, name, *out);
    numbers = std::clamp(numbers, 1, 7);
    const std::string align = attr(element, "alignment");
    const int alignment = align == "left" ? 0 : align == "right" ? 2 : 1;
    auto* knob = new CSpecialDigitKnob(r, this, int64_t(did), base, numbers, nbw, nbh, digitMin, digitMax, granularity,
                                       zeros == 1, alignment, image, loadStyledBitmap(element, none, "plus_image"),
                                       loadStyledBitmap(element, none, "minus_image"));
    knob->setMin(vmin);
    knob->setMax(vmax);
    return addControl(parent, knob, did);
}

CView* XMLGUIEditorBase::createOscilloscope(CViewContainer* parent, TiXmlElement& element)
{
    const StyleList none;
    const DID did = parseTarget(element);
    const CRect r = readRect(element, none);
    CBitmap* image = loadStyledBitmap(element, none, "image");
    const char* target = element.Attribute("target");
    if (!image || !target || !*target)
        return nullptr;
    auto colour = [&](const char* name, CColor fallback) {
        if (const char* text = element.Attribute(name))
            parseColor(text, fallback);
        return fallback;
    };
    auto* scope = new COscilloscope(r, int64_t(did), target, image, colour("zero_color", {255, 255, 255, 255}),
                                    colour("wave_color", {255, 255, 255, 255}), colour("wave2_color", {127, 127, 127, 255}));
    int transparent = 0;
    getStyledIntAttribute(element, none, "transparent", transparent);
    if (transparent != 0)
        scope->setTransparency(true);
    return addControl(parent, scope, did);
}

CView* XMLGUIEditorBase::createProgressBar(CViewContainer* parent, TiXmlElement& element)
{
    const StyleList none;
    const DID did = (parseTarget(element) & ~(DID(0xFFFF) << 48)) | (DID(9) << 48);
    const CRect r = readRect(element, none);
    CBitmap* image = loadStyledBitmap(element, none, "image");
    auto* bar = new CProgressBar(r, this, int64_t(did), image, std::string(attr(element, "pump")) == "1");
    if (image) {
        int transparent = 0;
        getStyledIntAttribute(element, none, "transparent", transparent);
        if (transparent != 0)
            bar->setTransparency(true);
    } else {
        auto colour = [&](const char* name) {
            CColor c = kUnsetColor;
            if (const char* text = element.Attribute(name))
                parseColor(text, c);
            return c;
        };
        bar->setColors(colour("unfilled_color"), colour("filled_color"), colour("text_color"));
    }
    progressBar = bar;
    hasBar = true;
    return addControl(parent, bar, did);
}
