// The step editing view: construction, the sequence operations, custom properties,
// folding and the block's arrival.
#include "KV01StepEditor.h"

#include "CBitmap.h"
#include "CFrame.h"
#include "CTextLabel.h"
#include "StepEditorNumbers.h"

#include <TVK/Strings.h>
#include <TVK/TimeUtil.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <sstream>

namespace {

// Unset comes in two forms: the 64-bit kUnsetLoop, and a number whose low 32 bits are all ones,
// such as 4294967295, which is what -1 becomes when it is widened from an unsigned 32-bit value.
bool isSetLoop(uint64_t v) { return v != KV01StepEditor::kUnsetLoop && uint32_t(v) != 0xFFFFFFFFu; }

// The parts keep their order, so for the per-row lists the position in the result is the row
// number: "1|2|12" parsed as integers gives 1 for row 0, 2 for row 1 and 12 for row 2.
template <typename T, typename Parse> std::vector<T> splitList(const std::string& text, Parse parse)
{
    std::vector<vktstring> parts;
    splitString(text, "|", parts);
    std::vector<T> out;
    out.reserve(parts.size());
    for (const vktstring& part : parts)
        out.push_back(parse(part));
    return out;
}

// Only a text that parses to exactly 1 switches a flag on; "0" and "2" both switch it off.
bool flagText(const std::string& text) { return stepnumbers::parseInt(text) == 1; }

uint32_t unsignedPart(const std::string& text) { return uint32_t(stepnumbers::parseUnsigned(text)); }

} // namespace

// The order matters here: the step count is clamped before the loop end is derived from it, and
// stepsArea is filled in before the two layout calls that read it.
KV01StepEditor::KV01StepEditorEditor::KV01StepEditorEditor(const KV01StepEditorSettings& settings,
                                                           KV01StepEditor* owner)
    : CView(settings.size), s(settings), container(owner)
{
    // layoutSteps divides by this count and the loop end is the count minus one, so it is clamped
    // before either uses it.
    numSteps = stepblock::clampStepCount(s.numSteps);
    // vmin and vmax are the range in use, which folding can narrow. The full pair remembers the
    // unfolded range that foldRange returns to.
    vmin = fullVmin = s.vmin;
    vmax = fullVmax = s.vmax;
    vdefault = s.vdefault;
    bitMode = s.bitMode;
    loopIndicatorsShown = s.useLoopIndicators;
    backgroundColor = s.backgroundColor;
    bitValues = s.bitModeBitValuePerRow;
    rowNames = s.bitModeNamePerRow;
    exclusiveRows = s.bitModeExclusiveRows;
    exclusiveGroup = s.bitModeExclusiveGroup;
    bitModeNumRows = s.bitModeNumRows;
    // An infinite or NaN height would spread into the bit band's edges and make every hit test on
    // them meaningless, so it counts as 0.
    bitModeRowHeight = std::isfinite(s.bitModeRowHeight) ? s.bitModeRowHeight : 0;
    exclusiveOverwrite = s.bitModeExclusiveOverwrite;
    exclusiveOverwriteReverse = s.bitModeExclusiveOverwriteReverse;
    // The loop starts out covering the whole frame: 16 steps give 0..15, both ends included.
    if (s.loopingEnabled) {
        loopStart = 0;
        loopEnd = numSteps - 1;
    }
    // Without a right handle picture the left one serves both ends.
    if (!s.loopIndicatorHandleRight)
        s.loopIndicatorHandleRight = s.loopIndicatorHandleLeft;
    makeHintColors();
    stepsArea = s.stepsArea;
    layoutSteps();
    layoutHandleArea();
    // Dividing by the bitmap's own scale turns pixels into view units: a picture 40 pixels wide at
    // scale 2 is 20 units wide. The test on the scale also keeps the division from meeting zero.
    if (CBitmap* handle = s.loopIndicatorHandleLeft; handle && handle->getScale() > 0) {
        handleW = handle->getWidth() / handle->getScale();
        handleH = handle->getHeight() / handle->getScale();
    }
    outline.reserve(numSteps);
    // applyShape refuses to work in bit mode, so the shapes view is hidden along with it.
    if (bitMode && container)
        container->setShapesExpandViewVisible(false);
}

bool KV01StepEditor::KV01StepEditorEditor::isTypeOf(const char* className) const
{
    return std::strcmp(className, "KV01StepEditorEditor") == 0 || CView::isTypeOf(className);
}

