// The step editing view's geometry and mouse: painting values, toggling step modes and
// bits, the loop by Shift-drag or by its handles, the wheel and the value read-out.
#include "KV01StepEditor.h"

#include "CBitmap.h"
#include "CTextLabel.h"
#include "StepEditorNumbers.h"

#include <algorithm>
#include <cmath>

namespace {

// Handle drags use this test so that an unset point, in its 64-bit or its 32-bit form, is never
// compared as if it were a step number.
bool isSetLoop(uint64_t v) { return v != KV01StepEditor::kUnsetLoop && uint32_t(v) != 0xFFFFFFFFu; }

// Used to give the loop handles a margin of 2 units on each side, which makes them easier to hit.
CRect grown(const CRect& r, CCoord by) { return CRect(r.left - by, r.top - by, r.right + by, r.bottom + by); }

// Steps further right than any frame can hold all count as "past the frame".
constexpr double kFarStep = double(1u << 30);

} // namespace

// ---- geometry -----------------------------------------------------------------------------

void KV01StepEditor::KV01StepEditorEditor::layoutSteps()
{
    // The mouse code converts positions with the fields set here, so this has to run again after a
    // change of range, count, mode, area or scale.
    const CCoord height = stepsArea.bottom - stepsArea.top;
    const CCoord middle = stepsArea.top + height / 2;
    if (stepModesView) {
        valueUnit = 1.0;
        zeroY = stepsArea.bottom;
        hasZeroLine = false;
        modeBandTop = middle - 8;
        modeBandBottom = middle + 8;
    } else if (bitMode) {
        // A negative row count is treated as none. The band is centred: 4 rows of height 10 at
        // scale 2 take 80 units, 40 on either side of the middle.
        const double rows = std::max(0, bitModeNumRows);
        const double block = rows * bitModeRowHeight * getScaleFactor();
        bitBandTop = middle - block / 2;
        bitBandBottom = bitBandTop + block;
    } else if (vmax == vmin) {
        // One value: no scale to draw bars on; every point reads as that value.
        valueUnit = 0;
        zeroY = stepsArea.bottom;
        hasZeroLine = false;
    } else {
        valueUnit = height / double(int32_t(vmax) - int32_t(vmin));
        hasZeroLine = false;
        if (vmin == 0) {
            zeroY = stepsArea.bottom;
        } else if (vmax == 0) {
            zeroY = stepsArea.top;
        } else {
            hasZeroLine = true;
            zeroY = std::trunc(stepsArea.bottom - (0.0 - vmin) * valueUnit);
        }
    }
    // Relies on numSteps being at least 1, which the clamping of the count is there to provide.
    stepWidth = (stepsArea.right - stepsArea.left) / double(numSteps);
}

void KV01StepEditor::KV01StepEditorEditor::layoutHandleArea()
{
    const CRect view = getViewSize();
    handleArea.left = stepsArea.left;
    handleArea.right = stepsArea.right;
    // The handles go above the steps if the view has room there, and below them otherwise.
    if (stepsArea.top > view.top) {
        handleArea.top = view.top;
        handleArea.bottom = stepsArea.top;
    } else {
        handleArea.top = stepsArea.bottom;
        handleArea.bottom = view.bottom;
    }
}

void KV01StepEditor::KV01StepEditorEditor::setScaleFactor(double factor)
{
    CView::setScaleFactor(factor);
    // Scaling starts from the area in the settings, not from the current one, so factors do not
    // multiply up: 1.5 followed by 2 gives 2, not 3.
    stepsArea = s.stepsArea.scaled(factor);
    layoutHandleArea();
    if (CBitmap* handle = s.loopIndicatorHandleLeft; handle && handle->getScale() > 0) {
        handleW = handle->getWidth() / handle->getScale() * factor;
        handleH = handle->getHeight() / handle->getScale() * factor;
    }
    layoutSteps();
}

