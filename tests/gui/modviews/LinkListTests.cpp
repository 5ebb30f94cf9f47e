// The link list's operations: links added, removed and queried, rows prepared for the
// user, view messages, availability rules and the row filter, and what the view hears.
#include "LinkTestBed.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using modtest::kDestination;
using modtest::kInv;
using modtest::kMath;
using modtest::kRange;
using modtest::kSource;
using modtest::LinkBed;

namespace {

struct ViewLog : ModulationLinkListObserver {
    int resized = 0, invalid = 0, appended = 0, cells = 0;
    void linkRowsResized() override { ++resized; }
    void linkTableInvalid() override { ++invalid; }
    void linkRowAppendedForEditing() override { ++appended; }
    void linkCellsChanged() override { ++cells; }
};

// The matrix columns plus a layer column whose cells the row filter opens for
// destinations with parameter flag 64, and a range whose availability follows the
// source (the step editors pin its low end).
std::vector<KV01ModulationLinksColumn> filteredColumns()
{
    auto columns = modtest::matrixColumns();
    KV01ModulationLinksColumn& range = columns[kRange];
    range.colAvail = kSource;
    range.colAvailExFlag = 8 | 16;
    range.ex1ExFlag = 16;
    range.entryDefaultD1 = 0.25;
    range.entryDefaultD2 = 0.75;
    columns[kSource].colChanged = {kRange, 99, -1};
    KV01ModulationLinksColumn layer = modtest::listColumn("LAYER", "layers");
    layer.modeAvail = 3;
    layer.colAvail = kDestination;
    layer.colAvailFlag = 64;
    columns.push_back(layer);
    return columns;
}

} // namespace

TEST(ModulationLinkList, LinksAddedRemovedAndQueried)
{
    LinkBed bed;
    ViewLog view;
    bed.links.setObserver(&view);
    bed.announce("");
    const std::uint32_t cc1 = bed.source("CC1"), cc2 = bed.source("CC2");
    const std::uint32_t cutoff = bed.destination("Cutoff"), pan = bed.destination("Pan");

    bed.links.addLink(cc1, cutoff);
    bed.links.addLink(cc1, cutoff);
    bed.links.addLink(cc2, pan);
    bed.links.addLink(cc1, pan);
    ASSERT_EQ(bed.links.getRowCount(), 4);
    EXPECT_TRUE(bed.links.getRows()[0] == bed.links.getRows()[1]) << "no check for an equal link";
    EXPECT_EQ(bed.cell(2, kMath).text, "Offset") << "the first maths mode Pan allows";
    EXPECT_EQ(bed.cell(0, kDestination).text, "Cutoff");
    EXPECT_EQ(view.resized, 4);

    std::vector<std::uint32_t> found{77};
    bed.links.getDestinationsOf(cc1, found);
    EXPECT_EQ(found, (std::vector<std::uint32_t>{77, cutoff, cutoff, pan})) << "appended, row by row";
    found.clear();
    bed.links.getSourcesOf(pan, found);
    EXPECT_EQ(found, (std::vector<std::uint32_t>{cc2, cc1}));

    const std::size_t sent = bed.provider.calls.size();
    bed.links.removeLink(cc2, cutoff);
    EXPECT_EQ(bed.provider.calls.size(), sent) << "no such link: nothing changes";
    bed.links.removeLink(cc1, cutoff);
    EXPECT_EQ(bed.links.getRowCount(), 3);
    EXPECT_EQ(bed.provider.calls.size(), sent + 1);
    bed.links.removeRowsOfSource(cc1);
    ASSERT_EQ(bed.links.getRowCount(), 1);
    EXPECT_EQ(bed.links.sourceOf(bed.links.getRows()[0]), cc2);
    EXPECT_EQ(bed.block.text(), "SOURCE=CC2;DESTINATION=Pan;MATH=OFFSET;INV=0\n");

    bed.links.deleteRow(5);
    bed.links.deleteRow(-1);
    EXPECT_EQ(bed.links.getRowCount(), 1);
    bed.links.deleteRow(0);
    EXPECT_EQ(bed.links.getRowCount(), 0);
    EXPECT_EQ(bed.block.text(), "");
    const int invalid = view.invalid;
    bed.links.addLink(cc1, cutoff);
    bed.links.deleteAllRows();
    EXPECT_EQ(view.invalid, invalid + 2);

    // Without such columns a row has neither source nor destination.
    ModulationLinkList bare({}, ";", "=");
    EXPECT_EQ(bare.sourceOf(bare.makeRow()), 0xFFFFFFFFu);
    EXPECT_EQ(bare.destinationOf(bare.makeRow()), 0xFFFFFFFFu);
}