// Each hint colour is its base colour with the lightness shifted by one common amount. The plain
// fill and step mode 1 can also be given outright in the settings, where kUnsetColor means "derive
// it".
void KV01StepEditor::KV01StepEditorEditor::makeHintColors()
{
    const double d = s.stepDivisionHintLuminanceChange;
    // The colour is taken by value, so the adjustment works on a copy and the base colour in the
    // settings stays as it is.
    auto adjusted = [d](CColor c) {
        adjustColorLightness(c, d);
        return c;
    };
    hints.fillHint = !(s.fillColorHint == kUnsetColor) ? s.fillColorHint : adjusted(s.fillColor);
    hints.activeHint = adjusted(s.activeFillColor);
    hints.loopHint = adjusted(s.loopingSectionFillColor);
    hints.stepMode0Hint = adjusted(s.stepMode0FillColor);
    hints.stepMode1Hint = !(s.stepMode1FillColorHint == kUnsetColor) ? s.stepMode1FillColorHint
                                                                     : adjusted(s.stepMode1FillColor);
    hints.stepMode0LoopHint = adjusted(s.stepMode0LoopingSectionFillColor);
    hints.stepMode1LoopHint = adjusted(s.stepMode1LoopingSectionFillColor);
    hints.bitOnHint = adjusted(s.bitModeOnFillColor);
    hints.bitOffHint = adjusted(s.bitModeOffFillColor);
    hints.bitOnLoopHint = adjusted(s.bitModeOnLoopingSectionFillColor);
    hints.bitOffLoopHint = adjusted(s.bitModeOffLoopingSectionFillColor);
    hints.bitExclusiveOnHint = adjusted(s.bitModeExclusiveOnFillColor);
    hints.bitExclusiveOffHint = adjusted(s.bitModeExclusiveOffFillColor);
    hints.bitExclusiveOnLoopHint = adjusted(s.bitModeExclusiveOnLoopingSectionFillColor);
    hints.bitExclusiveOffLoopHint = adjusted(s.bitModeExclusiveOffLoopingSectionFillColor);
}

// ---- small helpers ----------------------------------------------------------------------

uint32_t KV01StepEditor::KV01StepEditorEditor::ringIndexOf(uint64_t step) const
{
    // The offset is sign-extended before the unsigned addition, so a negative one wraps round the
    // ring: with offset -1, step 0 lands on index kRingMask and step 1 on index 0. Code that goes
    // from a visible step to a stored one has to pass through this mapping.
    return uint32_t((uint64_t(int64_t(frameOffset)) + step) & stepblock::kRingMask);
}

// Without a block every step reads as 0, so callers that only read need no test of their own.
int32_t KV01StepEditor::KV01StepEditorEditor::stepValue(uint32_t ringIndex) const
{
    return block ? int32_t(block.step(ringIndex)) : 0;
}

// Only the top is limited: a stored value below vmin comes back unchanged.
int32_t KV01StepEditor::KV01StepEditorEditor::shownValue(uint64_t i) const
{
    return std::min<int32_t>(stepValue(ringIndexOf(i)), vmax);
}

void KV01StepEditor::KV01StepEditorEditor::showValue(int32_t value)
{
    if (!valueDisplay)
        return;
    valueDisplay->setText(std::to_string(value).c_str());
    valueDisplay->refresh();
}

void KV01StepEditor::KV01StepEditorEditor::clearValueDisplay()
{
    if (!valueDisplay)
        return;
    valueDisplay->setText("");
    valueDisplay->refresh();
}

void KV01StepEditor::KV01StepEditorEditor::redraw() { invalid(); }

// Meant to follow a finished batch of stores, so that one notification covers the whole edit; the
// stores themselves are not announced here one by one.
void KV01StepEditor::KV01StepEditorEditor::announce()
{
    if (block)
        tessiv::Vexa::notifyChanged(block.data(), container, 2, -1);
}

// ---- the sequence ----------------------------------------------------------------------

void KV01StepEditor::KV01StepEditorEditor::setNumSteps(uint32_t count, bool fitLoop)
{
    // fitLoopToSteps needs the count from before the change to tell whether the loop spanned the
    // whole frame.
    const uint64_t old = numSteps;
    numSteps = stepblock::clampStepCount(count);
    layoutSteps();
    if (fitLoop)
        fitLoopToSteps(old);
    // The count is written and announced only when the block holds another one, so setting the
    // same count twice notifies once. The comparison is made in 16 bits to match the stored count.
    if (block && block.storedStepCount() != uint16_t(numSteps)) {
        block.setStepCount(uint32_t(numSteps));
        announce();
    }
}

void KV01StepEditor::KV01StepEditorEditor::setFrameOffset(int32_t offset)
{
    if (offset == frameOffset)
        return;
    frameOffset = offset;
    // paint and editBits keep hoverStep as offset plus step, so after the frame moves the old
    // number would stand for another place on screen.
    hoverStep = -1;
    redraw();
}

// Sets the range in use and pulls the frame's steps into it: with 0..10, a stored 14 becomes 10.
// The range itself goes into the block only on request; folding passes false, so the narrowed
// range stays a matter of this view.
void KV01StepEditor::KV01StepEditorEditor::setValueRange(int16_t lo, int16_t hi, bool storeInBlock)
{
    vmin = lo;
    vmax = hi;
    layoutSteps();
    if (!block) {
        redraw();
        return;
    }
    if (storeInBlock)
        block.setRange(lo, hi);
    bool wrote = false;
    const bool inverted = hi < int8_t(lo);
    // The loop covers the frame, not the whole ring. Entries outside keep their values, and
    // shownValue caps them at vmax if a later offset brings them into view.
    const uint32_t n = block.stepCount();
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t r = ringIndexOf(i);
        const int32_t v = block.step(r);
        int32_t to = v;
        if (inverted) {
            // When the ends are reversed, as with lo 10 and hi 0, no value can satisfy both, so
            // each one ends at hi: 5 is below lo, and 10 is above hi.
            if (v < lo || v > hi)
                to = hi;
        } else if (v < lo) {
            to = lo;
        } else if (v > hi) {
            to = hi;
        }
        if (to != v) {
            block.store(r, to);
            wrote = true;
        }
    }
    // A range stored in the block counts as a change even if no step had to move.
    if (storeInBlock || wrote) {
        block.markChanged();
        announce();
    }
    redraw();
}

