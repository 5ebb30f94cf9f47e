// A new skin variant rebuilds the open editor in place: the frame, the slot states,
// the timers and the engine's registration of the editor stay; every view and every
// registration of the old GUI goes. This runs inside the engine's view refresh, under
// its views lock, so nothing here may add or remove an engine view.
#include "XMLGUIEditor.h"

#include "CBitmap.h"
#include "CFrame.h"
#include "CScrollView.h"
#include "Setup.h"
#include "XMLGUIBitmapLoader.h"

#include <TVK/Log.h>

#include <tinyxml.h>

#include <exception>
#include <utility>

void XMLGUIEditor::changeSkinVariant(DID did)
{
    const int32_t variant = m_setup ? m_setup->skinVariant : 0;
    setControlsValue(did, float(variant));
    if (variant == m_skinVariant)
        return;
    m_skinVariant = variant;
    if (!frame)
        return;

    // The old GUI's bitmaps are given back only once the new one took its own, so the
    // cache keeps what both use.
    auto oldReferences = std::exchange(bitmapReferences, {});
    auto oldVariants = std::exchange(scaledVariants, {});
    loadedBitmaps.clear();

    // Views the user hid stay hidden when the new GUI has a view of the same name.
    std::map<std::string, bool> shown;
    for (const auto& [name, view] : namedScrollViews)
        if (view)
            shown.emplace(name, view->isVisible());
    for (const auto& [name, view] : expandableViews)
        if (view)
            shown.emplace(name, view->isVisible());
    forgetBuiltViews();
    pendingValueNameMenus.clear();
    namedColors.clear();
    frame->removeAll();
    // The new GUI makes its own listers; the preset source stays with the editor.
    releaseBrowserSources(false);
    releaseFileMenus();
    // The new GUI's properties make its own.
    releaseModulationLists();
    frame->invalid();
    viewContainerManager.reset();

    loadGuiDescription(chooseGuiFile());
    TiXmlElement* root = guiDocument ? guiDocument->FirstChildElement("GUI") : nullptr;
    if (root) {
        {
            // One build, its lines counted from the background on.
            GUIFileGuard::Scope building(guiFileGuard, documentPath);
            CBitmap* background = nullptr;
            CColor colour{0, 0, 0, 255};
            chooseBackground(*root, background, colour);
            if (background)
                frame->setBackground(background);
            else
                frame->setBackgroundColor(colour);
            m_building = false;
            try {
                guiFileGuard.take(documentBytes, documentPath);
                createChildren(root, frame);
            } catch (const std::exception&) {
                logError("major error reading xml file:", m_descriptionPath);
            }
        }
        m_building = true;
        if (!modulatedParamSource.empty())
            addCustomDataClient(makeDID(2, kActiveSlot, 0), nullptr, modulatedParamSource, this);
        const double scale = frame->getScaleFactor();
        viewContainerManager.setZoom(scale);
        frame->setScaleFactor(scale);
        // The new bitmaps were loaded at the editor's zoom; they draw at the frame's.
        if (zoomFactor != scale)
            rescaleBitmaps(zoomFactor, scale);
        styles.clear();
        styleMacros.clear();
        macroTexts.clear();
    }
    for (const auto& [name, visible] : shown) {
        auto scroll = namedScrollViews.find(name);
        if (scroll != namedScrollViews.end() && scroll->second)
            scroll->second->setVisible(visible);
        auto panel = expandableViews.find(name);
        if (panel != expandableViews.end() && panel->second)
            panel->second->setVisible(visible);
    }
    for (const auto& [bitmap, zoom] : oldVariants)
        bitmap->releaseScaledVariant(zoom);
    giveBackBitmaps(oldReferences);

    setControlsValue(did, float(variant));
    viewContainerManager.resolveAssociations();
    // Wrapper, engine and product versions, the two session versions, the scale name.
    static constexpr std::pair<uint16_t, size_t> kRemembered[] = {{13, 3}, {2, 1}, {7, 2}, {16, 4}, {17, 5}, {1, 0}};
    for (const auto& [index, slot] : kRemembered)
        setControlLabelText(index, m_rememberedTexts[slot]);
    // The new GUI's slot pages start without files: each slot's pages come back as the
    // old GUI showed them, not only after the next program.
    for (uint16_t i = 0; i < m_instrumentSlotCount && m_instrumentSlots; ++i)
        if (!m_instrumentSlots[i].containerPaths.empty())
            assignContainerFiles(makeDID(2, i, 146), m_instrumentSlots[i].containerPaths);
    for (uint16_t i = 0; i < m_effectSlotCount && m_effectSlots; ++i)
        if (!m_effectSlots[i].containerPaths.empty())
            assignContainerFiles(makeDID(5, i, 3), m_effectSlots[i].containerPaths);
    frame->invalid();
    writeTreeFile();
}
