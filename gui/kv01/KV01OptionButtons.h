// Controls that choose among entries from "OptionItem" children: the multi-state
// button steps through them, the radio group shows all with one selected, and the
// check group switches groups of bits in one integer.
#pragma once

#include "CControl.h"
#include "KV01Buttons.h"
#include "KV01ModulationTargetControl.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

class CBitmap;
class CFontDesc;

// What shows the help text of the entry under the pointer; null clears it.
class ContextDisplayTarget {
public:
    virtual ~ContextDisplayTarget() = default;
    virtual void showContextText(const char* text) = 0;
};

class CContextDisplay {
public:
    virtual ~CContextDisplay() = default;
    void setContextDisplay(ContextDisplayTarget* target) { contextTarget = target; }
    ContextDisplayTarget* getContextDisplay() const { return contextTarget; }

protected:
    void showContext(const std::string* text)
    {
        if (contextTarget)
            contextTarget->showContextText(text ? text->c_str() : nullptr);
    }
    ContextDisplayTarget* contextTarget = nullptr;
};

struct OptionEntry {
    // Relative to the control's top-left.
    CRect rect;
    double value = 0.0;
    // Held by the bitmap cache.
    CBitmap* imageOn = nullptr;
    CBitmap* imageOff = nullptr;
    CBitmap* imageOnHL = nullptr;
    CBitmap* imageOffHL = nullptr;
    std::string labelOn;
    std::string labelOff;
    // Null: kFont12.
    CFontDesc* font = nullptr;
    CColor backColor = kUnsetColor;
    CColor textColorOn{255, 255, 255, 255};
    CColor textColorOff{0, 0, 0, 255};
    CColor backColorHL = kUnsetColor;
    CColor textColorOnHL{255, 255, 255, 255};
    CColor textColorOffHL{0, 0, 0, 255};
    std::string contextHelp;
    CBitmap* imageOnMod = nullptr;
    CBitmap* imageOffMod = nullptr;
};

struct CheckEntry {
    CRect rect;
    std::int32_t value = 0;
    bool exclusive = false;
    CBitmap* imageOn = nullptr;
    CBitmap* imageOff = nullptr;
    CBitmap* imageOnHL = nullptr;
    CBitmap* imageOffHL = nullptr;
    std::string labelOn;
    std::string labelOff;
    CColor fillOn = kUnsetColor;
    CColor fillOnHL = kUnsetColor;
    CColor fillOff = kUnsetColor;
    CColor fillOffHL = kUnsetColor;
    CColor fillDisabled = kUnsetColor;
    CColor textDisabled = kUnsetColor;
    CColor frameOn = kUnsetColor;
    CColor frameOnHL = kUnsetColor;
    CColor frameOff = kUnsetColor;
    CColor frameOffHL = kUnsetColor;
    CColor frameDisabled = kUnsetColor;
    bool drawShapes = false;
    std::int32_t drawMode = 1;
    bool roundedRect = false;
    double roundedRatio = 0.0;
    CFontDesc* font = nullptr;
    CColor backColor = kUnsetColor;
    CColor textColorOn{255, 255, 255, 255};
    CColor textColorOff{0, 0, 0, 255};
    CColor backColorHL = kUnsetColor;
    CColor textColorOnHL{255, 255, 255, 255};
    CColor textColorOffHL{0, 0, 0, 255};
    std::string contextHelp;
    CBitmap* imageOnMod = nullptr;
    CBitmap* imageOffMod = nullptr;
};

struct KV01OptionButtonsSettings {
    CRect size;
    double vmin = 0.0;
    double vmax = 1.0;
    double vdefault = 0.0;
    std::vector<OptionEntry> entries;
};

struct KV01CheckButtonsSettings {
    CRect size;
    std::int32_t vmin = 0;
    std::int32_t vmax = 1;
    std::int32_t vdefault = 0;
    std::vector<CheckEntry> entries;
    bool wantsFocus = false;
};

// Entries laid out as a grid by their distinct left and top edges.
struct EntryGrid {
    std::vector<std::pair<std::int32_t, std::int32_t>> cell; // column, row per entry
    std::map<std::pair<std::int32_t, std::int32_t>, std::size_t> entryAt;
    std::int32_t maxColumn = -1;
    std::int32_t maxRow = -1;

    void build(const std::vector<CRect>& rects);
    // The entry an arrow key (11 left .. 14 down) reaches from entry `from`, wrapping; -1 for none.
    std::int64_t step(std::size_t from, std::int32_t key) const;
};

