// Editing a wave with the mouse. Loop mode (0): the sample start and end indicators, and
// with looping the loop lines one by one or the whole loop section. Slice mode (1):
// onsets dragged, added and removed by double click, a vertical drag zooms; the
// indicators still drag. Every edit goes into the shown wave block and is announced.
// Hit tests use the positions the last drawing recorded (KV01WaveEditorDraw.cpp), so
// nothing can be grabbed that is not on screen. Also the onset list's upkeep
// (writeOnsets, setSensitivity) and the panel's click on a loop read-out, which opens a
// number entry for that loop point.
#include "KV01WaveEditor.h"

#include "CFrame.h"
#include "CFontDesc.h"
#include "CNumEdit.h"
#include "WaveformPeaks.h"

#include <algorithm>
#include <cmath>

using Editor = KV01WaveEditor::KV01WaveEditorEditor;
using tessiv::Vexa::CustomData;

namespace {

bool within(double v, double lo, double hi) { return v >= lo && v <= hi; }

bool holds(const CRect& r, double x, double y) { return within(x, r.left, r.right) && within(y, r.top, r.bottom); }

// The frame under a wave x. At the wave's very right edge the mapping lands one past
// the last frame; a pointer there means the last frame.
int64_t frameUnder(const KV01WaveEditor::KV01WaveEditorEditor& view, double wx)
{
    const int64_t frames = int64_t(view.overviewFrames());
    return std::min(view.xToFrame(wx), std::max<int64_t>(frames - 1, 0));
}

} // namespace

// ---- onset list ----

void Editor::writeOnsets() { writeOnsetsTo(shownBlock, onsets); }

// Rebuilds the block's markers from scratch on each call. The mode test comes before clearMarkers,
// so a block edited in loop mode keeps the markers it has.
void Editor::writeOnsetsTo(CustomData* block, const std::vector<Onset>& list)
{
    if (!block || editorMode != 1)
        return;
    wavedata::clearMarkers(block);
    // Sorted as a copy, because the list itself is kept in onsetOrder and an index held elsewhere,
    // such as draggedOnset, refers to that order.
    std::vector<Onset> ordered = list;
    std::sort(ordered.begin(), ordered.end(), onsetPositionOrder);
    const int64_t frames = int64_t(wavedata::frameCount(block));
    auto* bytes = reinterpret_cast<uint8_t*>(block);
    uint32_t slot = 0;
    for (const Onset& o : ordered) {
        if (slot >= wavedata::kMarkerSlots)
            break;
        // Onsets switched off or before frame 0 take no slot, so the markers stay free of gaps:
        // with the second of three disabled, the third goes into slot 1.
        if (!o.enabled || o.position < 0)
            continue;
        if (o.position >= frames)
            break;
        wavedata::writeU32(block, wavedata::kMarkerValuesOffset + 4 * slot, uint32_t(o.position));
        bytes[wavedata::kMarkerKindsOffset + slot] = wavedata::MarkerOnset;
        ++slot;
    }
    announce(block, wavedata::kMaskAll);
}

// Turns the sensitivity into enabled flags on the onsets, then rewrites the markers, which skip
// the disabled ones; the flags must therefore be set first. In loop mode writeOnsets returns
// early, but the value is still stored.
void Editor::setSensitivity(float value)
{
    // A control may hand anything; the choice of onsets needs 0 ... 1.
    value = std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 1.0f);
    sensitivity = value;
    enableBySensitivity(onsets, value);
    writeOnsets();
    setDirty(true);
}

// ---- helpers ----

void Editor::setCursorKind(int32_t kind)
{
    cursorKind = kind;
    if (CFrame* f = getFrame())
        f->setCursor(kind);
}

