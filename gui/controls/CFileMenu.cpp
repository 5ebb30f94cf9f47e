/*
 * Adds to the menu wrapper what file and preset menus need. The file menu shares one popup menu
 * with others of its kind: it counts a reference for its own lifetime and attaches the shared menu
 * to its container whenever that menu hangs nowhere, at the latest on a press. The preset menu
 * turns the slot state into a selected entry and a shown name, both looked up under its preset
 * target.
 */
#include "CFileMenu.h"

#include "../editor/SlotState.h"
#include "CViewContainer.h"

#include <cstring>

CFileMenu::CFileMenu(const CRect& size, CControlListener* l, std::int64_t t, COptionMenu1* m, bool keys,
                     CBitmap* prevBitmap, CBitmap* nextBitmap, std::int32_t layout, std::int32_t, std::int32_t)
    : COptionMenu1Wrapper(size, l, t, m, keys, 0, 0, prevBitmap, nextBitmap, nullptr, layout, 0, false)
{
    // Paired with the release in the destructor; a file menu without a menu is allowed, so both
    // test for null.
    if (menu)
        menu->addReference();
}

CFileMenu::~CFileMenu()
{
    if (menu)
        menu->dropReference();
    // The base destructor runs after this body and finds no menu to touch.
    menu = nullptr;
}

bool CFileMenu::isTypeOf(const char* className) const
{
    return std::strcmp(className, "CFileMenu") == 0 || COptionMenu1Wrapper::isTypeOf(className);
}

// The shared menu opens its popup on the frame it finds through its parent; it is
// attached to whichever file menu's container came last and stays there.
bool CFileMenu::attached(CView* parent)
{
    if (!COptionMenu1Wrapper::attached(parent))
        return false;
    // An attached menu is left where it is, even under another container.
    if (menu && !menu->isAttached())
        menu->attached(parent);
    return true;
}

bool CFileMenu::removed(CView* parent)
{
    if (!COptionMenu1Wrapper::removed(parent))
        return false;
    // Only the container that holds the shared menu takes it down. Without the parent test,
    // removing one file menu would detach a popup that lives beside another.
    if (menu && menu->isAttached() && menu->getParentView() == parent)
        menu->removed(parent);
    return true;
}

CMouseResult CFileMenu::onMouseDown(CPoint& where, const CMouseButtons& buttons)
{
    // Must come before the base handles the press, which may need the menu's parent to open the
    // popup.
    if (menu && !menu->isAttached() && getParentView())
        menu->attached(getParentView());
    return COptionMenu1Wrapper::onMouseDown(where, buttons);
}

CPresetMenu::CPresetMenu(const CRect& size, CControlListener* l, std::int64_t t, COptionMenu1* m, bool keys,
                         CCoord spacing, double tolerance, const std::string& presetType,
                         const std::string& presetTarget, std::int32_t mask, CBitmap* prevBitmap, CBitmap* nextBitmap,
                         std::int32_t layout, bool toArrows, std::uint16_t lo, std::uint16_t hi,
                         std::int32_t behaviour, std::int32_t drawFrame, std::int32_t asType)
    : COptionMenu1Wrapper(size, l, t, m, keys, spacing, tolerance, prevBitmap, nextBitmap, nullptr, layout,
                          drawFrame == 1 ? 0 : kNoFrame, toArrows),
      entryMask(mask)
{
    type = presetType;
    target = presetTarget;
    paramLo = lo;
    paramHi = hi;
    paramBehaviour = behaviour;
    saveTargetAsType = asType;
}

CPresetMenu::~CPresetMenu() = default;

bool CPresetMenu::isTypeOf(const char* className) const
{
    return std::strcmp(className, "CPresetMenu") == 0 || COptionMenu1Wrapper::isTypeOf(className);
}

void CPresetMenu::setVisible(bool visible)
{
    COptionMenu1Wrapper::setVisible(visible);
    // The menu is a sibling view and not a child of this one, so hiding the wrapper alone would
    // leave it showing.
    if (menu)
        menu->setVisible(visible);
}

void CPresetMenu::updateFromPresetState(const EditorSlotState* state)
{
    if (state)
        updateFromPresetState(&state->presetNames, &state->presetPaths);
    else
        updateFromPresetState(nullptr, nullptr);
}

void CPresetMenu::updateFromPresetState(const std::map<vktstring, vktstring>* names,
                                        const std::map<vktstring, vktstring>* paths)
{
    std::string text = "-";
    if (names)
        if (auto it = names->find(target); it != names->end() && !it->second.empty())
            text = it->second;
    if (paths)
        if (auto it = paths->find(target); it != paths->end()) {
            std::string p = it->second;
            // The extension goes: the text before the last '.'.
            if (const size_t dot = p.rfind('.'); dot != std::string::npos)
                p.erase(dot);
            // With target "abc" the path "/x/abc/Lead.ext" is now "/x/abc/Lead"; the target is
            // found at 3, and the text from 3 + 3 + 1 = 7 on is "Lead".
            const size_t at = target.empty() ? std::string::npos : p.find(target);
            // The minimum covers a path that ends with the target itself: the start would lie one
            // past the end, and substr would throw.
            if (at != std::string::npos)
                p = p.substr(std::min(p.size(), at + target.size() + 1));
            // The prefixed forms are tried in turn, and only for a path that was cut at the
            // target.
            if (!selectPath(p) && at != std::string::npos && !selectPath("user/" + p))
                selectPath("system/" + p);
        }
    setCurrentPath(text);
}
