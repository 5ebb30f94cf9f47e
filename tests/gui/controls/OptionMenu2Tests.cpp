// The extended option menu: the translator's nearest-entry answers, setValue and
// getValue in translated values, the control-click reset, the arrow keys, entries by
// identifier, and a choice from the drawn popup reaching the listener as a value.
#include "GuiTestSupport.h"

#include "CFrame.h"
#include "COptionMenu2.h"
#include "OffscreenPlatformFrame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

// Both bases declare the same valueChanged, so this one override answers for either of them.
// Values are read through getValue during the call, which makes them translated values, not
// indices.
struct Log : CControlListener, CControlValueListener {
    std::vector<float> changed, heard;
    int begins = 0, ends = 0;
    void valueChanged(CControl* c) override { changed.push_back(c->getValue()); }
    void controlBeginEdit(CControl*) override { ++begins; }
    void controlEndEdit(CControl*) override { ++ends; }
};

// Counts apart from Log, so a test can tell a call to the value listener from one to the control's
// listener.
struct ValueLog : CControlValueListener {
    int heard = 0;
    void valueChanged(CControl*) override { ++heard; }
};

// Entries a, b, c with values 0, 0.5, 1.
std::unique_ptr<COptionMenu2, void (*)(COptionMenu2*)> threeValues(CControlListener* listener = nullptr)
{
    auto* m = new COptionMenu2(CRect(10, 10, 110, 30), listener, 256);
    const char* names[] = {"a", "b", "c"};
    for (int i = 0; i < 3; ++i) {
        // Ties entry i to the value i / 2, so the index and the value differ for every entry but
        // the first.
        m->addValueMapping(i, 0.5f * float(i));
        m->addEntry(names[i]);
    }
    // The menu is reference counted, so the pointer's deleter drops the reference and never
    // deletes the object itself.
    return {m, [](COptionMenu2* p) { p->dropReference(); }};
}

TEST(OptionTranslator, NearestEntryAnswers)
{
    struct Case {
        float value;
        std::int32_t index;
    };
    // Ties go to the smaller key; past either end the end's entry.
    for (const Case& c : {Case{0.25f, 0}, {0.26f, 1}, {-3.0f, 0}, {7.0f, 2}, {0.5f, 1}, {0.74f, 1}, {0.76f, 2},
                          {std::numeric_limits<float>::infinity(), 2}}) {
        // A fresh menu for each case, since setting the value an entry already has would take a
        // different way through setValue.
        auto m = threeValues();
        m->setValue(c.value);
        EXPECT_EQ(m->getCurrentIndex(true), c.index) << c.value;
        // The qualified call goes round the translation and shows what the control stores, which
        // is the index: after 0.26 it holds 1, while getValue would answer 0.5.
        EXPECT_EQ(m->CControl::getValue(), float(c.index)) << c.value;
    }

    COptionTranslator t;
    EXPECT_EQ(t.indexForValue(3.0f), 0.0f) << "an empty map answers 0";
    t.addValueMapping(4, 0.5f);
    t.addValueMapping(2, 0.5f);
    t.addValueMapping(4, 0.9f);
    EXPECT_EQ(t.indexForValue(0.5f), 4.0f) << "a value entered twice keeps its first index";
    EXPECT_EQ(t.valueForIndex(4.9f), 0.5f) << "an index entered twice keeps its first value; indices truncate";
    EXPECT_EQ(t.valueForIndex(3.0f), 0.0f);
    // Only exact indices count here: 3 lies between the entered 2 and 4 and is not rounded to
    // either.
    EXPECT_FALSE(t.hasIndex(3.0f));
    EXPECT_FALSE(t.hasIndex(std::nanf("")));
    // Converting a float beyond the range of int, or a NaN, is undefined in C++, so such an index
    // has to be turned away before the cast.
    EXPECT_EQ(t.valueForIndex(3e30f), 0.0f) << "an index no int holds has no value";

    t.addIndexMapping(0, 7u);
    t.addIndexMapping(10, 0xFFFFFFF0u);
    // Codes are looked up by the nearest index: 4 is 4 away from 0 and 6 away from 10, so it gets
    // 7, while 6 is nearer to 10. The way back works alike, with 8 nearest to 7.
    EXPECT_EQ(t.codeForIndex(4), 7u);
    EXPECT_EQ(t.codeForIndex(6), 0xFFFFFFF0u);
    EXPECT_EQ(t.indexForCode(0xFFFFFFF0u), 10);
    EXPECT_EQ(t.indexForCode(8u), 0);
    t.clearMappings();
    t.addIndexMapping(0, 9u);
    EXPECT_EQ(t.codeForIndex(0), 9u) << "after clearMappings the answers come from the new maps";
    EXPECT_EQ(t.indexForValue(0.5f), 0.0f);
}

