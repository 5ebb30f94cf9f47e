// CViewContainer: a view that holds other views.
//
// Children are kept in drawing order (first drawn first) and each node holds one
// reference; a new child comes with its creator's reference too, which the creator
// hands over (it does not drop it) and which removal with forget drops. Removal
// without forget leaves the child alive on the creator's reference. Events go to children from the last to the first, in the
// child's coordinates (the container's origin subtracted). Drawing: background,
// then shapes and children (shapes first unless told otherwise), each child clipped
// to itself and to the container.
#pragma once

#include "CView.h"

#include <vector>

class CControl;
class CDrawShape;

// Answers the drop queries of a container and receives its drops.
class CDropListener {
public:
    virtual ~CDropListener() = default;
    virtual std::int32_t acceptsFiles() { return 0; }
    virtual std::int32_t acceptsText() { return 0; }
    virtual std::int32_t acceptsUrl(const std::string&) { return 0; }
    virtual std::int32_t acceptsFileName(const std::string&) { return 0; }
    virtual void onFilesDropped(const std::set<std::string>&, std::int32_t, std::int32_t, std::int32_t) {}
    virtual void onUrlDropped(const std::string&, std::int32_t, std::int32_t, std::int32_t) {}
    virtual void onTextDropped(const std::string&, std::int32_t, std::int32_t, std::int32_t) {}
    virtual const char* getDropListenerName() const { return ""; }
};

// Offsets saved around the drawing of a container.
struct CDrawContextState {
    CPoint offset;
    CPoint screenOffset;
};

class CViewContainer : public CView {
public:
    CViewContainer(const CRect& size, CFrame* frame = nullptr, CBitmap* background = nullptr);
    ~CViewContainer() override;

    std::int32_t notify(CBaseObject* sender, CMessage message) override;
    void draw(CDrawContext* context) override;
    void drawRect(CDrawContext* context, const CRect& updateRect) override;
    void drawBoundaries(CDrawContext* context, const CRect& updateRect, std::int32_t mode) override;
    bool isDirty() const override;
    void invalidRect(const CRect& rect) override;
    void invalid() override;
    CMouseResult onMouseDown(CPoint& where, const CMouseButtons& buttons) override;
    CMouseResult onMouseUp(CPoint& where, const CMouseButtons& buttons) override;
    CMouseResult onMouseMoved(CPoint& where, const CMouseButtons& buttons) override;
    CMouseResult onModeMouseDown(CPoint& where, const CMouseButtons& buttons, std::int32_t mode) override;
    CMouseResult onModeMouseUp(CPoint& where, const CMouseButtons& buttons, std::int32_t mode) override;
    CMouseResult onModeMouseMoved(CPoint& where, const CMouseButtons& buttons, std::int32_t mode) override;
    std::int32_t onWheel(const CPoint& where, std::int32_t axis, float distance, const CMouseButtons& buttons) override;
    std::int32_t onDrop(CDragContainer* drag, const CPoint& where) override;
    void onDragEnter(CDragContainer* drag, const CPoint& where) override;
    void onDragLeave(CDragContainer* drag, const CPoint& where) override;
    void onDragMove(CDragContainer* drag, const CPoint& where) override;
    std::int32_t acceptsFiles() override;
    std::int32_t acceptsText() override;
    std::int32_t acceptsUrl(const std::string& url) override;
    std::int32_t acceptsFileName(const std::string& name) override;
    void onFilesDropped(const std::set<std::string>& files, std::int32_t x, std::int32_t y, std::int32_t operation) override;
    void onUrlDropped(const std::string& url, std::int32_t x, std::int32_t y, std::int32_t operation) override;
    void onTextDropped(const std::string& text, std::int32_t x, std::int32_t y, std::int32_t operation) override;
    std::int32_t onKeyDown(CKeyCode& key) override;
    std::int32_t onKeyUp(CKeyCode& key) override;
    void setViewSize(const CRect& rect, bool invalidate = true) override;
    void parentSizeChanged() override;
    CPoint& frameToLocal(CPoint& point) const override;
    CPoint& localToFrame(CPoint& point) const override;
    void looseFocus() override;
    void takeFocus() override;
    bool removed(CView* parent) override;
    bool attached(CView* parent) override;
    bool setPendingParent(CViewContainer* container) override;
    bool isTypeOf(const char* className) const override;
    void handleViewCommand(const std::string& command, bool propagate) override;
    void setActive(bool active) override;
    void setScaleFactor(double factor) override;
    void applyProperties(const std::map<std::string, std::string>& properties) override;

