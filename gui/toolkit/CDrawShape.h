// CDrawShape: a light vector figure drawn by its container, in the container's
// local coordinates. Not a view: no events, no reference count.
#pragma once

#include "CGeometry.h"
#include "KV01ColorChangeListener.h"

#include <cstdint>
#include <vector>

class CDrawContext;

// Shape types, by the GUI element that creates them.
enum CDrawShapeType : std::int32_t {
    kShapeLine = 0,
    kShapeRect = 1,
    kShapeRoundedRect = 2,
    kShapeEllipse = 3,
    kShapePolygon = 4,
    kShapeSegments = 5,
    kShapeCubic = 6,
    kShapeQuad = 7,
    kShapeNone = 8,
};

// Geometry is held twice: the m_unscaled fields keep what the caller gave, and their partners hold
// the working values. Keeping the originals lets a new scale factor be worked out from them
// instead of from values that were scaled before.
class CDrawShape : public KV01ColorChangeListener {
public:
    explicit CDrawShape(const CRect& rect);
    ~CDrawShape() override;

    void applyColorMap(const std::map<std::string, CColor>& colors) override;
    virtual void draw(CDrawContext* context, float alpha);
    virtual void drawAt(CDrawContext* context, const CPoint& offset, float alpha);
    // Stored unchecked: the parameter is a plain integer, so a value outside CDrawShapeType is
    // accepted here.
    virtual void setShapeType(std::int32_t type) { m_type = type; }
    virtual void setRoundedRectRatio(float ratio) { m_roundedRectRatio = ratio; }
    virtual void setPoints(const std::vector<CPoint>& points);
    virtual void setLineWidth(double width);
    virtual void setDrawStyle(std::int32_t style) { m_drawStyle = style; }
    virtual void setFrameColor(const CColor& color) { m_frameColor = color; }
    virtual void setFillColor(const CColor& color) { m_fillColor = color; }
    virtual void setCloseShape(bool close) { m_closeShape = close; }
    virtual void setLineStyle(const std::int32_t& style) { m_lineStyle = style; }
    // Hands out the working rectangle itself, not a copy. Writing through the reference changes
    // m_bounds and leaves m_unscaledBounds as it was. getSecondRect() works the same way.
    virtual CRect& getBounds() { return m_bounds; }
    virtual CRect& getSecondRect() { return m_secondRect; }
    virtual void setSecondRect(const CRect& rect);
    virtual void setClipArea(const CRect& rect);
    virtual void setScaleFactor(double factor);
    virtual void setReversePoints(bool reverse) { m_reversePoints = reverse; }
    virtual void setCurvePoints(const CPoint& control1, const CPoint& control2, const CPoint& end);

    void drawShape(CDrawContext* context, float alpha);
    void setFirstVisibility(bool visible);
    void setSecondVisibility(bool visible);
    // Both comparisons are strict, so an empty or inverted rectangle means no clipping: left 10
    // and right 10 gives false. The test reads the working copy, while getClipArea() returns the
    // unscaled one.
    bool hasClipArea() const { return m_clipArea.left < m_clipArea.right && m_clipArea.top < m_clipArea.bottom; }
    void setIgnoreClip(bool ignore) { m_ignoreClip = ignore; }
    bool getIgnoreClip() const { return m_ignoreClip; }
    // The inline setters above store their value and leave this flag alone, so a colour or style
    // changed through them does not show up here.
    bool isDirty() const { return m_dirty; }
    // Keeps the bare pointer and does not register the shape with the manager.
    void setColorManager(KV01ColorChangeManager* manager) { m_colorManager = manager; }
    // The working width, unlike getPoints(), which returns the values as given.
    double getLineWidth() const { return m_lineWidth; }
    CColor getFrameColor() const { return m_frameColor; }
    CColor getFillColor() const { return m_fillColor; }
    std::int32_t getShapeType() const { return m_type; }
    std::int32_t getDrawStyle() const { return m_drawStyle; }
    std::int32_t getLineStyle() const { return m_lineStyle; }
    float getRoundedRectRatio() const { return m_roundedRectRatio; }
    bool getCloseShape() const { return m_closeShape; }
    bool getReversePoints() const { return m_reversePoints; }
    // As given, before any scale factor.
    const std::vector<CPoint>& getPoints() const { return m_unscaledPoints; }
    const CRect& getClipArea() const { return m_unscaledClipArea; }

private:
    CRect m_bounds;
    CRect m_unscaledBounds;
    std::int32_t m_type = kShapeRect;
    std::int32_t m_drawStyle = 0;
    std::int32_t m_lineStyle = 0;
    float m_roundedRectRatio = 0.0f;
    double m_lineWidth = 1.0;
    double m_unscaledLineWidth = 1.0;
    // Both colours start as the unset marker, so a shape whose colours were never given can be
    // told from one that was coloured.
    CColor m_frameColor = kUnsetColor;
    CColor m_fillColor = kUnsetColor;
    std::vector<CPoint> m_unscaledPoints;
    std::vector<CPoint> m_points;
    bool m_closeShape = false;
    CRect m_secondRect;
    CRect m_unscaledSecondRect;
    bool m_dirty = false;
    KV01ColorChangeManager* m_colorManager = nullptr;
    bool m_reversePoints = false;
    // Two control points and an end, as setCurvePoints() takes them; the start of the curve is not
    // among them.
    CPoint m_unscaledControl1, m_control1;
    CPoint m_unscaledControl2, m_control2;
    CPoint m_unscaledEnd, m_end;
    CRect m_unscaledClipArea;
    CRect m_clipArea;
    bool m_firstVisibility = true;
    bool m_secondVisibility = true;
    bool m_ignoreClip = false;
};