void KV01StepEditor::KV01StepEditorEditor::clearSteps()
{
    if (!block)
        return;
    // The frame's steps go to vdefault, which need not be zero; the rest of the ring is left
    // alone.
    const uint32_t n = block.stepCount();
    for (uint32_t i = 0; i < n; ++i)
        block.store(ringIndexOf(i), vdefault);
    announce();
    redraw();
}

// Runs after numSteps has taken the new count, with the previous one in old. Going from 16 to 8
// steps, a loop 4..12 is cut to 4..7, while 10..12, whose start has left the frame, becomes 0..7.
// Changed points are also sent to the owner's controls, so the two stay equal.
void KV01StepEditor::KV01StepEditorEditor::fitLoopToSteps(uint64_t old)
{
    const uint64_t n = numSteps;
    if (isSetLoop(loopStart) && loopStart >= n) {
        loopStart = 0;
        if (isSetLoop(loopEnd) && loopEnd >= n)
            loopEnd = n - 1;
        container->setLoopPointControls(loopStart, loopEnd);
    } else if (isSetLoop(loopEnd) && loopEnd >= n) {
        loopEnd = n - 1;
        container->pushLoopEnd(loopEnd);
    }
    // This part handles growth only. From 8 to 16 steps, both 0..7 and 2..5 end up as 0..15, but
    // the first needs just its end sent to the controls.
    if (old != 0 && old < n) {
        // A loop over the whole old frame keeps covering the whole frame; any other,
        // unset ones too, becomes the whole frame.
        if (loopStart == 0 && loopEnd == old - 1) {
            loopEnd = n - 1;
            container->pushLoopEnd(loopEnd);
        } else {
            loopStart = 0;
            loopEnd = n - 1;
            container->setLoopPointControls(loopStart, loopEnd);
        }
    }
    hoverStep = -1;
    redraw();
}

void KV01StepEditor::KV01StepEditorEditor::setLoopMode(int32_t mode)
{
    // The settings list the loop modes that hide the indicators. With an empty list the mode has
    // no say and the visibility stays as it was set up.
    const auto& hidden = s.loopIndicatorsInvisibleLoopModeValues;
    if (hidden.empty())
        return;
    const bool shown = std::find(hidden.begin(), hidden.end(), mode) == hidden.end();
    if (shown == loopIndicatorsShown)
        return;
    loopIndicatorsShown = shown;
    // attachSequence skips the loop fit while the indicators are hidden, so by the time they
    // return a point may lie past the frame. In a frame of 8 steps, 12 becomes 0 as a start and 7
    // as an end.
    if (shown) {
        if (isSetLoop(loopStart) && loopStart >= numSteps)
            loopStart = 0;
        if (isSetLoop(loopEnd) && loopEnd >= numSteps)
            loopEnd = numSteps - 1;
    }
    // A handle drag cannot go on across a change of visibility, because the handles it refers to
    // have just appeared or gone.
    dragMode = -1;
    redraw();
}

// The point being set wins and the other one follows, so start never lies after end: 2..5 with a
// new start of 9 becomes 9..9. Nothing is sent back to the controls from here.
void KV01StepEditor::KV01StepEditorEditor::takeLoopStart(uint64_t step)
{
    loopStart = step;
    if (loopEnd < loopStart)
        loopEnd = loopStart;
    if (isActive())
        redraw();
}

// The mirror of takeLoopStart: 4..9 with a new end of 1 becomes 1..1.
void KV01StepEditor::KV01StepEditorEditor::takeLoopEnd(uint64_t step)
{
    loopEnd = step;
    if (loopEnd < loopStart)
        loopStart = loopEnd;
    if (isActive())
        redraw();
}

void KV01StepEditor::KV01StepEditorEditor::setLoopStart(int32_t step)
{
    // -1 is the caller's mark for "no loop point" and is translated to kUnsetLoop; other numbers
    // are widened with their sign.
    takeLoopStart(step == -1 ? kUnsetLoop : uint64_t(int64_t(step)));
}

void KV01StepEditor::KV01StepEditorEditor::setLoopEnd(int32_t step)
{
    takeLoopEnd(step == -1 ? kUnsetLoop : uint64_t(int64_t(step)));
}

// The modulated start may not pass the end it is drawn with, which is the modulated end while that
// is shown and the set end otherwise. A value of 9 against an end of 7 is kept as 7.
void KV01StepEditor::KV01StepEditorEditor::setLoopStartModValue(float value)
{
    const uint64_t limit = loopEndModShown ? loopEndMod : loopEnd;
    const uint64_t m = std::min(stepnumbers::toUInt64(value), limit);
    const bool changed = m != loopStartMod;
    loopStartMod = m;
    if (changed && loopStartModShown && isActive())
        redraw();
}

