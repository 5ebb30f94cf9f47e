// CFrame: root of a view tree and the only view with a window.
//
// It routes the window's mouse, wheel and key events (mouse observer, keyboard
// hooks, modal view, popups, overlays, focus view, then the tree), collects dirty
// rectangles and paints them in one pass from the editor's paint tick, and owns the
// one running file dialog and message box. The window is an IPlatformFrame: the X11
// one when built with a parent window, an off-screen one in tests, none at all for
// the plain drawing frame.
#pragma once

#include "CViewContainer.h"
#include "IPlatformFrame.h"

#include <TVK/Dialogs.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class PlatformDrawContext;
class CDrawContext;
class CFontDesc;
namespace tessiv {
class TimerRectifier;
}

class CFrameViewSizeChangedListener {
public:
    virtual ~CFrameViewSizeChangedListener() = default;
    virtual void viewSizeChanged(CFrame* frame, int width, int height) = 0;
    // The part of the screen the window may take changed (a panel, a monitor, the
    // desktop): what fits is asked again.
    virtual void workAreaChanged(CFrame* frame) { (void)frame; }
};

class IMouseObserver {
public:
    virtual ~IMouseObserver() = default;
    virtual void onMouseEntered(CView* view, CFrame* frame) = 0;
    virtual void onMouseExited(CView* view, CFrame* frame) = 0;
    virtual void onMouseMoved(CFrame*, const CPoint&) {}
    virtual void onMouseDown(CFrame* frame, const CPoint& where) = 0;
};

class IKeyboardHook {
public:
    virtual ~IKeyboardHook() = default;
    virtual std::int32_t onKeyDown(const CKeyCode& key) = 0;
    virtual std::int32_t onKeyUp(const CKeyCode& key) = 0;
};

// The X11 window for a parent window id; defined by the platform layer.
std::unique_ptr<IPlatformFrame> createX11PlatformFrame(std::uint32_t parentWindow, const CRect& size);

// A text drawn beside the pointer while a drag runs: lines split at line feeds, in the
// font (the default without one) and colour (opaque black when unset); it goes with the
// mouse-up that ends the drag.
struct CDragCaption {
    std::string text;
    CFontDesc* font = nullptr;
    CColor colour{255, 255, 255, 0};
};

class CFrame : public CViewContainer, public PFileDialogManager, public PopupModalDialogManager {
public:
    // A frame without window: drawing and routing only.
    CFrame(const CRect& size, VSTGUIEditorInterface* editor = nullptr);
    // An X11 window inside *systemWindow (its low 32 bits are the X window id).
    CFrame(const CRect& size, void* systemWindow, VSTGUIEditorInterface* editor, double zoomFactor = 1.0, std::int32_t style = 0);
    // The given window (tests pass an off-screen one).
    CFrame(const CRect& size, std::unique_ptr<IPlatformFrame> platform, VSTGUIEditorInterface* editor = nullptr);
    ~CFrame() override;

    VSTGUIEditorInterface* getEditor() const override { return m_editor; }
    bool isTypeOf(const char* className) const override;
    void draw(CDrawContext* context) override;
    void drawRect(CDrawContext* context, const CRect& updateRect) override;
    // Frame coordinates; merged into the dirty list.
    void invalidRect(const CRect& rect) override;
    void invalid() override;
    // The frame's own size is not scaled.
    void setScaleFactor(double factor) override;
    void setViewSize(const CRect& rect, bool invalidate = true) override;

    CMouseResult onMouseDown(CPoint& where, const CMouseButtons& buttons) override;
    CMouseResult onMouseUp(CPoint& where, const CMouseButtons& buttons) override;
    CMouseResult onMouseMoved(CPoint& where, const CMouseButtons& buttons) override;
    CMouseResult onMouseExited(CPoint& where, const CMouseButtons& buttons) override;
    std::int32_t onWheel(const CPoint& where, std::int32_t axis, float distance, const CMouseButtons& buttons) override;
    std::int32_t onKeyDown(CKeyCode& key) override;
    std::int32_t onKeyUp(CKeyCode& key) override;
    bool removeView(CView* view, bool withForget = true, bool invalidate = true) override;
    bool removeAll(bool withForget = true) override;
    CView* getViewAt(const CPoint& where, bool deep = false, bool selfWhenNone = false) const override;
    bool advanceNextFocusView(CView* current, bool reverse = false) override;

