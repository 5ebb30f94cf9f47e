// Per-slot pages: a named GUI container keeps one GUI file per slot and shows the
// active slot's, built afresh each time the slot becomes active or its files change.
// The generic controls page is generated from the slot's parameter descriptors.
#include "GUIContainer.h"

#include "COptionMenu2.h"
#include "ControlMath.h"
#include "CProgressBar.h"
#include "CScrollView.h"
#include "KV01ColorChangeListener.h"
#include "KV01ExpandingViewsContainer.h"
#include "KV01ModulatorsContainer.h"
#include "KV01WaveEditor.h"

#include <TVK/Log.h>
#include <TVK/Paths.h>
#include <TVK/XMLText.h>

#include <tinyxml.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <set>

namespace {

bool sameCategoryAndIndex(DID a, DID b) { return didCategory(a) == didCategory(b) && didIndex(a) == didIndex(b); }

int intAttribute(const TiXmlElement& element, const char* name)
{
    int value = 0;
    element.QueryIntAttribute(name, &value);
    return value;
}

void collectViews(CViewContainer* container, std::set<CView*>& views, std::vector<CViewContainer*>& containers)
{
    containers.push_back(container);
    for (int32_t i = 0; i < container->getNbViews(); ++i) {
        CView* view = container->getView(i);
        if (!view)
            continue;
        views.insert(view);
        if (auto* inner = dynamic_cast<CViewContainer*>(view))
            collectViews(inner, views, containers);
    }
}

} // namespace

void XMLGUIEditor::GUIContainer::setContainerFile(DID dataId, const std::string& path)
{
    if (path.empty())
        containerFiles.erase(dataId);
    else
        containerFiles[dataId] = path;
}

void XMLGUIEditor::GUIContainer::load(DID dataId, const ParameterInfo* infos, XMLGUIEditor& creator,
                                      std::string& guiFolder, int32_t& originX, int32_t& originY,
                                      int32_t& targetOffset)
{
    auto entry = containerFiles.find(dataId);
    if (entry == containerFiles.end())
        return;
    const std::string path = entry->second;
    if (path.empty() || !fileExists(path)) {
        logInfo("Load Controls GUI else ", path);
        return;
    }
    logInfo("Load Controls GUI ", path);
    // A page may hold containers of its own; a file that includes itself stops here.
    GUIFileGuard::Scope building(creator.getGUIFileGuard(), path);
    if (!building.entered())
        return;
    // Whatever the slot's map names is read as a regular file only: no FIFO or device.
    std::string text;
    TiXmlDocument doc;
    if (!readRegularFile(path, text) || text.empty() || !creator.getGUIFileGuard().take(text.size(), path) ||
        !tessiv::parseXMLText(doc, std::move(text), "controls page " + path, tessiv::XMLEncoding::Detect,
                              kEditorXMLBounds)) {
        logError("doc.LoadFile(guiPath) failed exists:", fileExists(path) ? 1 : 0);
        return;
    }
    TiXmlElement* root = doc.FirstChildElement("GUI");
    if (!root) {
        logError("no gui element in ", path);
        return;
    }
    const CRect parentSize = parentView ? parentView->getViewSize() : getViewSize();
    int32_t w = intAttribute(*root, "w"), h = intAttribute(*root, "h");
    if (frame && frame->getViewSize() != parentSize) {
        // The parent's size comes from a file and may pass the int range.
        w = std::max(w, int32_t(controls::clampToInt(parentSize.getWidth(), INT32_MIN, INT32_MAX)));
        h = std::max(h, int32_t(controls::clampToInt(parentSize.getHeight(), INT32_MIN, INT32_MAX)));
    }
    (void)h;
    const int32_t dx = intAttribute(*root, "xoffset"), dy = intAttribute(*root, "yoffset");
    const int32_t dp = intAttribute(*root, "param_offset");
    originX += dx;
    originY += dy;
    targetOffset += dp;
    const size_t slash = path.rfind('/');
    guiFolder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    // The file's root may set the default colours of its own views, as the main GUI's
    // root does for the whole editor: a generated page is readable on a dark skin.
    const CColor text0 = creator.colorText, back0 = creator.colorBack, border0 = creator.colorBorder;
    for (const auto& [name, colour] : {std::pair<const char*, CColor*>{"color_text", &creator.colorText},
                                       {"color_back", &creator.colorBack},
                                       {"color_border", &creator.colorBorder}})
        if (const char* given = root->Attribute(name))
            creator.parseColor(given, *colour);
    if (getFileName(path) == "generic_control.xml") {
        std::unique_ptr<TiXmlElement> page(createGenericControlsXML(
            w, intAttribute(*root, "generic_h"), intAttribute(*root, "generic_w"), intAttribute(*root, "generic_s"),
            infos));
        creator.createChildren(page.get(), this);
    } else {
        creator.createChildren(root, this);
    }
    creator.colorText = text0;
    creator.colorBack = back0;
    creator.colorBorder = border0;
    targetOffset -= dp;
    originY -= dy;
    originX -= dx;
    shownFile = path;
    if (frame && frame->getScaleFactor() != 1.0)
        setScaleFactor(frame->getScaleFactor());
}

