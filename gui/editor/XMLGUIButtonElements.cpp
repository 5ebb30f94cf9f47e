// Buttons, knobs and sliders, and what a command control sends.
#include "XMLGUIEditorBase.h"

#include "BuilderReading.h"
#include "CAnimKnob.h"
#include "CDigitKnob.h"
#include "COnOffButton.h"
#include "CSlider.h"
#include "CommandButtons.h"

#include <algorithm>
#include <cmath>

using namespace tessiv::editor;

// Builds buttons, knobs and sliders from XML elements and passes on what command controls carry.
// Each builder reads its attributes against an empty style list, so only the element itself
// counts, and gives nullptr when the images it needs do not load. Value controls end in addControl
// under the DID from parseTarget, while a command button goes straight into its parent. Its DID
// travels as the control's tag, which handleCommandControl turns back into a DID before calling
// sendCommand.
void XMLGUIEditorBase::handleCommandControl(CControl* control)
{
    // A control of another kind, or a null pointer, gives null here and is ignored.
    auto* command = dynamic_cast<CCommandControl*>(control);
    if (!command)
        return;
    const DID did = DID(control->getTag());
    const std::string& text = command->getCommand();
    // Only the first four characters count, so "loadBank" is a load too, while a shorter text such
    // as "loa" never matches.
    const bool load = text.compare(0, 4, "load") == 0;
    if (load || text.compare(0, 4, "save") == 0) {
        // The dialog answers later: its completion sends the command with the chosen path.
        auto send = [this, did, text](const std::vector<vktstring>& paths) {
            // An empty list or an empty first path sends nothing.
            if (!paths.empty() && !paths.front().empty())
                sendCommand(did, text, paths.front(), 0);
        };
        // There are two ways to an answer: a path returned here is sent at once, and an empty
        // return leaves the sending to the callback, which holds its own copies of the DID and the
        // command text.
        const std::string path = askForFile(command->getData1(), command->getData0(), load, send);
        if (!path.empty())
            sendCommand(did, text, path, load ? 1 : 0);
        // Without this return a load or save would also be sent below with data0 in place of a
        // path.
        return;
    }
    sendCommand(did, text, command->getData0(), 0);
}


// The image is loaded before anything is allocated, so an element without one leaves nothing to
// release. The knob takes its size from one frame of the strip.
CView* XMLGUIEditorBase::createKnob(CViewContainer* parent, TiXmlElement& element)
{
    // Plain attributes: a Style never gives a knob its strip or its range.
    const StyleList none;
    CBitmap* bitmap = loadStyledBitmap(element, none, "image");
    if (!bitmap)
        return nullptr;
    const DID did = parseTarget(element);
    int x = 0, y = 0, frames = 1, steps = 0;
    getStyledIntAttribute(element, none, "x", x);
    getStyledIntAttribute(element, none, "y", y);
    getStyledIntAttribute(element, none, "frames", frames);
    getStyledIntAttribute(element, none, "steps", steps);
    // A strip of fewer than one frame is one frame.
    frames = std::max(frames, 1);
    // The origin counts even under absoluteCoordinates: a knob has no size to read.
    x += originX;
    y += originY;
    const int w = int(std::ceil(logicalWidth(bitmap)));
    // The strip is stacked vertically and a frame's height is rounded up: a strip 100 high with 3
    // frames gives 34.
    const int frameHeight = int(std::ceil(logicalHeight(bitmap) / frames));
    auto* knob = new CAnimKnob(CRect(x, y, x + w, y + frameHeight), this, int64_t(did), frames, frameHeight, bitmap);
    // The range has to be applied before the step code below, which reads getMin and getMax for
    // the wheel increment.
    applyRange(knob, element);
    applyDefaultValue(knob, element);
    applyInverse(knob, element);
    // One position is no step at all.
    if (steps >= 2) {
        // "steps" counts positions, and the knob is given the gaps between them. With steps 5 and
        // a range of 0 to 1 there are 4 gaps and the wheel moves by 0.25. The test for 2 or more
        // also keeps the division from having a zero divisor.
        knob->setSteps(steps - 1);
        knob->setZoomFactor(1);
        knob->setFineFactor(1);
        knob->setWheelInc((knob->getMax() - knob->getMin()) / (steps - 1));
    }
    return addControl(parent, knob, did);
}

