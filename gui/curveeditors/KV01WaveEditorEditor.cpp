// The wave editing view's model: instances and their blocks, markers, frames and
// pixels, zoom and keys, loading files into instances and moving instances.
#include "KV01WaveEditor.h"

#include "AudioFileFactory.h"
#include "CFrame.h"
#include "CTextLabel.h"
#include "CheckedFormat.h"
#include "COptionMenu2.h"
#include "CustomDataText.h"
#include "OnsetDetector.h"
#include "StepEditorNumbers.h"
#include "WaveformPeaks.h"

#include <TVK/Log.h>
#include <TVK/Paths.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

using tessiv::Vexa::CustomData;
using tessiv::Vexa::NestedMap;
using Editor = KV01WaveEditor::KV01WaveEditorEditor;

namespace {

// One marker of a start/end pair: its position (-1: unset), kind and change bit.
struct PairMarker {
    int64_t position;
    uint8_t kind;
    int32_t mask;
};

// Writes the first (which 0), the second (1) or both (2) markers that are set; the
// change bits of those written.
int32_t writeMarkerPair(tessiv::Vexa::CustomData* block, int32_t which, PairMarker first, PairMarker second)
{
    // With which 2, a start of 0 and an end of -1, the start alone is written and its bit alone
    // returned, so listeners are not told of a marker that was not stored.
    int32_t mask = 0;
    for (const auto& [marker, wanted] : {std::pair{first, which == 0 || which == 2}, std::pair{second, which == 1 || which == 2}}) {
        if (wanted && marker.position >= 0) {
            wavedata::writeMarker(block, marker.kind, uint32_t(marker.position));
            mask |= marker.mask;
        }
    }
    return mask;
}

constexpr int32_t kKeyEnd = 9, kKeyHome = 10, kKeyLeft = 11, kKeyRight = 13, kKeyPageUp = 15, kKeyPageDown = 16;
// Open mode of sample files: read whole into memory, the file must exist.
constexpr uint32_t kOpenMode = OPEN_IN_MEMORY | OPEN_CHECK_EXISTS;

// The frames of a limit: all bits set means none.
uint64_t displayLimit(uint64_t frames, uint64_t limit) { return std::min(frames, limit); }

// A control shows a value the way its kind takes it: an option menu through its
// translator, any other control directly; no listener hears of it.
void showValue(CControl* control, float value)
{
    if (auto* menu = dynamic_cast<COptionMenu2*>(control))
        control->setValueDirect(menu->indexForValue(value));
    else
        control->setValueDirect(value);
    control->invalid();
}

// The format word with its major format: a reader that reports the coding alone
// leaves the upper bits empty, and the engine tells the file type by them.
uint32_t formatWord(const std::string& path, int32_t format)
{
    uint32_t word = uint32_t(format);
    // A word that already names the file type is returned without opening the file.
    if (word & uint32_t(FORMAT_MAJOR_MASK))
        return word;
    // Both container families hold a 4-byte tag, a 4-byte size and a 4-byte form name, so 12 bytes
    // decide. A file that is shorter or cannot be read leaves the word unchanged.
    char head[12] = {};
    std::ifstream in(path, std::ios::binary);
    if (!in.read(head, sizeof head))
        return word;
    if ((std::memcmp(head, "RIFF", 4) == 0 || std::memcmp(head, "RF64", 4) == 0) && std::memcmp(head + 8, "WAVE", 4) == 0)
        return word | uint32_t(FORMAT_WAV);
    if (std::memcmp(head, "FORM", 4) == 0 && (std::memcmp(head + 8, "AIFF", 4) == 0 || std::memcmp(head + 8, "AIFC", 4) == 0))
        return word | 0x20000u;
    return word;
}

void markTextBlock(CustomData* block)
{
    // The text and to-be-saved bits are added and the claimed bit is cleared; other flags stay as
    // they are.
    block->flags = (block->flags | tessiv::Vexa::CDText | tessiv::Vexa::CDToBeSaved) &
                   ~uint32_t(tessiv::Vexa::CDClaimed);
}

void markWaveBlock(CustomData* block)
{
    block->type = wavedata::kWaveBlockType;
    block->flags = (block->flags | tessiv::Vexa::CDToBeSaved) & ~uint32_t(tessiv::Vexa::CDClaimed);
}

} // namespace

// ---- onset lists ----

bool Editor::onsetOrder(const Onset& a, const Onset& b)
{
    // Strongest first, with equal strengths in position order so that the result of a sort is the
    // same each time.
    if (a.strength != b.strength)
        return a.strength > b.strength;
    return a.position < b.position;
}

bool Editor::onsetPositionOrder(const Onset& a, const Onset& b) { return a.position < b.position; }

void Editor::enableBySensitivity(std::vector<Onset>& list, float value)
{
    std::set<float> distinct;
    for (Onset& o : list) {
        // Onsets with the user strength are on at any sensitivity and take no part in the ranking.
        o.enabled = o.strength == kUserStrength;
        if (!o.enabled)
            distinct.insert(o.strength);
    }
    // The value picks a share of the distinct strengths, not of the onsets. Strengths 0.9, 0.9,
    // 0.5, 0.2 and 0.1 hold four distinct ones; 0.5 gives floor(4 * 0.5 + 0.5) = 2, a threshold of
    // 0.5 and three enabled onsets.
    const double wanted = std::floor(double(distinct.size()) * double(value) + 0.5);
    const size_t k = wanted <= 0 ? 0 : std::min(distinct.size(), size_t(wanted));
    if (k == 0)
        return;
    // The k largest distinct strengths.
    auto first = distinct.end();
    // The set is in ascending order, so k steps back from its end reach the smallest strength that
    // is still enabled. The return above for k = 0 keeps the end iterator from being read.
    std::advance(first, -std::ptrdiff_t(k));
    const float threshold = *first;
    for (Onset& o : list)
        if (o.strength != kUserStrength && o.strength >= threshold)
            o.enabled = true;
}

void Editor::trimWeakest(std::vector<Onset>& list, size_t max)
{
    if (list.size() <= max)
        return;
    // The strengths are collected before anything is erased, because the loop below shrinks the
    // list it would otherwise read them from.
    std::set<float> distinct;
    for (const Onset& o : list)
        if (o.strength != kUserStrength)
            distinct.insert(o.strength);
    for (float weakest : distinct) {
        if (list.size() <= max)
            break;
        // A strength goes as a whole group, so the list may end below max: five onsets, a max of 4
        // and a weakest strength held by two leave three. User onsets are never removed, even when
        // they alone exceed max.
        list.erase(std::remove_if(list.begin(), list.end(), [&](const Onset& o) { return o.strength == weakest; }),
                   list.end());
    }
}

// ---- construction ----

Editor::KV01WaveEditorEditor(CFrame* frame, const KV01WaveEditorSettings& settings, int32_t mode,
                             KV01WaveEditor* owner)
    : CScrollView(settings.rect, CRect(0, 0, settings.rect.getWidth(), settings.rect.getHeight()), frame,
                  kHorizontalScrollbar | kDontDrawFrame, nullptr, settings.scrollbarHeight, 0),
      s(settings), container(owner), editorFrame(frame), editorMode(mode)
{
    // An unknown mode becomes -1, which shows the wave without loop or onset editing.
    if (editorMode < -1 || editorMode > 1)
        editorMode = -1;
    setBackgroundColor(s.backgroundColor);
    setScrollbarColor(s.scrollbarColor);
    setScrollbarFrameColor(s.scrollbarFrameColor);
    setScrollbarBackgroundColor(s.scrollbarBackgroundColor);
    // Widths are computed as frames divided by zoom, so zero, negative and non-finite settings are
    // replaced by 1.
    zoom = s.defaultZoomFactor > 0 && std::isfinite(s.defaultZoomFactor) ? s.defaultZoomFactor : 1.0;
    // Fills in waveArea and the other scaled sizes; the columns counted below depend on it.
    scaleGeometry(1.0);
    const double columns = std::max(0.0, std::trunc(waveArea.getWidth()));
    // Two points per pixel column, as drawWaveform adds them. The cap keeps an extreme width in
    // the settings from reserving a huge buffer.
    pointBuffer.reserve(size_t(std::min(columns, 1e6)) * 2);
}

