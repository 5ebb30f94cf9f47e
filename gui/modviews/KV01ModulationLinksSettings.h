// What the builder reads from a "KV01ModulationLinksContainer" element for the
// modulation matrix: the container, its scroll view and its links view each keep a
// copy. Geometry is in unscaled pixels; colours default to the unset colour.
#pragma once

#include "CGeometry.h"
#include "KV01ModulationLinksColumn.h"

#include <cstdint>
#include <string>
#include <vector>

class CControlListener;
class CFontDesc;
class CFrame;

// Who selects a tab of a named tab view (the editor).
class KV01TabSelector {
public:
    virtual ~KV01TabSelector() = default;
    virtual void selectTab(const std::string& viewName, std::uint32_t index) = 0;
};

struct KV01ModulationLinksSettings {
    CFrame* frame = nullptr;
    CRect rect;  // the container, in its parent
    CRect links; // the scroll view, in the container
    CColor backgroundColor = kUnsetColor;
    // Not owned: the editor keeps its fonts; the views take a reference each.
    CFontDesc* font = nullptr;
    CFontDesc* textEditFont = nullptr;
    CColor textColor = kUnsetColor;
    CColor textColorHL = kUnsetColor;
    double frameWidth = 0.0;
    CColor frameColor = kUnsetColor;
    bool drawFrame = false;
    CColor fillColor = kUnsetColor;
    CColor fillColorHL = kUnsetColor;
    double fillRoundedRatio = 0.0;
    bool drawFill = false;
    std::vector<KV01ModulationLinksColumn> columns;
    std::uint32_t minRows = 0;
    std::uint32_t maxRows = 0;
    double scrollbarWidth = 8.0;
    CColor scrollbarColor{255, 255, 255, 255};
    CColor scrollbarBackgroundColor = kUnsetColor;
    CColor scrollbarFrameColor = kUnsetColor;
    CColor deleteIconColor = kUnsetColor;
    CColor deleteIconColorHL = kUnsetColor;
    std::int32_t deleteIconType = 0; // 0 filled circle, 1 cross, other none
    CColor textEditBackColor = kUnsetColor;
    CRect addIconRect;
    CColor addIconFrameColor = kUnsetColor;
    CColor addIconBackgroundColor = kUnsetColor;
    CColor addIconLineColor = kUnsetColor;
    CColor addIconFrameColorHL = kUnsetColor;
    CColor addIconBackgroundColorHL = kUnsetColor;
    CColor addIconLineColorHL = kUnsetColor;
    std::int32_t addIconType = -1; // -1 none, 0 at addIconRect, 1 in the last column
    CFontDesc* addIconFont = nullptr;
    CColor addIconFontColor = kUnsetColor;
    double addIconRoundedRatio = 0.0;
    double addIconLineWidth = 1.0;
    std::string token0;
    std::string token1;
    std::string dataTarget; // the links block's custom-data key
    CControlListener* controlListener = nullptr;
    KV01TabSelector* tabSelector = nullptr;
    std::string tabSelectionViewName;
    std::uint32_t tabSelectionIndex = 0;
    bool skipScroll = false; // the wheel edits without Shift and never scrolls
    double rangeSliderMarginX = 0.0;
    double rangeSliderMarginY = 0.0;
    // Range cells, relative to the cell: the value text boxes, the gap between a box
    // and the track, the track and the knob size.
    CRect rangeSliderDisplayRect;
    double rangeSliderSpacing = 0.0;
    CRect rangeSliderRect;
    CColor rangeSliderTrackColor = kUnsetColor;
    CColor rangeSliderFillColor = kUnsetColor;
    std::int32_t rangeSliderKnobType = 0;
    CRect rangeSliderKnobRect;
    CColor rangeSliderKnobColor = kUnsetColor;
    CColor rangeSliderFillColorHL = kUnsetColor;
    CColor rangeSliderKnobColorHL = kUnsetColor;
    CRect checkBoxRect; // relative to the cell
    CColor checkBoxOffColor = kUnsetColor;
    CColor checkBoxOnColor = kUnsetColor;
    bool wantsFocus = false; // Tab steps through the cells
};
