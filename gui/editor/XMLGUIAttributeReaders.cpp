// Styles and the typed attribute readers that look at an element, then its styles.
#include "XMLGUIEditorBase.h"

#include "BuilderReading.h"
#include "CControl.h"
#include "CParamDisplay.h"

#include <TVK/Log.h>
#include <TVK/Paths.h>
#include <TVK/XMLText.h>

#include <tinyxml.h>

#include <cstdio>

using namespace tessiv::editor;

void XMLGUIEditorBase::readStyle(const TiXmlElement& element)
{
    const std::string name = attr(element, "name");
    // The first definition of a name wins; later ones are ignored without a message, as is a style
    // without a name.
    if (name.empty() || styles.count(name))
        return;
    StyleRecord record{name, {}};
    for (const TiXmlAttribute* a = element.FirstAttribute(); a; a = a->Next()) {
        // A macro replaces a value only when the whole value equals the macro's name; nothing is
        // replaced inside a longer text. It happens while the style is read, so a macro has to be
        // defined before the styles that use it.
        auto macro = styleMacros.find(a->Value());
        record.attributes[a->Name()] = macro != styleMacros.end() ? macro->second : std::string(a->Value());
    }
    styles.emplace(name, std::move(record));
}

void XMLGUIEditorBase::readStyleMacro(const TiXmlElement& element)
{
    const char* name = element.Attribute("name");
    const char* value = element.Attribute("value");
    // Both attributes must be present, but the value may be empty, which lets a macro stand for an
    // empty text.
    if (name && value)
        styleMacros.emplace(name, value);
}

void XMLGUIEditorBase::readColorMacro(const TiXmlElement& element)
{
    const char* name = element.Attribute("name");
    const char* value = element.Attribute("value");
    CColor color;
    // A name that is already defined keeps its colour, and a value that does not parse defines
    // nothing.
    if (name && value && !namedColors.count(name) && parseColor(value, color))
        namedColors.emplace(name, color);
}

// The children of the "Styles" root go through createView without a parent, the same entry point
// that builds views.
void XMLGUIEditorBase::loadStyles(const TiXmlElement& element)
{
    const std::string path = attr(element, "path");
    if (path.empty())
        return;
    // Looked for beside the GUI file, then in the fallback folder; read once, so a
    // missing or refused file gives one line.
    std::string file = guiFolder + path;
    // The fallback is taken only when the file exists there. If it is in neither place, the path
    // beside the GUI file is kept and is the one named in the error.
    if (!fileExists(file) && !fallbackFolder.empty() && fileExists(fallbackFolder + path))
        file = fallbackFolder + path;
    if (!fileExists(file)) {
        logError("Cannot open styles file ", file, ": No such file or directory");
        return;
    }
    std::string text;
    if (!readRegularFile(file, text))
        return;
    // A styles file that includes itself, directly or through others, is read once.
    GUIFileGuard::Scope reading(guiFileGuard, file);
    // The scope lives until the function returns and so spans the loop over the children; a nested
    // request for the same file meets it while this one is still being read.
    if (!reading.entered() || !guiFileGuard.take(text.size(), file))
        return;
    TiXmlDocument doc;
    // The text is moved into the parser here, so its size had to be passed to the guard before. A
    // parse failure or another root element leaves the pointer null and loads nothing.
    if (TiXmlElement* root = tessiv::parseXMLText(doc, std::move(text), "styles file " + file,
                                                      tessiv::XMLEncoding::Detect, kEditorXMLBounds)
                                 ? doc.FirstChildElement("Styles")
                                 : nullptr)
        for (TiXmlElement* child = root->FirstChildElement(); child; child = child->NextSiblingElement())
            createView(child, nullptr);
}

// The order of the result is the precedence, since the readers take the first style that has the
// attribute. The style named like the element comes first, then those of "style" from left to
// right: with "a;b", a value in a hides the same one in b.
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
        // Segments are used exactly as written, without trimming: "a; b" looks up "a" and " b". An
        // unknown name is logged and the rest of the list is still read.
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
    // Here an empty text counts as absent, on the element as well as in a style, and the search
    // goes on; the typed readers below stop at it. The pointer returned refers into the element or
    // the list and is valid only as long as they are unchanged.
    if (const std::string* own = element.Attribute(std::string(name)); own && !own->empty())
        return own;
    for (const StyleRecord& style : list) {
        auto found = style.attributes.find(name);
        if (found != style.attributes.end() && !found->second.empty())
            return &found->second;
    }
    return nullptr;
}