void XMLGUIEditor::GUIContainer::setScaleFactor(double factor)
{
    // Inside a scroll view the container sits in the view's inner container.
    CView* inner = getParentView();
    auto* scroll = inner ? dynamic_cast<CScrollView*>(inner->getParentView()) : nullptr;
    CViewContainer::setScaleFactor(factor);
    if (scroll) {
        const CRect size = getViewSize();
        scroll->setContainerSize(CRect(0, 0, size.getWidth(), size.getHeight()), true, true);
    }
}

void XMLGUIEditor::forgetViewsUnder(CViewContainer* root)
{
    std::set<CView*> views;
    std::vector<CViewContainer*> containers;
    collectViews(root, views, containers);
    auto gone = [&](auto* p) { return views.count(dynamic_cast<CView*>(p)) != 0; };
    // Registrations by owner, then everything else that points at one of the views.
    for (CViewContainer* container : containers)
        unregisterContainer(container);
    for (auto it = controlsByDID.begin(); it != controlsByDID.end();)
        it = views.count(it->second) ? controlsByDID.erase(it) : std::next(it);
    for (auto it = controlsByOwner.begin(); it != controlsByOwner.end();)
        it = views.count(it->second) ? controlsByOwner.erase(it) : std::next(it);
    for (auto it = pendingValueNameMenus.begin(); it != pendingValueNameMenus.end();)
        it = gone(it->second) ? pendingValueNameMenus.erase(it) : std::next(it);
    std::erase_if(zoomMenus, [&](COptionMenu2* m) { return gone(m); });
    std::erase_if(dynamicDataMenus, [&](const auto& entry) { return gone(entry.second); });
    std::erase_if(namedScrollViews, [&](const auto& entry) { return gone(entry.second); });
    std::erase_if(expandableViews, [&](const auto& entry) { return gone(entry.second); });
    std::erase_if(m_prefViews, [&](const auto& entry) { return gone(entry.second); });
    std::erase_if(m_expandableViewButtons, [&](const auto& entry) { return gone(entry.second); });
    std::erase_if(colorChangeListeners, [&](KV01ColorChangeListener* l) { return gone(l); });
    std::erase_if(m_browserTargets, [&](const auto& entry) { return gone(entry.second); });
    std::erase_if(presetMenuTypes, [&](const auto& entry) { return gone(entry.first); });
    std::erase_if(m_guiContainers, [&](const auto& entry) { return gone(static_cast<CViewContainer*>(entry.second)); });
    std::erase_if(m_expandingViews, [&](const auto& entry) { return gone(entry.second); });
    std::erase_if(m_namedExpandButtons, [&](const auto& entry) { return gone(entry.second); });
    std::erase_if(m_namedDropListeners, [&](CDropListener* l) { return gone(l); });
    std::erase_if(m_modulatorContainers, [&](KV01ModulatorsContainer* c) { return gone(c); });
    std::erase_if(m_actingViews, [&](const ActingView& a) { return gone(a.view); });
    // ---- wave editors ----
    std::erase_if(m_waveEditors, [&](KV01WaveEditor* w) { return gone(w); });
    std::erase_if(m_assignmentMapTargets, [&](const auto& entry) { return gone(entry.second); });
    std::erase_if(m_pendingPoolListeners, [&](const auto& entry) { return gone(entry.second); });
    // ---- /wave editors ----
    forgetAssignmentMapViews(&views);
    if (progressBar && gone(progressBar)) {
        progressBar = nullptr;
        hasBar = false;
    }
    if (m_learnSelection && gone(m_learnSelection))
        m_learnSelection = nullptr;
}