// Gives the list index of an onset under the point, or -1. Where two are within reach, list order
// decides, not distance.
int32_t Editor::onsetAt(double px, double py) const
{
    const double bandBottom = waveArea.bottom - scrollbarHeight;
    if (py > bandBottom)
        return -1;
    for (size_t i = 0; i < onsets.size(); ++i) {
        const Onset& o = onsets[i];
        // A lineX of -1 marks an onset without a drawn line, such as one just added by double
        // click; its empty handle rectangle must not be tested.
        if (o.lineX == -1)
            continue;
        // Below the top of the wave the line is hit within 5 pixels either way, so a line at 200
        // answers from 195 to 205. At the top edge and above it the handle rectangle decides.
        if (py > waveArea.top ? std::fabs(px - o.lineX) <= 5 : holds(o.handleRect, px, py))
            return int32_t(i);
    }
    return -1;
}

void Editor::dragBoundary(double wx, double py)
{
    if (!within(py, waveArea.top, waveArea.bottom - scrollbarHeight))
        return;
    // With an active loop the boundaries stop at it instead of cutting into it: with loopStart at
    // 500, a sample start dragged to 700 becomes 500.
    const bool guard = s.loopingEnabled && editorMode == 0 && loopModeOn;
    const double L = scrollLeft();
    int64_t f;
    if (boundaryDrag == 0) {
        f = xToStartFrame(std::max(wx, 0.0));
        if (guard && loopStart >= 0 && f > loopStart)
            f = loopStart;
        if (f >= sampleEnd || f == sampleStart)
            return;
        sampleStart = f;
        commitBoundaries(0);
    } else {
        // Left of the wave the end is derived from a drawn line instead of the pointer: the loop
        // end line, or the start indicator when no loop is guarded. Those are view positions, so
        // the scroll offset L comes off to get a wave x.
        if (wx < 0)
            f = xToEndFrame((guard ? loopEndLineX : startIndicatorX) - L);
        else
            f = xToEndFrame(std::min(wx, waveWidth));
        if (guard && loopEnd >= 0 && f < loopEnd)
            f = loopEnd;
        if (f <= sampleStart || f == sampleEnd)
            return;
        sampleEnd = f;
        commitBoundaries(1);
    }
    invalid();
}

// Applies one step of a loop drag. loopDrag 0 moves the loop start, 1 the loop end and 2 both
// together. A section drag moves by the frames the pointer has covered since cursorFrame was last
// set, so it does not jump to the pointer. release marks the final step, sent by onMouseUp.
void Editor::dragLoop(double wx, double py, bool release)
{
    const int64_t frames = int64_t(overviewFrames());
    const bool inBand = within(py, waveArea.top, waveArea.bottom - scrollbarHeight);
    if (!inBand) {
        if (loopDrag != 2)
            return;
        if (!overview) {
            cursorFrame = 0;
            return;
        }
        const int64_t p = cursorFrame;
        cursorFrame = frameUnder(*this, wx);
        const int64_t d = cursorFrame - p;
        const int64_t ns = loopStart + d, ne = loopEnd + d;
        // Outside the band a step is taken whole or not at all, and the limits while moving differ
        // from those on release. With 1000 frames and a loop from 100 to 990, a step of 15 would
        // put the end at 1005 and is refused.
        const bool ok = release ? ns >= 1 && ns > sampleStart && ne <= sampleEnd && ne <= frames
                                : ns >= 0 && ne < frames;
        if (d != 0 && ok) {
            loopStart = ns;
            loopEnd = ne;
            commitLoop(2);
        }
        return;
    }
    const int64_t p = cursorFrame;
    cursorFrame = frameUnder(*this, wx);
    if (loopDrag == 0) {
        const int64_t f = xToStartFrame(std::max(wx, 0.0));
        if (f > loopEnd || f < sampleStart || f == loopStart)
            return;
        loopStart = f;
        commitLoop(0);
    } else if (loopDrag == 1) {
        const int64_t f = xToEndFrame(std::clamp(wx, 0.0, std::max(waveWidth, 0.0)));
        if (f < loopStart || f > sampleEnd || f == loopEnd)
            return;
        loopEnd = f;
        commitLoop(1);
    } else if (loopDrag == 2) {
        int64_t d = cursorFrame - p;
        if (release) {
            const int64_t ns = loopStart + d, ne = loopEnd + d;
            if (d != 0 && overview && ns >= 1 && ne <= frames) {
                loopStart = ns;
                loopEnd = ne;
                commitLoop(2);
            }
            return;
        }
        // Kept inside the sample's start and end, and inside the frames.
        const int64_t lowest = std::max<int64_t>(sampleStart, 0);
        // Example: sample end 900, 1000 frames, loop end 880. A shift of 50 is cut to 20, and both
        // loop points move by 20, so the loop keeps its length.
        const int64_t highest = std::min<int64_t>(sampleEnd, frames - 1);
        if (d < 0)
            d = std::max(d, lowest - loopStart);
        else if (d > 0)
            d = std::min(d, highest - loopEnd);
        // For a loop already past a limit the shortening can turn the shift round: loop start 10,
        // lowest 50 and a step of -5 give 40. Such a move against the pointer is refused.
        if (d == 0 || (d < 0) != (cursorFrame - p < 0))
            return;
        loopStart += d;
        loopEnd += d;
        commitLoop(2);
    }
}

