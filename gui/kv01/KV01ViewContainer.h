// A named panel: the view-container manager files it under its identifier and
// aliases so that configuration sets can move it between hosts. It may carry a
// contextual version (a second panel, out of the tree) that a click shows inside the
// container named by its contextual target, a changer display over that context
// that names what it shows and switches it by menu or arrow keys, and a closer: the
// expand button whose panel it is, told when a click lands on an empty spot.
#pragma once

#include "CControl.h"
#include "CViewContainer.h"

#include <map>
#include <string>
#include <vector>

class CFontDesc;
class COptionMenu2;
class KV01ViewContainerManager;

struct KV01ViewContainerSettings {
    CFrame* frame = nullptr;
    CRect size;
    CColor backgroundColor{255, 255, 255, 0};
    std::string identifier;
    std::string contextualTarget;
    std::vector<std::string> aliases;
    CColor contextualFillColor{255, 255, 255, 0};
    CColor contextualFrameColor{255, 255, 255, 0};
    double contextualFrameWidth = 1.0;
    // 0 stroked, 1 filled, 2 both.
    int32_t contextualDrawStyle = 1;
    bool contextualFillBefore = false;
    bool contextualChanger = false;
    CRect contextualChangerRect;
    // Null: kFont12. Not owned.
    CFontDesc* changerFont = nullptr;
    CColor changerFontColor{255, 255, 255, 0};
    CColor changerFontColorHL{255, 255, 255, 0};
    CColor changerFontColorDisabled{255, 255, 255, 255};
    // 0 left, 1 centre, 2 right.
    int32_t changerTextAlignment = 0;
    std::map<std::string, std::string> contextualChangerMappings;
    double changerTextMargin = 0;
};

class KV01ViewContainer : public CViewContainer {
public:
    // Registers itself with the manager.
    KV01ViewContainer(const KV01ViewContainerSettings& settings, KV01ViewContainerManager* manager);
    ~KV01ViewContainer() override;

    std::int32_t notify(CBaseObject* sender, CMessage message) override;
    void drawRect(CDrawContext* context, const CRect& updateRect) override;
    CMouseResult onMouseDown(CPoint& where, const CMouseButtons& buttons) override;
    CMouseResult onMouseUp(CPoint& where, const CMouseButtons& buttons) override;
    CMouseResult onMouseMoved(CPoint& where, const CMouseButtons& buttons) override;
    CMouseResult onMouseExited(CPoint& where, const CMouseButtons& buttons) override;
    std::int32_t onKeyDown(CKeyCode& key) override;
    bool removed(CView* parent) override;
    bool isTypeOf(const char* className) const override;
    void setActive(bool active) override;
    void setScaleFactor(double factor) override;
    using CViewContainer::addView;
    bool addView(CView* view) override;
    CView* getViewAt(const CPoint& where, bool deep = false, bool selfWhenNone = false) const override;

    void setKeepContextual(bool keep) { m_keepContextual = keep; }
    bool getKeepContextual() const { return m_keepContextual; }
    void setContextualOnAnyClick(bool on) { m_contextualOnAnyClick = on; }
    void setContextView(bool on) { m_contextView = on; }
    // Takes over the creator's reference of the version; it goes with this container.
    void setContextualVersion(KV01ViewContainer* version);
    KV01ViewContainer* getContextualVersion() const { return m_contextualVersion; }
    // Whose contextual version this container is, or null.
    KV01ViewContainer* getContextualOwner() const { return m_contextualOwner; }
    void setExpandedViewCloser(CControlListener* closer) { m_closer = closer; }
    void setCloseListener(CControlListener* closer) { m_closer = closer; }
    CControlListener* getExpandedViewCloser() const { return m_closer; }

    const std::string& getIdentifier() const { return m_settings.identifier; }
    const std::string& getContextualTarget() const { return m_settings.contextualTarget; }
    std::vector<std::string> getAliases() const { return m_settings.aliases; }
    const KV01ViewContainerSettings& getSettings() const { return m_settings; }
    bool isChangerHovered() const { return m_changerHovered; }
    void clearChangerHovered() { m_changerHovered = false; }
    const CRect& getChangerRect() const { return m_changerRect; }
    double getChangerMargin() const { return m_changerMargin; }
    COptionMenu2* getChangerMenu() const { return m_changerMenu; }
    // The contextual version is shown somewhere.
    bool isContextualShown() const;
    // The parent view, else the container it waits in while that one is not attached.
    CViewContainer* holder() const;
    // The manager the container reports to goes away first.
    void forgetManager() { m_manager = nullptr; }

private:
    bool hitsChanger(const CPoint& where) const;
    // The contextee the changer's context shows, or empty.
    std::string shownContextee() const;
    void placeChoice(const std::string& choice);
    bool emptySpot(const CPoint& where);
    void releaseChangerMenu();

    KV01ViewContainerSettings m_settings;
    KV01ViewContainerManager* m_manager;
    KV01ViewContainer* m_contextualVersion = nullptr;
    KV01ViewContainer* m_contextualOwner = nullptr;
    CControlListener* m_closer = nullptr;
    bool m_keepContextual = false;
    bool m_contextualOnAnyClick = false;
    bool m_contextView = false;
    bool m_changerHovered = false;
    CRect m_changerRect;
    double m_changerMargin = 0;
    COptionMenu2* m_changerMenu = nullptr;
    // The last mouse position seen inside, relative to the top-left corner.
    bool m_mouseInside = false;
    CPoint m_lastMouse;
};