TEST(ModulationLinkList, ViewMessagesPrepareRowsThatWaitForADestination)
{
    LinkBed bed;
    ViewLog view;
    bed.links.setObserver(&view);
    bed.announce("SOURCE=CC1;DESTINATION=Cutoff\n");
    bed.links.writeLinks();
    const std::size_t sent = bed.provider.calls.size();

    bed.links.handleMessage("addLink|CC2");
    ASSERT_EQ(bed.links.getRowCount(), 2);
    EXPECT_EQ(view.appended, 1);
    EXPECT_EQ(bed.cell(1, kSource).text, "CC 2");
    EXPECT_EQ(bed.provider.calls.size(), sent) << "prepared rows are not sent";
    bed.links.writeLinks();
    EXPECT_EQ(bed.provider.calls.size(), sent) << "a row without destination is no link yet";

    // The destination chosen in its cell completes the link.
    bed.cell(1, kDestination).code = bed.destination("Pan");
    bed.links.writeLinks();
    EXPECT_EQ(bed.block.text(), "SOURCE=CC1;DESTINATION=Cutoff;INV=0\nSOURCE=CC2;DESTINATION=Pan;INV=0\n");

    for (const char* ignored : {"addLink|NOPE", "addLink|", "removeLink|CC9", "addlink|CC2", "other"})
        bed.links.handleMessage(ignored);
    EXPECT_EQ(bed.links.getRowCount(), 2);
    bed.links.handleMessage("removeLink|CC1");
    ASSERT_EQ(bed.links.getRowCount(), 1);
    EXPECT_EQ(bed.block.text(), "SOURCE=CC2;DESTINATION=Pan;INV=0\n");

    bed.links.appendEmptyRow();
    EXPECT_EQ(bed.links.getRowCount(), 2);
    EXPECT_EQ(bed.cell(1, kSource).code, 0u);
    EXPECT_EQ(bed.cell(1, kInv).intValue, 0u);
    EXPECT_EQ(bed.cell(1, kRange).low, ModulationLinkCell::kUnset) << "no default: unset";
}

TEST(ModulationLinkList, NewLinkStartsWithTheMathThatLeavesTheSound)
{
    // Replace would set the destination from a controller that has not moved yet; a
    // step source runs by itself, so it replaces as before.
    // An Offset cannot raise a destination at the top of its range (a full level): it
    // is scaled where it may be, else replaced.
    struct Case {
        const char* source;
        const char* destination;
        bool atTop;
        const char* math;
    };
    const Case cases[] = {
        {"CC1", "Cutoff", false, "Offset"},   // every mode allowed
        {"CC1", "Pan", false, "Offset"},      // Offset only
        {"CC1", "Steps", false, "Replace"},   // Replace only
        {"STEP0", "Cutoff", false, "Replace"},
        {"CC1", "Cutoff", true, "Scale"},
        {"STEP0", "Cutoff", true, "Scale"},
        {"CC1", "Steps", true, "Replace"},
        {"CC1", "Pan", true, "Offset"},       // nothing else allowed
    };
    for (const Case& c : cases) {
        LinkBed bed;
        bed.announce("");
        const std::uint32_t destination = bed.destination(c.destination);
        if (c.atTop)
            bed.destinations.setTopParameters({774, 775, 776});
        bed.links.addLink(bed.source(c.source), destination);
        EXPECT_EQ(bed.cell(0, kMath).text, c.math) << c.source << " to " << c.destination << (c.atTop ? " at top" : "");
    }
}

