// An image file whose path the engine publishes in a custom-data block (a picture
// of the loaded program, say). Reloaded at each published path of an existing
// regular file; at a frame zoom other than 1 the "@<zoom>x" file beside it is
// preferred. Clicks pass through to what lies below.
#pragma once

#include "CControl.h"
#include "CustomData.h"
#include "../editor/EditorListeners.h"

#include <cstdint>
#include <string>

namespace ImagePathData {
constexpr std::int32_t kBlockType = 0xF113;
constexpr size_t kPath = 544; // header included
constexpr size_t kPathBytes = 512;
} // namespace ImagePathData

class CImageHolder : public CControl, public tessiv::Vexa::SlotListener, public tessiv::Vexa::CustomDataClient {
public:
    CImageHolder(const CRect& size, CControlListener* listener, std::int64_t tag, const std::string& key);
    ~CImageHolder() override;

    void draw(CDrawContext* context) override;
    CMouseResult onMouseDown(CPoint& where, const CMouseButtons& buttons) override;
    CMouseResult onMouseUp(CPoint& where, const CMouseButtons& buttons) override;
    CMouseResult onMouseMoved(CPoint& where, const CMouseButtons& buttons) override;
    bool isTypeOf(const char* className) const override;

    void onCustomData(const tessiv::Vexa::CustomDataKey& key, std::uint32_t kind, std::int32_t argument) override;
    const std::string& getCustomDataKey() const override { return m_key; }
    void slotChanged(EditorSlotState* state) override;

    // The shown bitmap (one reference held, from the bitmap cache), or null.
    CBitmap* getBitmap() const { return m_bitmap; }

private:
    void load(const std::string& path);

    std::string m_key;
    CBitmap* m_bitmap = nullptr;
};