namespace {

// The text a typed reader converts: the element's own (even empty), else the first
// style that has the attribute; `own` tells which.
const std::string* typedText(const TiXmlElement& element, const StyleList& list, const char* name, bool& own)
{
    // An attribute on the element hides the styles even when its text cannot be converted; the
    // reader then reports a failure and does not try a style.
    own = true;
    if (const std::string* text = element.Attribute(std::string(name)))
        return text;
    own = false;
    for (const StyleRecord& style : list)
        if (auto found = style.attributes.find(name); found != style.attributes.end())
            return &found->second;
    return nullptr;
}

// One scanf conversion of the text's leading part.
template <typename T> bool scanAs(const std::string& text, const char* format, T& out)
{
    T v{};
    // Trailing text is accepted: "12px" read with "%d" gives 12, while "px" fails. The output
    // changes only on success.
    if (std::sscanf(text.c_str(), format, &v) != 1)
        return false;
    out = v;
    return true;
}

// Element and style texts may convert differently (the short and size readers).
template <typename T, typename ScanOwn, typename ScanStyle>
int readTyped(const TiXmlElement& element, const StyleList& list, const char* name, T& out, ScanOwn scanOwn,
              ScanStyle scanStyle)
{
    bool own = false;
    const std::string* text = typedText(element, list, name, own);
    // Status 1 means the attribute is nowhere, 2 that its text did not convert, 0 that the value
    // was stored. With 1 and 2 the output keeps what the caller put there, which is how defaults
    // survive.
    if (!text)
        return 1;
    return (own ? scanOwn(*text, out) : scanStyle(*text, out)) ? 0 : 2;
}

bool scanInt32(const std::string& text, int& out) { return scanAs(text, "%d", out); }
bool scanUnsigned(const std::string& text, uint32_t& out)
{
    // "%u" accepts a minus sign and wraps, so "-1" arrives as 4294967295. The narrower readers
    // built on this one cut that value down further.
    unsigned v = 0;
    if (!scanAs(text, "%u", v))
        return false;
    out = v;
    return true;
}
bool scanWhole(const std::string& text, double& out) { return wholeDouble(text, out); }

} // namespace

int XMLGUIEditorBase::getStyledIntAttribute(const TiXmlElement& element, const StyleList& list, const char* name,
                                            int& out) const
{
    return readTyped(element, list, name, out, scanInt32, scanInt32);
}

void XMLGUIEditorBase::readStyledFlag(const TiXmlElement& element, const StyleList& list, const char* name, bool& out,
                                      bool positive) const
{
    int v = out ? 1 : 0;
    // The two modes differ for numbers above 1: "2" is true when positive is set and false
    // otherwise. A missing or unreadable text leaves the flag as it was.
    if (getStyledIntAttribute(element, list, name, v) == 0)
        out = positive ? v > 0 : v == 1;
}

int XMLGUIEditorBase::getStyledDoubleAttribute(const TiXmlElement& element, const StyleList& list, const char* name,
                                               double& out) const
{
    return readTyped(element, list, name, out, scanWhole, scanWhole);
}

int XMLGUIEditorBase::getStyledFloatAttribute(const TiXmlElement& element, const StyleList& list, const char* name,
                                              float& out) const
{
    // Converted as a double first, since the shared conversion works on doubles, and narrowed only
    // once it succeeded.
    double v = 0;
    const int status = readTyped(element, list, name, v, scanWhole, scanWhole);
    if (status == 0)
        out = float(v);
    return status;
}

int XMLGUIEditorBase::getStyledUnsignedAttribute(const TiXmlElement& element, const StyleList& list,
                                                 const char* name, uint32_t& out) const
{
    return readTyped(element, list, name, out, scanUnsigned, scanUnsigned);
}

int XMLGUIEditorBase::getStyledShortAttribute(const TiXmlElement& element, const StyleList& list, const char* name,
                                              int16_t& out) const
{
    // The element's text is read as an int and keeps its low 16 bits; a style's with "%hd".
    auto own = [](const std::string& text, int16_t& v) {
        int wide = 0;
        if (!scanInt32(text, wide))
            return false;
        // The detour through unsigned types keeps the low 16 bits: "70000" gives 70000 - 65536 =
        // 4464, and "65535" gives -1.
        v = int16_t(uint16_t(unsigned(wide)));
        return true;
    };
    auto styled = [](const std::string& text, int16_t& v) { return scanAs<short>(text, "%hd", v); };
    return readTyped(element, list, name, out, own, styled);
}