Editor::~KV01WaveEditorEditor()
{
    // The cancel flags are set before waiting for the worker, so a running detection can stop
    // early instead of holding up the destructor.
    cancelAllDetections();
    // A running detection reads nothing of the view but hands its points to it.
    if (tessiv::WorkerThread* worker = tessiv::WorkerThread::existing())
        worker->removeRequestsAndWait(this);
    {
        // Jobs whose request was removed before it ran are still owned by this list and are freed
        // here.
        std::lock_guard<std::mutex> hold(detectLock);
        queuedJobs.clear();
    }
    overview.reset();
    closeSampleFile();
}

bool Editor::isTypeOf(const char* className) const
{
    return std::strcmp(className, "KV01WaveEditorEditor") == 0 || CScrollView::isTypeOf(className);
}

void Editor::setScaleFactor(double factor)
{
    CScrollView::setScaleFactor(factor);
    // The geometry comes before relayout, which uses the scaled margin for the container's width.
    scaleGeometry(factor);
    relayout(false);
}

void Editor::scaleGeometry(double factor)
{
    // Each size is computed from the settings, not from its current value, so scaling to 2 and
    // back to 1 restores the originals without piling up rounding.
    waveArea = s.waveArea.scaled(factor);
    leftMargin = s.leftMargin * factor;
    scrollbarHeight = s.scrollbarHeight * factor;
    curveWidth = s.curveWidth * factor;
    verticalLineWidth = s.verticalLineWidth * factor;
    loopIndicatorLineWidth = s.loopIndicatorLineWidth * factor;
    sectionIndicatorFrameWidth = s.sectionIndicatorFrameWidth * factor;
    sectionIndicatorLineWidth = s.sectionIndicatorLineWidth * factor;
    activeIndicatorFrameWidth = s.activeIndicatorFrameWidth * factor;
    activeIndicatorLineWidth = s.activeIndicatorLineWidth * factor;
    sectionIndicator = s.sectionIndicator.scaled(factor);
    activeIndicator = s.activeIndicator.scaled(factor);
    // The middle of the area above the scroll bar: top 20, bottom 220 and a bar of 10 give (200 -
    // 10) / 2 + 20 = 115.
    centreY = (waveArea.bottom - waveArea.top - scrollbarHeight) / 2 + waveArea.top;
    loopBoxTop = waveArea.top;
    loopBoxBottom = waveArea.bottom;
}

CView* Editor::getViewAt(const CPoint& where, bool deep, bool) const
{
    if (!getFrame() || !isVisible())
        return nullptr;
    // Child views such as the scroll bar come first; a point that none of them takes belongs to
    // the editor itself.
    if (CView* v = CScrollView::getViewAt(where, deep, false))
        return v;
    return const_cast<Editor*>(this);
}

std::int32_t Editor::acceptsFiles() { return s.supportsDrop ? 1 : 0; }

void Editor::onFilesDropped(const std::set<std::string>& files, std::int32_t, std::int32_t, std::int32_t)
{
    if (s.supportsDrop && !files.empty())
        loadFiles(files);
}

// ---- helpers ----

void Editor::announce(CustomData* block, int32_t mask)
{
    // The state 2 sent here marks a change, and the mask tells which part; the mask -1 stands for
    // the whole block, as onWaveData reads it.
    if (block)
        tessiv::Vexa::notifyChanged(block, sender, 2, mask);
}

void Editor::announceState(int32_t mask)
{
    if (instanceState)
        tessiv::Vexa::notifyChanged(instanceState, sender, 2, mask);
}

void Editor::redrawContainer()
{
    if (container)
        container->invalid();
}

void Editor::dropOverview() { overview.reset(); }

void Editor::closeSampleFile()
{
    if (sampleFile) {
        if (auto* factory = tessiv::QUDA::Factory::instance())
            factory->close(sampleFile);
        sampleFile = nullptr;
    }
    // This pointer leads into the planes of the file just closed, so it must not outlive it.
    samples16 = nullptr;
}

void Editor::buildOverview(const int16_t* frames, uint64_t count)
{
    // The old overview goes first, so empty input leaves none, and drawRect then shows no wave or
    // markers.
    overview.reset();
    if (!frames || count == 0)
        return;
    auto peaks = std::make_unique<WaveformPeaks>();
    peaks->buildFromInt16(frames, count, kPeakBlock);
    overview = std::move(peaks);
}

void Editor::deactivateSensitivity()
{
    if (sensitivityControl) {
        sensitivityControl->setActive(false);
        sensitivityControl->invalid();
    }
}

void Editor::resetShown()
{
    // Clears what the view derived from the block: overview, drag states, recorded positions,
    // markers and onsets. shownBlock, the gain and the controls stay, and an open sample file is
    // not closed here, only its pointer dropped.
    dropOverview();
    cursorFrame = -1;
    boundaryDrag = -1;
    loopDrag = -1;
    draggedOnset = -1;
    loopStartLineX = loopEndLineX = -1;
    startIndicatorX = endIndicatorX = -1;
    loopBoxLeft = loopBoxRight = 0;
    sampleStart = sampleEnd = loopStart = loopEnd = -1;
    onsets.clear();
    samples16 = nullptr;
    blockSamples = nullptr;
}

void Editor::forgetShownWave()
{
    // Goes further than resetShown: the loop control is switched off and the gain and crossfade
    // return to neutral, for a block that no longer holds a wave.
    resetShown();
    deactivateSensitivity();
    if (loopModeEnablerControl) {
        loopModeEnablerControl->setValue(0.0f);
        loopModeEnablerControl->invalid();
    }
    loopModeOn = false;
    displayGain = 1.0;
    xfadeAmount = 0;
}

void Editor::readMarkerOnsets()
{
    onsets.clear();
    for (uint32_t i = 0; i < wavedata::kMarkerSlots; ++i)
        if (wavedata::markerKind(shownBlock, i) == wavedata::MarkerOnset) {
            Onset o;
            o.position = wavedata::markerValue(shownBlock, i);
            // A block's markers carry a position but no strength, so onsets read back count as the
            // user's: they are on, and a change of sensitivity does not switch them off.
            o.strength = kUserStrength;
            o.enabled = true;
            onsets.push_back(o);
        }
    std::sort(onsets.begin(), onsets.end(), onsetOrder);
}

float Editor::storedUserParam(uint32_t n, const CControl* control) const
{
    uint32_t v = 0;
    // The marker holds 32 raw bits. A value of -5 was stored as 4294967291 and becomes -5 again
    // through int32_t. Without a marker the control's default applies.
    return wavedata::findMarker(shownBlock, wavedata::userParamKind(n), v) ? float(int32_t(v))
                                                                           : control->getDefaultValue();
}

NestedMap Editor::readInstanceMap() const
{
    NestedMap map;
    if (instanceState)
        tessiv::Vexa::readNestedMap(instanceState, map, false);
    return map;
}

void Editor::storeInstanceMap(const NestedMap& map, bool notify)
{
    if (!instanceState)
        return;
    tessiv::Vexa::writeNestedMap(instanceState, map);
    // Marked after writing, so the stored text is flagged as text and for saving. Leaving out
    // notify lets a caller gather several changes into one announcement.
    markTextBlock(instanceState);
    if (notify)
        announceState(-1);
}

void Editor::setTypeLabelFromFlags(uint32_t flags)
{
    if (!typeLabel || s.typeStrings.empty())
        return;
    // The first entry whose bits are all present wins, so 0x10000 matches flags of 0x10002. A key
    // of 0 matches any flags.
    for (const auto& [key, text] : s.typeStrings)
        if ((uint32_t(key) & flags) == uint32_t(key)) {
            typeLabel->setText(text.c_str());
            return;
        }
    typeLabel->setText("");
}