    virtual bool addView(CView* view);
    virtual bool addView(CView* view, const CRect& mouseableArea, bool mouseEnabled);
    // In front of `before`; in front of the last child when `before` is not a child.
    virtual bool addView(CView* view, CView* before);
    // withForget also drops the reference the creator handed over.
    virtual bool removeView(CView* view, bool withForget = true, bool invalidate = true);
    virtual bool removeAll(bool withForget = true);
    virtual bool isChild(CView* view) const;
    virtual std::int32_t getNbViews() const { return m_count; }
    virtual CView* getView(std::int32_t index) const;
    virtual CView* getViewAt(const CPoint& where, bool deep = false, bool selfWhenNone = false) const;
    virtual CViewContainer* getContainerAt(const CPoint& where, bool deep = true);
    // Children from the last, invisible ones skipped; deep searches child containers
    // first. Null (nothing) without a frame or while invisible.
    virtual CControl* getControlByTag(std::int64_t tag, bool deep = false) const;
    virtual void getControlsByTag(std::int64_t tag, std::vector<CControl*>& out, bool deep = false) const;
    virtual void setBackgroundColor(const CColor& color);
    virtual CColor getBackgroundColor() const { return m_backgroundColor; }
    virtual void setDisabledBackgroundColor(const CColor& color);
    virtual CColor getDisabledBackgroundColor() const { return m_disabledBackgroundColor; }
    virtual void setHoverBackgroundColor(const CColor& color);
    virtual CColor getHoverBackgroundColor() const { return m_hoverBackgroundColor; }
    virtual void setFrameColor(const CColor& color) { m_frameColor = color; }
    virtual void setFrameWidth(double width) { m_frameWidth = width; }
    virtual void setBackgroundOffset(const CPoint& offset) { m_backgroundOffset = offset; }
    virtual const CPoint& getBackgroundOffset() const { return m_backgroundOffset; }
    virtual void drawBackgroundRect(CDrawContext* context, const CRect& updateRect);
    virtual bool advanceNextFocusView(CView* current, bool reverse = false);
    virtual bool invalidateDirtyViews();
    virtual CRect getVisibleRect(const CRect& rect) const;
    // The container owns the shape from now on.
    virtual void addDrawShape(CDrawShape* shape);
    virtual void removeAllDrawShapes();
    virtual void setDrawShapesBeforeChildren(bool first) { m_drawShapesFirst = first; }
    virtual void setDropListener(CDropListener* listener) { m_dropListener = listener; }
    virtual bool checkChildUpdate(CView* child, const CRect& updateRect) const;
    virtual bool hitTestSubViews(const CPoint& where, const CMouseButtons& buttons);

    void modifyDrawContext(CDrawContextState& saved, CDrawContext* context);
    void restoreDrawContext(CDrawContext* context, const CDrawContextState& saved);

    CView* getMouseDownView() const { return m_mouseDownView; }
    const std::vector<CDrawShape*>& getDrawShapes() const { return m_drawShapes; }

protected:
    struct Node {
        CView* view;
        Node* next;
        Node* previous;
    };
    template <typename F> void forEachChild(F&& f) const
    {
        for (Node* n = m_first; n;) {
            Node* next = n->next;
            f(n->view);
            n = next;
        }
    }
    Node* findNode(CView* view) const;
    void insertNode(Node* node, Node* before);
    void unlinkNode(Node* node);
    void dropChild(CView* view, bool withForget);
    template <typename F> bool findControlsByTag(std::int64_t tag, bool deep, F&& found) const;
    void forgetInFrame(CView* view);
    void attachNewChild(CView* view, bool invalidateInstead);
    void drawShapes(CDrawContext* context, const CRect& local, bool beforeChildren);
    CRect enterLocal(CDrawContext* context, const CRect& updateRect, CDrawContextState& saved, CRect& clip);
    template <typename F> void forEachChildToDraw(CDrawContext* context, const CRect& local, const CRect& clip, F&& f);
    template <typename F> CMouseResult dispatchDown(const CPoint& where, const CMouseButtons& buttons, F&& press);
    template <typename F> CMouseResult dispatchUp(const CPoint& where, F&& release);
    template <typename F> CMouseResult dispatchMoved(const CPoint& where, F&& move);
    void invalidateWhole();

    Node* m_first = nullptr;
    Node* m_last = nullptr;
    std::int32_t m_count = 0;
    CColor m_backgroundColor{0, 0, 0, 255};
    CColor m_disabledBackgroundColor{0, 0, 0, 255};
    CColor m_hoverBackgroundColor{0, 0, 0, 255};
    CPoint m_backgroundOffset;
    CView* m_dragTarget = nullptr;
    CView* m_mouseDownView = nullptr;
    std::vector<CDrawShape*> m_drawShapes;
    CColor m_frameColor = kUnsetColor;
    double m_frameWidth = 0.0;
    bool m_drawShapesFirst = true;
    CDropListener* m_dropListener = nullptr;
    bool m_hasClippedShapes = false;
};