void XMLGUIEditor::reloadGUIContainer(GUIContainer& container, DID dataId, const ParameterInfo* infos)
{
    forgetViewsUnder(&container);
    container.removeAll(true);
    container.childContainers.clear();
    container.shownFile.clear();
    container.load(dataId, infos, *this, guiFolder, originX, originY, targetOffset);
    // A named container spans its parent to the bottom-right corner, over whatever lies
    // there: clicks, the wheel and drops go to it only where its page has views, and an
    // empty page is no view at all.
    const CRect size = container.getViewSize();
    CRect area = size;
    if (!container.getBackground() && container.getNbViews() > 0) {
        area = container.getView(0)->getViewSize();
        for (int32_t i = 1; i < container.getNbViews(); ++i)
            area.unionWith(container.getView(i)->getViewSize());
        area.offset(size.left, size.top);
    }
    // Kept for the zoom too: the frame scales the area from its unscaled copy.
    container.setKeepUnscaledSize(true);
    container.setMouseableArea(area);
    container.setKeepUnscaledSize(false);
    container.setVisible(container.getNbViews() > 0 || container.getBackground());
}

void XMLGUIEditor::refreshGUIContainers(DID dataId)
{
    DID resolved = dataId;
    SlotState* state = getSlotState(dataId, &resolved);
    const uint16_t category = didCategory(resolved);
    // A page may name containers of its own: walk a copy, and only those still registered.
    // Then the containers that the pages just built, which the copy did not hold: they
    // take the slot's file for their name, as the others took theirs (a few levels deep).
    uint64_t newerThan = 0;
    bool anyLoaded = false;
    for (int level = 0; level < 4; ++level) {
        const uint64_t mark = GUIContainer::nextSerial();
        const auto containers = m_guiContainers;
        bool loaded = false;
        for (const auto& [name, container] : containers) {
            auto still = m_guiContainers.find(name);
            if (still == m_guiContainers.end() || still->second != container || !container)
                continue;
            if (container->serial < newerThan || !sameCategoryAndIndex(container->followedDataId, resolved))
                continue;
            if (level > 0 && state) {
                auto file = state->containerPaths.find(name);
                container->setContainerFile(resolved, file == state->containerPaths.end() ? std::string()
                                                                                         : file->second);
            }
            loaded = true;
            reloadGUIContainer(*container, resolved, state ? state->parameterInfos.data() : nullptr);
            container->invalid();
            container->setDirty(true);
        }
        if (!loaded)
            break;
        anyLoaded = true;
        newerThan = mark;
    }
    // Once for all the pages just built: their slot texts, counts and program menus.
    if (anyLoaded && category == 2 && state) {
        for (uint16_t index = 155; index <= 158; ++index)
            setLabelText(makeDID(2, didSlot(resolved), index), state->logicLevelTexts[index - 155]);
        setParameters(makeDID(1, didSlot(resolved), 0), state->sfzSectionCounts.data(),
                      int32_t(state->sfzSectionCounts.size()));
        updateProgramNameDisplays(resolved);
    }
}

void XMLGUIEditor::assignContainerFiles(DID dataId, const std::map<std::string, std::string>& files)
{
    for (const auto& [name, container] : m_guiContainers) {
        if (!container || !sameCategoryAndIndex(container->followedDataId, dataId))
            continue;
        auto file = files.find(name);
        container->setContainerFile(dataId, file == files.end() ? std::string() : file->second);
    }
    setSlotActiveMain(dataId, false);
}

void XMLGUIEditor::clearContainerFiles(DID dataId) { assignContainerFiles(dataId, {}); }