// Shifts the dragged onset by the pointer's step, held one frame clear of its neighbours in the
// list. An onset at 410 with a neighbour at 400 stops at 401 for a step of -30.
void Editor::dragOnset(double wx)
{
    const int32_t i = draggedOnset;
    if (i < 0 || size_t(i) >= onsets.size())
        return;
    const int64_t p = cursorFrame;
    cursorFrame = frameUnder(*this, wx);
    const int64_t delta = cursorFrame - p;
    const int64_t c = onsets[size_t(i)].position;
    const size_t n = onsets.size();
    int64_t to;
    if (delta < 0) {
        const int64_t limit = i > 0 ? onsets[size_t(i) - 1].position + 1 : 0;
        if (c <= limit)
            return;
        to = std::max(c + delta, limit);
    } else if (delta > 0) {
        // The last onset has no neighbour to stop it, so its limit comes from the wave: 998 for
        // 1000 frames.
        const int64_t limit = size_t(i) < n - 1 ? onsets[size_t(i) + 1].position - 1
                                                : int64_t(overviewFrames()) - 2;
        if (c >= limit)
            return;
        to = std::min(c + delta, limit);
    } else {
        return;
    }
    onsets[size_t(i)].position = to;
    std::sort(onsets.begin(), onsets.end(), onsetOrder);
    writeOnsets();
}

// Takes x in the coordinates of getViewSize, not the local px of its callers. The further the
// pointer is outside the view, the bigger the step: 20 pixels past the right edge move the content
// position on by 20, up to the content's width.
void Editor::autoScroll(double x, bool loopDragging)
{
    const CRect& v = getViewSize();
    const CRect& content = getContainerSize();
    const double position = -scrollLeft();
    double left;
    if (x < v.left) {
        double distance = v.left - x;
        if (loopDragging)
            distance += std::fabs(loopBoxRight - loopBoxLeft);
        left = std::max(0.0, position - distance);
    } else if (x > v.right) {
        left = std::min(content.getWidth(), position + (x - v.right));
    } else {
        return;
    }
    makeRectVisible(CRect(left, 0, left + v.getWidth(), content.getHeight()));
}

// ---- mouse ----