// With the area starting at 10 and steps 20 wide, x = 75 is 3.25 steps in, so step 3. Points to
// the left count as step 0, but points to the right are not held to the frame, so callers compare
// the result with numSteps. The cap keeps the integer conversion in range.
uint64_t KV01StepEditor::KV01StepEditorEditor::stepAt(double x) const
{
    const double q = (x - stepsArea.left) / stepWidth;
    if (!(q > 0))
        return 0;
    return uint64_t(std::floor(std::min(q, kFarStep)));
}

bool KV01StepEditor::KV01StepEditorEditor::inStepModeBand(double y) const
{
    return y >= modeBandTop && y <= modeBandBottom;
}

// ---- mouse -----------------------------------------------------------------------------------

void KV01StepEditor::KV01StepEditorEditor::selectRangeTo(uint64_t step)
{
    // The anchor stays where the drag began and the loop spans both ways from it: anchor 6 and
    // pointer at 2 give 2..6.
    const int32_t current = int32_t(step);
    loopStart = uint64_t(std::min<int64_t>(rangeAnchorStep, current));
    loopEnd = uint64_t(std::max<int64_t>(rangeAnchorStep, current));
    container->setLoopPointControls(loopStart, loopEnd);
    redraw();
}

CMouseResult KV01StepEditor::KV01StepEditorEditor::onMouseDown(CPoint& where, const CMouseButtons& buttons)
{
    if (!isActive() || !block || !(buttons & (kLButton | kRButton)))
        return kMouseEventNotHandled;
    hoverStep = -1;
    const bool left = (buttons & kLButton) != 0;
    const bool byRange = !s.useLoopIndicators;
    // Range selection by Shift exists only where the settings have no loop indicators. It sets the
    // anchor here and carries on in onMouseMoved, reached at the end of the left-button branch.
    if (left && (buttons & kShift) && byRange) {
        const uint64_t step = stepAt(where.x);
        rangeAnchorStep = int32_t(step);
        selectRangeTo(step);
    }
    if (left && (buttons & kAlt) && byRange) {
        loopStart = loopEnd = kUnsetLoop;
        container->setLoopPointControls(loopStart, loopEnd);
        redraw();
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    }
    if (left) {
        if (s.useLoopIndicators && loopIndicatorsShown) {
            // In this order, a later hit overriding an earlier one.
            auto grab = [&](const CRect& r, int32_t alignment) {
                // Remembers how far the pointer is from the handle's anchor edge so that the
                // handle does not jump when grabbed: a left-aligned handle at 100 pressed at 104
                // gives -4, and moving to 124 reads the step at 120. The inner max keeps the
                // bounds in order, as std::clamp requires.
                const double cx = std::clamp(where.x, r.left, std::max(r.left, r.right));
                const double anchor = alignment == 0 ? r.left : alignment == 2 ? r.right : (r.left + r.right) / 2;
                grabOffset = anchor - cx;
            };
            if (!loopStartHandleRect.isEmpty() && grown(loopStartHandleRect, 2).pointInside(where)) {
                dragMode = 0;
                grab(loopStartHandleRect, s.loopIndicatorHandleLeftAlignment);
            }
            if (!loopEndHandleRect.isEmpty() && grown(loopEndHandleRect, 2).pointInside(where)) {
                dragMode = 1;
                grab(loopEndHandleRect, s.loopIndicatorHandleRightAlignment);
            }
            if (loopStripRect.pointInside(where)) {
                dragMode = 2;
                grabOffset = 0;
                dragAnchorStep = int16_t(stepAt(where.x));
            }
        }
        // A press is treated as the first move, so a click without dragging already edits a step.
        return onMouseMoved(where, buttons);
    }
    // A right press only notes which handle was hit; the modulation menu opens on release, in
    // onMouseUp.
    if (!loopStartHandleRect.isEmpty() && grown(loopStartHandleRect, 2).pointInside(where)) {
        dragMode = 0;
        return kMouseEventHandled;
    }
    if (!loopEndHandleRect.isEmpty() && grown(loopEndHandleRect, 2).pointInside(where)) {
        dragMode = 1;
        return kMouseEventHandled;
    }
    return kMouseEventNotHandled;
}

