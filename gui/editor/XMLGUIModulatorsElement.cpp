// "KV01ModulatorsContainer": the stack of modulator panels (gui/modviews). Its
// attributes and those of its children are read from the elements themselves, never
// from styles; everything inside the element is placed in the container's own
// coordinates. The panels are built later, from the templates read here, through
// createModulatorView.
#include "XMLGUIEditor.h"

#include "BuilderReading.h"
#include "COptionMenu1Wrapper.h"
#include "KV01ModulatorsContainer.h"

#include <tinyxml.h>

namespace {

// The template's XML: the element's first child when that is text (usually a CDATA section).
std::string templateText(const TiXmlElement& element)
{
    const TiXmlNode* first = element.FirstChild();
    const TiXmlText* text = first ? first->ToText() : nullptr;
    return text && text->Value() ? std::string(text->Value()) : std::string();
}

} // namespace

void XMLGUIEditor::readModulatorConfig(const TiXmlElement& config, KV01ModulatorsContainerSettings& s)
{
    const StyleList none;
    using tessiv::editor::attr;
    s.panelRect = readRectPlain(config);
    getStyledDoubleAttribute(config, none, "modulatorOffset_x", s.offsetX);
    getStyledDoubleAttribute(config, none, "modulatorOffset_y", s.offsetY);
    s.toolbarRect = readRectPlain(config, "modulatorToolbar");
    readColorAttribute(config, none, "modulatorToolbarBackgroundColor", s.toolbarBackgroundColor);
    readColorAttribute(config, none, "modulatorToolbarFrameColor", s.toolbarFrameColor);
    getStyledIntAttribute(config, none, "modulatorToolbarFrameWidth", s.toolbarFrameWidth);
    readColorAttribute(config, none, "modulatorToolbarTextColor", s.toolbarTextColor);
    getStyledDoubleAttribute(config, none, "modulatorToolbarRoundedRectRatio", s.toolbarRoundedRectRatio);
    for (const TiXmlElement* b = config.FirstChildElement("ModulatorButton"); b;
         b = b->NextSiblingElement("ModulatorButton")) {
        KV01ModulatorButtonDescription button;
        button.rect = readRectPlain(*b);
        getStyledIntAttribute(*b, none, "buttonType", button.buttonType);
        button.role = attr(*b, "role");
        button.imageOff = loadBitmap(attr(*b, "image_off"));
        button.imageOn = loadBitmap(attr(*b, "image_on"));
        s.buttons.push_back(button);
    }
}

KV01ModulatorsContainer* XMLGUIEditor::createKV01ModulatorsContainer(CViewContainer* parent, TiXmlNode* node)
{
    TiXmlElement* element = node ? node->ToElement() : nullptr;
    if (!element || !parent)
        return nullptr;
    using tessiv::editor::attr;
    const StyleList none;
    KV01ModulatorsContainerSettings s;
    s.size = readRectPlain(*element);
    s.frame = parent->getFrame() ? parent->getFrame() : frame;
    // Everything inside sits in the container's own coordinates.
    const bool savedAbsolute = absoluteCoordinates;
    absoluteCoordinates = true;

    s.scrollViewRect = readRectPlain(*element, "scrollview");
    s.scrollContainerRect = readRectPlain(*element, "scrollviewContainer");
    readColorAttribute(*element, none, "backgroundColor", s.backgroundColor);
    readColorAttribute(*element, none, "scrollbarColor", s.scrollbarColor);
    readColorAttribute(*element, none, "scrollbarFrameColor", s.scrollbarFrameColor);
    readColorAttribute(*element, none, "scrollbarBackgroundColor", s.scrollbarBackgroundColor);
    getStyledIntAttribute(*element, none, "scrollbarSize", s.scrollbarSize);
    getStyledDoubleAttribute(*element, none, "modulatorSpacing_x", s.spacingX);
    getStyledDoubleAttribute(*element, none, "modulatorSpacing_y", s.spacingY);
    getStyledIntAttribute(*element, none, "menuOrder", s.menuOrder);
    int menuParam = 0;
    getStyledIntAttribute(*element, none, "menuParam", menuParam);
    s.menuTag = int64_t(makeDID(7, kActiveSlot, uint16_t(uint32_t(menuParam) & 0xFFFF)));

    for (const TiXmlElement* child = element->FirstChildElement(); child; child = child->NextSiblingElement()) {
        const std::string& name = child->ValueStr();
        if (name == "ModulatorConfig") {
            // A second one overwrites the first's values and adds its buttons.
            readModulatorConfig(*child, s);
        } else if (name == "ModulatorTemplate") {
            KV01ModulatorTemplate entry;
            entry.modulatorType = attr(*child, "modulatorType");
            entry.displayName = attr(*child, "displayName");
            getStyledIntAttribute(*child, none, "numParams", entry.numParams);
            getStyledIntAttribute(*child, none, "indexParamBase", entry.indexParamBase);
            getStyledIntAttribute(*child, none, "indexParamStride", entry.indexParamStride);
            entry.text = templateText(*child);
            // The first template of a type keeps it.
            s.templates.emplace(entry.modulatorType, entry);
        }
    }

    auto* container = new KV01ModulatorsContainer(s);
    container->setModulatorXMLParser(this);
    container->setGUIControlsMap(this);
    // A panel's button takes its matrix rows along: a step sequence left playing
    // through a row would modulate with nothing on screen to show or stop it.
    container->setRemovalHandler([this](const std::string& kind, int index) {
        if (index < 0)
            return;
        if (kind == "step")
            sendModulationLinksMessage("removeLink|STEP" + std::to_string(index));
        else if (kind == "curve")
            sendModulationLinksMessage("removeLink|EG" + std::to_string(index));
    });
    parent->addView(container);

    for (TiXmlElement* child = element->FirstChildElement(); child; child = child->NextSiblingElement()) {
        const std::string& name = child->ValueStr();
        if (name == "Line" || name == "Rect" || name == "RoundedRect" || name == "Ellipse" || name == "Shape") {
            createShape(container, *child);
        } else if (name == "AddModulatorMenu") {
            auto* wrapper = new COptionMenu1Wrapper(readRectPlain(*child), container, 0, nullptr);
            container->addView(wrapper);
            container->setNamedControl("addMenu", wrapper);
        }
    }
    // Put back rather than cleared: the container may sit among siblings that are read
    // relative to their own parent.
    absoluteCoordinates = savedAbsolute;
    container->buildAddMenu();
    m_modulatorContainers.push_back(container);
    return container;
}