CMouseResult Editor::onMouseDown(CPoint& where, const CMouseButtons& buttons)
{
    const CMouseResult base = CScrollView::onMouseDown(where, buttons);
    if (base == kMouseEventHandled || base == kMouseDownEventHandledButDontNeedMovedOrUpEvents)
        return base;
    if (!isActive())
        return kMouseEventNotHandled;
    loopDrag = boundaryDrag = -1;
    cursorFrame = -1;
    const double px = where.x - getViewSize().left, py = where.y - getViewSize().top;
    const double L = scrollLeft();
    // wx is measured from the start of the wave whatever the scroll: px 100 with an offset of -300
    // gives 400.
    const double wx = px - L;
    const double bandBottom = waveArea.bottom - scrollbarHeight;
    const bool inBand = within(py, waveArea.top, bandBottom);

    // The indicators, in every mode, where the last drawing put them.
    if (inBand && !activeIndicator.isEmpty()) {
        const double w = activeIndicator.getWidth(), h = activeIndicator.getHeight(), t = activeIndicator.top;
        if (within(py, waveArea.top + t - 2, waveArea.top + t + h + 2)) {
            // The start indicator reaches to the right of its line and the end indicator to the
            // left, hence the mirrored ranges. Start is tested first and wins where the two
            // overlap; both come before the loop tests, so an indicator lying over a loop line is
            // the one grabbed.
            if (startIndicatorX != -1 && within(px, startIndicatorX - 2, startIndicatorX + w + 2)) {
                boundaryDrag = 0;
                cursorFrame = sampleStart;
                return onMouseMoved(where, buttons);
            }
            if (endIndicatorX != -1 && within(px, endIndicatorX - w - 2, endIndicatorX + 2)) {
                boundaryDrag = 1;
                cursorFrame = sampleEnd;
                return onMouseMoved(where, buttons);
            }
        }
    }

    if (editorMode == 0 && s.loopingEnabled) {
        // Only a loop there is can be grabbed.
        const bool loop = loopStart >= 0 && loopEnd >= 0;
        if (inBand) {
            cursorFrame = frameUnder(*this, wx);
            if (loop && !s.fixedLoopSection) {
                int32_t grabbed = -1;
                double lineX = -1;
                if (loopStartLineX != -1 && std::fabs(px - loopStartLineX) <= 5)
                    grabbed = 0, lineX = loopStartLineX;
                else if (loopEndLineX != -1 && std::fabs(px - loopEndLineX) <= 5)
                    grabbed = 1, lineX = loopEndLineX;
                if (grabbed >= 0) {
                    loopDrag = grabbed;
                    cursorFrame = frameUnder(*this, lineX - L);
                    setCursorKind(2);
                    return onMouseMoved(where, buttons);
                }
            }
            if (loop && within(px, loopBoxLeft - 2, loopBoxRight + 2) &&
                within(py, loopBoxTop - 2, loopBoxBottom + 2)) {
                loopDrag = 2;
                setCursorKind(10);
                return onMouseMoved(where, buttons);
            }
            return kMouseEventNotHandled;
        }
        if (!s.fixedLoopSection)
            return kMouseEventNotHandled;
        cursorFrame = frameUnder(*this, wx);
        if (loop && within(px, loopBoxLeft - 3, loopBoxRight + 3) && within(py, loopBoxTop - 3, loopBoxBottom + 3)) {
            loopDrag = 2;
            return onMouseMoved(where, buttons);
        }
        return kMouseEventNotHandled;
    }

    if (editorMode == 1) {
        const int32_t hit = onsetAt(px, py);
        if (buttons & kDoubleClick) {
            if (hit >= 0) {
                onsets.erase(onsets.begin() + hit);
            } else {
                if (onsets.size() >= kMaxOnsets || !overview)
                    return kMouseEventHandled;
                Onset o;
                o.position = frameUnder(*this, wx);
                o.strength = kUserStrength;
                o.lineX = -1;
                o.handleRect = CRect(0, 0, 0, 0);
                o.enabled = true;
                onsets.push_back(o);
            }
            // Erasing, adding and sorting can shift the indices, so one kept from the first click
            // might now mean another onset.
            draggedOnset = -1;
            std::sort(onsets.begin(), onsets.end(), onsetOrder);
            writeOnsets();
            invalid();
            return kMouseEventHandled;
        }
        if (hit >= 0) {
            draggedOnset = hit;
            cursorFrame = frameUnder(*this, wx);
        } else {
            // -2 stands for a press that hit no onset, which makes vertical movement zoom; -1
            // means no gesture, and 0 upwards is an index into onsets.
            draggedOnset = -2;
            pressY = py;
        }
        return onMouseMoved(where, buttons);
    }

    if (inBand)
        cursorFrame = frameUnder(*this, wx);
    return kMouseEventNotHandled;
}

