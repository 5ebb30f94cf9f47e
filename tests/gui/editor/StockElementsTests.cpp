// Stock elements beyond knobs and labels: what each builds or refuses, command
// controls with their file dialog, hover images at the highlight luminance, the
// progress bar, zoomed images, and the product editor's size, drop and label services.
#include "EditorTestBed.h"

#include "CAnimKnob.h"
#include "CBitmap.h"
#include "CTextLabel2.h"
#include "CNumEdit.h"
#include "CSlider.h"
#include "COnOffButton.h"
#include "CStaticImage.h"
#include "CommandButtons.h"
#include "COscilloscope.h"
#include "CProgressBar.h"
#include "TextLabels.h"
#include "GuiTestSupport.h"
#include "XMLGUIBitmapLoader.h"

#include <TVK/Dialogs.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

using tessiv::test::EditorTestBed;

namespace {

struct StockElements : ::testing::Test {
    StockElements()
    {
        bed.writeImage("strip.svg", 64, 4096);
        bed.writeImage("grey.svg", 20, 20);
    }
    XMLGUIEditorBase* open(const std::string& body, const std::string& rootExtra = "") { return bed.openGui(body, rootExtra); }
    CControl* control(DID did, size_t n = 0) { return bed.control(did, n); }
    template <typename T>
    std::vector<T*> views()
    {
        std::vector<T*> out;
        CFrame* frame = bed.editor->getEditorFrame();
        for (int32_t i = 0; i < frame->getNbViews(); ++i)
            if (auto* v = dynamic_cast<T*>(frame->getView(i)))
                out.push_back(v);
        return out;
    }
    EditorTestBed bed;
};

TEST_F(StockElements, EachBuildsItsViewOrNothingWithoutWhatItRequires)
{
    ASSERT_TRUE(open(R"(
  <Button param="10" x="0" y="0" w="20" h="20" image="strip.svg"/>
  <Button param="11" x="0" y="0" w="20" h="20" image_on="grey.svg"/>
  <Button param="12" controlTag="5" x="0" y="0" w="20" h="20" image_on="grey.svg" image_off="grey.svg"/>
  <HoldButton param="13" x="10" y="10" image="grey.svg" useImageSize="1" frames="2" holdMode="1">
    <CrossingArea><Rect x="1" y="2" w="3" h="4"/><Rect x="5" y="0" w="1" h="1"/></CrossingArea>
    <CustomMouseableArea/>
  </HoldButton>
  <CommandButton command="run" data0="7" x="0" y="0" w="20" h="20" image_on="grey.svg" image_off="grey.svg"/>
  <StaticText x="0" y="0" w="50" h="16" text="user_label3"/>
  <StaticText x="0" y="0" w="50" h="16" text="User_label3"/>
  <StaticText x="0" y="0" w="50" h="16" text="linked" command="other"/>
  <StaticImage x="0" y="0" w="20" h="20"/>
  <StaticImage x="0" y="0" w="20" h="20" image="grey.svg" mouseEnabled="2" imageChange="a|grey.svg;b|strip.svg"/>
  <StaticImage x="0" y="0" w="20" h="20" image="grey.svg" familyName="fam" imageChange="a|grey.svg;;nobar;b|strip.svg;a|back.svg"/>
  <Oscilloscope param="20" x="0" y="0" w="20" h="20" image="grey.svg"/>
  <Oscilloscope param="21" x="0" y="0" w="20" h="20" image="grey.svg" target="wave"/>
  <NumericTextBox param="22" x="0" y="0" w="50" h="16" format="%.1f dB" vmin="0" vmax="10"/>
  <NumericTextBox param="23" x="0" y="0" w="50" h="16" format="%s%n"/>
  <OnOffButton param="30" x="0" y="0" w="20" h="20" image_on="grey.svg"/>
  <OnOffButton param="31" x="0" y="0" w="20" h="20" image_on="grey.svg" image_off="grey.svg" off_value="" on_value="0.5x"/>
  <OnOffButton param="32" x="0" y="0" w="20" h="20" image="grey.svg"/>
  <Slider param="40" x="0" y="0" w="100" h="20" image_handle="grey.svg" image_bg="back.svg" orientation="vertical"/>
  <Slider param="41" x="0" y="0" w="100" h="20" image_handle="grey.svg" image_bg="back.svg" orientation="Vertical" vdefault="0.25"/>
  <Slider param="42" x="0" y="0" w="100" h="20" image_bg="back.svg"/>
  <SpecialDigitKnob param="43" x="0" y="0" w="70" h="20" image="strip.svg" vmin="2" vmax="9"/>
  <SpecialDigitKnob param="44" x="0" y="0" w="70" h="20"/>
  <ProgressBar x="0" y="0" w="50" h="8" pump="true"/>
  <ProgressBar x="0" y="0" w="50" h="8" pump="1" image="grey.svg"/>
)"));
    auto did = [](uint16_t index) { return makeDID(0, kActiveSlot, index); };
    EXPECT_NE(control(did(10)), nullptr);
    EXPECT_EQ(control(did(11)), nullptr) << "a Button needs both images without a strip";
    ASSERT_NE(control(did(12)), nullptr);
    EXPECT_EQ(control(did(12))->getTag(), 5) << "registered under its binding, changes carry controlTag";

    EXPECT_EQ(control(did(30)), nullptr) << "an OnOffButton needs both images without \"image\"";
    struct {
        uint16_t index;
        float on, off;
    } switches[] = {{31, 0.5f, 1.0f}, {32, 1.0f, 0.0f}};
    for (const auto& sw : switches) {
        auto* button = dynamic_cast<COnOffButton*>(control(did(sw.index)));
        ASSERT_NE(button, nullptr) << sw.index;
        EXPECT_EQ(button->getOnValue(), sw.on) << sw.index;
        EXPECT_EQ(button->getOffValue(), sw.off) << sw.index << ": an empty off_value reads 1";
    }

    auto* vertical = dynamic_cast<CSlider*>(control(did(40)));
    auto* horizontal = dynamic_cast<CSlider*>(control(did(41)));
    ASSERT_TRUE(vertical && horizontal);
    EXPECT_TRUE(vertical->getStyle() & kSliderVertical);
    EXPECT_FALSE(horizontal->getStyle() & kSliderVertical) << "only the exact word makes it vertical";
    EXPECT_EQ(horizontal->getValue(), 0.25f);
    EXPECT_EQ(control(did(42)), nullptr) << "a slider needs its handle";
    ASSERT_NE(control(did(43)), nullptr);
    EXPECT_EQ(control(did(43))->getMin(), 2);
    EXPECT_EQ(control(did(43))->getMax(), 9);
    EXPECT_EQ(control(did(44)), nullptr) << "a digit knob needs its strip";

    auto* hold = dynamic_cast<CHoldButton*>(control(did(13)));
    ASSERT_NE(hold, nullptr);
    EXPECT_EQ(hold->getViewSize(), CRect(10, 10, 30, 20));
    EXPECT_TRUE(hold->getHoldMode());
    EXPECT_FALSE(hold->getManageHLStates());
    EXPECT_EQ(hold->getCrossingAreas(), (std::vector<CRect>{CRect(11, 12, 14, 16), CRect(15, 10, 16, 11)}));
    // Press and release each reach the engine; hold mode keeps the press's gesture open.
    CPoint at(15, 15);
    hold->onMouseDown(at, kLButton);
    EXPECT_EQ(bed.engine.values.back(), std::make_pair(did(13), 1.0f));
    EXPECT_TRUE(hold->isEditing());
    hold->onMouseUp(at, kLButton);
    EXPECT_EQ(bed.engine.values.back(), std::make_pair(did(13), 0.0f));
    EXPECT_FALSE(hold->isEditing());

    auto commands = views<CKickButtonCommand>();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(DID(commands[0]->getTag()), makeDID(9, kActiveSlot, 0)) << "nothing bound makes a command control";
    std::vector<CControl*> registered;
    bed.editor->findControls(makeDID(9, kActiveSlot, 0), registered);
    EXPECT_EQ(registered.size(), 2u) << "the two progress bars; the button is not registered";
    EXPECT_EQ(std::count(registered.begin(), registered.end(), commands[0]), 0);

    std::vector<std::string> texts;
    for (CTextLabel* label : views<CTextLabel>())
        texts.push_back(label->getText());
    EXPECT_EQ(texts, (std::vector<std::string>{"StaticUserText", "User_label3", "linked"}));
    EXPECT_EQ(views<CTextLabel3>().size(), 1u);

    auto images = views<CStaticImage>();
    ASSERT_EQ(images.size(), 2u);
    EXPECT_FALSE(images[0]->getMouseEnabled());
    EXPECT_EQ(images[0]->getImages().size(), 1u) << "no family name and no name: only the default image";
    const auto& changes = images[1]->getImages();
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_EQ(changes.at("default"), images[1]->getBackground());
    EXPECT_EQ(changes.at("a")->getName(), bed.folder() + "grey.svg") << "an earlier key is not replaced";
    EXPECT_EQ(bed.editor->getColorChangeListeners(), (std::vector<KV01ColorChangeListener*>{images[1]}));
    EXPECT_TRUE(bed.editor->addColorChangeListener(images[0]));
    EXPECT_FALSE(bed.editor->addColorChangeListener(images[0])) << "each listener once";
    EXPECT_TRUE(bed.editor->removeColorChangeListener(images[0]));
    EXPECT_FALSE(bed.editor->removeColorChangeListener(images[0]));

    EXPECT_EQ(control(did(20)), nullptr) << "an oscilloscope needs its target";
    auto* scope = dynamic_cast<COscilloscope*>(control(did(21)));
    ASSERT_NE(scope, nullptr);
    EXPECT_EQ(scope->getCustomDataKey(), "wave");

    auto* edit = dynamic_cast<CNumEdit*>(control(did(22)));
    ASSERT_NE(edit, nullptr);
    edit->setValue(2.5f);
    EXPECT_STREQ(edit->getTextBuffer(), "2.5 dB");
    auto* refused = dynamic_cast<CNumEdit*>(control(did(23)));
    ASSERT_NE(refused, nullptr);
    refused->setValue(1);
    EXPECT_STREQ(refused->getTextBuffer(), "");

    auto bars = views<CProgressBar>();
    ASSERT_EQ(bars.size(), 2u);
    EXPECT_FALSE(bars[0]->isPump()) << "only \"1\" makes a pump bar";
    EXPECT_TRUE(bars[1]->isPump());
    EXPECT_EQ(bed.editor->getProgressBar(), bars[1]) << "the later bar takes over";
}

struct CommandDialogs : StockElements {
    void SetUp() override
    {
        zenity = bed.folder() + "fake-zenity";
        // Answers "/p", or cancels while the file "cancel" exists.
        std::ofstream(zenity) << "#!/bin/sh\n[ -e '" << bed.folder() << "cancel' ] && exit 1\necho /p\n";
        std::filesystem::permissions(zenity, std::filesystem::perms::owner_all);
        setDialogProgramPaths(zenity.c_str(), "/nonexistent/kdialog");
    }
    void TearDown() override { setDialogProgramPaths("", ""); }
    // Ticks the dialog timer until the dialog program has answered.
    void waitForDialog()
    {
        CFrame* frame = bed.editor->getEditorFrame();
        // Up to 60 s: the dialog program is a shell script, slow to start on a loaded machine.
        for (int i = 0; i < 6000 && !frame->canOpenDialog("", nullptr, "", nullptr); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            bed.editor->onTimer(kDialogTimer);
        }
    }
    std::string zenity;
};

TEST_F(CommandDialogs, CommandsGoToTheEngineAndFileCommandsAfterTheirDialog)
{
    ASSERT_TRUE(open(R"(
  <CommandButton command="run" data0="7" x="0" y="0" w="20" h="20" image_on="grey.svg" image_off="grey.svg"/>
  <CommandButton command="loadX" data0="wav" data1="Pick" x="0" y="0" w="20" h="20" image_on="grey.svg" image_off="grey.svg"/>
)"));
    auto buttons = views<CKickButtonCommand>();
    ASSERT_EQ(buttons.size(), 2u);
    const DID commandId = makeDID(9, kActiveSlot, 0);
    bed.engine.commands.clear();

    // A whole click on the button is one command.
    CPoint at(10, 10);
    ASSERT_EQ(buttons[0]->onMouseDown(at, kLButton), kMouseEventHandled);
    buttons[0]->onMouseUp(at, kLButton);
    ASSERT_EQ(bed.engine.commands.size(), 1u);
    EXPECT_EQ(bed.engine.commands[0].did, commandId);
    EXPECT_EQ(bed.engine.commandTexts()[0], "run 7 0");
    EXPECT_TRUE(bed.engine.values.empty()) << "a command control sends no value";

    const size_t before = bed.engine.commands.size();
    bed.editor->valueChanged(buttons[1]);
    EXPECT_EQ(bed.engine.commands.size(), before) << "nothing before the dialog answers";
    waitForDialog();
    ASSERT_EQ(bed.engine.commands.size(), before + 1);
    EXPECT_EQ(bed.engine.commands.back().did, commandId);
    EXPECT_EQ(bed.engine.commandTexts().back(), "loadX /p 0");

    bed.write("cancel", "");
    bed.editor->valueChanged(buttons[1]);
    waitForDialog();
    EXPECT_EQ(bed.engine.commands.size(), before + 1) << "a cancelled dialog sends nothing";
}

CColor drawnPixel(CBitmap* bitmap)
{
    guitest::Canvas canvas(4, 4);
    bitmap->draw(&canvas.context(), CRect(0, 0, 4, 4), CPoint());
    return canvas.pixel(1, 1);
}

TEST_F(StockElements, HoverImagesAreLightnessShiftedCopiesKeyedByLuminance)
{
    bed.writePNG("grey.png", 8, 8, 128);
    const std::string path = bed.folder() + "grey.png";
    auto& cache = XMLGUIBitmapLoader::shared();
    const char* button = R"(<Button param="1" x="0" y="0" w="8" h="8" image_on="grey.png" image_off="grey.png"/>)";
    struct Case {
        const char* luminance;
        uint8_t grey;
    } cases[] = {{"0.1", 153}, {"0.2", 179}};
    EditorTestBed other;
    std::filesystem::copy_file(path, other.folder() + "grey.png");
    for (const Case& c : cases) {
        // Both editors share the cache: their two luminances are two entries of one file.
        EditorTestBed& b = c.grey == 153 ? bed : other;
        b.write("gui.xml", EditorTestBed::gui(button, std::string(" highlight_Luminance=\"") + c.luminance + "\""));
        ASSERT_TRUE(b.openGeneric("gui.xml"));
        const std::string file = b.folder() + "grey.png";
        const double luminance = std::stod(c.luminance);
        EXPECT_EQ(b.editor->bitmapReferenceCount(file, luminance), 2) << "pressed and released hover images";
        CBitmap* hover = cache.getBitmap(file, luminance);
        ASSERT_NE(hover, nullptr);
        const CColor shifted = drawnPixel(hover);
        EXPECT_EQ(shifted, (CColor{c.grey, c.grey, c.grey, 255})) << c.luminance;
        cache.releaseScaledBitmap(hover);
        CBitmap* plain = cache.getBitmap(file, 0);
        EXPECT_EQ(drawnPixel(plain), (CColor{128, 128, 128, 255})) << "the plain image stays";
        cache.releaseBitmap(plain);
    }
    EXPECT_NE(cache.referenceCount(path, 0.1), 0);
    EXPECT_NE(cache.referenceCount(other.folder() + "grey.png", 0.2), 0);
}

TEST_F(StockElements, ProgressReportsReachTheBarAtIdle)
{
    ASSERT_TRUE(open(R"(<ProgressBar x="0" y="0" w="50" h="8"/>)"));
    CProgressBar* bar = bed.editor->getProgressBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bed.editor->hasProgressBar());
    bed.editor->onProgress(0x1001, nullptr, nullptr, 4);
    bed.editor->onProgress(0x1002, nullptr, nullptr, 3);
    EXPECT_EQ(bar->getValue(), 0.0f) << "reports wait for the user-interface thread";
    bed.editor->idle();
    EXPECT_EQ(bar->getTotal(), 4u);
    EXPECT_FLOAT_EQ(bar->getValue(), 0.75f);
    bed.editor->onProgress(0x1002, nullptr, nullptr, 9); // more than announced
    bed.editor->idle();
    EXPECT_FLOAT_EQ(bar->getValue(), 2.25f);
    bed.editor->onProgress(0x1003, nullptr, nullptr, 0);
    bed.editor->idle();
    EXPECT_FLOAT_EQ(bar->getValue(), 0.0f);
    EXPECT_EQ(bar->getDone(), 4u) << "finished: done is the total";
    bed.editor->close();
    EXPECT_FALSE(bed.editor->hasProgressBar()) << "the bar went with the frame";
    bed.editor->onProgress(0x1001, nullptr, nullptr, 4);
    bed.editor->idle();
}

TEST_F(StockElements, ZoomTwoTakesDoubleSizeFilesAndRendersImagesAtTwo)
{
    bed.writePNG("pic.png", 20, 10);
    bed.writePNG("pic@2x.png", 40, 20);
    bed.writePNG("only.png", 20, 10);
    bed.write("gui.xml", EditorTestBed::gui(R"(
  <StaticImage x="0" y="0" image="pic.png" useImageSize="1"/>
  <StaticImage x="0" y="0" image="only.png" useImageSize="1"/>
  <Knob param="1" image="strip.svg" frames="64"/>
)"));
    ASSERT_TRUE(bed.openGeneric("gui.xml", true, 2.0));
    auto images = views<CStaticImage>();
    ASSERT_EQ(images.size(), 2u);
    for (CStaticImage* image : images)
        EXPECT_EQ(image->getViewSize(), CRect(0, 0, 20, 10)) << "the logical size stays";
    EXPECT_EQ(images[0]->getBackground()->getName(), bed.folder() + "pic@2x.png");
    EXPECT_EQ(images[0]->getBackground()->getScale(), 2.0);
    EXPECT_EQ(images[1]->getBackground()->getScale(), 1.0) << "without its double-size file the image keeps scale 1";
    auto* knob = dynamic_cast<CAnimKnob*>(control(makeDID(0, kActiveSlot, 1)));
    ASSERT_NE(knob, nullptr);
    EXPECT_EQ(knob->getViewSize(), CRect(0, 0, 64, 64));
    EXPECT_NE(knob->getBackground()->getScaledVariant(2.0), nullptr) << "the SVG is rendered at 2";
}

TEST_F(StockElements, ProductEditorReportsItsSizeFillsSlotsWithDropsAndSetsLabelTexts)
{
    bed.write("gui.xml", EditorTestBed::gui(R"(<Label param="5" x="0" y="0" w="50" h="16" vmax="9" vdefault="1"/>)"));
    XMLGUIEditor* editor = bed.openProduct("gui.xml", 16);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->getInstrumentSlotCount(), 16);
    bed.engine.commands.clear();

    editor->resizeEditor(800, 600);
    EXPECT_EQ(editor->width(), 800);
    EXPECT_EQ(editor->height(), 600);
    ASSERT_EQ(bed.engine.commandTexts(), (std::vector<std::string>{"viewSizeChanged 600 800"}));

    editor->setSlotActiveMain(makeDID(2, 14, 0), false);
    EXPECT_EQ(editor->getActiveInstrumentSlot(), 0) << "not forced: another slot changes nothing";
    editor->setSlotActiveMain(makeDID(2, 14, 0), true);
    EXPECT_EQ(editor->getActiveInstrumentSlot(), 14);
    bed.engine.commands.clear();
    editor->onFilesDropped({"/a.wav", "/b.wav", "/c.wav"}, 0, 0, 0);
    ASSERT_EQ(bed.engine.commands.size(), 3u);
    const uint16_t want[] = {14, 15, 0};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(bed.engine.commands[i].did, makeDID(2, want[i], 146)) << i;
        EXPECT_EQ(bed.engine.commands[i].text, "dropFILE");
    }

    auto* label = dynamic_cast<CTextLabel2*>(control(makeDID(0, kActiveSlot, 5)));
    ASSERT_NE(label, nullptr);
    editor->setSlotActiveMain(makeDID(2, 0, 0), true);
    editor->setLabelText(makeDID(0, 0, 5), "");
    EXPECT_EQ(label->text(), "1") << "an empty text changes nothing";
    editor->setLabelText(makeDID(0, 0, 5), "hello");
    EXPECT_EQ(label->text(), "hello") << "the active slot's labels take it";
    label->setValue(3);
    EXPECT_EQ(label->text(), "hello") << "a label without a format keeps a set text";
}

} // namespace