void Editor::showUserParamValue(CControl* control, float value)
{
    showValue(control, value);
    if (container)
        container->reevaluateRules(control);
}

void Editor::resetUserParamControls()
{
    // The controls get their defaults first, since refreshGain and refreshXfade read the values
    // the controls show.
    for (const auto& [n, control] : userParamControls)
        showUserParamValue(control, control->getDefaultValue());
    refreshGain();
    refreshXfade();
}

void Editor::setSizeLabel(CTextDisplay* label, const std::string& format)
{
    sizeLabel = label;
    sizeLabelFormat = format;
}

void Editor::setUserParamControls(const std::map<uint32_t, CControl*>& controls)
{
    userParamControls = controls;
    hasUserParams = !controls.empty();
}

void Editor::refreshGain()
{
    displayGain = 1.0;
    if (gainControl && gainControl->getDefaultValue() != 0.0f) {
        // The default value of the control means a gain of 1: with a default of 0.5, a value of 1
        // doubles the drawn height. A default of 0 would divide by zero and leaves the gain at 1.
        const double g = double(gainControl->getValue()) / double(gainControl->getDefaultValue());
        if (std::isfinite(g))
            displayGain = g;
    }
    invalid();
}

void Editor::refreshXfade()
{
    xfadeAmount = 0;
    if (xfadeControl) {
        const double range = xfadeControl->getMax() - xfadeControl->getMin();
        if (range != 0) {
            // Position of the value within the control's range: 50 in a range of 0 to 200 gives
            // 0.25. An empty range leaves the amount at 0.
            const double a = (double(xfadeControl->getValue()) - xfadeControl->getMin()) / range;
            if (std::isfinite(a))
                xfadeAmount = a;
        }
    }
    invalid();
}

void Editor::refreshSizeLabel()
{
    if (!sizeLabel)
        return;
    long long size = 0;
    const NestedMap map = readInstanceMap();
    // Map keys are 64 bits wide. Going through uint32_t keeps a negative number from spreading its
    // sign into the upper half.
    const auto entry = map.find(uint64_t(uint32_t(currentInstance)));
    if (entry != map.end())
        if (const auto it = entry->second.find("size"); it != entry->second.end())
            size = std::strtoll(it->second.c_str(), nullptr, 10);
    std::string text = formatCheckedInt(sizeLabelFormat, size);
    // The text is cut to 31 characters; a missing size entry is shown as 0.
    if (text.size() > 31)
        text.resize(31);
    sizeLabel->setText(text.c_str());
}

void Editor::clampMarkersToFrames()
{
    // Marker values come from the block as they are; past the frames they are shown
    // and dragged at the last frame.
    const int64_t n = int64_t(getFrameCount());
    if (n <= 0)
        return;
    // Unset markers are -1 and pass through, because n is at least 1 here. With 1000 frames, 1500
    // becomes 999.
    for (int64_t* v : {&sampleStart, &sampleEnd, &loopStart, &loopEnd})
        if (*v >= n)
            *v = n - 1;
}

// ---- reading a block ----

bool Editor::hasFrames() const { return shownBlock && wavedata::frameCount(shownBlock) > 0; }

uint32_t Editor::getFrameCount() const { return wavedata::frameCount(shownBlock); }

CustomData* Editor::getInstanceBlock(int32_t instance) const
{
    const auto it = instances.find(instance);
    return it == instances.end() ? nullptr : it->second;
}

void Editor::addInstanceBlock(int32_t instance, CustomData* block)
{
    if (block)
        instances[instance] = block;
}

void Editor::readShownBlock()
{
    if (!shownBlock)
        return;
    const uint32_t frames = getFrameCount();
    uint32_t v = 0;
    // Loop points have no default here: a missing one stays -1, whereas the sample start and end
    // below fall back to the first and last frame.
    loopStart = wavedata::findMarker(shownBlock, wavedata::MarkerLoopStart, v) ? int64_t(v) : -1;
    loopEnd = wavedata::findMarker(shownBlock, wavedata::MarkerLoopEnd, v) ? int64_t(v) : -1;
    if (editorMode == 0 && loopModeEnablerControl) {
        // The loop start marker alone decides whether the loop control is on. Without it an end
        // marker is ignored as well, so the view never shows half a loop beside a control that is
        // off.
        if (wavedata::hasMarker(shownBlock, wavedata::MarkerLoopStart)) {
            loopModeEnablerControl->setValue(1.0f);
            loopModeOn = true;
        } else {
            loopStart = loopEnd = -1;
            loopModeEnablerControl->setValue(0.0f);
            loopModeOn = false;
        }
        loopModeEnablerControl->invalid();
    }
    sampleStart = wavedata::findMarker(shownBlock, wavedata::MarkerSampleStart, v) ? int64_t(v) : 0;
    // An empty block gives -1, the value for an unset marker.
    sampleEnd = wavedata::findMarker(shownBlock, wavedata::MarkerSampleEnd, v) ? int64_t(v) : int64_t(frames) - 1;
    clampMarkersToFrames();
    setTypeLabelFromFlags(wavedata::typeFlags(shownBlock));
    // Points into the block itself. The overview below is built from at most the number of frames
    // the settings allow to be shown.
    blockSamples = frames ? wavedata::frames(shownBlock) : nullptr;
    buildOverview(blockSamples, displayLimit(frames, s.fileMaxFramesToDisplay));
    if (editorMode == 1)
        readMarkerOnsets();
    if (hasUserParams) {
        // All controls are set before the gain and crossfade are worked out from them.
        for (const auto& [n, control] : userParamControls)
            showUserParamValue(control, storedUserParam(n, control));
        refreshGain();
        refreshXfade();
    }
}

void Editor::selectInstance(int32_t a, bool notify)
{
    if (a < 0 || a >= instanceCount)
        return;
    // The number is taken over even when the instance has no block yet; the view then goes on
    // showing what it had.
    currentInstance = a;
    CustomData* block = getInstanceBlock(a);
    if (!block)
        return;
    // The file and the old markers are dropped before shownBlock changes, so nothing of the
    // earlier instance is left for readShownBlock to mix with the new one.
    closeSampleFile();
    resetShown();
    displayGain = 1.0;
    xfadeAmount = 0;
    shownBlock = block;
    readShownBlock();
    refreshSizeLabel();
    // Listeners hear of the selection only when the chosen block holds frames. The instance number
    // travels in the mask together with the select bit.
    if (notify && instanceState && hasFrames())
        announceState(a | wavedata::kSelectMaskBit);
    // Fitting changes the zoom, so it precedes relayout, which derives the container's width from
    // it.
    if (s.adjustZoomFactorOnWaveChange)
        fitZoom();
    if (overview)
        relayout(false);
    invalid();
    if (container) {
        container->setReadoutsDirty();
        container->invalid();
    }
}

