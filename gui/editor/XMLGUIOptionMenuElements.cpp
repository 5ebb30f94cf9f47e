// Option menus: OptionMenu with its OptionItem, Separator and macro children, and the
// fixed memory-size menu DynMaxMenu. Every entry, separators included, takes one menu
// index, and the menu's translator maps each index to the value the engine sees.
#include "XMLGUIEditorBase.h"

#include "BuilderReading.h"
#include "COptionMenu2.h"

#include <TVK/Log.h>
#include <TVK/XMLText.h>

#include <tinyxml.h>

#include <algorithm>
#include <cmath>

using namespace tessiv::editor;

namespace {

// Separators map to a value that no item is expected to have.
constexpr float kSeparatorBase = 36893.0f;
// Starting at the largest float lets the first value passed to take() become the minimum. If lo
// still equals this constant at the end, no item has lowered it, and createOptionMenu leaves the
// menu's minimum alone.
constexpr float kNoMinimum = 3.4028235e38f;
constexpr float kNoMaximum = 1.1754944e-38f;

// Fills one menu: the running index and the range of the item values seen.
struct MenuFill {
    // Not owned. It must be set before any method is called, as none of them tests it.
    COptionMenu2* menu;
    // Index the next entry will get. It has to advance once for each line added to the menu,
    // separators included; one missed step would shift the mapping of all later entries.
    int32_t next = 0;
    float lo = kNoMinimum;
    float hi = kNoMaximum;

