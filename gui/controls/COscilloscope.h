// The trace of an oscilloscope unit of the engine's graph. Both share one custom-data
// block: the engine writes the trace as pixel points, the control writes its own size
// (so that the engine draws for it) and whether it is still there.
#pragma once

#include "CControl.h"
#include "CustomData.h"
#include "../editor/EditorListeners.h"

#include <cstdint>
#include <string>
#include <vector>

// The block as both sides read it (header included); the other bytes are the engine's.
namespace OscilloscopeData {
constexpr std::int32_t kBlockType = 1473;
constexpr size_t kPointsA = 32;
constexpr size_t kPointsB = 10272;
constexpr size_t kPointCount = 1280; // two int32 each
constexpr size_t kWidth = 20512;
constexpr size_t kHeight = 20516;
constexpr size_t kLevelMode = 20528;
constexpr size_t kLevel = 20532;
constexpr size_t kZoom = 20540;
constexpr size_t kUseBufferA = 20548;
constexpr size_t kViewClosed = 20556;
// Two buffer points per pixel column.
constexpr std::int32_t kMaxWidth = 640;
} // namespace OscilloscopeData

class COscilloscope : public CControl, public tessiv::Vexa::CustomDataClient, public tessiv::Vexa::SlotListener {
public:
    COscilloscope(const CRect& size, std::int64_t tag, const std::string& key, CBitmap* background,
                  const CColor& zeroColor, const CColor& waveColor, const CColor& wave2Color);
    ~COscilloscope() override;

    void draw(CDrawContext* context) override;
    // The flag alone: the value plays no part in this control.
    void setDirty(bool dirty = true) override { CView::setDirty(dirty); }
    bool isTypeOf(const char* className) const override;

    void slotChanged(EditorSlotState* state) override;
    void onCustomData(const tessiv::Vexa::CustomDataKey& key, std::uint32_t kind, std::int32_t argument) override;
    const std::string& getCustomDataKey() const override { return m_key; }

    const CColor& getZeroColor() const { return m_zeroColor; }
    const CColor& getWaveColor() const { return m_waveColor; }
    const CColor& getWave2Color() const { return m_wave2Color; }
    // The points of the last drawing, relative to the frame.
    const std::vector<CPoint>& getPoints() const { return m_points; }

private:
    CColor m_zeroColor, m_waveColor, m_wave2Color;
    std::uint8_t* m_data = nullptr; // the engine's block, not owned
    std::string m_key;
    std::vector<CPoint> m_points;
};