void Editor::onWaveData(CustomData* block, uint32_t state, int32_t mask, int32_t instance)
{
    if (!block)
        return;
    // A block filled or emptied from outside: what its last load detects is out of date.
    if (state != 2 || mask == -1)
        cancelDetection(block);
    if (multiInstance) {
        // With several instances the first block seen for an instance is kept; with one instance,
        // the branch below follows whichever block arrives last.
        if (!instances.count(instance))
            instances[instance] = block;
        if (instance == currentInstance && !shownBlock)
            shownBlock = block;
    } else {
        instances[0] = block;
        shownBlock = block;
    }
    const bool forShown = !multiInstance || instance == currentInstance;
    // This asks about the shown block, which need not be the one that changed. A wave still on
    // screen without frames behind it is forgotten together with its controls.
    if (!hasFrames()) {
        if (overview)
            forgetShownWave();
        invalid();
        redrawContainer();
    }
    // Reads the shown block afresh. Changes to other instances are recorded above but do not touch
    // the view.
    auto setWhole = [&]() {
        if (!forShown)
            return;
        shownBlock = getInstanceBlock(multiInstance ? currentInstance : 0);
        closeSampleFile();
        readShownBlock();
        relayout(false);
        invalid();
        redrawContainer();
    };
    if (state != 2) {
        setWhole();
        return;
    }
    if (mask == -1) {
        setWhole();
        if (forShown && !hasFrames())
            deactivateSensitivity();
        return;
    }
    if (editorMode == 1) {
        if (mask != 0 && forShown && shownBlock) {
            // Another party changed the markers. Their strengths are not stored, so the
            // sensitivity control has nothing to rank and is switched off.
            deactivateSensitivity();
            readMarkerOnsets();
            invalid();
        }
        return;
    }
    // The upper 16 bits carry a user parameter's number: 0x30000 means parameter 3. The mask -1,
    // which would pass this test too, has returned above. Smaller masks change nothing in the
    // view.
    if (uint32_t(mask) >= 0x10000u && shownBlock) {
        const uint32_t n = uint32_t(mask) >> 16;
        const auto it = userParamControls.find(n);
        if (it == userParamControls.end())
            return;
        showUserParamValue(it->second, storedUserParam(n, it->second));
    }
}

void Editor::onInstanceState(CustomData* block, uint32_t state)
{
    instanceState = block;
    if ((state == 1 || state == 2) && sizeLabel)
        refreshSizeLabel();
}

void Editor::setMultiLoadActive(bool on)
{
    // While this is on, loadOneFile stores file names without announcing them; switching it off
    // announces them all at once.
    multiLoadActive = on;
    if (!on)
        announceState(-1);
}

// ---- unloading ----

void Editor::emptyInstance(int32_t a, CustomData* block, NestedMap& map, bool resetParams)
{
    // Cancelled before the block is cleared, so a late result cannot write onset markers into the
    // emptied block.
    cancelDetection(block);
    wavedata::clearBlock(block);
    // The caller owns the map and stores it afterwards, which lets unloadAll empty all instances
    // with one write.
    map.erase(uint64_t(uint32_t(a)));
    announce(block, -1);
    // Another instance's block needs no change to the view, nor does a shown block that had
    // nothing on screen.
    if (block != shownBlock || !overview)
        return;
    closeSampleFile();
    forgetShownWave();
    if (typeLabel)
        typeLabel->setText("");
    if (resetParams && hasUserParams)
        resetUserParamControls();
    invalid();
    redrawContainer();
}

void Editor::unloadInstance(int32_t a)
{
    CustomData* block = getInstanceBlock(a);
    if (!block)
        return;
    NestedMap map = readInstanceMap();
    emptyInstance(a, block, map, true);
    storeInstanceMap(map, true);
}

void Editor::unloadAll()
{
    NestedMap map = readInstanceMap();
    // Unlike a single unload, the user-parameter controls keep what they show.
    for (const auto& [a, block] : instances)
        emptyInstance(a, block, map, false);
    storeInstanceMap(map, true);
}

// ---- markers ----

bool Editor::setLoopPoints(int64_t start, int64_t end)
{
    // -1 leaves a point as it is, so two of them ask for nothing and are refused, as is a call
    // without a block.
    if (!shownBlock || (start == -1 && end == -1))
        return false;
    if (start != -1)
        loopStart = start;
    if (end != -1)
        loopEnd = end;
    // In loop mode both points are written and announced, even when the caller changed one. In
    // other modes the change stays in the view.
    if (editorMode == 0) {
        if (loopStart >= 0)
            wavedata::writeMarker(shownBlock, wavedata::MarkerLoopStart, uint32_t(loopStart));
        if (loopEnd >= 0)
            wavedata::writeMarker(shownBlock, wavedata::MarkerLoopEnd, uint32_t(loopEnd));
        announce(shownBlock, wavedata::kMaskLoopStart | wavedata::kMaskLoopEnd);
        redrawContainer();
    }
    invalid();
    return true;
}

void Editor::commitBoundaries(int32_t which)
{
    if (editorMode != 0 || !shownBlock)
        return;
    // which selects the start (0), the end (1) or both (2). The announced mask holds just the
    // markers that were set and written.
    announce(shownBlock, writeMarkerPair(shownBlock, which, {sampleStart, wavedata::MarkerSampleStart, wavedata::kMaskSampleStart},
                                         {sampleEnd, wavedata::MarkerSampleEnd, wavedata::kMaskSampleEnd}));
    redrawContainer();
}

void Editor::commitLoop(int32_t which)
{
    if (editorMode != 0 || !shownBlock)
        return;
    announce(shownBlock, writeMarkerPair(shownBlock, which, {loopStart, wavedata::MarkerLoopStart, wavedata::kMaskLoopStart},
                                         {loopEnd, wavedata::MarkerLoopEnd, wavedata::kMaskLoopEnd}));
    redrawContainer();
}

void Editor::setLoopModeOn(bool on)
{
    loopModeOn = on;
    if (!on) {
        loopStart = loopEnd = -1;
        if (shownBlock) {
            // Switching off renames the markers instead of removing them, so the loop points
            // survive in the block and come back when the loop is switched on again.
            wavedata::renameMarkers(shownBlock, wavedata::MarkerLoopStart, wavedata::MarkerLoopStartParked);
            wavedata::renameMarkers(shownBlock, wavedata::MarkerLoopEnd, wavedata::MarkerLoopEndParked);
            announce(shownBlock, wavedata::kMaskLoopStart | wavedata::kMaskLoopEnd);
        }
        invalid();
        return;
    }
    if (!shownBlock)
        return;
    // Parked points are brought back before the search below; the defaults apply only to a point
    // that was never stored.
    wavedata::renameMarkers(shownBlock, wavedata::MarkerLoopStartParked, wavedata::MarkerLoopStart);
    wavedata::renameMarkers(shownBlock, wavedata::MarkerLoopEndParked, wavedata::MarkerLoopEnd);
    const int64_t frames = int64_t(getFrameCount());
    uint32_t v = 0;
    loopStart = wavedata::findMarker(shownBlock, wavedata::MarkerLoopStart, v)
                    ? int64_t(v)
                    : int64_t(std::min<uint64_t>(s.defaultLoopStart, UINT32_MAX));
    if (wavedata::findMarker(shownBlock, wavedata::MarkerLoopEnd, v)) {
        loopEnd = v;
    } else {
        // The end is the last frame inside the loop: a start of 1000 and a length of 500 give
        // 1499, or the last frame if that comes earlier.
        const uint64_t byLength = std::min<uint64_t>(s.defaultLoopLength + uint64_t(loopStart), UINT32_MAX);
        loopEnd = std::min<int64_t>(frames - 1, int64_t(byLength) - 1);
    }
    commitLoop(2);
    invalid();
}

void Editor::setUserParam(uint32_t n, int32_t value)
{
    if (!shownBlock || !hasUserParams || !userParamControls.count(n))
        return;
    // The bits of the signed value are stored unchanged and storedUserParam turns them back. The
    // control itself is left alone, as the value normally comes from it.
    wavedata::writeMarker(shownBlock, wavedata::userParamKind(n), uint32_t(value));
    announce(shownBlock, wavedata::userParamMask(n));
}

bool Editor::getMarkers(int64_t& start, int64_t& end, int64_t& ls, int64_t& le) const
{
    if (!shownBlock)
        return false;
    uint32_t v = 0;
    start = wavedata::findMarker(shownBlock, wavedata::MarkerSampleStart, v) ? int64_t(v) : 0;
    end = wavedata::findMarker(shownBlock, wavedata::MarkerSampleEnd, v) ? int64_t(v)
                                                                         : int64_t(getFrameCount()) - 1;
    // The loop points are written only when the block has them, so a caller must set ls and le
    // beforehand to recognise missing ones. Values are handed over as stored, without clamping to
    // the frames.
    if (wavedata::findMarker(shownBlock, wavedata::MarkerLoopStart, v))
        ls = v;
    if (wavedata::findMarker(shownBlock, wavedata::MarkerLoopEnd, v))
        le = v;
    return true;
}

