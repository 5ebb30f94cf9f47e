// One chip-music song held as a time-ordered command list per chip, with its data
// blocks, loop points and texts, plus the archive it may come from.
#pragma once

#include "MetaContainer.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace tessiv {
class VirtualFile;
}

namespace VGM {

struct ChipCommand {
    uint32_t dt = 0; // ticks since this chip's previous command
    char kind = 'W'; // 'S' start, 'W' write, 'L' loop, 'E' end; 'R', 'D', 'I' kept as read
    uint8_t reg = 0;
    uint8_t value = 0;
    uint8_t port = 0;
};
static_assert(sizeof(ChipCommand) == 8, "commands are stored packed, 8 bytes each");
static_assert(offsetof(ChipCommand, dt) == 0 && offsetof(ChipCommand, kind) == 4 &&
                  offsetof(ChipCommand, reg) == 5 && offsetof(ChipCommand, value) == 6 &&
                  offsetof(ChipCommand, port) == 7,
              "command field order");

// A chip's commands in time order, each packed into 1 to 10 bytes: a header byte
// (kind, how dt is stored, which of port, register and value follow), then the
// kind's character when it is none of the usual ones, dt as a base-128 number when
// it is neither 0 nor the last one so stored, then the port, register and value
// bytes that are not 0. A write in a steady stream of frames takes 3 bytes, where
// a ChipCommand takes 8; a parse of a large file so needs about as much again as
// the file. Bytes live in blocks that are never moved, so growing copies nothing.
// Every 256th command's place is noted for random access; walking the list (its
// iterators, or a Cursor, which the players use) decodes each command once and
// allocates nothing.
class CommandList {
public:
    class Cursor {
    public:
        size_t index() const { return m_index; }
        // To command i (at most size()); decodes up to 255 commands from a noted place.
        void seek(const CommandList& list, size_t i);
        // The command at the cursor (which must be before the end), staying there.
        ChipCommand peek(const CommandList& list) const;
        // The command at the cursor, moving past it.
        ChipCommand next(const CommandList& list);

    private:
        size_t m_index = 0;
        uint32_t m_block = 0;
        uint32_t m_offset = 0;
        uint32_t m_repeat = 0;
    };

    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = ChipCommand;
        using difference_type = std::ptrdiff_t;
        using pointer = const ChipCommand*;
        using reference = const ChipCommand&;

        const_iterator() = default;
        const ChipCommand& operator*() const { return m_current; }
        const ChipCommand* operator->() const { return &m_current; }
        const_iterator& operator++();
        const_iterator operator++(int)
        {
            const_iterator before = *this;
            ++*this;
            return before;
        }
        bool operator==(const const_iterator& o) const { return m_index == o.m_index; }
        bool operator!=(const const_iterator& o) const { return !(*this == o); }

    private:
        friend class CommandList;
        const_iterator(const CommandList* list, size_t index);
        const CommandList* m_list = nullptr;
        size_t m_index = 0;
        Cursor m_at; // after m_current
        ChipCommand m_current;
    };

    CommandList() = default;
    CommandList(std::initializer_list<ChipCommand> commands);
    CommandList(const std::vector<ChipCommand>& commands);
    CommandList(const CommandList& other);
    CommandList& operator=(const CommandList& other);
    CommandList(CommandList&& other) noexcept { *this = std::move(other); }
    CommandList& operator=(CommandList&& other) noexcept;

    size_t size() const { return m_count; }
    bool empty() const { return m_count == 0; }
    void push_back(const ChipCommand& c);
    // The last command; a default one when empty.
    const ChipCommand& back() const { return m_last; }
    // Decodes from the nearest noted place: for checks and tools, not for walking.
    ChipCommand operator[](size_t i) const;
    // Throws std::out_of_range past the end.
    ChipCommand at(size_t i) const;
    // Room for about n commands in the first block; kept by clear.
    void reserve(size_t n);
    void clear();
    template <typename It> void assign(It first, It last)
    {
        clear();
        for (; first != last; ++first)
            push_back(*first);
    }
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, m_count); }
    // Bytes held in blocks, used or not.
    size_t capacityBytes() const;

    static constexpr size_t kMarkEvery = 256;
    static constexpr size_t kLongest = 10;

private:
    struct Block {
        std::unique_ptr<uint8_t[]> bytes;
        uint32_t used = 0;
        uint32_t capacity = 0;
    };
    struct Mark {
        uint32_t block;
        uint32_t offset;
        uint32_t repeat;
    };
    void addBlock(size_t atLeast);
    ChipCommand decode(uint32_t& block, uint32_t& offset, uint32_t& repeat) const;

    std::vector<Block> m_blocks;
    std::vector<Mark> m_marks;
    size_t m_count = 0;
    size_t m_firstBlockBytes = 0; // from reserve
    uint32_t m_repeat = 0;        // dt that "as before" stands for
    ChipCommand m_last;
};

