// Paged scroll views and the rows-of-three container: page controllers and scroll
// views find each other by name whichever of the two the GUI file names first.
#include "XMLGUIEditor.h"

#include "BuilderReading.h"
#include "CScrollView.h"
#include "KV01ExpandingViewsContainer.h"
#include "KV01ScrollViewPageController.h"

#include <TVK/Strings.h>

#include <tinyxml.h>

#include <algorithm>
#include <ostream>

using namespace tessiv::editor;

// Controllers hold this watch as a bare listener pointer. Those still alive are detached here, or
// their deletion would later call a watch that is gone.
XMLGUIEditor::PageControllerWatch::~PageControllerWatch()
{
    for (KV01ScrollViewPageController* controller : watched)
        controller->setListener(nullptr);
}

void XMLGUIEditor::PageControllerWatch::watch(KV01ScrollViewPageController* controller)
{
    watched.push_back(controller);
    controller->setListener(this);
}

// The controller is taken off the list first, so the destructor does not touch it once it is
// deleted. Its name is the key it was registered under, so it has to be the one given to
// addPageController.
void XMLGUIEditor::PageControllerWatch::pageControllerDeleted(KV01ScrollViewPageController* controller)
{
    std::erase(watched, controller);
    if (editor)
        editor->removePageController(controller->getName());
}

// Handles a scroll view built after its page controller; the opposite order is handled by attach
// in createKV01ScrollViewPageController. The base class builds the view, and a null or a view of
// another type is returned as it came.
CView* XMLGUIEditor::createScrollView(CViewContainer* parent, TiXmlElement& element)
{
    CView* view = XMLGUIEditorBase::createScrollView(parent, element);
    auto* scroll = dynamic_cast<CScrollView*>(view);
    if (!scroll)
        return view;
    const char* name = element.Attribute("name");
    // Goes on only if the name is in namedScrollViews by now, the same map attach searches.
    if (!name || !*name || !namedScrollViews.count(name))
        return view;
    // There is no early exit: one scroll view may belong to several controllers, by their single
    // name or by their list of names.
    for (const auto& [controllerName, controller] : m_pageControllers)
        if (controller && (controller->getScrollViewName() == name || controller->containsScrollViewName(name)))
            controller->addScrollView(scroll);
    return view;
}

CView* XMLGUIEditor::createExpandingViews01(CViewContainer* parent, TiXmlElement& element)
{
    StyleList list;
    collectStyles(element, list);
    KV01ExpandingViews01Settings settings;
    const CRect r = readExpandingViewsSettings(parent, element, list, settings);
    // The local starts at the value already read, and the setting is replaced only when the
    // attribute scans as a number.
    int barSize = settings.scrollbarSize;
    if (scanInt(attr(element, "scrollbarSize"), barSize))
        settings.scrollbarSize = barSize;
    settings.scrollArea[0] = r.left;
    settings.scrollArea[1] = r.top;
    // The scroll area stops 10 short of the right edge: a rectangle from 0 to 210 gives an area
    // from 0 to 200.
    settings.scrollArea[2] = r.right - 10;
    settings.scrollArea[3] = r.bottom;
    auto* container = new KV01ExpandingViewsContainer01(settings);
    // The children are built into the container, not the parent, and the container joins the
    // parent only once it is filled.
    for (TiXmlElement* child = element.FirstChildElement(); child; child = child->NextSiblingElement())
        createView(child, container);
    parent->addView(container);
    return container;
}