// Limited from below in the same way: a value of 1 against a start of 3 is kept as 3. Redrawing is
// skipped when the marker is hidden or did not move.
void KV01StepEditor::KV01StepEditorEditor::setLoopEndModValue(float value)
{
    const uint64_t limit = loopStartModShown ? loopStartMod : loopStart;
    const uint64_t m = std::max(stepnumbers::toUInt64(value), limit);
    const bool changed = m != loopEndMod;
    loopEndMod = m;
    if (changed && loopEndModShown && isActive())
        redraw();
}

// ---- configuration ----------------------------------------------------------------------

void KV01StepEditor::KV01StepEditorEditor::applyProperties(const std::map<std::string, std::string>& properties)
{
    // A key that is absent gives a null pointer and leaves its setting alone. VLINESMOD is the
    // exception: without it the spacing returns to 10.
    auto find = [&](const char* key) -> const std::string* {
        const auto it = properties.find(key);
        return it == properties.end() ? nullptr : &it->second;
    };
    // The branches only note what is needed, so several changed properties cost one layout and one
    // redraw at the end.
    bool relayout = false, repaint = false;
    const std::string* lo = find("VMIN");
    const std::string* hi = find("VMAX");
    // The range is taken only when both ends are given, since one new end beside an old one could
    // cross it. setValueRange does its own layout and redraw, so no flag is set here.
    if (lo && hi) {
        fullVmin = int16_t(stepnumbers::parseInt(*lo));
        fullVmax = int16_t(stepnumbers::parseInt(*hi));
        setValueRange(fullVmin, fullVmax, false);
    }
    if (const std::string* value = find("VDEFAULT"))
        vdefault = int16_t(stepnumbers::parseInt(*value));
    if (const std::string* value = find("VLINESMOD")) {
        valueLinesMod = stepnumbers::clampToInt32(stepnumbers::parseInt(*value));
        repaint = true;
    } else if (valueLinesMod != 10) {
        valueLinesMod = 10;
        repaint = true;
    }
    // Skips one leading character and reads eight hex digits as red, green, blue and alpha:
    // "#102030FF" gives 16, 32, 48 and 255. An empty or one-character text is ignored.
    if (const std::string* value = find("BGCOLOR"); value && value->size() > 1) {
        const uint32_t rgba = uint32_t(std::strtoul(value->c_str() + 1, nullptr, 16));
        backgroundColor = CColor{uint8_t(rgba >> 24), uint8_t(rgba >> 16), uint8_t(rgba >> 8), uint8_t(rgba)};
        repaint = true;
    }
    if (const std::string* value = find("STEPMODES")) {
        const bool on = flagText(*value);
        if (on != stepModesView) {
            stepModesView = on;
            relayout = repaint = true;
        }
    }
    if (const std::string* value = find("BITMODE")) {
        const bool on = flagText(*value);
        if (on != bitMode) {
            bitMode = on;
            if (container) {
                // Shapes and folding work on plain step values, so their controls are shown only
                // outside bit mode.
                container->setShapesExpandViewVisible(!on);
                container->setFoldModeControlVisible(!on);
            }
            // The folded range and the fold control stay as they are.
            if (on)
                foldMode = false;
            relayout = repaint = true;
        }
    }
    if (const std::string* value = find("BITMODENAMEPERROW")) {
        rowNames = splitList<std::string>(*value, [](const std::string& t) { return t; });
        repaint = true;
    }
    // Each entry is the mask its row switches and may hold several bits: with "1|2|12" the third
    // row switches bits 4 and 8 together. A row beyond this list cannot be edited, even if
    // BITMODENUMROWS counts it.
    if (const std::string* value = find("BITMODEBITVALUEPERROW")) {
        bitValues = splitList<int32_t>(*value, [](const std::string& t) {
            return stepnumbers::clampToInt32(stepnumbers::parseInt(t));
        });
        repaint = true;
    }
    if (const std::string* value = find("BITMODENUMROWS")) {
        bitModeNumRows = stepnumbers::clampToInt32(stepnumbers::parseInt(*value));
        relayout = repaint = true;
    }
    // These are row numbers, not bit masks; editBits looks up the masks through the bit-value
    // list.
    if (const std::string* value = find("BITMODEEXCLUSIVEROWS")) {
        exclusiveRows = splitList<uint32_t>(*value, unsignedPart);
        repaint = true;
    }
    if (const std::string* value = find("BITMODEROWHEIGHT")) {
        double height = 0;
        stringToDouble(value->c_str(), &height);
        bitModeRowHeight = std::isfinite(height) ? height : 0;
        relayout = repaint = true;
    }
    if (const std::string* value = find("BITMODEEXCLUSIVEOVERWRITE"))
        exclusiveOverwrite = flagText(*value);
    if (const std::string* value = find("BITMODEEXCLUSIVEOVERWRITEREVERSE"))
        exclusiveOverwriteReverse = flagText(*value);
    if (const std::string* value = find("BITMODEEXCLUSIVEGROUP")) {
        exclusiveGroup = splitList<uint32_t>(*value, unsignedPart);
        repaint = true;
    }
    // The layout comes first, so that the redraw works from the new geometry.
    if (relayout)
        layoutSteps();
    if (repaint)
        redraw();
}

