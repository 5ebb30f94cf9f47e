// Value types of the toolkit: coordinates, points, rectangles and colours.
//
// Rectangles are not kept normalised; only clipTo corrects an inverted result.
#pragma once

#include <cstdint>

using CCoord = double;

struct CPoint {
    CCoord x = 0;
    CCoord y = 0;

    constexpr CPoint() = default;
    constexpr CPoint(CCoord px, CCoord py) : x(px), y(py) {}

    CPoint& offset(CCoord dx, CCoord dy) { x += dx; y += dy; return *this; }
    CPoint& operator+=(const CPoint& p) { return offset(p.x, p.y); }
    CPoint& operator-=(const CPoint& p) { return offset(-p.x, -p.y); }
    friend CPoint operator+(CPoint a, const CPoint& b) { return a += b; }
    friend CPoint operator-(CPoint a, const CPoint& b) { return a -= b; }
    friend bool operator==(const CPoint&, const CPoint&) = default;
};

struct CRect {
    CCoord left = 0;
    CCoord top = 0;
    CCoord right = 0;
    CCoord bottom = 0;

    constexpr CRect() = default;
    constexpr CRect(CCoord l, CCoord t, CCoord r, CCoord b) : left(l), top(t), right(r), bottom(b) {}

    CCoord getWidth() const { return right - left; }
    CCoord getHeight() const { return bottom - top; }

    // Half-open: the right and bottom edges are outside.
    bool pointInside(const CPoint& p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
    bool rectInside(const CRect& r) const
    {
        return r.left >= left && r.top >= top && r.right <= right && r.bottom <= bottom;
    }
    bool isEmpty() const { return left >= right || top >= bottom; }
    // A rectangle that does not overlap collapses to zero width or height, never inverts.
    CRect& clipTo(const CRect& r);
    CRect& unionWith(const CRect& r);

    CPoint getTopLeft() const { return {left, top}; }
    CPoint getTopRight() const { return {right, top}; }
    CPoint getBottomLeft() const { return {left, bottom}; }
    CPoint getBottomRight() const { return {right, bottom}; }
    void setTopRight(const CPoint& p) { right = p.x; top = p.y; }
    void setBottomLeft(const CPoint& p) { left = p.x; bottom = p.y; }
    void setBottomRight(const CPoint& p) { right = p.x; bottom = p.y; }
    CPoint getSize() const { return {getWidth(), getHeight()}; }
    void setSize(const CPoint& s) { right = left + s.x; bottom = top + s.y; }

    CRect& offset(CCoord dx, CCoord dy) { left += dx; right += dx; top += dy; bottom += dy; return *this; }
    CRect& offset(const CPoint& p) { return offset(p.x, p.y); }
    CRect scaled(double s) const { return {left * s, top * s, right * s, bottom * s}; }

    friend bool operator==(const CRect&, const CRect&) = default;
};

struct CColor {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    std::uint8_t alpha = 255;

    friend bool operator==(const CColor&, const CColor&) = default;
};

// No colour set: containers and shapes start with it; lightness changes leave it alone.
inline constexpr CColor kUnsetColor{255, 255, 255, 0};

// Shifts the HSL lightness by delta (0.1 = ten per cent lighter); alpha is kept.
// The result saturates at black and white; a NaN delta changes nothing.
void adjustColorLightness(CColor& color, CCoord delta);
