// Two labels of the editor: a fixed text that a view-configuration set may rewrite
// (and that carries a command), and a text chosen by value range.
#pragma once

#include "CCommandControl.h"
#include "CTextLabel.h"
#include "KV01ViewsConfigurationSetChangeListener.h"

#include <map>
#include <string>
#include <utility>

class CTextLabel3 : public CTextLabel, public CCommandControl, public KV01ViewsConfigurationSetChangeListener {
public:
    CTextLabel3(const CRect& size, const char* text = nullptr, CBitmap* background = nullptr, std::int32_t style = 0);
    bool isTypeOf(const char* className) const override;
    // Shows the text, then tells the value listener.
    void configurationSetText(KV01ViewConfigurationSet* set, const std::string& name, const std::string& text) override;
};

// The text of the first range (in map order) that holds the value, edges included;
// outside every range the value through the format.
class CTextLabel4 : public CTextLabel {
public:
    using Ranges = std::map<std::pair<double, double>, std::string>;

    CTextLabel4(const CRect& size, const char* text, const std::string& format, std::int32_t style = 0);
    bool isTypeOf(const char* className) const override;
    // Chooses the text only: the control value is not stored.
    void setValue(float value) override;

    void setRanges(const Ranges& map) { ranges = map; }
    const Ranges& getRanges() const { return ranges; }
    const std::string& getFormat() const { return format; }

private:
    Ranges ranges;
    std::string format;
};
