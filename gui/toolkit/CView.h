// CView: base of everything shown in an editor window.
//
// Coordinates: a view's rectangle is in its parent container's coordinates (origin
// at the container's top-left). Handlers receive points in those coordinates too.
// Redrawing is two-step: a view marks itself dirty; the frame's idle turns dirty
// flags into rectangles and its paint pass calls drawRect, and draw clears the flag.
// Every geometry keeps an unscaled copy that setScaleFactor scales again.
#pragma once

#include "CBaseObject.h"
#include "CGeometry.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

class CBitmap;
class CDrawContext;
class CDragContainer;
class CFrame;
class CViewContainer;
class VSTGUIEditorInterface;

// Buttons and modifiers of a mouse event.
using CMouseButtons = std::int32_t;
inline constexpr CMouseButtons kLButton = 0x2;
inline constexpr CMouseButtons kMButton = 0x4;
inline constexpr CMouseButtons kRButton = 0x8;
inline constexpr CMouseButtons kShift = 0x10;
inline constexpr CMouseButtons kControl = 0x20;
inline constexpr CMouseButtons kAlt = 0x40;
inline constexpr CMouseButtons kDoubleClick = 0x400;

// Result of the mouse handlers.
using CMouseResult = std::int32_t;
inline constexpr CMouseResult kMouseEventNotImplemented = 0;
inline constexpr CMouseResult kMouseEventHandled = 1;
inline constexpr CMouseResult kMouseEventNotHandled = 2;
inline constexpr CMouseResult kMouseDownEventHandledButDontNeedMovedOrUpEvents = 3;

// Autosize flags, read by the parent container when it changes size.
inline constexpr std::int32_t kAutosizeLeft = 0x1;
inline constexpr std::int32_t kAutosizeTop = 0x2;
inline constexpr std::int32_t kAutosizeRight = 0x4;
inline constexpr std::int32_t kAutosizeBottom = 0x8;
inline constexpr std::int32_t kAutosizeColumn = 0x10;
inline constexpr std::int32_t kAutosizeRow = 0x20;

inline constexpr std::int32_t kViewBoundariesMode = 8888;

// Key event as the platform layer fills it.
struct CKeyCode {
    std::int64_t character = 0; // UTF-32, 0 when a virtual key is reported
    std::int32_t virt = 0;      // 0 when a character is reported
    std::uint32_t modifier = 0; // Shift 1, Alt 2, Control 8
};

class CView : public CBaseObject {
public:
    explicit CView(const CRect& size);
    ~CView() override;

    std::int32_t notify(CBaseObject* sender, CMessage message) override;

    virtual void draw(CDrawContext* context);
    virtual void drawRect(CDrawContext* context, const CRect& updateRect);
    virtual void drawBoundaries(CDrawContext* context, const CRect& updateRect, std::int32_t mode);
    virtual bool checkUpdate(const CRect& rect) const;
    virtual bool isDirty() const { return m_dirty; }
    virtual void setDirty(bool dirty = true)
    {
        m_dirty = dirty;
        if (dirty)
            noteChange();
    }
    virtual void invalidRect(const CRect& rect);
    virtual void invalid();
    virtual void setVisible(bool visible);

    virtual CMouseResult onMouseDown(CPoint& where, const CMouseButtons& buttons);
    virtual CMouseResult onMouseUp(CPoint& where, const CMouseButtons& buttons);
    virtual CMouseResult onMouseMoved(CPoint& where, const CMouseButtons& buttons);
    virtual CMouseResult onModeMouseDown(CPoint& where, const CMouseButtons& buttons, std::int32_t mode);
    virtual CMouseResult onModeMouseUp(CPoint& where, const CMouseButtons& buttons, std::int32_t mode);
    virtual CMouseResult onModeMouseMoved(CPoint& where, const CMouseButtons& buttons, std::int32_t mode);
    virtual CMouseResult onMouseEntered(CPoint& where, const CMouseButtons& buttons);
    virtual CMouseResult onMouseExited(CPoint& where, const CMouseButtons& buttons);
    virtual CMouseResult onModeMouseEntered(CPoint& where, const CMouseButtons& buttons, std::int32_t mode);
    virtual CMouseResult onModeMouseExited(CPoint& where, const CMouseButtons& buttons, std::int32_t mode);
    virtual bool hitTest(const CPoint& where, const CMouseButtons& buttons);
    // axis 0 horizontal, 1 vertical; distance in signed wheel steps
    virtual std::int32_t onWheel(const CPoint& where, std::int32_t axis, float distance, const CMouseButtons& buttons);
    virtual void setMouseEnabled(bool enabled) { m_mouseEnabled = enabled; }
    virtual bool getMouseEnabled() const { return m_mouseEnabled; }
    virtual void setMouseableArea(const CRect& rect);
    virtual CRect getMouseableArea() const { return m_mouseableArea; }
    virtual CRect& getMouseableAreaRef() { return m_mouseableArea; }

    virtual std::int32_t onDrop(CDragContainer* drag, const CPoint& where);
    virtual void onDragEnter(CDragContainer* drag, const CPoint& where);
    virtual void onDragLeave(CDragContainer* drag, const CPoint& where);
    virtual void onDragMove(CDragContainer* drag, const CPoint& where);
    virtual std::int32_t acceptsFiles();
    virtual std::int32_t acceptsText();
    virtual std::int32_t acceptsUrl(const std::string& url);
    virtual std::int32_t acceptsFileName(const std::string& name);
    virtual void onFilesDropped(const std::set<std::string>& files, std::int32_t x, std::int32_t y, std::int32_t operation);
    virtual void onUrlDropped(const std::string& url, std::int32_t x, std::int32_t y, std::int32_t operation);
    virtual void onTextDropped(const std::string& text, std::int32_t x, std::int32_t y, std::int32_t operation);