// A row made below the top keeps its Offset when the level is raised to the top: it can
// no longer move it, and says so in words, naming the math that would; so does a row to
// a destination the slot leaves inert, in its acting rule's words.
TEST(ModulationLinkList, ARowSaysWhenItCannotMoveItsDestination)
{
    struct Case {
        const char* line;
        bool atTop, inert;
        const char* cause; // empty: the row acts
    };
    const Case cases[] = {
        {"SOURCE=CC1;DESTINATION=Cutoff;MATH=OFFSET;AMOUNT=1", false, false, ""},
        {"SOURCE=CC1;DESTINATION=Cutoff;MATH=OFFSET;AMOUNT=1", true, false,
         "Offset cannot raise Cutoff at its top: choose Scale"},
        {"SOURCE=CC1;DESTINATION=Cutoff;MATH=OFFSET;AMOUNT=-1", true, false, ""}, // lowers it
        {"SOURCE=CC1;DESTINATION=Cutoff;MATH=OFFSET;AMOUNT=1;INV=1", true, false, ""},
        {"SOURCE=CC1;DESTINATION=Cutoff;MATH=SCALE;AMOUNT=1", true, false, ""},
        // Pan takes Offset only: nothing to choose.
        {"SOURCE=CC1;DESTINATION=Pan;MATH=OFFSET;AMOUNT=1", true, false,
         "Offset cannot raise Pan at its top: lower it"},
        {"SOURCE=CC1;DESTINATION=Cutoff;MATH=SCALE;AMOUNT=1", false, true, "Cutoff: Filter off"},
        {"SOURCE=CC1;DESTINATION=Pan;MATH=OFFSET;AMOUNT=1", true, true, "Pan: moves nothing in this program"},
    };
    for (const Case& c : cases) {
        LinkBed bed;
        bed.announce(std::string(c.line) + "\n");
        ASSERT_EQ(bed.links.getRowCount(), 1) << c.line;
        if (c.atTop)
            bed.destinations.setTopParameters({774, 775, 776});
        if (c.inert)
            bed.destinations.setInertParameters({774, 775, 776}, {{774, "Filter off"}});
        const ModulationLinkRow& row = bed.links.getRows()[0];
        const std::string where = std::string(c.line) + (c.atTop ? " at top" : "") + (c.inert ? " inert" : "");
        EXPECT_EQ(bed.links.rowCause(row), c.cause) << where;
        EXPECT_EQ(bed.links.rowActs(row), *c.cause == 0) << where;
    }
}

// The line under the rows names the first row that cannot act; a brief one leaves the
// destination's name out of an Offset's cause.
TEST(ModulationLinkList, TheCauseLineNamesTheFirstRowThatCannotAct)
{
    LinkBed bed;
    bed.announce("SOURCE=CC1;DESTINATION=Cutoff;MATH=SCALE;AMOUNT=1\n"
                 "SOURCE=CC2;DESTINATION=Cutoff;MATH=OFFSET;AMOUNT=1\n"
                 "SOURCE=CC3;DESTINATION=Pan;MATH=OFFSET;AMOUNT=1\n");
    ASSERT_EQ(bed.links.getRowCount(), 3);
    EXPECT_EQ(bed.links.causeLine(), "") << "every row acts below the top";
    bed.destinations.setTopParameters({774, 775});
    EXPECT_EQ(bed.links.causeLine(), "Row 2 \u2013 Offset cannot raise Cutoff at its top: choose Scale");
    EXPECT_EQ(bed.links.causeLine(true), "Row 2 \u2013 Offset cannot raise it at its top: choose Scale");
    bed.destinations.setTopParameters({775});
    EXPECT_EQ(bed.links.causeLine(), "Row 3 \u2013 Offset cannot raise Pan at its top: lower it");
}