// ---- frames and pixels ----

uint64_t Editor::overviewFrames() const { return overview ? overview->sampleCount() : 0; }

double Editor::scrollLeft() const { return getScrollOffset().x; }

double Editor::frameToX(int64_t f) const
{
    const double F = double(overviewFrames());
    // A frame at or past the end maps to 0, not to the right edge. Callers that want it at the end
    // must clamp it first, as the drawing does.
    if (F <= 0 || double(f) >= F)
        return 0;
    const double P = F / zoom;
    // With 1000 frames, a zoom of 4 and a margin of 10, the wave is 250 pixels wide and frame 500
    // lies at 125 + 10 = 135. The result is a position in the scrolled content.
    return P * double(f) / F + leftMargin;
}

int64_t Editor::xToFrame(double x) const
{
    const double F = double(overviewFrames());
    if (F <= 0)
        return 0;
    const double P = F / zoom;
    // x counts from the start of the wave, without the margin: with 1000 frames at zoom 4, 125
    // gives frame 500. Positions beyond the wave give its last frame, negative ones the first.
    if (x > P)
        return int64_t(F) - 1;
    if (x >= 0)
        return int64_t(std::trunc(x / P * F));
    return 0;
}

int64_t Editor::xToStartFrame(double x) const
{
    const double F = double(overviewFrames());
    if (F <= 0)
        return 0;
    const double c = x / (F / zoom);
    // A start snaps down to what one step can show: a column when zoomed in, a peak block
    // otherwise. Position 103 at zoom 4 gives 100; position 100 at zoom 64 gives 96 with blocks of
    // 32.
    const double g = zoom < kPeakBlock ? zoom : double(kPeakBlock);
    return int64_t(std::floor(c * (F - 1) / g) * g);
}

int64_t Editor::xToEndFrame(double x) const
{
    const double F = double(overviewFrames());
    if (F <= 0)
        return 0;
    const double c = x / (F / zoom);
    // At or beyond the right end the exact last frame is returned, which rounding to columns or
    // blocks could otherwise never reach.
    if (c * (F - 1) >= F - 1)
        return int64_t(F) - 1;
    if (zoom < kPeakBlock) {
        const double n = std::floor(c * (F - 1) / zoom);
        if (n == 0)
            return std::max<int64_t>(1, int64_t(std::trunc(zoom)));
        // At zoom 4, position 103 gives n = 25 and frame 4 + 24 * 4 = 100. At a zoom of 1 or less,
        // the column number is the frame itself.
        return zoom > 1 ? int64_t(std::trunc(zoom)) + int64_t(std::trunc((n - 1) * zoom)) : int64_t(n);
    }
    const double n = std::floor(c * (F - 1) / kPeakBlock);
    // The end is the last frame of the block before: position 100 gives n = 3 and frame 95,
    // directly before the 96 that xToStartFrame gives. The first block ends at 31.
    return n == 0 ? 31 : int64_t(32 * n) - 1;
}

void Editor::relayout(bool redraw)
{
    const double F = double(overviewFrames());
    waveWidth = F / zoom;
    // The margin is added on both sides: 1000 frames at zoom 4 and a margin of 10 make a container
    // 270 wide.
    const CRect size(0, 0, waveWidth + 2 * leftMargin, getViewSize().getHeight());
    setContainerSize(size, false, redraw);
    if (redraw)
        invalid();
}

void Editor::fitZoom()
{
    const double F = double(overviewFrames());
    const double W = std::trunc(F / zoom);
    // No overview, or a wave narrower than one pixel, leaves the zoom unchanged.
    if (W == 0)
        return;
    const double A = waveArea.getWidth() - leftMargin;
    double f = 1;
    if (A > W) {
        // Halve while the wave stays narrower than the area; a halving that makes it
        // wider is undone, one that makes it exactly as wide stops.
        for (int i = 0; i < 64; ++i) {
            // With 1000 frames, zoom 4 and an area of 600, the wave is 250 wide. One halving makes
            // it 500, the next would make it 1000 and is not taken, so the zoom becomes 2.
            const double w = std::trunc(F / (zoom * f * 0.5));
            if (w > A)
                break;
            f *= 0.5;
            if (w == A)
                break;
        }
    } else if (A < W) {
        // Doubles until the wave fits: 10000 frames at zoom 4 are 2500 wide, and an area of 600
        // needs factor 8, for a width of 312. The bound of 64 steps ends the loop in any case.
        for (int i = 0; i < 64 && std::trunc(F / (zoom * f)) > A; ++i)
            f *= 2;
    }
    zoom *= f;
}

void Editor::zoomStep(bool out)
{
    const double F = double(overviewFrames());
    const double A = waveArea.getWidth() - leftMargin;
    if (s.zoomOperation == 0) {
        if (out) {
            // Zooming out stops once the wave is narrower than the area, or when one pixel would
            // stand for more than all frames.
            if (!(A > 0 && waveWidth / A < 1) && zoom * s.zoomFactor <= F)
                zoom *= s.zoomFactor;
        } else if (zoom > 1 && s.zoomFactor != 0) {
            zoom /= s.zoomFactor;
        }
    } else if (s.zoomOperation == 1) {
        if (out)
            zoom += s.zoomFactor;
        else if (zoom > 1)
            zoom -= s.zoomFactor;
    }
    // A zoom that is not a positive number would divide the drawing by zero.
    if (!(zoom > 0) || !std::isfinite(zoom))
        zoom = 1;
    // The container gets its new width first, because the scrolling below works within it.
    relayout(true);
    if (cursorFrame >= 0) {
        const double w = waveArea.getWidth();
        // Centres the cursor: a rectangle as wide as the wave area, with the cursor in its middle,
        // is scrolled into view. Near the start it is held at 0.
        double left = frameToX(cursorFrame) - w / 2;
        if (left < 0)
            left = 0;
        makeRectVisible(CRect(left, waveArea.top, left + w, waveArea.bottom));
    }
}

std::int32_t Editor::onWheel(const CPoint& where, std::int32_t axis, float distance, const CMouseButtons& buttons)
{
    // Axis 1 zooms; other axes scroll as in any scroll view.
    if (axis != 1)
        return CScrollView::onWheel(where, axis, distance, buttons);
    if (!isActive())
        return 0;
    zoomStep(distance < 0);
    return 1;
}

void Editor::scrollTo(double left)
{
    const double vw = getViewSize().getWidth();
    // The rectangle is as wide as the view, so making all of it visible brings its left side to
    // the view's left edge.
    makeRectVisible(CRect(left, 0, left + vw, getContainerSize().getHeight()));
}

std::int32_t Editor::onKeyDown(CKeyCode& key)
{
    const double vw = getViewSize().getWidth();
    const double cw = getContainerSize().getWidth();
    const double last = std::max(0.0, cw - vw);
    // The scroll offset is negative when scrolled right; turned round, it is the content position
    // at the view's left edge.
    const double left = -scrollLeft();
    switch (key.virt) {
    case kKeyEnd:
        scrollTo(last);
        return 1;
    case kKeyHome:
        scrollTo(0);
        return 1;
    case kKeyLeft:
        // Arrow keys move by a tenth of the view, and a step that would pass the end is not taken.
        // The page keys instead shorten their step to reach the end.
        if (left - vw / 10 >= 0)
            scrollTo(left - vw / 10);
        return 1;
    case kKeyRight:
        if (left + vw / 10 <= last)
            scrollTo(left + vw / 10);
        return 1;
    case kKeyPageUp:
        scrollTo(std::max(0.0, left - vw));
        return 1;
    case kKeyPageDown:
        scrollTo(std::min(last, left + vw));
        return 1;
    default:
        // Tells the caller that the key was not used here; handled keys return 1.
        return -1;
    }
}

// ---- loading ----