TEST(OptionMenu2, SetAndGetSpeakTranslatedValues)
{
    Log log;
    ValueLog values;
    auto m = threeValues(&log);
    m->setValueListener(&values);
    // Tells the value listener but not the control's listener, which is why log.changed is still
    // empty further down.
    m->setValue(1.0f);
    EXPECT_EQ(m->getCurrentIndex(true), 2);
    EXPECT_EQ(m->getValue(), 1.0f);
    EXPECT_EQ(values.heard, 1);

    // NaN has no nearest entry: the entry stays and nobody hears of it.
    m->setValue(std::nanf(""));
    EXPECT_EQ(m->getCurrentIndex(true), 2);
    EXPECT_EQ(m->getValue(), 1.0f);
    EXPECT_EQ(values.heard, 1);

    // The current entry's value again: nobody is told.
    m->setValue(1.0f);
    EXPECT_EQ(values.heard, 1);
    EXPECT_TRUE(log.changed.empty());

    // Two entries of one value: setting the value that the current one has moves the
    // current index to the first of them; the control value stays, nobody is told.
    m->addValueMapping(3, 0.5f);
    m->addEntry("d");
    // Moves the index and the control value to 3 without telling the value listener: the count is
    // still 1 at the end.
    m->setValueAndIndex(3);
    m->setValue(0.5f);
    // Entries 1 and 3 both have the value 0.5, and the lookup by value can only name the first.
    EXPECT_EQ(m->getCurrentIndex(true), 1);
    EXPECT_EQ(m->CControl::getValue(), 3.0f);
    EXPECT_EQ(values.heard, 1);

    COptionMenu2 bare(CRect(0, 0, 10, 10), nullptr, 0);
    bare.addEntry("x");
    bare.setValueAndIndex(0);
    EXPECT_EQ(bare.getValue(), 0.0f) << "an index without a value reads 0";
    EXPECT_TRUE(bare.isTypeOf("COptionMenu2") && bare.isTypeOf("COptionMenu") && bare.isTypeOf("CControl"));
}

class Framed : public ::testing::Test {
protected:
    void SetUp() override
    {
        guitest::pinFonts();
        frame = new CFrame(CRect(0, 0, 400, 300), std::make_unique<OffscreenPlatformFrame>(400, 300));
    }
    void TearDown() override { frame->dropReference(); }
    COptionMenu2* add(std::initializer_list<std::pair<const char*, int>> entries)
    {
        auto* m = new COptionMenu2(CRect(10, 10, 110, 30), &log, 256);
        int i = 0;
        for (auto [title, flags] : entries) {
            // Compared as a std::string, because == on two char pointers would compare addresses.
            if (std::string(title) == "-") {
                m->addSeparator();
                // A separator gets a value far above the i / 10 of real entries, for example 36894
                // at index 1, so the nearest entry to an ordinary value is never a separator.
                m->addValueMapping(i, float(i + 36893));
            } else {
                m->addEntry(title, -1, flags);
                m->addValueMapping(i, float(i) / 10);
            }
            ++i;
        }
        frame->addView(m);
        return m;
    }
    Log log;
    CFrame* frame = nullptr;
};

TEST_F(Framed, ControlClickResetsToTheDefaultOnly)
{
    COptionMenu2* m = add({{"a", 0}, {"b", 0}, {"c", 0}});
    // 0.2 is the value of entry 2, "c". Starting from 0 below makes the reset visible.
    m->setDefaultValue(0.2f);
    m->setValue(0.0f);
    CPoint at(20, 20);
    // A right press waits for the release; Shift+Control+left opens the popup.
    EXPECT_EQ(m->onMouseDown(at, kRButton | kControl), kMouseEventHandled);
    m->onMouseDown(at, kLButton | kControl | kShift);
    EXPECT_NE(m->getPopup(), nullptr);
    // Closes the popup without a choice, so the value must still be 0 and no change reported.
    CPoint outside(300, 250);
    frame->onMouseDown(outside, kLButton);
    frame->onMouseUp(outside, kLButton);
    EXPECT_EQ(m->getValue(), 0.0f);
    EXPECT_TRUE(log.changed.empty());
    // Opening and closing the popup may have counted edits, so the counters start again for the
    // reset.
    log.begins = log.ends = 0;
    // The reset is complete on the press, so no release is needed. It reports one change between
    // one begin and one end.
    EXPECT_EQ(m->onMouseDown(at, kLButton | kControl), kMouseDownEventHandledButDontNeedMovedOrUpEvents);
    EXPECT_EQ(m->getValue(), 0.2f);
    EXPECT_EQ(log.changed, std::vector<float>({0.2f}));
    EXPECT_EQ(log.begins, 1);
    EXPECT_EQ(log.ends, 1);
    EXPECT_EQ(m->getPopup(), nullptr);
}