CMouseResult KV01StepEditor::KV01StepEditorEditor::onMouseMoved(CPoint& where, const CMouseButtons& buttons)
{
    if (!isActive() || !block)
        return kMouseEventNotHandled;
    const uint64_t step = stepAt(where.x);
    // Without the left button nothing is edited: a plain move just shows the value of the step
    // under the pointer.
    if (!(buttons & kLButton)) {
        if (buttons & kRButton)
            return dragMode == 0 || dragMode == 1 ? kMouseEventHandled : kMouseEventNotHandled;
        if (step >= numSteps)
            return kMouseEventHandled;
        showValue(stepValue(ringIndexOf(step)));
        return kMouseEventNotHandled;
    }
    if ((buttons & kShift) && !s.useLoopIndicators) {
        selectRangeTo(step);
        return kMouseEventHandled;
    }
    // While a handle or the strip is held, moves go to the loop and never reach the steps below
    // it.
    if (dragMode != -1) {
        dragHandles(where.x, false);
        redraw();
        return kMouseEventHandled;
    }
    return paint(where, buttons);
}

void KV01StepEditor::KV01StepEditorEditor::dragHandles(double x, bool release)
{
    const uint64_t t = stepAt(x + grabOffset);
    // Outside the frame a move does nothing. A release goes on, since it still has to reset the
    // strip's anchor; the cases check their own limits.
    if (t >= numSteps && !release)
        return;
    switch (dragMode) {
    case 0:
        // The start may meet the end but not cross it, and it stays put while the end is unset.
        if (isSetLoop(loopEnd) && t <= loopEnd) {
            loopStart = t;
            container->pushLoopStart(loopStart);
        }
        break;
    case 1:
        // An unset start becomes 0 first, so that the new end has something to be compared with.
        if (!isSetLoop(loopStart)) {
            loopStart = 0;
            container->pushLoopStart(loopStart);
        }
        if (t >= loopStart && t < numSteps) {
            loopEnd = t;
            container->pushLoopEnd(loopEnd);
        }
        break;
    case 2: {
        // 16-bit arithmetic: a move that would put the loop outside the frame is refused.
        const int16_t d = int16_t(int64_t(t) - dragAnchorStep);
        // The loop moves as a whole or not at all, which keeps its length: in 8 steps, 2..5 moved
        // by 2 becomes 4..7, while a move by 3 would end at 8 and is refused.
        const int16_t start = int16_t(int64_t(loopStart) + d), end = int16_t(int64_t(loopEnd) + d);
        if (start >= 0 && uint64_t(int64_t(end)) < numSteps && end >= 0) {
            loopStart = uint64_t(start);
            loopEnd = uint64_t(end);
            container->setLoopPointControls(loopStart, loopEnd);
            redraw();
        }
        // The next move is measured from this step rather than from where the drag began.
        dragAnchorStep = release ? 0 : int16_t(t);
        grabOffset = 0;
        break;
    }
    default:
        break;
    }
}