    // -1: not handled; anything else stops the dispatch.
    virtual std::int32_t onKeyDown(CKeyCode& key);
    virtual std::int32_t onKeyUp(CKeyCode& key);

    virtual void setViewSize(const CRect& rect, bool invalidate = true);
    virtual void setUnscaledViewSize(const CRect& rect);
    virtual CRect getViewSize() const { return m_size; }
    virtual CRect& getViewSizeRef() { return m_size; }
    virtual CRect getVisibleSize() const;
    virtual void parentSizeChanged() {}
    virtual CPoint& frameToLocal(CPoint& point) const;
    virtual CPoint& localToFrame(CPoint& point) const;
    virtual void setAutosizeFlags(std::int32_t flags) { m_autosizeFlags = flags; }
    virtual std::int32_t getAutosizeFlags() const { return m_autosizeFlags; }
    virtual void looseFocus() {}
    virtual void takeFocus() {}
    virtual bool wantsFocus() const { return m_wantsFocus; }
    virtual void setWantsFocus(bool wants) { m_wantsFocus = wants; }
    virtual void setBackground(CBitmap* bitmap);
    virtual CBitmap* getBackground() const { return m_background; }
    virtual void setDisabledBackground(CBitmap* bitmap);
    virtual CBitmap* getDisabledBackground() const { return m_disabledBackground; }
    virtual void setHoverBackground(CBitmap* bitmap);
    virtual CBitmap* getHoverBackground() const { return m_hoverBackground; }
    virtual void setTransparency(bool transparent) { m_transparent = transparent; }
    virtual bool getTransparency() const { return m_transparent; }
    virtual bool removed(CView* parent);
    virtual bool attached(CView* parent);
    virtual bool setPendingParent(CViewContainer* container);
    virtual VSTGUIEditorInterface* getEditor() const;
    virtual bool isTypeOf(const char* className) const;
    virtual void handleViewCommand(const std::string& command, bool propagate);
    virtual void setActive(bool active);
    virtual void setMouseOver(bool over);
    virtual bool isActive() const { return m_active; }
    virtual bool isMouseOver() const { return m_mouseOver; }
    virtual void setHighlightLightness(double delta) { m_highlightLightness = delta; }
    virtual void setScaleFactor(double factor);
    virtual void setKeepUnscaledSize(bool keep) { m_keepUnscaled = keep; }
    virtual void applyProperties(const std::map<std::string, std::string>& properties);
    virtual void setHoverTracking(bool tracking) { m_hoverTracking = tracking; }
    virtual void setParentView(CView* parent) { m_parentView = parent; }
    virtual void setParentFrame(CFrame* frame) { m_parentFrame = frame; }
    virtual CBitmap* getDrawBackground() const;

    bool setAttribute(std::uint32_t id, std::int32_t size, const void* data);
    bool getAttributeSize(std::uint32_t id, std::int32_t& size) const;
    bool getAttribute(std::uint32_t id, std::int32_t bufferSize, void* buffer, std::int32_t& size) const;
    bool removeAttribute(std::uint32_t id);
    void setCustomMouseableArea(const std::vector<CPoint>& polygon);
    void setCrossingAreas(const std::vector<CRect>& areas);

    const std::vector<CRect>& getCrossingAreas() const { return m_crossingAreas; }
    CFrame* getFrame() const { return m_parentFrame; }
    CView* getParentView() const { return m_parentView; }
    bool isAttached() const { return m_attached; }
    bool isVisible() const { return m_visible; }
    double getScaleFactor() const { return m_scaleFactor; }
    double getHighlightLightness() const { return m_highlightLightness; }
    bool getHoverTracking() const { return m_hoverTracking; }

    // Moves on with every change any view reports (dirty marks, invalidations, new
    // values, children added or removed): whoever reads the views' state may skip the
    // work while it stands still.
    static std::uint64_t changeCount();
    static void noteChange();

protected:
    CRect m_size;
    CRect m_unscaledSize;
    CRect m_mouseableArea;
    CRect m_unscaledMouseableArea;
    CFrame* m_parentFrame = nullptr;
    CView* m_parentView = nullptr;
    CViewContainer* m_pendingParent = nullptr;
    bool m_dirty = false;
    bool m_mouseEnabled = true;
    bool m_transparent = false;
    bool m_wantsFocus = false;
    bool m_attached = false;
    bool m_visible = true;
    std::int32_t m_autosizeFlags = 0;
    CBitmap* m_background = nullptr;

private:
    struct Attribute;
    void rebuildPolygonEdges();
    static void replaceBitmap(CBitmap*& slot, CBitmap* bitmap);

    Attribute* m_attributes = nullptr;

protected:
    CBitmap* m_disabledBackground = nullptr;
    bool m_active = true;
    CBitmap* m_hoverBackground = nullptr;
    bool m_mouseOver = false;
    bool m_hoverTracking = false;
    double m_highlightLightness = 0.0;
    std::vector<CPoint> m_customArea;
    std::vector<CPoint> m_unscaledCustomArea;
    std::vector<double> m_customAreaConstants;
    std::vector<double> m_customAreaMultiples;
    std::vector<CRect> m_crossingAreas;
    std::vector<CRect> m_unscaledCrossingAreas;
    bool m_keepUnscaled = false;
    double m_scaleFactor = 1.0;
};