TEST_F(Framed, ArrowKeysSkipWhatCannotBeChosen)
{
    // 0 a, 1 separator, 2 disabled, 3 title, 4 e; 5 f has no value.
    COptionMenu2* m = add({{"a", 0}, {"-", 0}, {"c", CMenuItem::kDisabled}, {"T", CMenuItem::kTitle}, {"e", 0}});
    m->addEntry("f");
    auto press = [&](std::int32_t virt) {
        CKeyCode key;
        key.virt = virt;
        return m->onKeyDown(key);
    };
    // Entries 1 to 3 are a separator, a disabled entry and a title, so one step down goes from 0
    // to 4.
    m->setValueAndIndex(0);
    EXPECT_EQ(press(14), 1);
    EXPECT_EQ(m->getCurrentIndex(true), 4);
    // Code 13 steps forward like 14, and without the mapped-only setting it may land on an entry
    // that has no value.
    EXPECT_EQ(press(13), 1);
    EXPECT_EQ(m->getCurrentIndex(true), 5);
    EXPECT_EQ(press(14), 1) << "down on the last entry does nothing";
    EXPECT_EQ(m->getCurrentIndex(true), 5);
    EXPECT_EQ(press(12), 1);
    // Code 11 steps back like 12 and passes over the same three entries, from 4 to 0.
    EXPECT_EQ(press(11), 1);
    EXPECT_EQ(m->getCurrentIndex(true), 0);
    EXPECT_EQ(press(12), 1) << "up on entry 0 does nothing";
    EXPECT_EQ(m->getCurrentIndex(true), 0);
    // Two steps forward and two back. The presses at either end were answered with 1 but reported
    // nothing.
    EXPECT_EQ(log.changed.size(), 4u);

    m->setArrowKeysMappedOnly(true);
    m->setValueAndIndex(4);
    // The key still counts as used although there is nowhere left to go.
    EXPECT_EQ(press(14), 1);
    EXPECT_EQ(m->getCurrentIndex(true), 4) << "entry 5 has no value";
    m->setArrowKeys(false);
    EXPECT_EQ(press(12), -1);
    EXPECT_EQ(press(65), -1);
}

TEST_F(Framed, ChoiceFromThePopupIsATranslatedValue)
{
    COptionMenu2* m = add({{"A", 0}, {"-", 0}, {"B", 0}});
    CPoint at(20, 20);
    frame->onMouseDown(at, kLButton);
    frame->onMouseUp(at, kLButton);
    ASSERT_NE(m->getPopup(), nullptr);
    // Rows of 19 px below a 1 px frame under the menu.
    CPoint row(20, 10 + 1 + 2 * 19 + 9);
    frame->onMouseDown(row, kLButton);
    frame->onMouseUp(row, kLButton);
    // Entry 2 reaches the listener as its value 2 / 10, not as the index.
    EXPECT_EQ(log.changed, std::vector<float>({0.2f}));
    std::int32_t index = -1;
    EXPECT_EQ(m->getLastResult(index), m);
    EXPECT_EQ(index, 2) << "the last result is an index, not a value";

    m->getEntry(2)->setIdentifier("bee");
    m->setValueAndIndex(0);
    // The last argument is matched against the entries' identifiers, not their titles: "bee" finds
    // the entry titled "B".
    m->configurationSetApplied(nullptr, "set", "bee");
    EXPECT_EQ(m->getCurrentIndex(true), 2);
    EXPECT_EQ(m->CControl::getValue(), 0.0f) << "the control value is not changed";
    // An identifier that no entry has leaves the current entry alone.
    m->selectEntryByIdentifier("none");
    EXPECT_EQ(m->getCurrentIndex(true), 2);
}

} // namespace
