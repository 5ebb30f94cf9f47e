// "KV01ModulationLinksContainer": the modulation matrix, its columns and its role buttons.
#include "XMLGUIEditor.h"

#include "BuilderReading.h"
#include "KV01ModulationLinksContainer.h"
#include "ModulationLinksDataSources.h"

#include <TVK/Strings.h>

#include <tinyxml.h>

#include <cstdlib>
#include <string>
#include <vector>

using tessiv::editor::attr;

namespace {

// ";"-separated column numbers; a part without digits reads 0.
std::vector<std::int32_t> columnList(const std::string* text)
{
    // An absent attribute and a list of zeros must stay distinct: null gives an empty vector,
    // while a present text yields one number for each part that splitString hands back.
    std::vector<std::int32_t> out;
    if (!text)
        return out;
    std::vector<std::string> parts;
    splitString(*text, std::string(";"), parts);
    for (const std::string& part : parts) {
        // strtol stops at the first character that is no digit and reports no error, so "2;x;5"
        // becomes 2, 0, 5 and "12abc" reads as 12.
        const long n = std::strtol(part.c_str(), nullptr, 10);
        // Where long has 64 bits the value must be clamped before the cast, or 5000000000 would
        // wrap to an unrelated column number; here it becomes 2147483647. Where long has 32 bits,
        // strtol already stops at the same limits.
        out.push_back(n < INT32_MIN ? INT32_MIN : n > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(n));
    }
    return out;
}

// Turns the name into its position in the table, so "numEdit" gives 2. A null or unknown name
// gives kOtherControl. The match is exact, including case.
std::int32_t controlType(const char* text)
{
    // The position of a name is the code that is returned. Reordering the table or inserting a
    // name in the middle changes the meaning of the names behind it, and readModulationLinksColumn
    // compares the result with the column's constants. A new name also needs the loop bound
    // raised.
    static const char* const kNames[] = {"textEdit",    "dynamicMenu",     "numEdit", "deleteRow",
                                         "rangeSlider", "rangeSliderEdit", "checkBox"};
    // Testing text inside the loop condition keeps a null pointer from reaching the std::string
    // constructor, which must not be given one.
    for (std::int32_t i = 0; text && i < 7; ++i)
        if (std::string(text) == kNames[i])
            return i;
    return KV01ModulationLinksColumn::kOtherControl;
}

// Integer is the fallback for a missing attribute as well as for an unknown word, so a misspelt
// "Double" makes an integer column and its limits are then read as integers.
std::int32_t entryType(const char* text)
{
    const std::string t = text ? text : "";
    if (t == "double")
        return KV01ModulationLinksColumn::kDouble;
    if (t == "string")
        return KV01ModulationLinksColumn::kString;
    if (t == "deleteRow")
        return KV01ModulationLinksColumn::kDelete;
    return KV01ModulationLinksColumn::kInteger;
}

} // namespace

// Fills one column from its own element, but resolves styles through the list collected for the
// container. The caller passes a fresh column, so whatever is not assigned here keeps the struct's
// initial value.
void XMLGUIEditor::readModulationLinksColumn(const TiXmlElement& container, const StyleList& list,
                                             const TiXmlElement& element, KV01ModulationLinksColumn& column)
{
    // Geometry inside the matrix: relative to it, like its other inner rectangles.
    column.rect = readRelativeRect(element, list, nullptr);
    column.name = attr(element, "name");
    readStyledAlignment(element, list, column.alignment);
    getStyledDoubleAttribute(element, list, "textMargin", column.textMargin);
    // The control type and the entry type are read straight from the element, so a style cannot
    // supply them. Both must be known before the branches below, which choose the further
    // attributes by them.
    column.controltype = controlType(element.Attribute("controltype"));
    if (column.controltype == KV01ModulationLinksColumn::kRangeSlider
        || column.controltype == KV01ModulationLinksColumn::kRangeSliderEdit)
        if (getStyledAttribute(container, list, "font") || getStyledAttribute(container, list, "font_size"))
            column.font = getStyledFont(element, list);
    // The entry type decides which set of fields is filled. The integer and double variants share
    // the attribute names entryDefault, entryMin and entryMax but store them in different fields,
    // and string and delete columns read none of them.
    column.entryType = entryType(element.Attribute("entryType"));
    if (column.entryType == KV01ModulationLinksColumn::kInteger) {
        getStyledIntAttribute(element, list, "entryDefault", column.intEntryDefault);
        getStyledIntAttribute(element, list, "entryMin", column.intEntryMin);
        getStyledIntAttribute(element, list, "entryMax", column.intEntryMax);
    } else if (column.entryType == KV01ModulationLinksColumn::kDouble) {
        getStyledDoubleAttribute(element, list, "entryDefault", column.entryDefault);
        getStyledDoubleAttribute(element, list, "entryDefaultD1", column.entryDefaultD1);
        getStyledDoubleAttribute(element, list, "entryDefaultD2", column.entryDefaultD2);
        getStyledDoubleAttribute(element, list, "entryDisplayScale", column.entryDisplayScale);
        getStyledDoubleAttribute(element, list, "entryMin", column.entryMin);
        getStyledDoubleAttribute(element, list, "entryMax", column.entryMax);
        if (const std::string* text = getStyledAttribute(element, list, "entryDisplayString"))
            column.entryDisplayString = *text;
    }
    // A single keyword wins: when "keyword" is present, "keywords" is not looked at. Otherwise
    // "a;b" is split at the semicolons into the list.
    if (const std::string* keyword = getStyledAttribute(element, list, "keyword"))
        column.keyword = *keyword;
    else if (const std::string* keywords = getStyledAttribute(element, list, "keywords"))
        splitString(*keywords, std::string(";"), column.keywords);
    // These three lists are replaced outright, so a column without the attribute ends with an
    // empty list.
    column.colChanged = columnList(getStyledAttribute(element, list, "colChanged"));
    column.colLTE = columnList(getStyledAttribute(element, list, "colLTE"));
    column.colGTE = columnList(getStyledAttribute(element, list, "colGTE"));
    getStyledIntAttribute(element, list, "colAvail", column.colAvail);
    getStyledIntAttribute(element, list, "modeAvail", column.modeAvail);
    getStyledUnsignedAttribute(element, list, "colAvailFlag", column.colAvailFlag);
    getStyledUnsignedAttribute(element, list, "colAvailExFlag", column.colAvailExFlag);
    getStyledUnsignedAttribute(element, list, "ex1ExFlag", column.ex1ExFlag);
    if (const std::string* type = getStyledAttribute(element, list, "dataSourceType"))
        column.dataSourceType = *type;
    getStyledUnsignedAttribute(element, list, "dataSourceFilterFlag", column.dataSourceFilterFlag);
}