struct ChipRecord {
    static constexpr size_t kReservedCommands = 1u << 20;

    // A record made in a song reserves room for kReservedCommands commands; a
    // record built only to be copied into one does not.
    ChipRecord() = default;
    // Copies contents only; a new copy reserves its own room, an assigned one keeps its room.
    ChipRecord(const ChipRecord& other);
    ChipRecord& operator=(const ChipRecord& other);
    ChipRecord(ChipRecord&&) noexcept = default;
    ChipRecord& operator=(ChipRecord&&) noexcept = default;

    int32_t version = 0;
    std::map<std::string, std::string> metadata;
    CommandList commands;
    int32_t id = 0;
    int32_t variant = 0; // 1 Sega PSG, 2 Sega GG, 3 AY8930
    int32_t reserved = 0; // extra word of a sample chip's DAC channel
    uint32_t clock = 0;
    int32_t rate = 44100;
    bool usesRegister = false;
    bool usesPort = false;
    std::string name;
    std::string alias;
    int64_t loopIndex = -1;
    uint64_t totalTicks = 0;
};

struct DataBlock {
    std::vector<int16_t> samples;
    std::vector<uint8_t> bytes;
    std::set<int32_t> pcmPositions;
    int32_t size = 0;
    int32_t start = 0;
    int32_t type = 0;
    float rate = 0.0f;
    int16_t gain = 1;
};

struct OkiPhrase {
    bool converted = false;
    int32_t blockIndex = 0;
    int32_t sampleOffset = 0;
    int32_t sampleCount = 0;
};

struct OkiRomImage {
    std::vector<uint8_t> rom;
    std::vector<bool> loaded;
    std::array<OkiPhrase, 128> phrases{};
};

struct SongData {
    int32_t version = 0;
    std::map<std::string, std::string> metadata;
    std::map<int32_t, ChipRecord> chips;
    std::vector<DataBlock> dataBlocks;
    int64_t loopStart = 0;
    int64_t loopEnd = -1;
    std::string trackName, trackNameJp, gameName, gameNameJp, systemName, systemNameJp, author, authorJp,
        releaseDate, converter, notes;
    bool loaded = false;
    float volume = 1.0f;
};

// Whether some chip of the song has a command to play.
inline bool hasChipData(const SongData& song)
{
    for (const auto& [id, chip] : song.chips)
        if (!chip.commands.empty())
            return true;
    return false;
}

struct SegaPCMChannel {
    int32_t loopAddress = 0;
    int32_t startAddress = 0;
    int32_t bank = 0;
    uint8_t endHigh = 0;
    uint8_t control = 0;
    bool playing = false;
};

struct SampleChipState {
    std::array<SegaPCMChannel, 16> segaPCM{};
    int32_t segaPCMBankShift = 0;
    int32_t segaPCMBankMask = 0x70;
    int32_t okiPending = -1;
    uint32_t pwmClock = 0;
    int16_t pwmCycle = 0;
    // Writes to undefined PWM registers during one parse, reported as one log line.
    uint32_t pwmUndefinedWrites = 0;
};

constexpr int kChipIds = 100;
using PendingDeltas = std::array<uint64_t, kChipIds>;

constexpr int32_t kFirstDACChannel = 84;

class VGMX {
public:
    VGMX() = default;
    // Copies the song content only: no archive, playlist, log or archive buffers.
    VGMX(const VGMX& other);
    VGMX& operator=(const VGMX&) = delete;
    virtual ~VGMX() = default;

    uint64_t songCount() const { return archive ? playlist.size() : 1; }

    void addChip(const ChipRecord& record, bool withStartMarker);
    void addCommand(int32_t id, PendingDeltas& pending, uint8_t value, uint8_t port, uint8_t reg, char kind);
    void appendCommand(int32_t id, uint32_t dt, uint8_t value, uint8_t port, uint8_t reg, char kind);
    void addMarkerToAll(PendingDeltas& pending, char kind);
    // The YM2612 PCM bytes (first data block, type 0) when chip 84 plays them; null otherwise.
    const uint8_t* opn2PCMData(uint64_t& size);

    void setTrackName(const std::string& text) { song.trackName = text; }
    void setGameName(const std::string& text) { song.gameName = text; }
    void setAuthor(const std::string& text) { song.author = text; }
    // True (and loaded) once the song has a chip.
    bool checkComplete();

    // ---- opening files: each answers success and keeps its messages in parseLog ----