bool Editor::loadOneFile(const std::set<std::string>& paths)
{
    auto* factory = tessiv::QUDA::Factory::instance();
    if (!factory)
        return false;
    AudioFileHandle* handle = nullptr;
    AudioFileInfo info;
    std::string openedPath;
    // The first path that opens and passes the checks is used, in the set's sorted order; the rest
    // are not opened.
    for (const std::string& path : paths) {
        AudioFileInfo candidate;
        AudioFileHandle* h = factory->open(path.c_str(), candidate, kOpenMode);
        if (!h)
            continue;
        // Refused before anything is read: the whole file would be held as 16-bit
        // planes on the user-interface thread.
        const uint64_t channels = uint64_t(std::max(candidate.channels, 1));
        const uint64_t frames = uint64_t(std::max<int64_t>(candidate.frames, 0));
        if (frames == 0) {
            logError("KV01WaveEditor: ", path, " holds no frames; not loaded");
            factory->close(h);
            continue;
        }
        // Dividing the limit avoids a product of frames and channels that could overflow. 256 MiB
        // allows 67,108,864 stereo frames at 2 bytes per sample.
        if (frames > KV01WaveEditor::kMaxLoadBytes / 2 / channels) {
            logError("KV01WaveEditor: ", path, " holds ", frames, " frames in ", channels,
                     " channels, more than 256 MiB of 16-bit samples; not loaded");
            factory->close(h);
            continue;
        }
        // The sampler's rule: a rate of 1 Hz would also make the detector's 44.1 kHz
        // copy 44,100 times the file.
        if (!isPlayableSampleRate(candidate.samplerate)) {
            logError("KV01WaveEditor: ", path, " has a sample rate of ", candidate.samplerate, " Hz, outside ",
                     kMinSampleFileRate, " to ", kMaxSampleFileRate, " Hz; not loaded");
            factory->close(h);
            continue;
        }
        handle = h;
        info = std::move(candidate);
        openedPath = path;
        break;
    }
    if (!handle)
        return false;

    // The checks above run before this point, so a refused file leaves the shown wave as it was.
    // From here on the old wave is given up, even if reading the new one fails.
    if (overview) {
        dropOverview();
        cursorFrame = loopStart = loopEnd = sampleStart = sampleEnd = -1;
        onsets.clear();
    }
    displayGain = 1.0;
    closeSampleFile();
    blockSamples = nullptr;
    if (!factory->internalize(handle, info, 2, false) || !handle->planes[0]) {
        logError("KV01WaveEditor: ", openedPath, " could not be read");
        // The handle is not yet in sampleFile, so closeSampleFile would not release it.
        factory->close(handle);
        return false;
    }
    // From here closeSampleFile owns the handle. Only the first plane is used, whatever the number
    // of channels.
    sampleFile = handle;
    samples16 = static_cast<const int16_t*>(handle->planes[0]);
    const uint32_t format = formatWord(openedPath, info.format);
    // Without a block the frames stay in the open file and are shown from there.
    CustomData* block = multiInstance ? getInstanceBlock(currentInstance) : shownBlock;
    // Whatever an earlier load of this block still detects is out of date.
    cancelDetection(block);
    if (block)
        shownBlock = block;
    if (multiInstance)
        setInstanceFile(currentInstance, openedPath, !multiLoadActive);

    const uint64_t n = uint64_t(std::max<int64_t>(info.frames, 0));
    uint64_t g = displayLimit(n, s.fileMaxFramesToDisplay);
    if (editorMode == 1) {
        onsets.clear();
        if (info.markers.empty()) {
            // Detection covers no more frames than the block can hold, so no onset lies beyond the
            // stored wave.
            uint64_t a = block ? std::min<uint64_t>(g, wavedata::kMaxFrames) : g;
            deactivateSensitivity();
            // The job takes its own copy of the samples, so the file can be closed further down
            // while detection is still running. takeDetectedOnsets switches the sensitivity
            // control on again.
            startDetection(block, samples16, a, info.samplerate);
            g = a;
        } else {
            // Markers in the file replace detection; as user onsets they are on at any
            // sensitivity.
            for (const AudioFileMarker& m : info.markers) {
                Onset o;
                o.position = int64_t(m.position);
                o.strength = kUserStrength;
                o.enabled = true;
                onsets.push_back(o);
            }
            std::sort(onsets.begin(), onsets.end(), onsetOrder);
        }
    }

    if (info.instrument.loopCount > 0) {
        // The first loop of the file is used; further ones are ignored.
        loopStart = int64_t(info.instrument.loops[0].start);
        loopEnd = int64_t(info.instrument.loops[0].end);
        if (loopModeEnablerControl) {
            loopModeEnablerControl->setValue(1.0f);
            loopModeEnablerControl->invalid();
            loopModeOn = true;
        }
    } else if (loopModeEnablerControl) {
        loopModeEnablerControl->setValue(0.0f);
        loopModeEnablerControl->invalid();
        loopModeOn = false;
    } else {
        // The halves and quarters of INT64_MAX keep the sum of start and length below from
        // overflowing.
        loopStart = int64_t(std::min<uint64_t>(s.defaultLoopStart, INT64_MAX / 2));
        const int64_t lastFrame = int64_t(std::min<uint64_t>(g, INT64_MAX / 2)) - 1;
        // A default length of 0 loops to the last frame. Otherwise a start of 100 and a length of
        // 400 end at 499, or at the last frame if that comes first.
        loopEnd = s.defaultLoopLength == 0
                      ? lastFrame
                      : std::min<int64_t>(lastFrame, loopStart + int64_t(std::min<uint64_t>(s.defaultLoopLength,
                                                                                            INT64_MAX / 4)) - 1);
    }
    sampleStart = 0;
    sampleEnd = int64_t(n) - 1;

    if (block) {
        markWaveBlock(block);
        wavedata::writeU32(block, wavedata::kSampleRateOffset, uint32_t(info.samplerate));
        wavedata::writeU32(block, wavedata::kTypeFlagsOffset, format);
        setTypeLabelFromFlags(format);
        // Old markers go before the new ones are written, parked loop points and user parameters
        // included, since the block now describes another file.
        wavedata::clearMarkers(block);
        if (editorMode == 0) {
            // With a loop control that is off, no loop points are stored; readShownBlock would
            // switch the control on if it found a start.
            if (!loopModeEnablerControl || loopModeOn) {
                if (loopStart >= 0)
                    wavedata::writeMarker(block, wavedata::MarkerLoopStart, uint32_t(loopStart));
                if (loopEnd >= 0)
                    wavedata::writeMarker(block, wavedata::MarkerLoopEnd, uint32_t(loopEnd));
            }
            wavedata::writeMarker(block, wavedata::MarkerSampleStart, uint32_t(sampleStart));
            wavedata::writeMarker(block, wavedata::MarkerSampleEnd, uint32_t(std::max<int64_t>(sampleEnd, 0)));
        }
        const uint32_t c = uint32_t(std::min<uint64_t>(g, wavedata::kMaxFrames));
        int16_t* dest = wavedata::frames(block);
        // The whole frame area is zeroed first, so a shorter file leaves no tail of the longer one
        // before it.
        std::memset(dest, 0, size_t(wavedata::kMaxFrames) * 2);
        std::memcpy(dest, samples16, size_t(c) * 2);
        block->size = c ? int32_t(wavedata::kFramesOffset + 2 * c) : 32;
        wavedata::writeU32(block, wavedata::kFrameCountOffset, c);
        // The block holds 16-bit frames whatever the file's coding was, so the lower half becomes
        // 2 and the file type in the upper half is kept: 0x10006 becomes 0x10002.
        wavedata::writeU32(block, wavedata::kTypeFlagsOffset, (format & 0xFFFF0000u) | 2u);
        const uint64_t m = displayLimit(c, s.fileMaxFramesToDisplay);
        // sampleEnd was taken from the whole file. If the block or the display limit holds fewer
        // frames, the end is moved back and its marker rewritten.
        if (sampleEnd > int64_t(m) - 1) {
            sampleEnd = int64_t(m) - 1;
            if (editorMode == 0 && m > 0)
                wavedata::writeMarker(block, wavedata::MarkerSampleEnd, uint32_t(m - 1));
        }
        // Works with the frame count just written to the block, so it cannot move further up.
        clampMarkersToFrames();
        dropOverview();
        // The frames have been copied to the block by now; samples16 is invalid after this.
        closeSampleFile();
        blockSamples = wavedata::frames(block);
        buildOverview(blockSamples, m);
        if (s.adjustZoomFactorOnWaveChange)
            fitZoom();
        if (hasUserParams) {
            for (const auto& [pn, control] : userParamControls) {
                // A new file starts with the defaults. The stored value is a whole number, and the
                // control shows that same number, so block and control agree.
                const int32_t v = stepnumbers::toInt32(control->getDefaultValue());
                wavedata::writeMarker(block, wavedata::userParamKind(pn), uint32_t(v));
                showUserParamValue(control, float(v));
            }
            // A second pass, so that the gain and crossfade are read after all controls have their
            // new values.
            for (const auto& [pn, control] : userParamControls) {
                if (control == gainControl)
                    refreshGain();
                if (control == xfadeControl)
                    refreshXfade();
            }
        }
        // Announced once everything is in the block; listeners told earlier could read a
        // half-written one.
        announce(block, -1);
        writeOnsets();
    } else {
        buildOverview(samples16, g);
    }
    redrawContainer();
    return true;
}