// Folding narrows the range to the values in use so that small differences fill the height;
// unfolding restores the full one. Either way setValueRange is told not to store the range in the
// block.
void KV01StepEditor::KV01StepEditorEditor::foldRange(bool on)
{
    if (!on) {
        setValueRange(int8_t(fullVmin), int8_t(fullVmax), false);
        return;
    }
    if (!block)
        return;
    // The search starts with the ends swapped, so a single value strictly inside the full range
    // sets both. It covers the whole ring, so moving the frame later does not uncover values the
    // fold left out.
    int32_t lowest = fullVmax, highest = fullVmin;
    bool moved = false;
    for (uint32_t i = 0; i < stepblock::kRingSize; ++i) {
        const int32_t v = block.step(i);
        if (v < lowest) {
            lowest = v;
            moved = true;
        }
        if (v > highest) {
            highest = v;
            moved = true;
        }
    }
    int32_t newMin = lowest, newMax = highest;
    // A full range with both signs folds symmetrically around zero: in -64..63, values from -5 to
    // 20 give -20..20. A one-sided range keeps the found span, so in 0..127 values from 30 to 90
    // give 30..90.
    if (!(fullVmax < 1 || fullVmin >= 0)) {
        const int32_t m = std::max(std::abs(int32_t(int8_t(lowest))), std::abs(int32_t(int8_t(highest))));
        newMin = std::max(-m, int32_t(fullVmin));
        // A magnitude of 128 can only come from -128. As a top end it would wrap to -128 in the
        // int8 conversion below, so it is capped at 127.
        newMax = m == 128 ? (fullVmax >= 127 ? 127 : fullVmax) : std::min(m, int32_t(fullVmax));
    }
    // A folded top of 0, as when every step is 0, would leave no height to draw in, so the range
    // stays as it was.
    if (newMax == 0 || !moved)
        return;
    setValueRange(int8_t(newMin), int8_t(newMax), false);
}

void KV01StepEditor::KV01StepEditorEditor::setFoldMode(bool on)
{
    foldMode = on;
    foldRange(on);
}

// Handles three arrivals: the same block again, another block, or none. In each case the frame
// takes its count first and the geometry is computed after that, since stepWidth depends on the
// count.
void KV01StepEditor::KV01StepEditorEditor::attachSequence(tessiv::Vexa::CustomData* data)
{
    auto switchFoldOff = [this] {
        if (!foldMode)
            return;
        if (container)
            container->setFoldModeControlValue(false);
        foldMode = false;
    };
    // Sets numSteps directly instead of through setNumSteps, because the count comes from the
    // block or the settings and must not be written back and announced as an edit. An unchanged
    // count leaves the control and the loop alone.
    auto adoptCount = [this](uint64_t count, bool fit) {
        const uint64_t old = numSteps;
        numSteps = count;
        if (numSteps == old)
            return;
        if (container)
            container->syncStepCountControl(numSteps);
        if (fit)
            fitLoopToSteps(old);
    };
    if (data && data == block.data()) {
        // The same block again: a load or another writer may have given it another
        // count, which the frame follows as for a new block.
        if (block.stepCount() != numSteps)
            adoptCount(block.stepCount(), loopIndicatorsShown);
        // The changed flag is tested first and outranks the loaded one. With folding on, the range
        // is computed again from the new values; with it off, the full range is applied again.
        if (block.flags() & stepblock::kFlagChanged)
            foldRange(foldMode);
        else if (block.flags() & stepblock::kFlagLoaded)
            switchFoldOff();
    } else if (data) {
        block = StepSequenceBlock(data);
        adoptCount(block.stepCount(), loopIndicatorsShown);
        switchFoldOff();
    } else {
        block = StepSequenceBlock();
        // With no block the frame returns to the configured count, and the loop is fitted even if
        // its indicators are hidden.
        adoptCount(stepblock::clampStepCount(s.numSteps), true);
    }
    layoutSteps();
    redraw();
}

// ---- clipboard ------------------------------------------------------------------------------

void KV01StepEditor::KV01StepEditorEditor::copyToClipboard(int32_t loopMode)
{
    if (!block)
        return;
    std::ostringstream text;
    // Loop mode -1 selects the short form, the name and the values alone. Otherwise a header comes
    // first: "KV01StepEditorEx;0;127;0;4;1;0;3;" stands for range 0..127, plain values, 4 steps,
    // loop mode 1 and loop 0..3.
    if (loopMode == -1) {
        text << "KV01StepEditor;";
    } else {
        // The number tells which kind of view wrote the text; pasteText passes over it.
        const int mode = stepModesView ? 1 : bitMode ? 2 : 0;
        text << "KV01StepEditorEx;" << vmin << ";" << vmax << ";" << mode << ";" << int32_t(uint32_t(numSteps)) << ";"
             << loopMode << ";" << loopStart << ";" << loopEnd << ";";
    }
    // Values are written in frame order, so they land on the same visible steps when pasted into a
    // view with another offset.
    const uint32_t n = block.stepCount();
    for (uint32_t i = 0; i < n; ++i)
        text << int32_t(block.step(ringIndexOf(i))) << ";";
    if (CFrame* frame = getFrame())
        frame->setClipboardText(text.str().c_str());
}

