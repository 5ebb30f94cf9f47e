// A palettised picture the engine computes and publishes as raw pixel data in a
// custom-data block: 8-bit indices into a 256-entry palette, turned into an image
// surface when the view draws. A view that an overlay covers whole neither converts
// nor draws.
#pragma once

#include "CView.h"
#include "CustomData.h"
#include "../editor/EditorListeners.h"

#include <cstdint>
#include <string>
#include <vector>

class CFrame;
struct _cairo_surface;

namespace PalettePicture {
constexpr std::int32_t kBlockType = 0x8B17;
// Header included.
constexpr size_t kWidth = 40;  // uint16
constexpr size_t kHeight = 42; // uint16
constexpr size_t kRed = 44;
constexpr size_t kGreen = 300;
constexpr size_t kBlue = 556;
constexpr size_t kIndices = 812;
} // namespace PalettePicture

struct PictureDataSettings {
    CRect size;
    CFrame* frame = nullptr;
    std::string key;
    bool skipWhenCovered = true;
};

class CPictureData : public tessiv::Vexa::CustomDataClient, public tessiv::Vexa::SlotListener, public CView {
public:
    explicit CPictureData(const PictureDataSettings& settings);
    ~CPictureData() override;

    const std::string& getCustomDataKey() const override { return m_key; }
    void onCustomData(const tessiv::Vexa::CustomDataKey& key, std::uint32_t kind, std::int32_t argument) override;
    void slotChanged(EditorSlotState* state) override;
    void draw(CDrawContext* context) override;
    bool isDirty() const override { return CView::isDirty(); }
    void setDirty(bool dirty = true) override { CView::setDirty(dirty); }
    bool isTypeOf(const char* className) const override;

    // The converted pixels (ARGB) and their size; empty before the first drawing.
    const std::vector<std::uint32_t>& getPixels() const { return m_pixels; }
    int getSurfaceWidth() const { return m_surfaceWidth; }
    int getSurfaceHeight() const { return m_surfaceHeight; }

private:
    bool covered() const;
    void dropSurface();

    std::string m_key;
    const std::uint8_t* m_picture = nullptr; // the engine's block, not owned
    bool m_needsUpdate = true;
    _cairo_surface* m_surface = nullptr;
    std::vector<std::uint32_t> m_pixels;
    int m_surfaceWidth = 0, m_surfaceHeight = 0;
    bool m_skipWhenCovered;
    // The size last refused, so that a block published again logs once.
    std::uint32_t m_refusedWidth = 0, m_refusedHeight = 0;
};