    virtual bool idle();
    virtual void doIdleStuff();
    virtual std::int32_t getKnobMode() const;
    virtual bool setSize(double width, double height);
    virtual bool getGeometry(CRect& rect);
    virtual bool getInitialSize(CRect& rect) const;
    virtual bool setModalView(CView* view);
    virtual CView* getModalView() const { return m_modalView; }
    virtual void beginEdit(std::int32_t tag);
    virtual void endEdit(std::int32_t tag);
    virtual void setCursor(std::int32_t type);
    virtual void setFocusView(CView* view);
    virtual void giveFocusTo(CView* view);
    virtual CView* getFocusView() const { return m_focusView; }
    virtual void onViewRemoved(CView* view);
    virtual bool setOpen(bool open);
    virtual bool isOpen() const { return m_open; }
    virtual void setWindowActive(bool active) { m_windowActive = active; }
    virtual bool isWindowActive() const { return m_windowActive; }
    virtual void setDirtyInRect(const CRect& rect);
    virtual IMouseObserver* getMouseObserver() const { return m_mouseObserver; }
    virtual void setMouseObserver(IMouseObserver* observer);
    virtual void setZoomFactor(double zoom) { m_zoomFactor = zoom; }

    bool canOpenDialog(const vktstring&, const void*, const vktstring&, void*) override { return m_runningDialog == nullptr; }
    void setRunningDialog(DialogProcess* dialog, const FileDialogCompletion& completion) override;
    void dialogFinished() override;
    bool canOpenPopup(const vktstring&, const vktstring&, void*) override { return m_popups.idle(); }
    void setRunningPopup(MessageBoxProcess* box, const MessageBoxCompletion& completion) override;
    void popupFinished() override;
    // Boxes asked for while one runs are shown in turn, each once.
    bool queuePopup(MessageBoxProcess* box, const MessageBoxCompletion& completion) override;
    size_t waitingPopups() const { return m_popups.waiting(); }
    size_t uncountedPopups() const { return m_popups.uncounted(); }

    // Builds a new window inside *systemWindow; false without one or when it fails.
    bool open(void* systemWindow);
    // True while a working window exists.
    bool hasWindow() const { return m_platform && m_platform->isValid(); }
    IPlatformFrame* getPlatformFrame() const { return m_platform.get(); }
    // A new front end with one reference for the caller; null for false or without window.
    CDrawContext* createDrawContext(bool create);
    void paintDirtyRects();
    // On every readiness report of the window's descriptor.
    void handlePlatformEvents();
    void pollDialogs();
    // Polls the dialogs of frames that are gone; true when none is left.
    static bool reapOrphanedDialogs();
    int getFileDescriptor() const { return m_platform ? m_platform->getFileDescriptor() : -1; }
    void* getSystemWindow() const { return m_systemWindow; }
    void setSizeListener(CFrameViewSizeChangedListener* listener) { m_sizeListener = listener; }
    // From the platform frame, on the frame's thread.
    void onWorkAreaChanged()
    {
        if (m_sizeListener)
            m_sizeListener->workAreaChanged(this);
    }
    void setDisplayMode(std::int32_t mode);
    std::int32_t getDisplayMode() const { return m_displayMode; }
    // Clicks on learnable controls select them for MIDI learn (mouse mode 1).
    void setLearnClickMode(bool on) { m_mouseMode = on ? 1 : 0; }
    bool getLearnClickMode() const { return m_mouseMode == 1; }
    // The window's rectangle now, and the one the frame was built with.
    CRect getCurrentRect() const { return m_size; }
    CRect getUnscaledRect() const { return m_initialSize; }
    void setMouseMode(std::int32_t mode) { m_mouseMode = mode; }
    std::int32_t getMouseMode() const { return m_mouseMode; }
    double getZoomFactor() const { return m_zoomFactor; }
    void setThemeColor1(const CColor& c) { m_themeColors[0] = c; }
    void setThemeColor2(const CColor& c) { m_themeColors[1] = c; }
    void setThemeColor3(const CColor& c) { m_themeColors[2] = c; }
    void setThemeColor4(const CColor& c) { m_themeColors[3] = c; }
    CColor getThemeColor1() const { return m_themeColors[0]; }
    CColor getThemeColor2() const { return m_themeColors[1]; }
    CColor getThemeColor3() const { return m_themeColors[2]; }
    CColor getThemeColor4() const { return m_themeColors[3]; }
    void setThemeFont(CFontDesc* font) { m_themeFont = font; }
    CFontDesc* getThemeFont() const { return m_themeFont; }
    void setBoundariesColor(const CColor& color) { m_boundariesColor = color; }
    CColor getBoundariesColor() const { return m_boundariesColor; }
    bool setClipboardText(const char* text);
    bool getClipboardText(std::string& text);
    using DragCaption = CDragCaption;
    void startDragString(const CPoint& where, const std::string& item, bool copy, bool move,
                         const DragCaption& caption = {});
    void startDragStrings(const CPoint& where, const std::vector<std::string>& items, std::int32_t dropMode,
                          const DragCaption& caption = {});
    // The caption being shown and where (frame coordinates); null when none is.
    const DragCaption* getDragCaption() const { return m_dragCaptionShown ? &m_dragCaption : nullptr; }
    CRect getDragCaptionRect() const;
    void clearViews();