void KV01StepEditor::KV01StepEditorEditor::pasteFromClipboard()
{
    CFrame* frame = getFrame();
    std::string text;
    if (!block || !frame || !frame->getClipboardText(text))
        return;
    pasteText(text);
}

void KV01StepEditor::KV01StepEditorEditor::pasteText(const std::string& clip)
{
    if (!block)
        return;
    // A text copied from elsewhere may end in a line break.
    std::string text = clip;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    std::vector<vktstring> fields;
    // Copied texts end in a semicolon, which can leave an empty last field; it is dropped so that
    // it is not read as one more step.
    splitString(vktstring(text), ";", fields);
    if (!fields.empty() && fields.back().empty())
        fields.pop_back();
    if (fields.empty())
        return;
    using stepnumbers::parseInt;
    // The short form changes values only, neither the count nor the loop, and limits each value to
    // the range in use: 14 pasted into 0..10 becomes 10.
    if (fields[0] == "KV01StepEditor") {
        for (size_t k = 1; k < fields.size(); ++k) {
            const int64_t v = std::max<int64_t>(vmin, std::min<int64_t>(parseInt(fields[k]), vmax));
            block.store(ringIndexOf(k - 1), int32_t(v));
        }
        announce();
        redraw();
        return;
    }
    // The extended text is read only whole: a cut one would reset the frame.
    if (fields[0] != "KV01StepEditorEx" || fields.size() < 8)
        return;
    const int64_t a = parseInt(fields[1]), b = parseInt(fields[2]);
    // A negative count is raised to 0 before the unsigned conversion, which would otherwise turn
    // -1 into an enormous number and clamp it to the wrong end.
    const uint32_t count = stepblock::clampStepCount(uint64_t(std::max<int64_t>(parseInt(fields[4]), 0)));
    const int32_t mode = stepnumbers::clampToInt32(parseInt(fields[5]));
    const uint64_t start = uint64_t(parseInt(fields[6])), end = uint64_t(parseInt(fields[7]));
    // Values keep their number when the source range is this one, or is one value wide
    // (no range to scale from).
    const bool asIs = (a == vmin && b == vmax) || a == b;
    bool wrote = false;
    for (size_t k = 8; k < fields.size(); ++k) {
        const int64_t w = parseInt(fields[k]);
        // Otherwise the value keeps its relative place, rounded to the nearest whole number: 5
        // from 0..10 pasted into 0..127 is 63.5 + 0.5, so 64.
        const int32_t v = asIs ? stepnumbers::clampToInt32(w)
                               : stepnumbers::toInt32(std::floor((double(w) - double(a)) / (double(b) - double(a))
                                                                     * double(vmax - vmin) + double(vmin) + 0.5));
        block.store(ringIndexOf(k - 8), v);
        wrote = true;
    }
    // The loop is not fitted here, because the text may bring its own points and the final check
    // further down covers either case.
    setNumSteps(count, false);
    if (mode != -1) {
        loopStart = start;
        loopEnd = end;
    }
    if (container) {
        container->syncStepCountControl(count);
        // A grid menu without this count shows its nearest entry: the frame follows
        // what the menu shows, so the two agree.
        if (const uint32_t shown = container->shownStepCount(count); shown != numSteps)
            setNumSteps(shown, false);
        if (mode != -1)
            container->syncLoopModeControl(mode);
    }
    if (mode != -1)
        setLoopMode(mode);
    // A loop outside the frame comes into it, by the rule a smaller grid applies.
    const uint64_t n = numSteps;
    if (isSetLoop(loopStart) && loopStart >= n)
        loopStart = 0;
    if (isSetLoop(loopEnd) && loopEnd >= n)
        loopEnd = n - 1;
    if (container)
        container->setLoopPointControls(loopStart, loopEnd);
    // A text with a header but no values gets here with nothing stored; a changed count has
    // already been announced by setNumSteps.
    if (wrote) {
        announce();
        redraw();
    }
}

// ---- keys and rotation --------------------------------------------------------------------

