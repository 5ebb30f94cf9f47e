/*
 * Stores chip commands as variable-length records in a chain of byte blocks and decodes them again
 * one at a time. push_back writes a header byte and then just the fields the header announces, and
 * decode must read them in the same order. A record may refer to the last delay written in full,
 * so reading is sequential and carries block, offset and that delay along. push_back saves this
 * state as a mark every kMarkEvery commands, which lets a cursor seek without decoding from the
 * start. Iterators and indexed access both go through such a cursor.
 */
#include "SongModel.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace VGM {

namespace {

// Header bits.
constexpr uint8_t kKindMask = 0x07;  // kKinds index; 7: the character follows
constexpr uint8_t kDtShift = 3;      // 0: dt 0, 1: as before, 2: a base-128 number follows
constexpr uint8_t kPortFollows = 0x20;
constexpr uint8_t kRegFollows = 0x40;
constexpr uint8_t kValueFollows = 0x80;
constexpr char kKinds[7] = {'W', 'S', 'L', 'E', 'R', 'D', 'I'};
constexpr uint8_t kOtherKind = 7;

constexpr size_t kSmallestBlock = 4096;
constexpr size_t kLargestBlock = size_t(4) << 20;
// Bytes a command takes on average in a steady stream, for reserve.
constexpr size_t kTypicalBytes = 3;

// An unlisted character gives 7, and push_back then stores the character itself in an extra byte,
// so no kind is lost.
uint8_t kindCode(char kind)
{
    for (uint8_t k = 0; k < kOtherKind; ++k)
        if (kKinds[k] == kind)
            return k;
    return kOtherKind;
}

} // namespace

CommandList::CommandList(std::initializer_list<ChipCommand> commands)
{
    assign(commands.begin(), commands.end());
}

CommandList::CommandList(const std::vector<ChipCommand>& commands)
{
    assign(commands.begin(), commands.end());
}

// Commands are decoded and packed again, so the copy's blocks may be laid out differently.
// Reserving first gives 100,000 commands a block of at least 300,000 bytes instead of a chain
// grown from a small one.
CommandList::CommandList(const CommandList& other)
{
    reserve(other.size());
    assign(other.begin(), other.end());
}

CommandList& CommandList::operator=(const CommandList& other)
{
    if (this != &other)
        assign(other.begin(), other.end());
    return *this;
}

CommandList& CommandList::operator=(CommandList&& other) noexcept
{
    if (this == &other)
        return *this;
    m_blocks = std::move(other.m_blocks);
    m_marks = std::move(other.m_marks);
    m_count = std::exchange(other.m_count, 0);
    m_firstBlockBytes = std::exchange(other.m_firstBlockBytes, 0);
    m_repeat = std::exchange(other.m_repeat, 0);
    m_last = std::exchange(other.m_last, ChipCommand());
    // A moved-from vector is valid but not guaranteed empty; clearing both keeps the source
    // consistent with its zeroed count, so it can be filled again.
    other.m_blocks.clear();
    other.m_marks.clear();
    return *this;
}

// Has an effect only while there is no block; later calls leave the chain as it is.
void CommandList::reserve(size_t n)
{
    const size_t bytes = std::min(std::max(n, size_t(1)) * kTypicalBytes, kLargestBlock);
    if (m_blocks.empty()) {
        m_firstBlockBytes = std::max(m_firstBlockBytes, bytes);
        addBlock(m_firstBlockBytes);
    }
}

void CommandList::clear()
{
    // The first block stays: the room reserve made.
    if (m_blocks.size() > 1)
        m_blocks.resize(1);
    if (!m_blocks.empty())
        m_blocks.front().used = 0;
    m_marks.clear();
    m_count = 0;
    // With the remembered delay at 0, the next non-zero delay is written in full and depends on
    // nothing from before the clear.
    m_repeat = 0;
    m_last = ChipCommand();
}

size_t CommandList::capacityBytes() const
{
    size_t n = 0;
    for (const Block& b : m_blocks)
        n += b.capacity;
    return n;
}

// Each further block doubles the last one up to 4 MiB, for example 4096, 8192, 16384 bytes.
// Existing blocks are never enlarged, so their bytes stay where they are. atLeast wins over both
// limits.
void CommandList::addBlock(size_t atLeast)
{
    size_t capacity = m_blocks.empty() ? std::max(kSmallestBlock, m_firstBlockBytes)
                                       : std::min(size_t(m_blocks.back().capacity) * 2, kLargestBlock);
    capacity = std::max(capacity, atLeast);
    Block block;
    block.bytes.reset(new uint8_t[capacity]);
    block.capacity = static_cast<uint32_t>(capacity);
    m_blocks.push_back(std::move(block));
}