// ---- onset detection ----

struct Editor::DetectJob {
    // Used as a key to match the result with its load; the worker does not read the block.
    CustomData* block = nullptr;
    std::vector<int16_t> frames;
    float sampleRate = 0;
    uint64_t generation = 0;
    // Shared with the entry in running, so the view can cancel a job that the worker already
    // holds.
    std::shared_ptr<std::atomic<bool>> cancel;
};

void Editor::startDetection(CustomData* block, const int16_t* samples, uint64_t frames, int32_t sampleRate)
{
    // The detector works at 44.1 kHz: a low rate multiplies its memory and time, so
    // the frames are held to what kMaxDetectFrames allows at that rate.
    uint64_t n = std::min<uint64_t>(frames, kMaxDetectFrames);
    // A file at 22,050 Hz gets half of kMaxDetectFrames, since its 44.1 kHz copy is twice as long.
    if (sampleRate > 0 && sampleRate < 44100)
        n = std::min<uint64_t>(n, kMaxDetectFrames * uint64_t(sampleRate) / 44100);
    tessiv::WorkerThread* worker = tessiv::WorkerThread::instance();
    if (!samples || n == 0 || !worker)
        return;
    // A block has at most one current detection; starting another cancels the one before.
    cancelDetection(block);
    auto job = std::make_unique<DetectJob>();
    job->block = block;
    job->frames.assign(samples, samples + n);
    job->sampleRate = float(sampleRate);
    // The number tells this load's result from one of an earlier load of the same block.
    job->generation = ++detectGeneration;
    job->cancel = std::make_shared<std::atomic<bool>>(false);
    running[block] = Running{job->generation, job->cancel};
    // The address is taken before ownership moves to the queue. It serves handleRequest to find
    // the job again, and the job must be in the queue before the request is sent.
    DetectJob* queued = job.get();
    {
        std::lock_guard<std::mutex> hold(detectLock);
        queuedJobs.push_back(std::move(job));
    }
    worker->addToRequestQueue(this, 0, queued, nullptr, 0);
}

void Editor::cancelDetection(CustomData* block)
{
    const auto it = running.find(block);
    if (it == running.end())
        return;
    // Sets the flag without waiting. The worker may still finish, but with the entry gone
    // takeDetectedOnsets drops its result.
    it->second.cancel->store(true);
    running.erase(it);
}

void Editor::cancelAllDetections()
{
    for (auto& [block, job] : running)
        job.cancel->store(true);
    running.clear();
}

bool Editor::isAnalysing() const { return running.count(shownBlock) != 0; }

void Editor::handleRequest(int32_t, void* data, const std::atomic<int32_t>* dieFlag)
{
    std::unique_ptr<DetectJob> job;
    {
        // Runs on the worker thread. The job is searched by address, so a request whose job has
        // been freed finds nothing and never follows the pointer. It is moved out under the lock,
        // and the long detection then runs without holding it.
        std::lock_guard<std::mutex> hold(detectLock);
        const auto at = std::find_if(queuedJobs.begin(), queuedJobs.end(),
                                     [&](const std::unique_ptr<DetectJob>& j) { return j.get() == data; });
        if (at == queuedJobs.end())
            return;
        job = std::move(*at);
        queuedJobs.erase(at);
    }
    if (job->cancel->load() || (dieFlag && dieFlag->load()))
        return;
    // The view's end and every newer load set the job's own flag before they wait.
    std::vector<OnsetPoint> found;
    detectOnsetsInt16(job->frames.data(), job->frames.size(), found, job->sampleRate, job->cancel.get());
    // Checked again, because the flags may have been set while the detector was running.
    if (job->cancel->load() || (dieFlag && dieFlag->load()))
        return;
    std::lock_guard<std::mutex> hold(detectLock);
    finished.push_back(Finished{job->block, job->generation, std::move(found)});
    // Set after the points are in the list. This makes isDirty answer true, which lets the view's
    // regular update collect them.
    detectReady.store(true, std::memory_order_release);
}

std::vector<Editor::Onset> Editor::onsetsOf(const std::vector<OnsetPoint>& found) const
{
    std::vector<Onset> list;
    for (const OnsetPoint& p : found) {
        Onset o;
        o.position = p.position;
        o.strength = p.strength;
        o.enabled = false;
        list.push_back(o);
    }
    // Trimmed before sensitivity is applied, so the ranking counts only the strengths that remain.
    trimWeakest(list, kMaxOnsets);
    std::sort(list.begin(), list.end(), onsetOrder);
    enableBySensitivity(list, sensitivity);
    return list;
}

bool Editor::takeDetectedOnsets()
{
    if (!detectReady.load(std::memory_order_acquire))
        return false;
    std::vector<Finished> done;
    {
        std::lock_guard<std::mutex> hold(detectLock);
        // The swap keeps the lock short. Clearing the flag under the same lock means a result
        // added afterwards sets it again and is not missed.
        done.swap(finished);
        detectReady.store(false, std::memory_order_release);
    }
    bool tookAny = false;
    for (Finished& f : done) {
        // Points of a load that was replaced or cancelled since are dropped.
        const auto it = running.find(f.block);
        if (it == running.end() || it->second.generation != f.generation)
            continue;
        // The entry goes before the markers are written, so isAnalysing already answers no for
        // this block.
        running.erase(it);
        tookAny = true;
        std::vector<Onset> list = onsetsOf(f.points);
        // The user may have switched instances during detection. The result still goes to the
        // block it was made from, not to the one on screen.
        if (f.block != shownBlock) {
            // A block the view has left since: its markers only.
            if (f.block && editorMode == 1)
                writeOnsetsTo(f.block, list);
            continue;
        }
        onsets = std::move(list);
        if (sensitivityControl) {
            sensitivityControl->setActive(true);
            sensitivityControl->invalid();
        }
        writeOnsets();
        invalid();
        redrawContainer();
    }
    return tookAny;
}

bool Editor::isDirty() const { return detectReady.load(std::memory_order_acquire) || CScrollView::isDirty(); }

bool Editor::invalidateDirtyViews()
{
    // Collects the worker's results on the thread that updates the views, so onsets and controls
    // are not touched from the worker.
    takeDetectedOnsets();
    return CScrollView::invalidateDirtyViews();
}