// Reads all settings first, since the controller takes them in its constructor, then attaches the
// scroll views that exist, registers the controller by name and adds it to the parent.
CView* XMLGUIEditor::createKV01ScrollViewPageController(CViewContainer* parent, TiXmlElement& element)
{
    StyleList list;
    collectStyles(element, list);
    KV01ScrollViewPageControllerSettings settings;
    readContainerSettings(parent, element, list, settings);
    // The flag passes through an int preloaded with the default. Only 1 turns the frame on; 2
    // reads as off.
    int flag = settings.frameDraw ? 1 : 0;
    getStyledIntAttribute(element, list, "frameDraw", flag);
    settings.frameDraw = flag == 1;
    readColorAttribute(element, list, "backgroundColorDisabled", settings.backgroundColorDisabled);
    readColorAttribute(element, list, "frameColor", settings.frameColor);
    getStyledIntAttribute(element, list, "type", settings.type);
    const std::string image1 = attr(element, "image_1"), image2 = attr(element, "image_2");
    settings.image1 = loadBitmap(image1, 0);
    settings.image2 = loadBitmap(image2, 0);
    double disabled = 0;
    // Without a readable luminance change other than 0, the disabled images stay unset.
    if (wholeDouble(attr(element, "disabledLuminanceChange"), disabled) && disabled != 0) {
        settings.image1Disabled = loadBitmap(image1, disabled);
        settings.image2Disabled = loadBitmap(image2, disabled);
    }
    const char* hover1 = element.Attribute("image_1HL");
    const char* hover2 = element.Attribute("image_2HL");
    // A hover image named in the element is loaded as it is; otherwise the normal image is loaded
    // again with the highlight luminance.
    settings.image1Hover = hover1 ? loadBitmap(hover1, 0) : loadBitmap(image1, getHighlightLuminance());
    settings.image2Hover = hover2 ? loadBitmap(hover2, 0) : loadBitmap(image2, getHighlightLuminance());
    settings.scrollViewName = attr(element, "scrollViewName");
    if (const char* names = element.Attribute("scrollViewNames"); names && *names)
        splitString(std::string(names), std::string(";"), settings.scrollViewNames);
    for (const TiXmlElement* page = element.FirstChildElement("PageName"); page;
         page = page->NextSiblingElement("PageName"))
        settings.pageNames.push_back(attr(*page, "name"));
    readColorAttribute(element, list, "fontColor", settings.fontColor);
    if (element.Attribute("font") || element.Attribute("font_size"))
        settings.font = getElementFont(element);
    int value = 0;
    // The scan must succeed before value is looked at, so a missing attribute reads as off and a
    // number left by an earlier scan is not reused.
    settings.showPageName = scanInt(attr(element, "showPageName"), value) && value == 1;
    scanInt(attr(element, "showPageNameType"), settings.showPageNameType);
    settings.showPageNameCheckCurrentValue = scanInt(attr(element, "showPageNameCheckCurrentValue"), value) && value == 1;
    settings.circleEdit = scanInt(attr(element, "circleEdit"), value) && value == 1;
    readColorAttribute(element, list, "circleEditColor", settings.circleEditColor);
    settings.highlightLuminance = getHighlightLuminance();

    auto* controller = new KV01ScrollViewPageController(settings, this);
    // Scroll views built before it; later ones come through createScrollView.
    auto attach = [&](const std::string& name) {
        auto found = namedScrollViews.find(name);
        if (found != namedScrollViews.end() && found->second)
            controller->addScrollView(found->second);
    };
    // A single name wins; the list is used only when that name is empty.
    if (!settings.scrollViewName.empty())
        attach(settings.scrollViewName);
    else
        for (const std::string& name : settings.scrollViewNames)
            attach(name);
    // The name is set before the watch starts, because the deletion notice looks the controller up
    // by it. A controller without a name is neither registered nor watched, so scroll views built
    // later cannot find it.
    if (const char* name = element.Attribute("name")) {
        addPageController(name, controller);
        controller->setName(name);
        m_pageControllerWatch.editor = this;
        m_pageControllerWatch.watch(controller);
    }
    parent->addView(controller);
    return controller;
}

// Writes the state of a paged view as text and writes nothing for other views. Page names are
// joined with ";" between them, as in "A;B", while each view state is followed by one, as in
// "1;0;".
void describePagedView(CView* view, std::ostream& out)
{
    if (auto* controller = dynamic_cast<KV01ScrollViewPageController*>(view)) {
        std::string names;
        for (const std::string& name : controller->getPageNames())
            names += (names.empty() ? "" : ";") + name;
        out << " name=\"" << controller->getName() << "\" page=" << controller->getPage()
            << " lastPage=" << controller->getLastPage() << " views=" << controller->getScrollViews().size()
            << " pageNames=\"" << names << "\"";
    } else if (auto* panel = dynamic_cast<KV01ExpandingView*>(view)) {
        out << " viewState=" << panel->getViewState();
    } else if (auto* container = dynamic_cast<KV01ExpandingViewsContainer*>(view)) {
        std::vector<int32_t> states;
        container->getViewStates(states);
        out << " name=\"" << container->getSettings().name << "\" viewsState=";
        for (int32_t s : states)
            out << s << ";";
    }
}