std::int32_t KV01StepEditor::KV01StepEditorEditor::onKeyDown(CKeyCode& key)
{
    // A result of 1 marks the key as used, and -1 leaves it for others to handle.
    if (!isActive() || !block || !s.useKeys)
        return -1;
    constexpr int32_t kLeft = 11, kUp = 12, kRight = 13, kDown = 14;
    const bool shift = key.modifier == 1;
    if ((key.virt == kUp || key.virt == kDown) && !bitMode) {
        if (cursorStep == -1)
            return -1;
        const uint32_t r = ringIndexOf(uint64_t(cursorStep));
        const int32_t c = stepValue(r);
        // At the end of the range the key still counts as used, but nothing is stored or
        // announced.
        if (key.virt == kUp ? c >= vmax : c <= vmin)
            return 1;
        const int32_t v = key.virt == kUp ? c + 1 : c - 1;
        block.store(r, v);
        showValue(v);
        announce();
        redraw();
        return 1;
    }
    if (key.virt == kRight || key.virt == kLeft) {
        // Rotation is tested before the bit mode check, so Shift with an arrow works there too,
        // while moving the cursor does not.
        if (shift) {
            rotateSteps(key.virt == kRight ? 1 : 0);
            return 1;
        }
        if (bitMode)
            return -1;
        // The cursor wraps at both ends: with 16 steps, Right from 15 goes to 0. With no cursor
        // (-1), Right selects step 0 and Left the last step.
        int64_t next = int64_t(cursorStep) + (key.virt == kRight ? 1 : -1);
        if (next >= int64_t(numSteps))
            next = 0;
        else if (next < 0)
            next = int64_t(numSteps) - 1;
        cursorStep = int32_t(next);
        showValue(stepValue(ringIndexOf(uint64_t(cursorStep))));
        redraw();
        return 1;
    }
    if (key.virt != 0)
        return -1;
    // The command modifier (4) never comes from X11, whose Control (8) stands in for
    // it; X11 also turns Control+C into the control character 3.
    int64_t c = key.character;
    // Control characters are mapped back to their letters: 3 becomes 'c' and 22 becomes 'v'.
    if (key.modifier == 8 && c >= 1 && c <= 26)
        c = 'a' + c - 1;
    if (key.modifier != 4 && key.modifier != 8)
        return -1;
    if (c == 'c') {
        copyToClipboard(-1);
        return 1;
    }
    if (c == 'v') {
        pasteFromClipboard();
        return 1;
    }
    return -1;
}

void KV01StepEditor::KV01StepEditorEditor::rotateSteps(int32_t direction)
{
    if (!block)
        return;
    // The frame is copied out first, since it may wrap round the end of the ring and could not be
    // rotated in place there. From 1 2 3 4, direction 1 gives 4 1 2 3 and any other gives 2 3 4 1.
    // A frame of one step has nothing to rotate and is not announced.
    const uint32_t n = block.stepCount();
    if (n >= 2) {
        std::vector<int8_t> frame(n);
        for (uint32_t i = 0; i < n; ++i)
            frame[i] = block.step(ringIndexOf(i));
        if (direction == 1)
            std::rotate(frame.rbegin(), frame.rbegin() + 1, frame.rend());
        else
            std::rotate(frame.begin(), frame.begin() + 1, frame.end());
        for (uint32_t i = 0; i < n; ++i)
            block.store(ringIndexOf(i), frame[i]);
        announce();
    }
    redraw();
}

// ---- shapes ---------------------------------------------------------------------------------