CMouseResult KV01StepEditor::KV01StepEditorEditor::paint(const CPoint& where, const CMouseButtons& buttons)
{
    const uint64_t step = stepAt(where.x);
    if (step >= numSteps)
        return kMouseEventHandled;
    if (bitMode)
        return editBits(where, step);
    // Kept unmasked so that neighbouring steps have consecutive numbers even where the ring wraps;
    // the gap filling below counts on that.
    const int32_t r = int32_t(int64_t(frameOffset) + int64_t(step));
    const int32_t lo = vmin, hi = vmax;
    const uint32_t ring = uint32_t(r) & stepblock::kRingMask;
    const bool control = (buttons & kControl) != 0;
    int32_t v = lo;
    if (stepModesView) {
        // A step flips once while the pointer stays on it; without the hoverStep test each small
        // movement would flip it back.
        if (!inStepModeBand(where.y) || r == hoverStep)
            return kMouseEventHandled;
        const int32_t c = stepValue(ring);
        v = control ? std::max(lo, int32_t(vdefault)) : (c == lo && lo < hi ? hi : lo);
    } else {
        if (control) {
            v = std::max(lo, int32_t(vdefault));
        } else if (where.y <= stepsArea.bottom && valueUnit != 0) {
            // Rounds to the nearest value: with lo at -50 and 2 units of height per value, a point
            // 60 above the bottom is 30 values up, so -20.
            const double units = std::floor((stepsArea.bottom - where.y) / valueUnit + 0.5);
            v = stepnumbers::toInt32(double(lo) + std::max(0.0, units));
        }
        v = std::max(lo, v);
    }
    v = std::min(v, hi);
    block.store(ring, v);
    showValue(v);
    // A fast drag leaves no gap: the steps it skipped take the new value too.
    if (hoverStep != -1 && std::abs(int64_t(hoverStep) - int64_t(r)) > 1 && (!s.drawRects || stepWidth != 1.0)) {
        // From step 3 to step 7 this writes 3, 4, 5 and 6; step 7 has already been stored above.
        const int64_t direction = r > hoverStep ? 1 : -1;
        for (int64_t p = hoverStep; p != r; p += direction)
            block.store(uint32_t(p) & stepblock::kRingMask, v);
    }
    block.markChanged();
    hoverStep = r;
    announce();
    redraw();
    return kMouseEventHandled;
}

bool KV01StepEditor::KV01StepEditorEditor::rowBits(int32_t row, int32_t& bits) const
{
    if (row < 0 || size_t(row) >= bitValues.size())
        return false;
    bits = bitValues[size_t(row)];
    return true;
}

bool KV01StepEditor::KV01StepEditorEditor::rowExclusive(int32_t row) const
{
    // The sign test keeps row -1 from turning into 4294967295 and matching an entry of the list.
    return row >= 0 && std::find(exclusiveRows.begin(), exclusiveRows.end(), uint32_t(row)) != exclusiveRows.end();
}

void KV01StepEditor::KV01StepEditorEditor::toggleStepBit(uint32_t ringIndex, int32_t bits)
{
    // A mask of several bits counts as on only when all are set: with mask 12, a step holding 4
    // first becomes 12, and the next toggle clears it to 0.
    const int32_t o = stepValue(ringIndex);
    block.store(ringIndex, (o & bits) == bits ? o & ~bits : o | bits);
}

CMouseResult KV01StepEditor::KV01StepEditorEditor::editBits(const CPoint& where, uint64_t step)
{
    if (where.y < bitBandTop || where.y > bitBandBottom)
        return kMouseEventHandled;
    const double h = bitModeRowHeight * getScaleFactor();
    int32_t row = -1;
    const int32_t rows = int32_t(std::min<int64_t>(bitModeNumRows, int64_t(bitValues.size())));
    // Rows share their borders, and the search stops at the first match, so a point exactly on a
    // border belongs to the upper row.
    for (int32_t i = 0; i < rows && row < 0; ++i)
        if (where.y >= bitBandTop + i * h && where.y <= bitBandTop + (i + 1) * h)
            row = i;
    int32_t w = 0;
    // Rows past the bit-value list have no bits to edit.
    if (!rowBits(row, w))
        return kMouseEventHandled;
    const int32_t r = int32_t(int64_t(frameOffset) + int64_t(step));
    // Each step is edited once per visit during a drag, otherwise its bit would flicker with every
    // move.
    if (r == hoverStep)
        return kMouseEventHandled;
    const uint32_t ring = uint32_t(r) & stepblock::kRingMask;
    int32_t o = stepValue(ring);
    auto full = [&](int32_t bits) { return (o & bits) == bits; };
    const bool inGroup = std::find(exclusiveGroup.begin(), exclusiveGroup.end(), uint32_t(row)) != exclusiveGroup.end();
    // An exclusive row that is on is simply switched off. Switched on, it replaces the whole value
    // if no group is defined; otherwise it clears only the group's rows. With exclusive mask 1 and
    // group masks 2 and 4, a step holding 10 loses the 2, keeps the 8 and ends as 9.
    if (rowExclusive(row)) {
        if (full(w)) {
            o &= ~w;
        } else if (exclusiveGroup.empty()) {
            o = w;
        } else {
            for (uint32_t g : exclusiveGroup) {
                int32_t bits = 0;
                if (g <= uint32_t(INT32_MAX) && rowBits(int32_t(g), bits) && full(bits)) {
                    o &= ~bits;
                    block.store(ring, o);
                }
            }
            o |= w;
        }
    } else if (inGroup) {
        // A group row meets an exclusive row that is on: without exclusiveOverwrite the click is
        // refused before anything is stored, and with it the exclusive bits give way.
        for (uint32_t e : exclusiveRows) {
            int32_t bits = 0;
            if (e > uint32_t(INT32_MAX) || !rowBits(int32_t(e), bits) || !full(bits))
                continue;
            if (!exclusiveOverwrite)
                return kMouseEventHandled;
            o &= ~bits;
        }
        o = full(w) ? o & ~w : o | w;
    } else {
        // A row in neither list normally just toggles. With exclusiveOverwriteReverse, a step
        // holding exactly the first exclusive row's mask is replaced instead: mask 4 on a step
        // holding 1 gives 4, not 5.
        int32_t first = 0;
        if (!exclusiveRows.empty() && exclusiveOverwriteReverse && exclusiveRows.front() <= uint32_t(INT32_MAX)
            && rowBits(int32_t(exclusiveRows.front()), first) && o == first) {
            o = w;
        } else {
            toggleStepBit(ring, w);
            o = stepValue(ring);
        }
    }
    block.store(ring, o);
    hoverStep = r;
    announce();
    redraw();
    return kMouseEventHandled;
}