// Takes either one "image" or both "image_on" and "image_off". The pair is not even looked up when
// the single image loads.
CView* XMLGUIEditorBase::createOnOffButton(CViewContainer* parent, TiXmlElement& element)
{
    // Plain attributes, and the rectangle as given: the image does not size the button.
    const StyleList none;
    CBitmap* bitmap = loadStyledBitmap(element, none, "image");
    CBitmap* on = bitmap ? nullptr : loadStyledBitmap(element, none, "image_on");
    CBitmap* off = bitmap ? nullptr : loadStyledBitmap(element, none, "image_off");
    if (!bitmap && (!on || !off))
        return nullptr;
    const DID did = parseTarget(element);
    auto* button = new COnOffButton(readRect(element, none), this, int64_t(did), bitmap);
    if (bitmap) {
        int inverse = 0;
        getStyledIntAttribute(element, none, "inverse", inverse);
        // Inversion is read only for the single image; the pair already says which picture is on.
        button->setInverseBitmap(inverse > 0);
    } else {
        button->setBitmaps(on, off);
    }
    // Read over 1 when present: an empty text gives 1, one without a number 0.
    for (auto [name, set] : {std::pair<const char*, void (COnOffButton::*)(float)>{"on_value", &COnOffButton::setOnValue},
                             {"off_value", &COnOffButton::setOffValue}}) {
        // A missing attribute leaves the button's own value alone. Parsing ends at the first
        // character that does not fit, so "0.5x" gives 0.5.
        if (const char* text = element.Attribute(name))
            (button->*set)(*text ? float(std::strtod(text, nullptr)) : 1.0f);
    }
    return addControl(parent, button, did);
}


// Gives a button its on and off pictures. On false the button is unchanged and still belongs to
// the caller, who must drop it.
bool XMLGUIEditorBase::loadKickBitmaps(CKickButton* button, const TiXmlElement& element)
{
    const StyleList none;
    CBitmap* on = loadStyledBitmap(element, none, "image_on");
    CBitmap* off = loadStyledBitmap(element, none, "image_off");
    if (!on || !off)
        return false;
    button->setBitmaps(on, off);
    // The same two files are loaded again with highlightLuminance for the hover look. Hover is
    // optional: if either copy fails, the button works without it and the result is still true.
    CBitmap* hoverOn = loadBitmap(attr(element, "image_on"), highlightLuminance);
    CBitmap* hoverOff = loadBitmap(attr(element, "image_off"), highlightLuminance);
    if (hoverOn && hoverOff) {
        button->setHoverTracking(true);
        button->setHoverBitmaps(hoverOn, hoverOff);
    }
    return true;
}

// Takes over the new button: it either goes to addControl or, when it has neither strip nor pair,
// is released here. The caller must not touch it after a nullptr.
CView* XMLGUIEditorBase::finishKickButton(CViewContainer* parent, TiXmlElement& element, CKickButton* button, DID did)
{
    // The pressed/released pair is required without a strip.
    if (!button->getBackground() && !loadKickBitmaps(button, element)) {
        button->dropReference();
        return nullptr;
    }
    return addControl(parent, button, did);
}

namespace {

// The tag the button's changes carry: "controlTag" unless it is -1.
int64_t buttonTag(const TiXmlElement& element, DID did)
{
    // A missing attribute leaves -1, so the DID becomes the tag; controlTag="42" gives tag 42.
    int controlTag = -1;
    const char* text = element.Attribute("controlTag");
    if (text)
        scanInt(text, controlTag);
    return controlTag != -1 ? int64_t(controlTag) : int64_t(did);
}

} // namespace