    void registerKeyboardHook(IKeyboardHook* hook);
    void unregisterKeyboardHook(IKeyboardHook* hook);
    void addOverlayView(CView* view);
    void removeOverlayView(CView* view);
    void collectOverlayRects(std::map<CView*, CRect>& rects) const;
    void addPopupView(CView* view);
    void removePopupView(CView* view);
    bool hasOverlayViews() const { return !m_overlayViews.empty(); }
    bool isTabNavigation() const { return m_tabNavigation; }
    const CPoint& getLastMouseDown() const { return m_lastMouseDown; }

    // Runs the task once the event being dispatched has returned, at once outside of one:
    // views that end themselves from their own handler are freed only when off the stack.
    void runAfterEvent(std::function<void()> task);

    void setHoverView(CView* view) { m_hoverView = view; }
    CView* getHoverView() const { return m_hoverView; }
    const std::vector<CRect>& getDirtyRects() const { return m_dirtyRects; }
    void clearDirtyRects() { m_dirtyRects.clear(); }

    // The texts on screen as the last paints drew them, in window coordinates: the box
    // a view gave each and where its glyphs cover. Filled only in test builds, where
    // the checks compare the two; each paint replaces what lay in its rectangle.
    struct DrawnText {
        std::string text;
        CRect box;
        CRect ink;
    };
    void noteDrawnText(const char* text, const CRect& box, const CRect& ink);
    const std::vector<DrawnText>& getDrawnTexts() const { return m_drawnTexts; }
    // Grows with every change of the list.
    std::uint64_t getDrawnTextsGeneration() const { return m_drawnTextsGeneration; }

protected:
    void initFrame();
    bool installPlatform(std::unique_ptr<IPlatformFrame> platform);
    // Popups, then overlays last to first: the first hit that takes the press.
    bool pressSpecialViews(CPoint& where, const CMouseButtons& buttons, CMouseResult& result);
    void drawClipped(CDrawContext* context, CView* view, const CRect& updateRect, bool boundaries);
    void runDeferredTasks();
    struct EventScope;

    VSTGUIEditorInterface* m_editor = nullptr;
    IMouseObserver* m_mouseObserver = nullptr;
    void* m_systemWindow = nullptr;
    std::uint64_t m_parentWindow = 0;
    std::unique_ptr<IPlatformFrame> m_platform;
    std::unique_ptr<PlatformDrawContext> m_platformContext;
    std::vector<CRect> m_dirtyRects;
    std::vector<DrawnText> m_drawnTexts;
    std::uint64_t m_drawnTextsGeneration = 0;
    DialogProcess* m_runningDialog = nullptr;
    FileDialogCompletion m_dialogCompletion;
    PopupQueue m_popups;
    std::vector<IKeyboardHook*> m_keyboardHooks;
    std::vector<CView*> m_popupViews;
    CView* m_modalView = nullptr;
    CView* m_focusView = nullptr;
    CView* m_hoverView = nullptr;
    bool m_windowActive = true;
    bool m_open = true;
    std::vector<CView*> m_overlayViews;
    std::vector<CView*> m_hiddenOverlayViews;
    double m_zoomFactor = 1.0;
    CRect m_initialSize;
    std::int32_t m_displayMode = 0;
    std::int32_t m_mouseMode = 0;
    CColor m_themeColors[4] = {kUnsetColor, kUnsetColor, kUnsetColor, kUnsetColor};
    CFontDesc* m_themeFont = nullptr;
    DragCaption m_dragCaption;
    CPoint m_dragCaptionAt;
    bool m_dragCaptionShown = false;
    void showDragCaption(const CPoint& where, const DragCaption& caption);
    void moveDragCaption(const CPoint& where);
    void hideDragCaption();
    void drawDragCaption(CDrawContext* context);
    CColor m_boundariesColor = kUnsetColor;
    CFrameViewSizeChangedListener* m_sizeListener = nullptr;
    bool m_styleFlag = false;
    bool m_tabNavigation = false;
    CPoint m_lastMouseDown;
    std::int32_t m_eventDepth = 0;
    std::vector<std::function<void()>> m_afterEvent;
};