TEST(ModulationLinkList, AvailabilityFollowsSourceDestinationAndRowFilter)
{
    LinkBed bed(filteredColumns());
    ViewLog view;
    bed.links.setObserver(&view);
    bed.announce("");
    const std::uint32_t step = bed.source("STEP0"), cc1 = bed.source("CC1"), rnd = bed.source("POLYRAND");
    const std::uint32_t steps = bed.destination("Steps"), level = bed.destination("Level");
    constexpr std::size_t kLayer = 7;

    bed.links.addLink(step, steps);  // extra flags 18: available, low pinned at 0
    bed.links.addLink(cc1, level);   // 10: available, not pinned
    bed.links.addLink(bed.source("POLYAFT"), level); // 2: not available
    EXPECT_TRUE(bed.cell(0, kRange).available);
    EXPECT_TRUE(bed.cell(0, kRange).lowLocked);
    EXPECT_EQ(bed.cell(0, kRange).low, 0.0);
    EXPECT_EQ(bed.cell(0, kRange).high, 0.75);
    EXPECT_TRUE(bed.cell(1, kRange).available);
    EXPECT_FALSE(bed.cell(1, kRange).lowLocked);
    EXPECT_EQ(bed.cell(1, kRange).low, 0.25);
    EXPECT_FALSE(bed.cell(2, kRange).available);
    for (int r = 0; r < 3; ++r) {
        EXPECT_FALSE(bed.cell(r, kLayer).available) << "the row filter is not on";
        EXPECT_EQ(bed.cell(r, kLayer).code, 21123231u);
    }

    // The row filter opens layer cells of destinations with parameter flag 64.
    bed.links.updateRowAvailability(true);
    EXPECT_EQ(view.cells, 1);
    EXPECT_FALSE(bed.cell(0, kLayer).available);
    EXPECT_TRUE(bed.cell(1, kLayer).available);
    bed.links.updateRowAvailability(true);
    EXPECT_EQ(view.cells, 1) << "the same state again changes nothing";
    bed.links.addLink(rnd, level);
    EXPECT_TRUE(bed.cell(3, kLayer).available);
    bed.links.updateRowAvailability(false);
    EXPECT_FALSE(bed.cell(1, kLayer).available);
    EXPECT_EQ(bed.links.getRowFilterState(), 0);

    // Reading: a source read before the range pins it; a lone AMOUNT then sets the
    // high end at once. A source after the range re-marks its columns listed in
    // colChanged (out-of-range indices there are skipped).
    bed.announce("SOURCE=STEP0;DESTINATION=Steps;AMOUNT=0.5\n"
                 "OFFSET=0.5;AMOUNT=1;SOURCE=POLYAFT;DESTINATION=Level\n"
                 "SOURCE=CC1;DESTINATION=Level\n");
    ASSERT_EQ(bed.links.getRowCount(), 3);
    EXPECT_TRUE(bed.cell(0, kRange).lowLocked);
    EXPECT_EQ(bed.cell(0, kRange).low, 0.0);
    EXPECT_EQ(bed.cell(0, kRange).high, 0.5);
    EXPECT_FALSE(bed.cell(1, kRange).available);
    EXPECT_EQ(bed.cell(1, kRange).low, 0.5);
    EXPECT_TRUE(bed.cell(2, kRange).available);
    EXPECT_FALSE(bed.cell(2, kRange).lowLocked) << "a source without flag 16 unpins";

    // Empty rows wait with their dependent cells closed.
    bed.links.appendEmptyRow();
    EXPECT_FALSE(bed.cell(3, kRange).available);
    EXPECT_FALSE(bed.cell(3, kLayer).available);
    EXPECT_TRUE(bed.cell(3, kSource).available);
}