CMouseResult KV01StepEditor::KV01StepEditorEditor::onMouseUp(CPoint& where, const CMouseButtons& buttons)
{
    if (!isActive() || !block)
        return kMouseEventNotHandled;
    const bool left = (buttons & kLButton) != 0;
    if (left && (buttons & kShift) && !s.useLoopIndicators) {
        selectRangeTo(stepAt(where.x));
        return kMouseEventHandled;
    }
    // The release position is applied as a last move before the drag ends.
    if (left && s.useLoopIndicators && dragMode != -1) {
        dragHandles(where.x, true);
        redraw();
        dragMode = -1;
    } else if (!left && (buttons & kRButton) && (dragMode == 0 || dragMode == 1)) {
        container->openLoopPointModulationMenu(dragMode == 0, dragMode == 0 ? loopStartHandleRect : loopEndHandleRect);
        dragMode = -1;
        return kMouseEventHandled;
    }
    // Forgetting the step ends the stroke, so the next one is not joined to it by gap filling.
    clearValueDisplay();
    hoverStep = -1;
    return kMouseEventNotHandled;
}

CMouseResult KV01StepEditor::KV01StepEditorEditor::onMouseExited(CPoint&, const CMouseButtons&)
{
    clearValueDisplay();
    // The keyboard cursor goes when the pointer leaves, after which Up and Down do nothing until
    // Left or Right selects a step again.
    if (cursorStep != -1) {
        cursorStep = -1;
        redraw();
    }
    return kMouseEventHandled;
}

std::int32_t KV01StepEditor::KV01StepEditorEditor::onWheel(const CPoint& where, std::int32_t axis, float distance,
                                                           const CMouseButtons&)
{
    // Only the sign of the distance counts, so one event changes a step by 1 however far the wheel
    // turned. The result is 0 whether or not a step changed.
    if (!isActive() || !block || axis != 1 || !s.useMouseWheel || bitMode || distance == 0)
        return 0;
    const uint64_t step = stepAt(where.x);
    if (step >= numSteps || (stepModesView && !inStepModeBand(where.y)))
        return 0;
    const uint32_t ring = ringIndexOf(step);
    const int32_t c = stepValue(ring);
    if (distance > 0 ? c >= vmax : c <= vmin)
        return 0;
    const int32_t v = distance > 0 ? c + 1 : c - 1;
    block.store(ring, v);
    showValue(v);
    announce();
    redraw();
    return 0;
}
