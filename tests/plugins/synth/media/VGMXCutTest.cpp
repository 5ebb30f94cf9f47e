/*
 * Cuts a small VGMX document after each closing bracket inside its root and checks that the reader
 * refuses every piece. Each cut is read twice: into an empty song, which must stay empty, and into
 * one that already holds the whole document, which must keep it. The track name and the command
 * count tell the old song from the cut one.
 */
#include "SongModel.h"

#include <TVK/VirtualFile.h>

#include <gtest/gtest.h>

#include <string>

using namespace VGM;

namespace {

const char* const kDocument = R"(<?xml version="1.0" encoding="UTF-8" standalone="" ?>
<VGM version="0">
    <Metadata name="a" value="b" />
    <Chip id="0" type="YM2413" clock="3579545" rate="44100">
        <S/>
        <W hr="10" hv="22" dt="5" />
        <W hr="11" hv="23" dt="7" />
    </Chip>
    <Chip id="1" type="AY8910" clock="1789772">
        <W hr="07" hv="38" dt="3" />
    </Chip>
</VGM>
)";

// The name matters: it becomes the song's trackName, by which the test sees which read took
// effect.
bool read(VGMX& song, const std::string& text, const char* name)
{
    tessiv::VirtualRAMFile file(reinterpret_cast<const uint8_t*>(text.data()), text.size(), name);
    return song.readVGMXStream(file);
}

size_t commandCount(const VGMX& song)
{
    size_t n = 0;
    for (const auto& [id, chip] : song.song.chips)
        n += chip.commands.size();
    return n;
}

} // namespace

// A document cut right after any complete element, the root still open, must not load
// as a shorter song: the song read before stays whole.
TEST(vgmx, DocumentCutAfterAnyCompleteElementIsRefused)
{
    const std::string whole = kDocument;
    VGMX reference;
    ASSERT_TRUE(read(reference, whole, "whole.vgmx"));
    ASSERT_EQ(reference.song.chips.size(), 2u);
    ASSERT_EQ(commandCount(reference), 3u);

    const size_t rootClose = whole.find("</VGM>");
    int cuts = 0;
    // Starting at the root tag skips the bracket that ends the XML declaration.
    for (size_t at = whole.find("<VGM"); at < rootClose; ++at) {
        if (whole[at] != '>')
            continue;
        const std::string cut = whole.substr(0, at + 1);
        VGMX song;
        EXPECT_FALSE(read(song, cut, "cut.vgmx")) << cut;
        EXPECT_TRUE(song.song.chips.empty()) << cut;
        EXPECT_NE(song.parseLog.find("not closed"), std::string::npos) << song.parseLog;

        VGMX loaded;
        ASSERT_TRUE(read(loaded, whole, "whole.vgmx"));
        // True here does not mean that the cut was accepted: the song loaded before is still
        // there. The same text without the newline was refused by the empty song above.
        EXPECT_TRUE(read(loaded, cut + "\n", "cut.vgmx")) << "a refused read keeps the loaded song";
        EXPECT_EQ(loaded.song.trackName, "whole.vgmx");
        EXPECT_EQ(loaded.song.chips.size(), 2u);
        EXPECT_EQ(commandCount(loaded), 3u);
        ++cuts;
    }
    // One cut for each bracket: the root tag, Metadata, two Chip tags, S, three W and two closing
    // Chip tags. It guards against a loop that finds nothing to cut.
    EXPECT_EQ(cuts, 10);

    // Closed root: whatever follows it is not part of the song.
    VGMX closed;
    EXPECT_TRUE(read(closed, whole.substr(0, rootClose + 6), "closed.vgmx"));
    EXPECT_EQ(commandCount(closed), 3u);
}
