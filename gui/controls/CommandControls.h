// STAND-IN until U6
// The least of the command and image controls that the stock builders make: each
// stores what the builders set and draws with its toolkit base.
#pragma once

#include "CCommandControl.h"
#include "CKickButton.h"
#include "CTextLabel.h"
#include "KV01ColorChangeListener.h"

#include <map>
#include <string>
#include <vector>

class CKickButtonCommand : public CKickButton, public CCommandControl {
public:
    CKickButtonCommand(const CRect& size, CControlListener* listener, std::int64_t tag, CBitmap* background,
                       const CPoint& offset, CCoord heightOfOneImage, const char* command, const char* data0,
                       const char* data1);
    // A click is one command: the release inside reports once, the return to 0 is silent.
    CMouseResult onMouseUp(CPoint& where, const CMouseButtons& buttons) override;
    bool isTypeOf(const char* className) const override;
};

// A momentary button that reports the press (1) and the release (0); in hold mode the
// press's edit gesture stays open until the release.
class CHoldButton : public CKickButton {
public:
    using CKickButton::CKickButton;
    CMouseResult onMouseDown(CPoint& where, const CMouseButtons& buttons) override;
    CMouseResult onMouseUp(CPoint& where, const CMouseButtons& buttons) override;
    CMouseResult onMouseMoved(CPoint&, const CMouseButtons&) override { return kMouseEventHandled; }
    bool isTypeOf(const char* className) const override;
    void setHoldMode(bool hold) { m_holdMode = hold; }
    bool getHoldMode() const { return m_holdMode; }
    void setManageHLStates(bool manage) { m_manageHLStates = manage; }
    bool getManageHLStates() const { return m_manageHLStates; }

private:
    bool m_holdMode = false;
    bool m_manageHLStates = false;
};

// A static text label chosen by a command; it keeps no command of its own.
class CTextLabel3 : public CTextLabel {
public:
    using CTextLabel::CTextLabel;
    bool isTypeOf(const char* className) const override;
};

// A bitmap shown as it is, with an optional link and images for colour schemes.
class CStaticImage : public CView, public KV01ColorChangeListener {
public:
    CStaticImage(const CRect& size, CBitmap* image);
    bool isTypeOf(const char* className) const override;
    void setURL(const std::string& link) { m_url = link; }
    const std::string& getURL() const { return m_url; }
    // key -> bitmap (possibly null); a colour change with an "image" entry shows the bitmap under its value.
    void setImageChangeMap(const std::map<std::string, CBitmap*>& images) { m_images = images; }
    const std::map<std::string, CBitmap*>& getImageChangeMap() const { return m_images; }
    void applyColorMap(const std::map<std::string, CColor>&) override {}

private:
    std::string m_url;
    std::map<std::string, CBitmap*> m_images;
};