// The first entry not below v, or the one before it when that is at least as near; -1 without entries.
std::int64_t nearestEntryIndex(const std::vector<double>& values, double v);
// The entry whose scaled rectangle holds the point (relative to the control), else the nearest when allowed.
std::int64_t entryAt(const std::vector<CRect>& rects, const CPoint& where, bool nearest);

class KV01MultiStateButton : public CControl, public KV01StateText {
public:
    KV01MultiStateButton(const KV01OptionButtonsSettings& settings, CControlListener* listener, std::int64_t tag);
    void draw(CDrawContext* context) override;
    void drawBoundaries(CDrawContext* context, const CRect& updateRect, std::int32_t mode) override;
    void invalid() override;
    CMouseResult onMouseDown(CPoint& where, const CMouseButtons& buttons) override;
    CMouseResult onMouseUp(CPoint& where, const CMouseButtons& buttons) override;
    CMouseResult onMouseMoved(CPoint& where, const CMouseButtons& buttons) override;
    std::int32_t onWheel(const CPoint& where, std::int32_t axis, float distance, const CMouseButtons& buttons) override;
    std::int32_t onKeyDown(CKeyCode& key) override;
    bool isTypeOf(const char* className) const override;
    void setScaleFactor(double factor) override;
    std::string describeState() const override;

    std::int64_t selectedEntry() const;
    const std::vector<OptionEntry>& entries() const { return s.entries; }

protected:
    void sendEntry(double v);
    void resend();
    CRect onScreen(std::size_t i) const;

    KV01OptionButtonsSettings s;
    std::vector<double> values;
    std::vector<CRect> scaled;
};

class KV01RadioButtons : public KV01MultiStateButton, public CContextDisplay {
public:
    KV01RadioButtons(const KV01OptionButtonsSettings& settings, CControlListener* listener, std::int64_t tag);
    ~KV01RadioButtons() override;
    void draw(CDrawContext* context) override;
    CMouseResult onMouseDown(CPoint& where, const CMouseButtons& buttons) override;
    CMouseResult onMouseUp(CPoint& where, const CMouseButtons& buttons) override;
    CMouseResult onMouseMoved(CPoint& where, const CMouseButtons& buttons) override;
    CMouseResult onMouseExited(CPoint& where, const CMouseButtons& buttons) override;
    std::int32_t onKeyDown(CKeyCode& key) override;
    bool isTypeOf(const char* className) const override;
    std::string describeState() const override;

    std::int64_t hoveredEntry() const { return hovered; }
    const EntryGrid& grid() const { return cells; }

private:
    CPoint pressPoint;
    std::int64_t hovered = -1;
    EntryGrid cells;
};

class KV01CheckButtons : public CControl, public CContextDisplay, public KV01ModulationTargetControl,
                         public KV01StateText {
public:
    KV01CheckButtons(const KV01CheckButtonsSettings& settings, CControlListener* listener, std::int64_t tag);
    ~KV01CheckButtons() override;
    std::int32_t notify(CBaseObject* sender, CMessage message) override;
    void draw(CDrawContext* context) override;
    void drawBoundaries(CDrawContext* context, const CRect& updateRect, std::int32_t mode) override;
    void invalid() override;
    CMouseResult onMouseDown(CPoint& where, const CMouseButtons& buttons) override;
    CMouseResult onMouseUp(CPoint& where, const CMouseButtons& buttons) override;
    CMouseResult onMouseMoved(CPoint& where, const CMouseButtons& buttons) override;
    CMouseResult onMouseExited(CPoint& where, const CMouseButtons& buttons) override;
    std::int32_t onWheel(const CPoint& where, std::int32_t axis, float distance, const CMouseButtons& buttons) override;
    std::int32_t onKeyDown(CKeyCode& key) override;
    void looseFocus() override;
    void takeFocus() override;
    bool isTypeOf(const char* className) const override;
    void setScaleFactor(double factor) override;
    std::string describeState() const override;

    // Whether entry i is on for the bit set v (a mask of 0 always is).
    bool isOnFor(std::size_t i, std::int32_t v) const;
    void toggle(std::size_t i);
    std::int64_t hoveredEntry() const { return hovered; }
    const std::vector<CheckEntry>& entries() const { return s.entries; }
    const KV01CheckButtonsSettings& settings() const { return s; }

private:
    CRect onScreen(std::size_t i) const;

    KV01CheckButtonsSettings s;
    std::vector<CRect> scaled;
    CPoint pressPoint;
    std::int64_t hovered = -1;
    EntryGrid cells;
};
