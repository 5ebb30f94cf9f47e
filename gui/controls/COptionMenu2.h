// COptionMenu2: the editor's option menu. Its control value is the current entry index;
// the translator part maps entries to the values the engine sees (and to integer codes
// for the modulation menus), so getValue and setValue speak translated values. It also
// carries a command (command controls), follows view-configuration sets by entry
// identifier and is a modulation target (right click).
#pragma once

#include "COptionMenu.h"
#include "CCommandControl.h"
#include "KV01ModulationTargetControl.h"
#include "KV01ViewsConfigurationSetChangeListener.h"

#include <cstdint>
#include <map>

// Entry index <-> value and entry index <-> code. Each map keeps the first mapping of
// a key; lookups by value or code pick the nearest key (ties to the smaller one) and
// remember the last question.
class COptionTranslator {
public:
    virtual ~COptionTranslator() = default;

    virtual float indexForValue(float value);
    // 0 for an index without a value.
    virtual float valueForIndex(float index) const;
    virtual bool hasIndex(float index) const;
    virtual std::uint32_t codeForIndex(std::int32_t index);
    // 0 for a code without an index.
    virtual std::int32_t indexForCode(std::uint32_t code) const;

    // A NaN value is not entered: it has no place among the ordered values.
    void addValueMapping(std::int32_t index, float value);
    void addIndexMapping(std::int32_t index, std::uint32_t code);
    void clearMappings();
    const std::map<std::int32_t, float>& getIndexToValue() const { return indexToValue; }
    // The entry stands for the values from its own up to last (one kind of them): it
    // gives back the last of them the menu was set to, its own value until then.
    void addRecalledRange(std::int32_t index, float last);
    // A value set: the entry whose range holds it keeps it.
    void recallValue(float value);
    // The value the entry gives when chosen: the one it keeps, else its own.
    float recalledValueForIndex(float index) const;

protected:
    float lastValue = -100000000.0f;
    float lastValueIndex = 0.0f;
    std::map<float, std::int32_t> valueToIndex;
    std::map<std::int32_t, float> indexToValue;
    std::int32_t lastCodeIndex = 2147483647;
    std::uint32_t lastCode = 0xFFFFFFFFu;
    std::map<std::int32_t, std::uint32_t> indexToCode;
    std::map<std::uint32_t, std::int32_t> codeToIndex;
    std::map<std::int32_t, float> rangeLast;
    std::map<std::int32_t, float> recalled;
};

class COptionMenu2 : public COptionMenu,
                     public COptionTranslator,
                     public CCommandControl,
                     public KV01ViewsConfigurationSetChangeListener,
                     public KV01ModulationTargetControl {
public:
    COptionMenu2(const CRect& size, CControlListener* listener, std::int64_t tag, CBitmap* background = nullptr,
                 CBitmap* clickedBackground = nullptr, std::int32_t style = 0);

    using COptionMenu::onMouseDown;
    using COptionMenu::onMouseMoved;
    std::int32_t notify(CBaseObject* sender, CMessage message) override;
    CMouseResult onMouseDown(CPoint& where, const CMouseButtons& buttons) override;
    CMouseResult onMouseUp(CPoint& where, const CMouseButtons& buttons) override;
    CMouseResult onMouseMoved(CPoint& where, const CMouseButtons& buttons) override;
    std::int32_t onKeyDown(CKeyCode& key) override;
    void looseFocus() override;
    void takeFocus() override;
    bool isTypeOf(const char* className) const override;
    // A translated value: the nearest entry becomes current. NaN changes nothing.
    void setValue(float value) override;
    // The current entry's value (the one it keeps, for a range entry); 0 when it has none.
    float getValue() const override;
    // The first entry whose identifier is text becomes current; the value stays.
    virtual void selectEntryByIdentifier(const std::string& text);

    void configurationSetApplied(KV01ViewConfigurationSet*, const std::string& name, const std::string& value) override;

    void setArrowKeys(bool on) { arrowKeys = on; }
    void setArrowKeysMappedOnly(bool on) { arrowKeysMappedOnly = on; }
    bool getArrowKeys() const { return arrowKeys; }
    bool getArrowKeysMappedOnly() const { return arrowKeysMappedOnly; }

private:
    // The current index moves; the control value stays as it was.
    void moveCurrentIndex(std::int32_t index);
    std::int32_t step(std::int32_t direction);

    bool arrowKeys = true;
    bool arrowKeysMappedOnly = false;
};