    // Picks the reader by the lower-cased extension; false for a missing path or an
    // unknown extension. Running out of memory answers false and keeps nothing read.
    bool openMediaByExtension(const std::string& path);
    // gzip or plain VGM image.
    bool loadCompressedVGM(const std::string& path);
    bool loadVGMFile(const std::string& path);
    // An image, or a container whose first member is one.
    bool parseVGMMemory(const uint8_t* bytes, uint64_t size);
    // Makes the archive the song's and lists its songs; no song is parsed yet.
    bool openArchive(const std::string& path);
    const SongData& loadArchiveSong(uint64_t index);
    // Whether the archive's song at index has something to play, parsed on its own:
    // the song loaded now stays as it is. Its reader's account is added to parseLog.
    bool archiveSongPlayable(uint64_t index);

    bool readVGMXFile(const std::string& path);
    bool readVGMXStream(tessiv::VirtualFile& file);
    bool writeVGMX(const std::string& path) const;
    // The document as writeVGMX saves it.
    std::string vgmxText() const;

    bool importDRO(const std::string& path);
    bool importDROData(const uint8_t* data, uint64_t size);
    bool importYM(const std::string& path);
    bool importYMData(const uint8_t* data, uint64_t size); // the extracted YM member
    bool importOPK2Dump(const std::string& path);
    bool importOPK2DumpBuffer(const uint8_t* bytes, uint64_t length);

    std::vector<OkiRomImage> okiRoms;
    SampleChipState sampleChips;
    uint32_t pcmPosition = 0;
    std::array<bool, 16> streamUsed{};
    std::vector<tessiv::ArchiveEntry> playlist;
    std::string parseLog;
    std::unique_ptr<tessiv::MetaContainer> archive;
    std::vector<uint8_t> archiveText;
    std::vector<uint8_t> archivePlaylistText;
    std::vector<uint8_t> archivePicture;
    std::string path;
    SongData song;
    // Room each chip record made by this song reserves; checks that open thousands
    // of small files under the sanitizers lower it.
    size_t commandReservation = ChipRecord::kReservedCommands;
    // Room for a decompression table; no data block fills it.
    std::vector<int8_t> decompressionTable;

private:
    ChipRecord& chipFor(int32_t id);
};

// The image must stay alive during the call. On failure before the header is
// accepted the song is untouched; later failures leave a partial song, not loaded.
bool parseVGMFile(VGMX& song, tessiv::VirtualFile& file, bool readGD3);

// DRO hardware byte to chip: version 0.1 and 2.0 number the OPL3 differently.
void setDROHardware(ChipRecord& chip, uint8_t hardware, bool version01);

// A VGMX description spells out each command in some 25 bytes of text, ten times a
// VGM image's bytes.
inline constexpr uint64_t kMaxVGMXFileBytes = 256ull << 20;

// A whole regular file of at most maxBytes; FIFOs and devices are refused without
// blocking.
bool loadMediaFile(const std::string& path, std::vector<uint8_t>& out,
                   uint64_t maxBytes = tessiv::MetaContainer::kMaxEntrySize, std::string* reason = nullptr);

// The member in a new zero-filled buffer; false when it is too large or does not extract.
// reason, when given, receives a line telling why a member could not be had.
bool extractMember(tessiv::MetaContainer& container, const tessiv::ArchiveEntry& entry, std::vector<uint8_t>& out,
                   std::string* reason = nullptr);

// 100 for an empty or unknown name; lookup is exact and case-sensitive.
int32_t chipTypeForName(const std::string& name);
const std::map<std::string, int32_t>& chipTypeTable();

// ---- data blocks ----

// The stream stands at the payload; on return it stands right after it.
void loadVGMDataBlock(VGMX& song, tessiv::VirtualFile& stream, const uint8_t* header, uint8_t type, uint32_t size,
                      bool chipSelect);
void decompressDataBlock(const uint8_t* payload, uint32_t size, std::vector<int16_t>& values);
// Two samples per byte, high nibble first; signal and step carry across calls.
void decodeOkiADPCM(const uint8_t* data, size_t length, int& signal, int& step, std::vector<int16_t>& out);

// ---- sample-chip conversion into DAC channels ----

void createDACChannels(VGMX& song, uint32_t clock, int count, const std::string& alias, int32_t extra);
void segaPCMWrite(VGMX& song, uint32_t clock, PendingDeltas& pending, uint16_t address, uint8_t data);
bool segaPCMStart(VGMX& song, PendingDeltas& pending, int channel);
void okim6295Write(VGMX& song, uint32_t clock, PendingDeltas& pending, uint8_t address, uint8_t data);
void pwmWrite(VGMX& song, PendingDeltas& pending, uint8_t address, uint8_t data);
// Adds the line counting undefined PWM writes to the log and clears the count.
void flushSampleChipLog(VGMX& song);

} // namespace VGM
