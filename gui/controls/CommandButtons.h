// The editor's small buttons: a bitmap button that runs a command, a text button that
// runs one, a momentary button that reports press and release (a modulation
// destination), and a button that plays one MIDI note while held.
#pragma once

#include "CCommandControl.h"
#include "CKickButton.h"
#include "CParamDisplay.h"
#include "KV01ModulationTargetControl.h"

#include <cstdint>
#include <string>

// A click is reported once, on release inside, with the pressed value; the return to 0
// is never reported.
class CKickButtonCommand : public CKickButton, public CCommandControl {
public:
    CKickButtonCommand(const CRect& size, CControlListener* listener, std::int64_t tag, CBitmap* background,
                       const CPoint& offset, CCoord heightOfOneImage, const char* command, const char* data0,
                       const char* data1);
    CMouseResult onMouseUp(CPoint& where, const CMouseButtons& buttons) override;
    bool isTypeOf(const char* className) const override;
};

// Without press highlight it reports on the press and keeps its value; with it, it
// shows the selected colours while pressed inside and reports (with 0) on release inside.
class CTextButton : public CParamDisplay, public CCommandControl {
public:
    CTextButton(const CRect& size, CControlListener* listener, std::int64_t tag, const char* text,
                CBitmap* background, std::int32_t style, bool pressHighlight);

    void draw(CDrawContext* context) override;
    CMouseResult onMouseDown(CPoint& where, const CMouseButtons& buttons) override;
    CMouseResult onMouseUp(CPoint& where, const CMouseButtons& buttons) override;
    CMouseResult onMouseMoved(CPoint& where, const CMouseButtons& buttons) override;
    bool isTypeOf(const char* className) const override;
    const CColor& getFrameColorForState() const override;
    const CColor& getFontColorForState() const override;
    const CColor& getBackColorForState() const override;

    const std::string& getText() const { return text; }
    bool getPressHighlight() const { return pressHighlight; }
    void setSelectedFontColor(const CColor& c) { selectedFontColor = c; }
    void setSelectedBackColor(const CColor& c) { selectedBackColor = c; }
    void setSelectedFrameColor(const CColor& c) { selectedFrameColor = c; }
    const CColor& getSelectedFontColor() const { return selectedFontColor; }
    const CColor& getSelectedBackColor() const { return selectedBackColor; }
    const CColor& getSelectedFrameColor() const { return selectedFrameColor; }

private:
    bool showsSelected() const { return pressHighlight && value != 0.0f; }

    std::string text;
    float savedValue = 0.0f;
    CColor selectedFontColor{255, 255, 255, 255};
    CColor selectedBackColor{0, 0, 0, 255};
    CColor selectedFrameColor{0, 0, 0, 255};
    bool pressHighlight;
};

// Press and release are each reported (1, then 0); in hold mode the press's edit
// gesture stays open until the release. A right click opens the modulation assignment
// menu on release. With a hit polygon and hover tracking the hover state follows the
// polygon and may be exclusive among the siblings.
class CHoldButton : public CKickButton, public KV01ModulationTargetControl {
public:
    using CKickButton::CKickButton;

    std::int32_t notify(CBaseObject* sender, CMessage message) override;
    CMouseResult onMouseDown(CPoint& where, const CMouseButtons& buttons) override;
    CMouseResult onMouseUp(CPoint& where, const CMouseButtons& buttons) override;
    CMouseResult onMouseMoved(CPoint& where, const CMouseButtons& buttons) override;
    CMouseResult onMouseEntered(CPoint& where, const CMouseButtons& buttons) override;
    bool isTypeOf(const char* className) const override;

    void setHoldMode(bool hold) { holdMode = hold; }
    bool getHoldMode() const { return holdMode; }
    void setManageHLStates(bool manage) { manageHLStates = manage; }
    bool getManageHLStates() const { return manageHLStates; }

private:
    bool polygonHover() const { return !m_customArea.empty() && m_hoverTracking; }
    void gainHover();

    bool holdMode = false;
    bool inMouseDown = false;
    bool manageHLStates = false;
};

// The coded message a control sends the editor to set a data id in the engine.
inline constexpr std::int32_t kControlMessageSetValue = 45323;

// Plays one note while held: the press sends the note-on request, the release the
// note-off request, both to the MIDI target (the editor). The control listener is not told.
class CMIDINoteButton : public CKickButton {
public:
    // The first four words read as a data id: sub-index, index, slot, category.
    struct NoteEvent {
        std::uint16_t reserved = 0;
        std::uint16_t status = 0;
        std::int16_t channel = 0; // -1: the editor's active instrument slot
        std::uint16_t kind = 0;
        std::uint16_t noteOn = 0;  // note * 256 + velocity
        std::uint16_t noteOff = 0; // note * 256
    };

    CMIDINoteButton(const CRect& size, CControlListener* listener, std::int64_t tag, CBitmap* background,
                    const CPoint& offset, CCoord heightOfOneImage);

    CMouseResult onMouseDown(CPoint& where, const CMouseButtons& buttons) override;
    CMouseResult onMouseUp(CPoint& where, const CMouseButtons& buttons) override;
    CMouseResult onMouseMoved(CPoint& where, const CMouseButtons& buttons) override;
    bool isTypeOf(const char* className) const override;

    void setNote(int channel, int note, int velocity);
    void setMIDITarget(CBaseObject* target) { midiTarget = target; }
    CBaseObject* getMIDITarget() const { return midiTarget; }
    const NoteEvent& getNoteEvent() const { return noteEvent; }

private:
    void send(std::uint16_t word);

    CBaseObject* midiTarget = nullptr;
    NoteEvent noteEvent;
};