void CommandList::push_back(const ChipCommand& c)
{
    // Room for the longest record is secured up front, so the writes below need no bounds checks.
    // This must come before the mark, which has to name the block the record really lands in.
    if (m_blocks.empty() || m_blocks.back().capacity - m_blocks.back().used < kLongest)
        addBlock(kLongest);
    Block& block = m_blocks.back();
    // The mark takes m_repeat as it stands before this command, because the command itself may be
    // encoded as "as before".
    if (m_count % kMarkEvery == 0)
        m_marks.push_back({static_cast<uint32_t>(m_blocks.size() - 1), block.used, m_repeat});

    uint8_t* out = block.bytes.get() + block.used;
    uint8_t* p = out + 1;
    const uint8_t kind = kindCode(c.kind);
    uint8_t header = kind;
    if (kind == kOtherKind)
        *p++ = static_cast<uint8_t>(c.kind);
    // A zero delay leaves m_repeat alone: of the delays 735, 0, 0, 735 only the first takes extra
    // bytes, the last needs just the header bits.
    if (c.dt == 0) {
        // header's dt field 0
    } else if (c.dt == m_repeat) {
        header |= 1u << kDtShift;
    } else {
        header |= 2u << kDtShift;
        // Seven bits a byte, lowest first, the top bit meaning that more follow: 300 becomes AC
        // 02. A 32-bit delay takes at most five bytes.
        uint32_t dt = c.dt;
        while (dt >= 0x80) {
            *p++ = static_cast<uint8_t>(dt | 0x80);
            dt >>= 7;
        }
        *p++ = static_cast<uint8_t>(dt);
        m_repeat = c.dt;
    }
    if (c.port) {
        header |= kPortFollows;
        *p++ = c.port;
    }
    if (c.reg) {
        header |= kRegFollows;
        *p++ = c.reg;
    }
    if (c.value) {
        header |= kValueFollows;
        *p++ = c.value;
    }
    *out = header;
    block.used += static_cast<uint32_t>(p - out);
    ++m_count;
    m_last = c;
}

// Moves all three positions past the command it returns. The caller must know that a command is
// left, as the end of the list is not checked here.
ChipCommand CommandList::decode(uint32_t& blockIndex, uint32_t& offset, uint32_t& repeat) const
{
    // A command never spans two blocks: one that would not fit opened the next.
    if (offset >= m_blocks[blockIndex].used) {
        ++blockIndex;
        offset = 0;
    }
    const uint8_t* p = m_blocks[blockIndex].bytes.get() + offset;
    const uint8_t* const start = p;
    const uint8_t header = *p++;
    ChipCommand c;
    const uint8_t kind = header & kKindMask;
    c.kind = kind == kOtherKind ? static_cast<char>(*p++) : kKinds[kind];
    switch ((header >> kDtShift) & 3) {
    case 0:
        c.dt = 0;
        break;
    case 1:
        c.dt = repeat;
        break;
    default: {
        uint32_t dt = 0;
        for (unsigned shift = 0;; shift += 7) {
            const uint8_t b = *p++;
            dt |= uint32_t(b & 0x7F) << shift;
            if (!(b & 0x80))
                break;
        }
        c.dt = dt;
        // Updated only for a delay written in full, exactly as push_back does; otherwise every
        // later "as before" would decode wrongly.
        repeat = dt;
        break;
    }
    }
    c.port = (header & kPortFollows) ? *p++ : 0;
    c.reg = (header & kRegFollows) ? *p++ : 0;
    c.value = (header & kValueFollows) ? *p++ : 0;
    offset += static_cast<uint32_t>(p - start);
    return c;
}

// Needs i < size(). Each call seeks from a mark and may decode up to kMarkEvery - 1 commands
// first, so an iterator is cheaper for a walk.
ChipCommand CommandList::operator[](size_t i) const
{
    Cursor at;
    at.seek(*this, i);
    return at.peek(*this);
}

ChipCommand CommandList::at(size_t i) const
{
    if (i >= m_count)
        throw std::out_of_range("CommandList::at");
    return (*this)[i];
}

void CommandList::Cursor::seek(const CommandList& list, size_t i)
{
    i = std::min(i, list.m_count);
    const size_t mark = i / kMarkEvery;
    if (mark >= list.m_marks.size()) {
        // Only i == size() on a multiple of kMarkEvery: nothing to decode there.
        m_index = i;
        m_block = list.m_blocks.empty() ? 0 : static_cast<uint32_t>(list.m_blocks.size() - 1);
        m_offset = list.m_blocks.empty() ? 0 : list.m_blocks.back().used;
        m_repeat = list.m_repeat;
        return;
    }
    const Mark& m = list.m_marks[mark];
    m_index = mark * kMarkEvery;
    m_block = m.block;
    m_offset = m.offset;
    m_repeat = m.repeat;
    // Records differ in length, so the commands between the mark and i have to be decoded to find
    // the offset and the delay in force.
    while (m_index < i)
        next(list);
}

ChipCommand CommandList::Cursor::peek(const CommandList& list) const
{
    // Works on copies, so the cursor stays in front of the command.
    uint32_t block = m_block, offset = m_offset, repeat = m_repeat;
    return list.decode(block, offset, repeat);
}

ChipCommand CommandList::Cursor::next(const CommandList& list)
{
    ++m_index;
    return list.decode(m_block, m_offset, m_repeat);
}

CommandList::const_iterator::const_iterator(const CommandList* list, size_t index)
    : m_list(list), m_index(std::min(index, list->size()))
{
    if (m_index == list->size())
        return;
    // m_at runs one command ahead of m_current. At the end position nothing is decoded, since no
    // record is there.
    m_at.seek(*list, m_index);
    m_current = m_at.next(*list);
}

CommandList::const_iterator& CommandList::const_iterator::operator++()
{
    if (++m_index < m_list->size())
        m_current = m_at.next(*m_list);
    return *this;
}

} // namespace VGM