void Editor::loadFiles(const std::set<std::string>& paths)
{
    // Several files are spread over instances when there are any; otherwise one of them is loaded.
    if (multiInstance && paths.size() > 1) {
        multiLoadActive = true;
        loadFilesIntoInstances(paths);
        multiLoadActive = false;
        return;
    }
    loadSucceeded = loadOneFile(paths);
    relayout(true);
    if (instanceState) {
        // First tells listeners that the state was touched, then, if the block holds frames, which
        // instance is selected.
        announceState(0);
        if (hasFrames())
            announceState(currentInstance | wavedata::kSelectMaskBit);
    }
}

void Editor::loadFilesIntoInstances(const std::set<std::string>& paths)
{
    loadSucceeded = false;
    for (const std::string& path : paths) {
        // The first file goes into the current instance and later ones each into the next. With
        // instance 2 of 5 current, three files fill 2, 3 and 4, and a fourth ends the loop. After
        // a failed load, the next file is tried on the current instance.
        if (loadSucceeded && currentInstance < instanceCount) {
            const int32_t i = currentInstance + 1;
            if (i >= instanceCount)
                break;
            if (container) {
                container->assignmentCommand("load", i, path, std::string());
            } else {
                selectInstance(i, true);
                invalid();
                loadFiles({path});
            }
        } else if (container) {
            container->assignmentCommand("load", instanceCount, path, std::string());
        } else {
            loadFiles({path});
        }
        if (loadSucceeded)
            invalid();
    }
    // The first file went in through an instance number that selects nothing: the
    // instance control and label show the current instance again.
    if (container) {
        if (container->instanceControl) {
            container->instanceControl->setValueDirect(float(currentInstance));
            container->instanceControl->invalid();
        }
        container->setInstanceLabel(currentInstance);
    }
    // One announcement covers the whole batch, as the single loads stored their names without one.
    announceState(-1);
    loadSucceeded = false;
    invalid();
}

void Editor::setInstanceFile(int32_t a, const std::string& path, bool notify)
{
    if (!instanceState || !sender)
        return;
    NestedMap map;
    tessiv::Vexa::readNestedMap(instanceState, map, false);
    const uint64_t key = uint64_t(uint32_t(a));
    if (path.empty()) {
        // Nothing to remove means nothing is written or announced; the same holds below when
        // folder and name are unchanged.
        if (map.empty() || !map.erase(key))
            return;
    } else {
        const std::string folder = getParentFolder(path);
        // The folder and the bare name are stored separately, the name without its extension.
        // Other fields of an existing entry, such as size, are kept.
        const std::string name = removeFileExtension(getFileName(path));
        const auto it = map.find(key);
        if (it != map.end()) {
            auto& entry = it->second;
            const auto p = entry.find("path");
            const auto f = entry.find("filename");
            if (p != entry.end() && p->second == folder && f != entry.end() && f->second == name)
                return;
            entry["path"] = folder;
            entry["filename"] = name;
        } else {
            auto& entry = map[uint64_t(uint32_t(currentInstance))];
            entry["path"] = folder;
            entry["filename"] = name;
        }
    }
    storeInstanceMap(map, notify);
}

void Editor::moveInstances(const std::vector<int32_t>& sources, const std::vector<int32_t>& destinations)
{
    // A full copy of an instance. All sources are copied and cleared before any destination is
    // written, so swapping 0 and 1 works although each is also the other's target.
    struct Kept {
        uint32_t frameCount, sampleRate, carried, typeFlags;
        std::vector<uint8_t> markers;
        std::vector<int16_t> frames;
        bool hasEntry = false;
        std::map<std::string, std::string> entry;
    };
    NestedMap map = readInstanceMap();
    std::vector<Kept> kept;
    std::vector<CustomData*> touched;
    for (int32_t src : sources) {
        CustomData* block = getInstanceBlock(src);
        const uint32_t n = wavedata::frameCount(block);
        // Empty sources are skipped and take up no destination: with sources 0, 1, 2, destinations
        // 3, 4, 5 and an empty 1, the wave of 2 goes to 4.
        if (!block || n == 0)
            continue;
        Kept k;
        k.frameCount = n;
        k.sampleRate = wavedata::readU32(block, wavedata::kSampleRateOffset);
        k.carried = wavedata::readU32(block, wavedata::kCarriedWordOffset);
        k.typeFlags = wavedata::readU32(block, wavedata::kTypeFlagsOffset);
        const auto* bytes = reinterpret_cast<const uint8_t*>(block);
        // Takes the whole area between the marker values and the frames, so parked loop points and
        // user parameters move along.
        k.markers.assign(bytes + wavedata::kMarkerValuesOffset, bytes + wavedata::kFramesOffset);
        k.frames.assign(wavedata::frames(block), wavedata::frames(block) + n);
        wavedata::clearBlock(block);
        touched.push_back(block);
        if (const auto it = map.find(uint64_t(uint32_t(src))); it != map.end()) {
            k.hasEntry = true;
            k.entry = it->second;
            // The instance's text entry moves with its wave and is put back under the
            // destination's number below.
            map.erase(it);
        }
        kept.push_back(std::move(k));
    }
    for (size_t i = 0; i < kept.size() && i < destinations.size(); ++i) {
        CustomData* block = getInstanceBlock(destinations[i]);
        if (!block)
            continue;
        const Kept& k = kept[i];
        markWaveBlock(block);
        auto* bytes = reinterpret_cast<uint8_t*>(block);
        wavedata::writeU32(block, wavedata::kFrameCountOffset, k.frameCount);
        wavedata::writeU32(block, wavedata::kSampleRateOffset, k.sampleRate);
        wavedata::writeU32(block, wavedata::kCarriedWordOffset, k.carried);
        wavedata::writeU32(block, wavedata::kTypeFlagsOffset, k.typeFlags);
        std::memcpy(bytes + wavedata::kMarkerValuesOffset, k.markers.data(), k.markers.size());
        // The rest of the frame area is zeroed, so a longer wave held there before leaves nothing
        // behind.
        std::memset(wavedata::frames(block), 0, size_t(wavedata::kMaxFrames) * 2);
        std::memcpy(wavedata::frames(block), k.frames.data(), k.frames.size() * 2);
        block->size = k.frameCount ? int32_t(wavedata::kFramesOffset + 2 * k.frameCount) : 32;
        if (k.hasEntry)
            map[uint64_t(uint32_t(destinations[i]))] = k.entry;
        // A block that was both source and destination is listed once and so announced once.
        if (std::find(touched.begin(), touched.end(), block) == touched.end())
            touched.push_back(block);
    }
    // Announced after all moves, so a listener does not see a block that is cleared but about to
    // be filled.
    for (CustomData* block : touched) {
        cancelDetection(block);
        announce(block, -1);
        // The shown block's contents changed under the view.
        if (block == shownBlock) {
            closeSampleFile();
            resetShown();
            readShownBlock();
            relayout(true);
        }
    }
    storeInstanceMap(map, true);
}

std::string Editor::describe() const
{
    std::ostringstream out;
    // Builds one line of name=value pairs, starting with a space so that it can follow other text.
    // Onsets appear as enabled/total.
    out << " instance=" << currentInstance << " frames=" << getFrameCount() << " zoom=" << zoom
        << " start=" << sampleStart << " end=" << sampleEnd << " loop=" << loopStart << "," << loopEnd
        << " loopMode=" << (loopModeOn ? 1 : 0) << " onsets=";
    size_t enabled = 0;
    for (const Onset& o : onsets)
        enabled += o.enabled ? 1 : 0;
    out << enabled << "/" << onsets.size() << " strong=";
    // Detected onsets graded 0.5 or more that are on, in position order.
    std::vector<int64_t> strong;
    for (const Onset& o : onsets)
        if (o.enabled && o.strength >= 0.5f && o.strength != kUserStrength)
            strong.push_back(o.position);
    // onsets is ordered by strength, so the positions are sorted again for a listing that follows
    // the wave.
    std::sort(strong.begin(), strong.end());
    for (size_t i = 0; i < strong.size(); ++i)
        out << (i ? "," : "") << strong[i];
    out << " analysing=" << (isAnalysing() ? 1 : 0);
    return out.str();
}
