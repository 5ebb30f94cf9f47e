// A drawn menu that shows the MIDI input (or output) device the instrument has open
// and picks another one, or none, from a popup. It sends nothing to the engine: the
// editor's device source opens the device and keeps the other menus in step.
#pragma once

#include "CControl.h"
#include "MIDIDeviceDataSource.h"

#include <cstdint>
#include <string>

class CFontDesc;
class COptionMenu2;

struct MIDIDeviceMenuSettings {
    CRect size;
    CColor backgroundColor{255, 255, 255, 0};
    CColor backgroundColorHL{255, 255, 255, 0};
    CColor frameColor{255, 255, 255, 0};
    CColor frameColorHL{255, 255, 255, 0};
    double frameWidth = 0.0;
    // Relative to the control's top-left corner.
    CRect textRect;
    // Null: the toolkit's default font.
    CFontDesc* font = nullptr;
    CColor textColor{255, 255, 255, 0};
    CColor textColorHL{255, 255, 255, 0};
    CColor textErrorColor{255, 255, 255, 0};
    CColor textErrorColorHL{255, 255, 255, 0};
    MIDIDeviceDataSource* dataSource = nullptr;
    bool inputs = false;
    bool roundedRect = false;
    double roundedRectRatio = 0.0;
};

class KV01OptionMenuMIDIDevice : public CControl, public MIDIDeviceDataSourceListener {
public:
    // The "None" entry's code.
    static constexpr std::uint32_t kNoneCode = 999999332u;

    explicit KV01OptionMenuMIDIDevice(const MIDIDeviceMenuSettings& settings);
    ~KV01OptionMenuMIDIDevice() override;

    std::int32_t notify(CBaseObject* sender, CMessage message) override;
    void draw(CDrawContext* context) override;
    void invalid() override;
    CMouseResult onMouseDown(CPoint& where, const CMouseButtons& buttons) override;
    CMouseResult onMouseUp(CPoint& where, const CMouseButtons& buttons) override;
    CMouseResult onMouseMoved(CPoint& where, const CMouseButtons& buttons) override;
    CMouseResult onMouseExited(CPoint& where, const CMouseButtons& buttons) override;
    bool isTypeOf(const char* className) const override;
    void setScaleFactor(double factor) override;

    void inputDeviceError() override;
    void outputDeviceError() override;
    void inputDeviceSelected(std::int64_t id, const std::string& name) override;
    void outputDeviceSelected(std::int64_t id, const std::string& name) override;
    void dataSourceDeleted() override;

    std::int64_t getDeviceId() const { return deviceId; }
    const std::string& getDeviceName() const { return deviceName; }
    bool hasDeviceError() const { return deviceError; }
    MIDIDeviceDataSource* getDataSource() const { return settings.dataSource; }
    const MIDIDeviceMenuSettings& getSettings() const { return settings; }
    // The popup of the last click, or null.
    COptionMenu2* getDeviceMenu() const { return deviceMenu; }
    // The name ("None" for none), as last drawn, "error" when the device failed to open.
    std::string describe() const;
    // The text cut in its middle with an ellipsis to fit width (the context's font).
    static std::string elideMiddle(CDrawContext& context, const std::string& text, CCoord width);

private:
    void takeDevice(std::int64_t id, const std::string& name);
    // detach: also out of its container (not while the tree may be going).
    void releaseMenu(bool detach = true);

    MIDIDeviceMenuSettings settings;
    CRect scaledTextRect;
    double scaledFrameWidth = 0.0;
    COptionMenu2* deviceMenu = nullptr;
    std::int64_t deviceId = -1;
    std::string deviceName;
    std::string shownName; // as last drawn
    bool deviceError = false;
    bool closingMenu = false;
};