    // Gives the separator an index and a value of its own: at index 3 it maps to 36896. Adding the
    // index keeps two separators of one menu from sharing a value. It does not touch lo and hi, so
    // separators stay out of the value range.
    void separator()
    {
        menu->addSeparator();
        menu->addValueMapping(next, float(next) + kSeparatorBase);
        ++next;
    }
    // Records the value for the current index and then adds the line, so on return the new entry's
    // index is next - 1. The value range is not updated here; callers use take() for that, because
    // an entry without a number is mapped to 0 but must not widen the range.
    CMenuItem* entry(const std::string& title, float value, int32_t flags)
    {
        menu->addValueMapping(next, value);
        ++next;
        return menu->addEntry(title, -1, flags);
    }
    void take(float v)
    {
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
};

// "nan" and "inf" read as numbers but name no value.
bool finiteNumber(const char* text, double& out)
{
    // The null test comes first, so callers can pass the result of Attribute() directly. The value
    // in out counts only when this returns true.
    return text && wholeDouble(text, out) && std::isfinite(out);
}

} // namespace

// Stores the text unparsed under its name; createOptionMenu parses it at each use. A macro must
// therefore be read before the menu that uses it, since an unknown name is simply passed over
// there.
void XMLGUIEditorBase::readMacroText(const TiXmlElement& element)
{
    const char* name = element.Attribute("name");
    if (!name || !*name)
        return;
    // Only a text (or CDATA) first child defines: an element there defines nothing.
    const TiXmlNode* first = element.FirstChild();
    const TiXmlText* text = first ? first->ToText() : nullptr;
    // emplace does not overwrite, so a later definition does not replace the text already stored
    // under the name.
    if (text)
        macroTexts.emplace(name, text->Value());
}

// Builds the menu in a fixed order: target, styles, frame, entries, look, registration, command
// and modulation display. The later steps rely on the entries, because they use the mappings or
// the value range that filling the menu has gathered.
CView* XMLGUIEditorBase::createOptionMenu(CViewContainer* parent, TiXmlElement& element)
{
    DID did = parseTarget(element);
    // This one target gets the fixed list of memory sizes. The element's children and its styles
    // are not read in that case.
    if (didCategory(did) == 8 && didIndex(did) == 5)
        return createDynMaxMenu(parent, element);
    StyleList list;
    collectStyles(element, list);
    const std::string* command = getStyledAttribute(element, list, "command");
    const std::string* data0 = getStyledAttribute(element, list, "data0");
    const std::string* data1 = getStyledAttribute(element, list, "data1");
    // A command menu bound to nothing speaks to the editor's commands.
    if (command && did == makeDID(0, kActiveSlot, 0))
        did = makeDID(9, kActiveSlot, 0);
    const CRect r = readRect(element, list);
    // The initial values stand for attributes that are not given, so a menu has a frame unless
    // drawFrame is 0. The other switches react to exactly 1, and a 2 counts as off.
    int check = 0, drawFrame = 1, rounded = 0, wantsFocus = 0;
    double ratio = 0;
    getStyledIntAttribute(element, list, "checkCurrentValue", check);
    getStyledIntAttribute(element, list, "drawFrame", drawFrame);
    getStyledIntAttribute(element, list, "roundedRect", rounded);
    getStyledDoubleAttribute(element, list, "roundedRectRatio", ratio);
    getStyledIntAttribute(element, list, "wantsFocus", wantsFocus);
    int32_t style = 0x200;
    if (check == 1)
        style |= 0x401;
    if (rounded == 1)
        style |= kRoundRectStyle;
    if (drawFrame == 0)
        style |= kNoFrame;
    auto* menu = new COptionMenu2(r, this, int64_t(did), nullptr, nullptr, style);
    if (check == 1)
        menu->setCheckCurrentEntry(true);
    if (ratio != 0)
        menu->setRoundRectRatio(float(ratio));
    if (wantsFocus == 1)
        menu->setWantsFocus(true);

    MenuFill fill{menu};
    // Adds one OptionItem, either a direct child or one from a macro; macroUse is null for a
    // direct child. It can return without adding anything, and then no index is used up and the
    // entries behind it stay aligned.
    auto addItem = [&](const TiXmlElement& item, const TiXmlElement* macroUse) {
        float v = 0;
        double number = 0;
        const char* cc = item.Attribute("ccvalue");
        // ccvalue goes before value, except when it reads as "nan" or "inf"; then value gets its
        // turn.
        if (cc && !(wholeDouble(cc, number) && !std::isfinite(number))) {
            int n = 0;
            scanInt(cc, n);
            // The mask keeps the number within 0 to 127 before it is scaled to 0 to 1: 127 gives
            // 1.0, 64 gives about 0.504, and 200 is first cut to 72 and gives about 0.567.
            v = float(n & 127) / 127.0f;
            fill.take(v);
        } else if (finiteNumber(item.Attribute("value"), number)) {
            v = float(number);
            fill.take(v);
        }
        // The name is tested after the value was taken, so an item without a name adds no entry
        // but still widens the range used for the modulation display.
        const std::string name = attr(item, "name");
        if (name.empty())
            return;
        int isTitle = 0;
        scanInt(attr(item, "isTitle"), isTitle);
        const char* stringValueText = item.Attribute("stringValue");
        std::string stringValue = stringValueText ? stringValueText : "";
        const char* stringToDraw = item.Attribute("stringToDraw");
        if (macroUse) {
            const std::string find = attr(*macroUse, "stringValueFind");
            const std::string replace = attr(*macroUse, "stringValueReplace");
            const size_t at = find.empty() || replace.empty() ? std::string::npos : stringValue.find(find);
            if (at != std::string::npos)
                stringValue = replace + stringValue.substr(at + find.size());
        }
        CMenuItem* entry = nullptr;
        // "-GFilter" shows "Filter" as a disabled entry. This branch and the next one look at
        // neither isTitle nor value_last.
        if (name.size() >= 2 && name.compare(0, 2, "-G") == 0) {
            entry = fill.entry(name.substr(2), v, CMenuItem::kDisabled);
        } else if (name.size() >= 10 && name.compare(0, 10, "user_label") == 0) {
            // The digits behind the prefix are the key: "user_label12" asks for key 12 of this
            // menu's target. An empty answer leaves the item out of the menu.
            int key = 0;
            scanInt(name.substr(10), key);
            std::string text;
            getSlotItemText(did, key, text);
            if (text.empty())
                return;
            entry = fill.entry(text, v, 0);
        } else {
            // A title is framed by separators and takes three indices: with next at 4, the
            // separators get 4 and 6, the title 5, and the following item 7.
            if (isTitle != 0)
                fill.separator();
            entry = fill.entry(name, v, isTitle != 0 ? CMenuItem::kTitle : 0);
            // "value_last": the entry stands for the values up to it and gives back
            // the last of them it saw ("ROM" returns to the instrument it left).
            if (double last = 0; isTitle == 0 && finiteNumber(item.Attribute("value_last"), last))
                menu->addRecalledRange(fill.next - 1, float(last));
            if (isTitle != 0)
                fill.separator();
        }
        if (entry && stringValueText)
            entry->setIdentifier(stringValue);
        if (entry && stringToDraw)
            entry->setTextToDraw(stringToDraw);
    };

    // Walks over nodes, not just elements, so text and comments between the items have to be
    // skipped.
    for (TiXmlNode* node = element.FirstChild(); node; node = node->NextSibling()) {
        const TiXmlElement* child = node->ToElement();
        if (!child)
            continue;
        const std::string& kind = child->ValueStr();
        if (kind == "OptionItem") {
            addItem(*child, nullptr);
        } else if (kind == "Separator") {
            fill.separator();
        } else if (kind == "XMLMacroTextUse") {
            auto found = macroTexts.find(attr(*child, "name"));
            if (found == macroTexts.end())
                continue;
            // Parsed afresh for each use. A text that fails to parse is left out, and the menu
            // goes on with its next child.
            TiXmlDocument macro;
            if (!tessiv::parseXMLText(macro, found->second, "macro text " + found->first,
                                           tessiv::XMLEncoding::Detect, kEditorXMLBounds))
                continue;
            // A macro may hold several top-level elements. Only items and separators count; a
            // macro use inside a macro is ignored, so macros cannot nest or call themselves.
            for (const TiXmlElement* e = macro.FirstChildElement(); e; e = e->NextSiblingElement()) {
                if (e->ValueStr() == "OptionItem")
                    addItem(*e, child);
                else if (e->ValueStr() == "Separator")
                    fill.separator();
            }
        } else {
            logInfo("OptionMenu child->Type()==1 ", kind);
        }
    }

    // Zero means that no luminance is set, and the menu keeps its own highlight.
    if (highlightLuminance != 0)
        menu->setHighlightLightness(highlightLuminance);
    applyStyledDisplayColors(menu, element, list);
    if (const std::string* text = getStyledAttribute(element, list, "color_textHL")) {
        CColor hover = menu->getHoverFontColor();
        parseColor(*text, hover);
        menu->setHoverFontColor(hover);
    }
    setStyledDisplayFont(menu, element, list);
    applyStyledAlignment(menu, element, list);
    applyStyledTransparency(menu, element, list);
    applyStyledDefaultValue(menu, element, list);

    int dynamicData = 0, dynamicParameter = 0, addToRegistry = 1, preventIdle = 0, supportsMod = 0;
    getStyledIntAttribute(element, list, "dynamicData", dynamicData);
    getStyledIntAttribute(element, list, "dynamicParameter", dynamicParameter);
    getStyledIntAttribute(element, list, "addControl", addToRegistry);
    getStyledIntAttribute(element, list, "preventIdle", preventIdle);
    getStyledIntAttribute(element, list, "supportsMod", supportsMod);
    const std::string* keyword = getStyledAttribute(element, list, "dynamicDataKeyword");
    if (dynamicData == 1 && keyword)
        dynamicDataMenus.emplace(*keyword, menu);
    if (dynamicParameter == 1)
        pendingValueNameMenus.emplace(did, menu);

    parent->addView(menu);
    // With addControl at 0 the menu is still shown in its parent but is not entered in the control
    // registry.
    if (addToRegistry == 1)
        registerControl(parent, menu, did);
    if (command) {
        if (*command == "ui_zoomRatio") {
            zoomMenus.push_back(menu);
            // It reads (and ticks) the ratio the editor is built at, 1 included.
            menu->setValue(float(zoomRatio()));
        }
        // Without data0, or with a name that matches no configuration set, the menu gets no
        // listener link but still receives its command below.
        if (*command == "KV01ViewConfigurationSet" && data0)
            if (KV01ViewConfigurationSet* set = viewContainerManager.findConfigurationSet(*data0))
                set->addListener(menu);
        menu->setCommand(*command);
        menu->setData0(data0 ? *data0 : std::string());
        menu->setData1(data1 ? *data1 : std::string());
    }
    menu->setPreventIdle(preventIdle == 1);
    // These two names come from the element itself and not from a style. Either one is enough to
    // make the menu follow colour changes.
    const char* family = element.Attribute("familyName");
    const char* name = element.Attribute("name");
    if (family)
        menu->familyName = family;
    if (name)
        menu->colorName = name;
    if (family || name)
        addColorChangeListener(menu);

    // Needs the filled menu, because the limits at the end come from the item values.
    if (supportsMod == 1) {
        menu->setModDisplayEnabled(true);
        menu->setModFont(getStyledFont(element, list, "mod_"));
        auto colour = [&](const char* attribute) {
            // A missing attribute yields this start value, whose last component, the alpha, is 0.
            CColor c{255, 255, 255, 0};
            if (const std::string* text = getStyledAttribute(element, list, attribute))
                parseColor(*text, c);
            return c;
        };
        menu->setModFontColor(colour("mod_color_text"));
        menu->setModBackColor(colour("mod_color_back"));
        menu->setModFrameColor(colour("mod_color_border"));
        double width = 1;
        leadingDouble(getStyledAttribute(element, list, "mod_frameWidth"), width);
        menu->setModFrameWidth(width);
        CRect mod = readRelativeRect(element, list, "mod");
        // The rectangle is read relative to the menu and moved to the menu's place: with the menu
        // at 100, 40, a rectangle starting at 5, 3 ends up at 105, 43.
        mod.offset(r.left, r.top);
        menu->setModRect(mod);
        // Comparing floats exactly is fine here, since the start value is stored and never
        // calculated. Items with the values 1, 2 and 4 give a minimum of 1 and a maximum of 4.
        if (fill.lo != kNoMinimum)
            menu->setModMin(fill.lo);
        if (fill.hi != kNoMaximum)
            menu->setModMax(fill.hi);
    }
    return menu;
}

CView* XMLGUIEditorBase::createDynMaxMenu(CViewContainer* parent, TiXmlElement& element)
{
    // Each row pairs the shown text with its size in megabytes, so "1.25 GB" is 1.25 * 1024 =
    // 1280. The loop below takes its indices from this order.
    static const std::pair<const char*, float> sizes[] = {
        {"128 MB", 128},   {"256 MB", 256},   {"512 MB", 512}, {"768 MB", 768}, {"1 GB", 1024},
        {"1.25 GB", 1280}, {"1.5 GB", 1536},  {"2 GB", 2048},  {"3 GB", 3072},  {"4 GB", 4096},
        {"8 GB", 8192},    {"16 GB", 16384},  {"32 GB", 32768}};
    const DID did = parseTarget(element);
    auto* menu = new COptionMenu2(readRectPlain(element), this, int64_t(did), nullptr, nullptr, 0x200);
    int32_t index = 0;
    for (const auto& [text, megabytes] : sizes) {
        // The mapping and the entry must be added in the same pass, so that the index counted here
        // is the position of the entry in the menu.
        menu->addValueMapping(index++, megabytes);
        menu->addEntry(text);
    }
    applyDisplayColors(menu, element);
    setMenuFont(menu, element);
    applyTransparency(menu, element);
    applyAlignment(menu, element);
    parent->addView(menu);
    // Registered in any case; the addControl attribute of ordinary option menus is not read here.
    registerControl(parent, menu, did);
    return menu;
}
