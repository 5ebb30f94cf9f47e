// Styles and the typed attribute readers that look at an element, then its styles.
#include "XMLGUIEditorBase.h"

#include "BuilderReading.h"
#include "CControl.h"
#include "CParamDisplay.h"

#include <TVK/Log.h>

#include <tinyxml.h>

using namespace tessiv::editor;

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