void KV01StepEditor::KV01StepEditorEditor::applyShape(int32_t code, double a)
{
    // Codes 0 to 10 match the cases below, and the check comes before the conversion to StepShape.
    if (!block || code < 0 || code > 10 || bitMode)
        return;
    const int64_t n = block.stepCount();
    const double lo = vmin, hi = vmax;
    // A range reaching below zero is drawn in parts that meet around zero, while one that starts
    // at or above zero is drawn in a single sweep, or in two mirrored halves for the triangle.
    const bool bipolar = vmax < 1 || vmin < 0;
    const int64_t h = n / 2, q = n / 4;
    // T(x): truncated to int32, then taken as int16.
    auto T = [](double x) { return double(int16_t(stepnumbers::toInt32(x))); };
    // A logarithmic rise that is 1 at t = 1, two thirds at 0.1 and 0 at 0.001. At t = 0 the
    // logarithm is minus infinity, which is why the loops using it set their first step
    // separately.
    auto L = [](double t) { return std::log10(1000.0 * t) / 3.0; };
    // x / (m - 1) for a run of m steps; a run of one step counts the term as 0.
    auto per = [](double x, int64_t m) { return m > 1 ? x / double(m - 1) : 0.0; };
    // The factor a scales the finished value, not the range, so a shape with a non-zero low end
    // moves towards zero as a shrinks.
    auto put = [&](int64_t i, double v) { block.store(ringIndexOf(uint64_t(i)), stepnumbers::toInt32(v * a)); };
    switch (StepShape(code)) {
    case StepShape::RampUp:
        // Over 0..10 with 5 steps and a = 1 the increment is 2.5, and truncation gives 0, 2, 5, 7,
        // 10.
        for (int64_t i = 0; i < n; ++i)
            put(i, lo + T(double(i) * per(hi - lo, n)));
        break;
    case StepShape::RampDown:
        for (int64_t i = 0; i < n; ++i)
            put(i, hi - T(double(i) * per(hi - lo, n)));
        break;
    case StepShape::ConcaveUp:
        if (!bipolar) {
            // The power curve starts at 1 above lo, because any base to the power 0 is 1: over
            // 0..100 with three steps it gives 1, 10, 100.
            for (int64_t i = 0; i < n; ++i)
                put(i, lo + std::pow(hi - lo, per(double(i), n)));
        } else {
            // The first half climbs from lo to 0 on the logarithmic curve, the second from 1 to hi
            // on the power curve.
            for (int64_t i = 0; i < h; ++i)
                put(i, i == 0 ? lo : lo + (0 - lo) * L(per(double(i), h)));
            for (int64_t j = 0; j < h; ++j)
                put(h + j, std::pow(hi, per(double(j), h)));
        }
        break;
    case StepShape::ConcaveDown:
        if (!bipolar) {
            for (int64_t i = 0; i < n; ++i)
                put(i, i == 0 ? hi : hi - (hi - lo) * L(per(double(i), n)));
        } else {
            for (int64_t i = 0; i < h; ++i)
                put(i, i == 0 ? hi : hi - hi * L(per(double(i), h)));
            for (int64_t j = 0; j < h; ++j)
                put(h + j, -std::pow(0 - lo, per(double(j), h)));
        }
        break;
    case StepShape::ConvexUp:
        if (!bipolar) {
            for (int64_t i = 0; i < n; ++i)
                put(i, i == 0 ? lo : lo + (hi - lo) * L(per(double(i), n)));
        } else {
            for (int64_t i = 0; i < h; ++i)
                put(i, lo + std::pow(0 - lo, per(double(i), h)));
            for (int64_t j = 0; j < h; ++j)
                put(h + j, j == 0 ? 0 : hi * L(per(double(j), h)));
        }
        break;
    case StepShape::ConvexDown:
        if (!bipolar) {
            for (int64_t i = 0; i < n; ++i)
                put(i, i == 0 ? hi : hi - std::pow(hi - lo, per(double(i), n)));
        } else {
            for (int64_t i = 0; i < h; ++i)
                put(i, hi - std::pow(hi, per(double(i), h)));
            for (int64_t j = 0; j < h; ++j)
                put(h + j, j == 0 ? 0 : lo * L(per(double(j), h)));
        }
        break;
    case StepShape::SwitchUp:
        // With an odd count the second half is the longer one: 5 steps give two at lo and three at
        // hi.
        for (int64_t i = 0; i < n; ++i)
            put(i, i < h ? lo : hi);
        break;
    case StepShape::SwitchDown:
        for (int64_t i = 0; i < n; ++i)
            put(i, i < h ? hi : lo);
        break;
    case StepShape::Triangle:
        if (!bipolar) {
            // The increment spans the range within one half, so the peak appears twice: 8 steps
            // over 0..9 give 0, 3, 6, 9, 9, 6, 3, 0.
            const double d = per(hi - lo, h);
            for (int64_t i = 0; i < h; ++i)
                put(i, lo + T(double(i) * d));
            for (int64_t k = 0; k < h; ++k)
                put(h + k, hi - T(double(k) * d));
        } else {
            // A quarter up from 0, a half down from hi to lo and a quarter back to 0: 8 steps over
            // -6..6 give 0, 6, 6, 2, -2, -6, -6, 0.
            for (int64_t i = 0; i < q; ++i)
                put(i, T(double(i) * per(hi, q)));
            for (int64_t i = 0; i < h; ++i)
                put(q + i, hi - T(double(i) * per(hi - lo, h)));
            for (int64_t i = 0; i < q; ++i)
                put(3 * n / 4 + i, lo + T(double(i) * per(0 - lo, q)));
        }
        break;
    case StepShape::Rand:
        for (int64_t i = 0; i < n; ++i) {
            // A random -1 maps to lo * a, 0 to the middle and 1 to hi * a. The factor is already
            // in the two ends, so the value is stored directly rather than through put, which
            // would apply it twice.
            const double r = randomBipolar();
            block.store(ringIndexOf(uint64_t(i)), stepnumbers::toInt32((hi * a - lo * a) * ((r + 1) * 0.5) + lo * a));
        }
        break;
    case StepShape::Sine:
        // The full period is spread over n - 1 intervals, so the first and last steps both sit
        // about the middle; with 5 steps the second is at hi and the fourth at lo.
        for (int64_t i = 0; i < n; ++i)
            put(i, (hi - lo) * ((std::sin(double(i) * per(2 * std::numbers::pi, n)) + 1) * 0.5) + lo);
        break;
    }
    announce();
    redraw();
}

// ---- the view tree ------------------------------------------------------------------------

std::string KV01StepEditor::KV01StepEditorEditor::describe() const
{
    // Only the exact kUnsetLoop prints as "-"; any other number is printed as it is stored, read
    // as signed.
    auto loop = [](uint64_t v) { return v == kUnsetLoop ? std::string("-") : std::to_string(int64_t(v)); };
    std::ostringstream out;
    out << "numSteps=" << numSteps << " frameOffset=" << frameOffset << " range=" << vmin << ".." << vmax
        << " loop=" << loop(loopStart) << ".." << loop(loopEnd) << " shown=" << (loopIndicatorsShown ? 1 : 0)
        << " cursor=" << cursorStep << " fold=" << (foldMode ? 1 : 0) << " mode="
        << (bitMode ? "bits" : stepModesView ? "stepModes" : "values") << " block=" << (block ? 1 : 0);
    return out.str();
}