// Works in two passes over the children. The columns go into the settings, which the container
// takes in its constructor; the buttons need the finished container as their parent and so come
// afterwards. The parent is dereferenced without a test and must not be null.
CView* XMLGUIEditor::createModulationLinksContainer(CViewContainer* parent, TiXmlElement& element)
{
    StyleList list;
    // One style list serves the whole element, and the columns further down are resolved against
    // it too, so it has to be collected before the first styled read.
    collectStyles(element, list);
    KV01ModulationLinksSettings s;
    s.frame = parent->getFrame();
    s.controlListener = this;
    // Copies a styled string only if it is present, which lets the settings keep their initial
    // text for attributes that are left out.
    auto text = [&](const char* name, std::string& out) {
        if (const std::string* value = getStyledAttribute(element, list, name))
            out = *value;
    };
    s.rect = readRect(element, list);
    s.links = readRelativeRect(element, list, "links");
    readColorAttribute(element, list, "backgroundColor", s.backgroundColor);
    s.font = getStyledFont(element, list);
    // Text fields start with the matrix font. Only textEdit_font or textEdit_font_size brings in a
    // separate one; another attribute with the textEdit_ prefix does not trigger it by itself.
    s.textEditFont = s.font;
    if (getStyledAttribute(element, list, "textEdit_font") || getStyledAttribute(element, list, "textEdit_font_size"))
        s.textEditFont = getStyledFont(element, list, "textEdit_");
    readShiftedColor(element, list, "color_text", s.textColor, &s.textColorHL);
    getStyledDoubleAttribute(element, list, "frameWidth", s.frameWidth);
    readColorAttribute(element, list, "frameColor", s.frameColor);
    readStyledFlag(element, list, "drawFrame", s.drawFrame, false);
    getStyledUnsignedAttribute(element, list, "minRows", s.minRows);
    getStyledUnsignedAttribute(element, list, "maxRows", s.maxRows);
    getStyledDoubleAttribute(element, list, "scrollbarWidth", s.scrollbarWidth);
    text("token0", s.token0);
    text("token1", s.token1);
    readColorAttribute(element, list, "scrollbarColor", s.scrollbarColor);
    readColorAttribute(element, list, "scrollbarBackgroundColor", s.scrollbarBackgroundColor);
    readColorAttribute(element, list, "scrollbarFrameColor", s.scrollbarFrameColor);
    readColorAttribute(element, list, "textEdit_backColor", s.textEditBackColor);
    readShiftedColor(element, list, "deleteIconColor", s.deleteIconColor, &s.deleteIconColorHL);
    getStyledIntAttribute(element, list, "deleteIconType", s.deleteIconType);
    readStyledFlag(element, list, "drawFill", s.drawFill, false);
    readShiftedColor(element, list, "fillColor", s.fillColor, &s.fillColorHL);
    getStyledDoubleAttribute(element, list, "fill_roundedRatio", s.fillRoundedRatio);
    s.addIconRect = readRelativeRect(element, list, "addIcon");
    readShiftedColor(element, list, "addIconFrameColor", s.addIconFrameColor, &s.addIconFrameColorHL);
    readShiftedColor(element, list, "addIconBackgroundColor", s.addIconBackgroundColor, &s.addIconBackgroundColorHL);
    readShiftedColor(element, list, "addIconLineColor", s.addIconLineColor, &s.addIconLineColorHL);
    getStyledIntAttribute(element, list, "addIconType", s.addIconType);
    s.addIconFont = getStyledFont(element, list, "addIcon_");
    readColorAttribute(element, list, "addIconFontColor", s.addIconFontColor);
    getStyledDoubleAttribute(element, list, "addIconRoundedRect", s.addIconRoundedRatio);
    getStyledDoubleAttribute(element, list, "addIconLineWidth", s.addIconLineWidth);
    // The selector and the index are set only together with a view name. The selector is the
    // address of a member of this editor, so the container must not use it after the editor is
    // gone.
    if (const std::string* name = getStyledAttribute(element, list, "tabSelectionViewName")) {
        s.tabSelectionViewName = *name;
        s.tabSelector = &m_linksTabSelector;
        getStyledUnsignedAttribute(element, list, "tabSelectionIndex", s.tabSelectionIndex);
    }
    readStyledFlag(element, list, "skipScroll", s.skipScroll, false);
    getStyledDoubleAttribute(element, list, "rangeSliderMargin_x", s.rangeSliderMarginX);
    getStyledDoubleAttribute(element, list, "rangeSliderMargin_y", s.rangeSliderMarginY);
    s.rangeSliderDisplayRect = readRelativeRect(element, list, "rangeSliderDisplay");
    getStyledDoubleAttribute(element, list, "rangeSliderSpacing", s.rangeSliderSpacing);
    s.rangeSliderRect = readRelativeRect(element, list, "rangeSlider");
    readColorAttribute(element, list, "rangeSliderTrackColor", s.rangeSliderTrackColor);
    readShiftedColor(element, list, "rangeSliderFillColor", s.rangeSliderFillColor, &s.rangeSliderFillColorHL);
    getStyledIntAttribute(element, list, "rangeSliderKnobType", s.rangeSliderKnobType);
    s.rangeSliderKnobRect = readRelativeRect(element, list, "rangeSliderKnob");
    readShiftedColor(element, list, "rangeSliderKnobColor", s.rangeSliderKnobColor, &s.rangeSliderKnobColorHL);
    s.checkBoxRect = readRelativeRect(element, list, "checkBox");
    readColorAttribute(element, list, "checkBoxOffColor", s.checkBoxOffColor);
    readColorAttribute(element, list, "checkBoxOnColor", s.checkBoxOnColor);
    readStyledFlag(element, list, "wantsFocus", s.wantsFocus, false);
    // Columns are appended in document order, and the order of the elements is therefore the order
    // of s.columns. Other children are passed over here and looked at again in the second pass.
    for (const TiXmlElement* child = element.FirstChildElement(); child; child = child->NextSiblingElement()) {
        if (child->ValueStr() != "KV01ModulationLinksColumn")
            continue;
        // Declared inside the loop so that each column starts from the initial values; a shared
        // object would carry keywords or limits from one column into the next.
        KV01ModulationLinksColumn column;
        readModulationLinksColumn(element, list, *child, column);
        s.columns.push_back(column);
    }
    text("dataTarget", s.dataTarget);

    auto* container = new KV01ModulationLinksContainer(s);
    for (TiXmlElement* child = element.FirstChildElement(); child; child = child->NextSiblingElement()) {
        // The role decides twice: it admits a StaticText only as "causeLine", and it is the key
        // under which the control is bound. A button without a role is still created but not
        // bound.
        const std::string role = attr(*child, "role");
        const std::string& name = child->ValueStr();
        // A text child is the cause line only.
        if (name != "KV01Button" && name != "KV01TextButton" && (name != "StaticText" || role != "causeLine"))
            continue;
        // createView may return null or a view that is no control. The cast turns both cases into
        // null, and the binding is skipped.
        auto* control = dynamic_cast<CControl*>(createView(child, container));
        if (control && !role.empty())
            container->bindRoleControl(role, control);
    }
    parent->addView(container);
    // There may be no current set. The five setters are then called with nullptr, so the calls are
    // the same with and without a set. With one, the container gets plain pointers taken by get(),
    // which pass on no ownership, so the lists have to outlive their use there.
    ModulationLinksDataSources* lists = m_modulationLinksSets.current();
    container->setDestinationsDataSource(lists ? lists->destinations.get() : nullptr);
    container->setSourcesDataSource(lists ? lists->sources.get() : nullptr);
    container->setMathsDataSource(lists ? lists->maths.get() : nullptr);
    container->setFuncsDataSource(lists ? lists->funcs.get() : nullptr);
    container->setLayersDataSource(lists ? lists->layers.get() : nullptr);
    container->setHighlightLightness(getHighlightLuminance());
    addCustomDataClient(parseTarget(element), parent, container->getCustomDataKey(), container);
    // The link back from the set to the container comes last, when the data sources are in place
    // and the container is entered as a data client. Without a set there is no handle to tell.
    if (lists)
        lists->handle->setContainer(container);
    return container;
}
