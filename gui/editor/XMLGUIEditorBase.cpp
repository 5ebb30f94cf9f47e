#include "XMLGUIEditorBase.h"

#include "CAnimKnob.h"
#include "CBitmap.h"
#include "CFormattedDisplay.h"
#include "COnOffButton.h"
#include "CSlider.h"
#include "CTextLabel.h"
#include "IPlatformFrame.h"
#include "ViewTree.h"
#include "XMLGUIBitmapLoader.h"

#include <TVK/Desktop.h>
#include <TVK/Log.h>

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

std::string forwardSlashes(std::string path)
{
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

} // namespace

bool readRegularFile(const std::string& path, std::string& contents)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || size_t(info.st_size) > kMaxFileSize) {
        ::close(fd);
        return false;
    }
    contents.resize(size_t(info.st_size));
    size_t done = 0;
    while (done < contents.size()) {
        const ssize_t n = ::read(fd, contents.data() + done, contents.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += size_t(n);
    }
    ::close(fd);
    contents.resize(done);
    return true;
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
    CColor c;
    if (parseColor(attr(root, "color_text"), c))
        colorText = c;
    if (parseColor(attr(root, "color_back"), c))
        colorBack = c;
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
    delete frame;
    frame = nullptr;
    AEffEditor::close();
}

void XMLGUIEditorBase::idle()
{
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
    dumpViewTree(frame, tree, [](CView* view) {
        auto* control = dynamic_cast<CControl*>(view);
        if (!control)
            return std::string();
        const DID did = DID(control->getTag());
        std::ostringstream extra;
        extra << "did=" << didCategory(did) << "," << didSlot(did) << "," << didIndex(did) << " value=" << control->getValue();
        if (auto* display = dynamic_cast<CFormattedDisplay*>(view))
            extra << " text=\"" << display->text() << "\"";
        return extra.str();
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
    for (auto it = controlsByDID.lower_bound(low); it != controlsByDID.end() && it->first <= high; ++it) {
        it->second->setValue(values[didIndex(it->first)]);
        it->second->setDirty();
    }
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
    for (CControl* c : controls) {
        c->setValue(value);
        c->setDirty();
    }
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
        model->setValue(did, value);
    control->setDirty();
}

void XMLGUIEditorBase::handleCommandControl(CControl* control) { (void)control; }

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
    auto& cache = XMLGUIBitmapLoader::shared();
    auto attempt = [&](const std::string& path, double scale) -> CBitmap* {
        CBitmap* b = cache.getBitmap(path, luminance, scale);
        if (b)
            ++bitmapReferences[{path, luminance}];
        return b;
    };
    for (const std::string& folder : {guiFolder, fallbackFolder}) {
        if (&folder == &fallbackFolder && folder.empty())
            continue;
        if (zoomFactor == 2.0) {
            const size_t dot = name.rfind('.');
            if (dot != std::string::npos)
                if (CBitmap* b = attempt(folder + name.substr(0, dot) + "@2x" + name.substr(dot), 2.0))
                    return b;
        }
        if (CBitmap* b = attempt(folder + name, 1.0))
            return b;
    }
    return nullptr;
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
    if (name == "Knob")
        return createKnob(container, *element);
    if (name == "OnOffButton")
        return createOnOffButton(container, *element);
    if (name == "Label")
        return createLabel(container, *element);
    if (name == "StaticText")
        return createStaticText(container, *element);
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
    const int w = int(std::ceil(bitmap->getWidth()));
    const int frameHeight = int(std::ceil(bitmap->getHeight() / frames));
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
    if (!bitmap)
        return nullptr;
    const DID did = parseTarget(element);
    CRect r = readRect(element, list);
    int useImageSize = 0;
    getStyledIntAttribute(element, list, "useImageSize", useImageSize);
    if (useImageSize == 1 || r.getWidth() <= 0 || r.getHeight() <= 0)
        r = CRect(r.left, r.top, r.left + std::ceil(bitmap->getWidth()), r.top + std::ceil(bitmap->getHeight() / 2));
    auto* button = new COnOffButton(r, this, int64_t(did), bitmap);
    int inverse = 0;
    getStyledIntAttribute(element, list, "inverse", inverse);
    button->setInverseBitmap(inverse > 0);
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
    const std::string* text = getStyledAttribute(element, list, "text");
    auto* label = new CTextLabel(readRect(element, list), text ? text->c_str() : "");
    label->setFontColor(textColor(element, list));
    label->setTransparency(true);
    label->setMouseEnabled(false);
    parent->addView(label);
    label->dropReference();
    return label;
}