CMouseResult Editor::onMouseMoved(CPoint& where, const CMouseButtons& buttons)
{
    const CMouseResult base = CScrollView::onMouseMoved(where, buttons);
    if (base == kMouseEventHandled)
        return base;
    if (!isActive())
        return kMouseEventNotHandled;
    const double px = where.x - getViewSize().left, py = where.y - getViewSize().top;
    const double wx = px - scrollLeft();
    const double bandBottom = waveArea.bottom - scrollbarHeight;
    const bool inBand = within(py, waveArea.top, bandBottom);
    const bool dragging = (buttons & kLButton) != 0;

    if (dragging && boundaryDrag != -1) {
        dragBoundary(wx, py);
        autoScroll(where.x, false);
        return kMouseEventHandled;
    }
    if (dragging && editorMode == 0 && s.loopingEnabled && loopDrag != -1) {
        dragLoop(wx, py, false);
        invalid();
        autoScroll(where.x, true);
        return kMouseEventHandled;
    }
    if (editorMode == 1) {
        if (dragging && draggedOnset == -2) {
            // Upward movement is positive here. A step needs 10 pixels, after which pressY moves
            // to the pointer and the count starts again, so one jump of 35 pixels is still a
            // single step. zoomStep gets true for downward movement.
            const double d = pressY - py;
            if (d >= 10 || d <= -10) {
                zoomStep(d <= -10);
                invalid();
                pressY = py;
            }
            return kMouseEventHandled;
        }
        if (dragging && draggedOnset >= 0) {
            dragOnset(wx);
            invalid();
            autoScroll(where.x, false);
            return kMouseEventHandled;
        }
        // Hover.
        if (py <= bandBottom && onsetAt(px, py) >= 0)
            setCursorKind(2);
        else if (cursorKind != 0)
            setCursorKind(0);
        return kMouseEventNotHandled;
    }
    if (dragging)
        return kMouseEventNotHandled;
    if (editorMode == 0 && s.loopingEnabled && inBand) {
        if (!s.fixedLoopSection &&
            ((loopStartLineX != -1 && std::fabs(px - loopStartLineX) <= 5) ||
             (loopEndLineX != -1 && std::fabs(px - loopEndLineX) <= 5))) {
            setCursorKind(2);
            return kMouseEventHandled;
        }
        if (loopStart >= 0 && loopEnd >= 0 && within(px, loopBoxLeft, loopBoxRight) &&
            within(py, loopBoxTop, loopBoxBottom)) {
            setCursorKind(9);
            return kMouseEventHandled;
        }
        if (cursorKind != 0)
            setCursorKind(0);
        return kMouseEventHandled;
    }
    return kMouseEventNotHandled;
}

CMouseResult Editor::onMouseUp(CPoint& where, const CMouseButtons& buttons)
{
    const CMouseResult base = CScrollView::onMouseUp(where, buttons);
    if (base == kMouseEventHandled)
        return base;
    if (!isActive())
        return kMouseEventNotHandled;
    const double px = where.x - getViewSize().left, py = where.y - getViewSize().top;
    const double wx = px - scrollLeft();
    const bool inBand = within(py, waveArea.top, waveArea.bottom - scrollbarHeight);
    if (boundaryDrag != -1) {
        // The final position is applied before boundaryDrag is cleared, because dragBoundary reads
        // it to choose which end to move.
        dragBoundary(wx, py);
        boundaryDrag = -1;
        return kMouseEventHandled;
    }
    if (editorMode == 0 && s.loopingEnabled && loopDrag != -1) {
        dragLoop(wx, py, true);
        invalid();
        setCursorKind(0);
        loopDrag = -1;
        return kMouseEventHandled;
    }
    // Onset moves and zoom steps were carried out during the drag, so the release just ends the
    // gesture, be it an index or -2.
    if (editorMode == 1 && draggedOnset != -1) {
        draggedOnset = -1;
        setCursorKind(0);
        pressY = -1;
        return kMouseEventNotHandled;
    }
    draggedOnset = -1;
    if (inBand)
        cursorFrame = frameUnder(*this, wx);
    return kMouseEventNotHandled;
}