int XMLGUIEditorBase::getStyledUShortAttribute(const TiXmlElement& element, const StyleList& list,
                                               const char* name, uint16_t& out) const
{
    auto own = [](const std::string& text, uint16_t& v) {
        uint32_t wide = 0;
        if (!scanUnsigned(text, wide))
            return false;
        // Keeps the low 16 bits, so "70000" gives 4464 and "-1" gives 65535.
        v = uint16_t(wide);
        return true;
    };
    auto styled = [](const std::string& text, uint16_t& v) {
        // A style's text is read as a signed short and then reinterpreted, so "-1" gives 65535
        // here as well.
        short s = 0;
        if (!scanAs(text, "%hd", s))
            return false;
        v = uint16_t(s);
        return true;
    };
    return readTyped(element, list, name, out, own, styled);
}

int XMLGUIEditorBase::getStyledSizeAttribute(const TiXmlElement& element, const StyleList& list, const char* name,
                                             uint64_t& out) const
{
    // "%u" on the element (32 bits, widened); "%zu" in a style.
    auto own = [](const std::string& text, uint64_t& v) {
        // The two formats part ways for negative texts: "-1" on the element becomes 4294967295, in
        // a style the largest size_t.
        uint32_t narrow = 0;
        if (!scanUnsigned(text, narrow))
            return false;
        v = narrow;
        return true;
    };
    auto styled = [](const std::string& text, uint64_t& v) {
        size_t wide = 0;
        if (!scanAs(text, "%zu", wide))
            return false;
        v = wide;
        return true;
    };
    return readTyped(element, list, name, out, own, styled);
}

int XMLGUIEditorBase::getStyledFlagAttribute(const TiXmlElement& element, const StyleList& list, const char* name,
                                             uint8_t& out) const
{
    auto low8 = [](const std::string& text, uint8_t& v) {
        uint32_t wide = 0;
        if (!scanUnsigned(text, wide))
            return false;
        // Only the low 8 bits remain, for element and style alike: "257" gives 1 and "256" gives
        // 0.
        v = uint8_t(wide);
        return true;
    };
    return readTyped(element, list, name, out, low8, low8);
}

// Looks at the display's current colours, so call it after they have been set.
void XMLGUIEditorBase::applyStyledTransparency(CControl* control, const TiXmlElement& element,
                                               const StyleList& list) const
{
    // A display with neither a back nor a frame colour has nothing to paint.
    if (auto* display = dynamic_cast<CParamDisplay*>(control))
        if (display->getBackColor() == kUnsetColor && display->getFrameColor() == kUnsetColor)
            display->setTransparency(true);
    // The attribute can only switch transparency on. A "0" does not take back what the colour test
    // above decided.
    int transparent = 0;
    if (getStyledIntAttribute(element, list, "transparent", transparent) == 0 && transparent != 0)
        control->setTransparency(true);
}

void XMLGUIEditorBase::applyTransparency(CControl* control, const TiXmlElement& element) const
{
    // An empty style list limits the lookup to the element's own attributes; the other helpers
    // without a list parameter do the same.
    applyStyledTransparency(control, element, {});
}

void XMLGUIEditorBase::applyInverse(CControl* control, const TiXmlElement& element) const
{
    int inverse = 0;
    // The status is not needed: a missing or unreadable attribute leaves 0, and the control is
    // then set to not inverted. Unlike the transparency, this setting is written on each call.
    getStyledIntAttribute(element, {}, "inverse", inverse);
    control->setInverseBitmap(inverse > 0);
}

void XMLGUIEditorBase::applyRange(CControl* control, const TiXmlElement& element) const
{
    double lo = 0, hi = 1;
    getStyledDoubleAttribute(element, {}, "vmin", lo);
    getStyledDoubleAttribute(element, {}, "vmax", hi);
    // The setters are called only for values other than 0 and 1. A control that already has
    // another range keeps it when the attributes are absent or name just these values.
    if (lo != 0)
        control->setMin(lo);
    if (hi != 1)
        control->setMax(hi);
}

void XMLGUIEditorBase::applyStyledDefaultValue(CControl* control, const TiXmlElement& element,
                                               const StyleList& list) const
{
    double value = 0;
    // Without a readable "vdefault" neither the default nor the current value is touched; with
    // one, both are set to the same number.
    if (getStyledDoubleAttribute(element, list, "vdefault", value) != 0)
        return;
    control->setDefaultValue(float(value));
    control->setValue(float(value));
}

void XMLGUIEditorBase::applyDefaultValue(CControl* control, const TiXmlElement& element) const
{
    applyStyledDefaultValue(control, element, {});
}