CView* XMLGUIEditorBase::createButton(CViewContainer* parent, TiXmlElement& element)
{
    const StyleList none;
    const DID did = parseTarget(element);
    const CRect r = readRect(element, none);
    CBitmap* image = loadStyledBitmap(element, none, "image");
    const int64_t tag = buttonTag(element, did);
    // A strip holds two frames one above the other, so an image 60 high gives frames of 30. The
    // tag may differ from the DID, under which finishKickButton still registers the button.
    auto* button = new CKickButton(r, this, tag, image ? logicalHeight(image) / 2 : 0, image);
    return finishKickButton(parent, element, button, did);
}

// Like createButton, with an optional size from the image, two mode switches and child elements
// that describe mouse areas. It checks the picture pair itself because the button is configured
// further before addControl.
CView* XMLGUIEditorBase::createHoldButton(CViewContainer* parent, TiXmlElement& element)
{
    const StyleList none;
    const DID did = parseTarget(element);
    CRect r = readRect(element, none);
    CBitmap* image = loadStyledBitmap(element, none, "image");
    const int64_t tag = buttonTag(element, did);
    int holdMode = 0, manage = 0;
    getStyledIntAttribute(element, none, "holdMode", holdMode);
    getStyledIntAttribute(element, none, "manageHLStates", manage);
    // Without a strip the "on" picture is the measure. applyImageSize changes the rectangle only
    // when "useImageSize" is 1.
    if (CBitmap* sizing = image ? image : loadStyledBitmap(element, none, "image_on"))
        applyImageSize(element, r, sizing);
    auto* button = new CHoldButton(r, this, tag, image ? logicalHeight(image) / 2 : 0, image);
    if (!image && !loadKickBitmaps(button, element)) {
        button->dropReference();
        return nullptr;
    }
    button->setHoldMode(holdMode == 1);
    button->setManageHLStates(manage == 1);
    // Child coordinates are relative to the button's top left corner, so they are read only once
    // its final place is known.
    const CRect final = button->getViewSize();
    // A missing or unreadable number counts as 0.
    auto number = [](const TiXmlElement& e, const char* name) {
        double v = 0;
        leadingDouble(e.Attribute(std::string(name)), v);
        return v;
    };
    std::vector<CPoint> polygon;
    std::vector<CRect> areas;
    for (const TiXmlElement* child = element.FirstChildElement(); child; child = child->NextSiblingElement()) {
        const bool mouseable = child->ValueStr() == "CustomMouseableArea";
        if (!mouseable && child->ValueStr() != "CrossingArea")
            continue;
        for (const TiXmlElement* item = child->FirstChildElement(); item; item = item->NextSiblingElement()) {
            // With the button at 100, 50 a Point of 10, 5 becomes 110, 55. Points from several
            // CustomMouseableArea elements run on into one polygon.
            const double x = final.left + number(*item, "x"), y = final.top + number(*item, "y");
            if (mouseable && item->ValueStr() == "Point")
                polygon.emplace_back(x, y);
            else if (!mouseable && item->ValueStr() == "Rect")
                areas.emplace_back(x, y, x + number(*item, "w"), y + number(*item, "h"));
        }
    }
    // With no points or rectangles given, the setters are not called and the button keeps its own
    // areas.
    if (!polygon.empty())
        button->setCustomMouseableArea(polygon);
    if (!areas.empty())
        button->setCrossingAreas(areas);
    return addControl(parent, button, did);
}