CMouseResult Editor::onMouseExited(CPoint& where, const CMouseButtons& buttons)
{
    if (!isActive())
        return kMouseEventNotHandled;
    CScrollView::onMouseExited(where, buttons);
    // With a button held the cursor stays as it is, since a drag may continue outside the view.
    if (!(buttons & (kLButton | kMButton | kRButton)) && cursorKind != 0)
        setCursorKind(0);
    return kMouseEventHandled;
}

// ---- the panel's loop-point entry ----

CMouseResult KV01WaveEditor::onMouseDown(CPoint& where, const CMouseButtons& buttons)
{
    const CMouseResult base = CViewContainer::onMouseDown(where, buttons);
    if (base == kMouseEventHandled || base == kMouseDownEventHandledButDontNeedMovedOrUpEvents)
        return base;
    if (!(buttons & kLButton) || !readoutsActive())
        return base;
    CustomData* block = view->getShownBlock();
    const double px = where.x - getViewSize().left, py = where.y - getViewSize().top;
    // The isEmpty test is needed because holds counts the edges as inside, so a zero-size
    // rectangle would still accept its own corner point.
    const bool isIn = !loopInScaled.isEmpty() && holds(loopInScaled, px, py);
    const bool isOut = !isIn && !loopOutScaled.isEmpty() && holds(loopOutScaled, px, py);
    if (!isIn && !isOut)
        return base;
    // Values past the frames (a crafted block) are offered at the last frame.
    const int64_t last = int64_t(view->getFrameCount()) - 1;
    // Reads a marker from the block, or gives absent when there is none of that kind. A missing
    // sample start thus counts as 0 and a missing sample end as the last frame.
    auto marker = [&](uint8_t kind, int64_t absent) {
        uint32_t v = 0;
        return wavedata::findMarker(block, kind, v) ? std::min<int64_t>(v, last) : absent;
    };
    const int64_t loopStartValue = marker(wavedata::MarkerLoopStart, 0);
    const int64_t loopEndValue = marker(wavedata::MarkerLoopEnd, 0);
    int64_t lo, hi, value;
    if (isIn) {
        // The limits keep the loop points at least one frame apart: with a loop from 200 to 500,
        // the start entry goes up to 499 and the end entry down to 201.
        lo = marker(wavedata::MarkerSampleStart, 0);
        hi = loopEndValue - 1;
        value = loopStartValue;
    } else {
        lo = loopStartValue + 1;
        hi = marker(wavedata::MarkerSampleEnd, last);
        value = loopEndValue;
    }
    releaseLoopValueEdit();
    const CRect& r = isIn ? loopInScaled : loopOutScaled;
    auto* edit = new CNumEdit(r, nullptr, 0, "%.0f", nullptr, 1.0, 0.0);
    edit->setMin(double(lo));
    edit->setMax(double(hi));
    edit->setValue(float(value));
    // A float holds whole numbers exactly up to 16,777,216; frame 16,777,217 would be rounded, so
    // the value is also given as a double.
    edit->setDoubleValue(double(value));
    edit->setFont(settings.font ? settings.font : kFont12);
    edit->setFontColor(settings.loopEditTextColor);
    edit->setBackColor(settings.loopEditBackColor);
    const uint32_t one = 1;
    edit->setAttribute(isIn ? kLoopInTag : kLoopOutTag, sizeof one, &one);
    edit->setEditListener(this);
    addView(edit);
    // The container owns the first reference after addView. loopValueEdit takes one of its own, so
    // the pointer stays valid even if the container lets the view go.
    edit->addReference();
    loopValueEdit = edit;
    edit->takeFocus();
    if (CFrame* f = getFrame())
        f->setFocusView(edit);
    return kMouseEventHandled;
}