CView* XMLGUIEditorBase::createCommandButton(CViewContainer* parent, TiXmlElement& element)
{
    const StyleList none;
    const CRect r = readRect(element, none);
    const char* command = element.Attribute("command");
    const char* data0 = element.Attribute("data0");
    const char* data1 = element.Attribute("data1");
    CBitmap* image = loadStyledBitmap(element, none, "image");
    DID did = parseTarget(element);
    // Nothing bound: a command control.
    if (did == makeDID(0, kActiveSlot, 0))
        did = makeDID(9, kActiveSlot, 0);
    // A strip is used only together with a non-empty command; otherwise the picture pair is
    // required, even if "image" loaded.
    const bool strip = image && command && *command;
    auto* button = new CKickButtonCommand(r, this, int64_t(did), strip ? image : nullptr, CPoint(),
                                          strip ? logicalHeight(image) / 2 : 0, command, data0, data1);
    if (strip) {
        int inverse = 0;
        getStyledIntAttribute(element, none, "inverse", inverse);
        button->setInverseBitmap(inverse > 0);
    } else if (!loadKickBitmaps(button, element)) {
        button->dropReference();
        return nullptr;
    }
    // Not registered: value blocks have nothing to say to a command.
    parent->addView(button);
    return button;
}


CView* XMLGUIEditorBase::createSlider(CViewContainer* parent, TiXmlElement& element)
{
    const StyleList none;
    const DID did = parseTarget(element);
    const CRect r = readRect(element, none);
    CBitmap* handle = loadStyledBitmap(element, none, "image_handle");
    CBitmap* back = loadStyledBitmap(element, none, "image_bg");
    if (!handle || !back)
        return nullptr;
    CSlider* slider = nullptr;
    // Any orientation but "vertical", a missing one included, gives a horizontal slider. The
    // handle's travel is the background's length less its own: top 10, background 120 and handle
    // 20 give 10 to 110.
    if (std::string(attr(element, "orientation")) == "vertical")
        slider = new CVerticalSlider(r, this, int64_t(did), r.top, r.top + logicalHeight(back) - logicalHeight(handle),
                                     handle, back, CPoint(), kSliderMinBottom);
    else
        slider = new CHorizontalSlider(r, this, int64_t(did), r.left, r.left + logicalWidth(back) - logicalWidth(handle),
                                       handle, back, CPoint(), kSliderMinLeft);
    double def = 0.5;
    getStyledDoubleAttribute(element, none, "vdefault", def);
    // The slider starts at its default, which is 0.5 unless "vdefault" says otherwise.
    slider->setDefaultValue(float(def));
    slider->setValue(float(def));
    return addControl(parent, slider, did);
}

CView* XMLGUIEditorBase::createSpecialDigitKnob(CViewContainer* parent, TiXmlElement& element)
{
    const StyleList none;
    const DID did = parseTarget(element);
    const CRect r = readRect(element, none);
    CBitmap* image = loadStyledBitmap(element, none, "image");
    if (!image)
        return nullptr;
    int numbers = 1, nbh = 0, nbw = 0, vmin = 0, vmax = 0, digitMin = 0, digitMax = 0, granularity = 0, base = 0, zeros = 0;
    // Pairs each attribute name with the variable it fills; an absent attribute leaves the initial
    // value above.
    for (auto [name, out] : {std::pair<const char*, int*>{"numbers", &numbers}, {"nbh", &nbh}, {"nbw", &nbw},
                             {"vmin", &vmin}, {"vmax", &vmax}, {"digit_min", &digitMin}, {"digit_max", &digitMax},
                             {"granularity", &granularity}, {"base", &base}, {"show_leading_zeros", &zeros}})
        getStyledIntAttribute(element, none, name, *out);
    // The digit count is held within 1 to 7: 0 becomes 1 and 12 becomes 7.
    numbers = std::clamp(numbers, 1, 7);
    const std::string align = attr(element, "alignment");
    // Any other word, or none, means centred.
    const int alignment = align == "left" ? 0 : align == "right" ? 2 : 1;
    // Only the main image is required; the plus and minus images are passed on without a check.
    auto* knob = new CSpecialDigitKnob(r, this, int64_t(did), base, numbers, nbw, nbh, digitMin, digitMax, granularity,
                                       zeros == 1, alignment, image, loadStyledBitmap(element, none, "plus_image"),
                                       loadStyledBitmap(element, none, "minus_image"));
    knob->setMin(vmin);
    knob->setMax(vmax);
    return addControl(parent, knob, did);
}
