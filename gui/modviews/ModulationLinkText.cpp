// The links text: rows written into the engine's links block, and the block's lines
// read back into rows.
//
// Reading reuses rows by position: a row keeps the cells its line does not mention
// and its extra items. Within a line, the source, destination and maths cells are
// checked against each other in whichever order they come: a source the destination
// does not accept becomes the first one it does ("None" without a destination), a
// maths mode the destination does not allow becomes the first allowed one. A maths
// word the list does not have is read as Offset, as the synthesizer reads it (a line
// says so). A line whose destination its list does not have is logged and its row goes
// (and so, with the next write, does the engine's line).
#include "ModulationLinkList.h"

#include "KV01ModulationLinksDataSourceDestinations.h"
#include "KV01ModulationLinksDataSourceFilter.h"
#include "KV01ModulationLinksDataSourceLists.h"

#include "CustomData.h"

#include <TVK/Log.h>
#include <TVK/Strings.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <set>

using tessiv::Vexa::CustomData;

namespace {

// Serves both directions: buildLine writes plain string cells in capitals, and readItem tries a
// key in capitals when the exact key names no column.
std::string upperCased(const std::string& text)
{
    std::string out;
    toUpperCase(text, out);
    return out;
}

// First character kept, the others in small letters.
std::string capitalised(const std::string& text)
{
    // The loop starts at the second character, so an empty text comes back empty. The cast to
    // unsigned char is needed because tolower is undefined for negative char values, which letters
    // outside ASCII can have.
    std::string out = text;
    for (std::size_t i = 1; i < out.size(); ++i)
        out[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(out[i])));
    return out;
}

// "%d" reading: leading blanks, a sign and digits; 0 without digits; clamped to the
// int range before it becomes the cell's unsigned value.
std::uint32_t readInteger(const std::string& text)
{
    errno = 0;
    long long n = std::strtoll(text.c_str(), nullptr, 10);
    n = std::clamp<long long>(n, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max());
    // Negative values survive the unsigned cell: "-1" is held as 0xFFFFFFFF, and buildLine casts
    // it back to signed and writes "-1". "3000000000" is clamped to 2147483647.
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(n));
}

double readDouble(const std::string& text)
{
    double value = 0.0;
    // The number the text starts with is kept even when more text follows.
    stringToDouble(text.c_str(), &value);
    return value;
}

std::string numberText(double value)
{
    std::string out;
    formatDouble(out, false, value);
    return out;
}

// The room for text follows from the block's type, not from its current size field, which changes
// with the text it holds. Both onCustomData and send rely on it as the payload's limit.
std::size_t payloadCapacity(const CustomData* block)
{
    return CustomData::allocationSize(block->type) - tessiv::Vexa::kCustomDataHeaderSize;
}

// Cells of these types keep list flags in intValue, so readItem must not overwrite them with a
// number parsed from the text.
bool isListType(const std::string& type)
{
    return type == ModulationLinkList::kDestinationType || type == ModulationLinkList::kSourceType
        || type == ModulationLinkList::kSource2Type || type == ModulationLinkList::kMathType
        || type == ModulationLinkList::kFuncType || type == ModulationLinkList::kLayersType;
}

} // namespace

// ---- Writing ----

bool ModulationLinkList::buildLine(const ModulationLinkRow& row, std::string& line) const
{
    // Appends to line as it goes, so after a false result the line may hold half a link; buildText
    // drops it then. Only a missing source or destination name gives false; any other empty cell
    // just leaves its item out.
    const bool hasExtras = !row.extraItems.empty();
    for (std::size_t c = 0; c < m_columns.size() && c < row.cells.size(); ++c) {
        const KV01ModulationLinksColumn& column = m_columns[c];
        if (column.keyword.empty() && column.keywords.empty())
            continue;
        const ModulationLinkCell& cell = row.cells[c];
        std::string item;
        switch (cell.entryType) {
        case KV01ModulationLinksColumn::kString:
            // Without a list the cell's text is the value. With one, the code is turned back into
            // its code name, because the shown label may differ from the name the engine reads.
            if (column.dataSourceType.empty()) {
                if (!cell.text.empty())
                    item = column.keyword + m_token1 + upperCased(cell.text);
            } else {
                std::string name;
                if (const KV01ModulationLinksDataSource* list = listForType(column.dataSourceType))
                    list->getCodeName(cell.code, name);
                if (name.empty()) {
                    // A link without its source or destination is no link.
                    if (column.dataSourceType == kDestinationType || column.dataSourceType == kSourceType)
                        return false;
                } else {
                    item = column.keyword + m_token1 + name;
                }
            }
            break;
        case KV01ModulationLinksColumn::kDouble:
            if (column.keywords.empty()) {
                // kUnset is compared exactly: it is a marker that is stored, not a computed
                // result. A value of 0 differs from it and is written.
                if (cell.value != ModulationLinkCell::kUnset)
                    item = column.keyword + m_token1 + numberText(cell.value);
            } else if (column.keywords.size() == 2 && cell.low != ModulationLinkCell::kUnset
                       && cell.high != ModulationLinkCell::kUnset) {
                double first = cell.low;
                double second = cell.high;
                // The engine's pair is not low and high: AMOUNT is the width and OFFSET the low
                // end in units of that width. Low 0.25 and high 0.75 give AMOUNT 0.5 and OFFSET
                // 0.25 / 0.5 = 0.5; readItem turns them back into 0.25 and 0.75. Other pairs are
                // written as low and high unchanged.
                if (column.keywords[0] == "OFFSET") {
                    second = cell.high - cell.low;
                    first = cell.low / second;
                    // An empty range has no offset to give: 0 instead of inf or nan.
                    if (!std::isfinite(first))
                        first = 0.0;
                }
                item = column.keywords[0] + m_token1 + numberText(first) + m_token0 + column.keywords[1] + m_token1
                     + numberText(second);
            }
            break;
        case KV01ModulationLinksColumn::kInteger:
            // There is no unset state for integers: a 0 is written too, as in "INV=0".
            item = column.keyword + m_token1 + std::to_string(static_cast<std::int32_t>(cell.intValue));
            break;
        default:
            break;
        }
        if (item.empty())
            continue;
        line += item;
        // The separator is written before it is known whether a later column or extra item has
        // anything to give, so a line can end in one; the trimming at the end of the method takes
        // it off.
        if (c + 1 < m_columns.size() || hasExtras)
            line += m_token0;
    }
    bool firstExtra = true;
    // The pairs hold the value first and the key second, the reverse of the order in the text.
    for (const auto& [value, key] : row.extraItems) {
        if (key.empty() || value.empty())
            continue;
        if (!firstExtra)
            line += m_token0;
        line += key + m_token1 + value;
        firstExtra = false;
    }
    // Trims by single characters, so it applies only to a one-character token0.
    // "SOURCE=CC1;DESTINATION=Cutoff;" loses its last ";" here when the later columns gave no
    // item.
    if (m_token0.size() == 1)
        while (!line.empty() && line.back() == m_token0[0])
            line.pop_back();
    return true;
}

// Rows that are not yet links leave no trace in the text, so a line's position can differ from its
// row's index. Each line ends in a line break, the last one too; send cuts and counts by these
// breaks.
std::string ModulationLinkList::buildText() const
{
    std::string text;
    for (const ModulationLinkRow& row : m_rows) {
        std::string line;
        if (buildLine(row, line) && !line.empty())
            text += line + "\n";
    }
    return text;
}

void ModulationLinkList::writeLinks()
{
    // Told before the text is built, so what the observer changes in the rows goes out with this
    // write. It is told even when nothing is written afterwards.
    if (m_observer)
        m_observer->linkRowsEdited();
    if (!m_engineData)
        return;
    // Without the lists no row has a code name: writing would empty the engine's links.
    if (!m_destinations || !m_sources)
        return;
    const std::string text = buildText();
    // readLinks clears the remembered text, so the first write after a change from the engine goes
    // out even when it equals what was last written here.
    if (text == m_lastWrittenText && !text.empty())
        return;
    // The whole text is remembered, before send may cut it, so the comparison above is between
    // uncut texts and an overlong one is not sent again unchanged.
    m_lastWrittenText = text;
    send(text);
}

void ModulationLinkList::send(const std::string& text)
{
    CustomData* block = m_engineData;
    const std::size_t capacity = payloadCapacity(block);
    std::size_t length = text.size();
    // The limit counts the text without its closing 0. The search starts at index kMaxLinksText -
    // 1, so a break found at 32254 keeps exactly 32255 characters. If the first line alone is
    // longer, no break is found and the block is emptied.
    if (length > kMaxLinksText) {
        // The engine reads whole lines only: cut after the last one that fits.
        const std::size_t lastBreak = text.rfind('\n', kMaxLinksText - 1);
        length = lastBreak == std::string::npos ? 0 : lastBreak + 1;
        // Counting breaks counts links, as buildText ends each line with one.
        const auto dropped = std::count(text.begin() + static_cast<std::ptrdiff_t>(length), text.end(), '\n');
        logWarning("Modulation links: the links text is longer than ", kMaxLinksText, " characters; ", dropped,
                   " links were not sent");
    }
    block->version = kLinksVersion;
    std::uint8_t* payload = block->payload();
    // An emptied block has its whole payload cleared, while a shorter text only overwrites the
    // start: old characters may remain behind its 0, which is where onCustomData stops reading.
    if (length == 0) {
        std::memset(payload, 0, capacity);
    } else {
        std::memcpy(payload, text.data(), length);
        payload[length] = 0;
    }
    // Readers (the synthesizer, a saved state, the view-container manager) take the text
    // within the block's size, and the synthesizer leaves the size at what it read: it
    // covers the new text and its 0, or an emptied block would hide every later text.
    block->size = static_cast<std::int32_t>(tessiv::Vexa::kCustomDataHeaderSize + length + 1);
    block->flags |= kNewTextFlag;
    // Comes last: version, payload, size and flag are all in place when the change is announced.
    // The client is passed as the sender so that the links container does not hear of its own
    // change.
    tessiv::Vexa::notifyChanged(block, m_containerClient, 2, 1);
}

// ---- Reading ----

struct ModulationLinkList::LineState {
    // The two numbers have a meaning only once their seen flag is set; the range is computed when
    // both are there.
    double offset = DBL_MAX;
    double amount = DBL_MAX;
    bool offsetSeen = false;
    bool amountSeen = false;
    // Remembered for the rest of the line, so that an INV item that follows a negative AMOUNT
    // cannot clear the inversion.
    bool negativeAmount = false;
    bool invSeen = false;
    // Columns of the roles read in this line; -1 while not read.
    std::int32_t destination = -1;
    std::int32_t source = -1;
    std::int32_t math = -1;
    // Key lookups: keyword -> column; range key -> column and end (0 low, 1 high).
    const std::map<std::string, std::size_t>* byKeyword = nullptr;
    // Both maps live in readLinks and are shared by its lines, so a LineState must not outlive
    // that call.
    const std::map<std::string, std::pair<std::size_t, std::size_t>>* byRangeKey = nullptr;
};

void ModulationLinkList::onCustomData(const tessiv::Vexa::CustomDataKey& key, std::uint32_t state)
{
    CustomData* block = key.block;
    if (!block || block->type != kLinksBlockType || (state != 1 && state != 2))
        return;
    // The block is kept, not copied: writeLinks later writes into this same memory, and until this
    // assignment it writes nothing.
    m_engineData = block;
    // A saved state's payload need not hold its 0: read no further than the block.
    const auto* text = reinterpret_cast<const char*>(block->payload());
    const std::size_t length = strnlen(text, payloadCapacity(block));
    splitLines(std::string(text, length), m_linkLines, true);
    tableInvalid();
    readLinks();
    tableInvalid();
}

void ModulationLinkList::setInverted(ModulationLinkRow& row)
{
    // Only the first integer column with the key INV is set; a table without one is left as it is.
    for (std::size_t c = 0; c < m_columns.size() && c < row.cells.size(); ++c) {
        if (m_columns[c].entryType == KV01ModulationLinksColumn::kInteger && m_columns[c].keyword == "INV") {
            row.cells[c].intValue = 1;
            return;
        }
    }
}

// Covers a line whose source comes before this cell's item. While the source is unread
// state.source is -1 and nothing happens here; resolveListCell then updates the dependent cells
// when the source arrives. The two together make the result independent of the item order.
void ModulationLinkList::applySourceAvailability(ModulationLinkRow& row, std::size_t column, std::uint32_t pinFlag,
                                                 const LineState& state)
{
    const KV01ModulationLinksColumn& col = m_columns[column];
    if (state.source < 0 || col.colAvail < 0 || static_cast<std::size_t>(col.colAvail) >= row.cells.size()
        || m_columns[static_cast<std::size_t>(col.colAvail)].dataSourceType != kSourceType)
        return;
    ModulationLinkCell& cell = row.cells[column];
    std::uint16_t extra = 0;
    // A source without extra flags makes the cell unavailable and leaves its range and lock alone.
    if (!m_sources || !m_sources->getExFlags(row.cells[static_cast<std::size_t>(col.colAvail)].code, extra)) {
        cell.available = false;
        return;
    }
    cell.available = (col.colAvailExFlag & extra) != 0;
    // 16 is the bit of kSelfRunningSource: for such a source the range starts at 0. This method
    // only sets the lock; it is released in resolveListCell when a source without the bit is read.
    if (pinFlag == 16 && (extra & pinFlag) != 0) {
        cell.low = 0.0;
        cell.lowLocked = true;
    }
}

void ModulationLinkList::readLinks()
{
    // The engine's text has replaced what was written from here, so the old text must not stop the
    // next write.
    m_lastWrittenText.clear();
    // After these two loops there is exactly one row per line, which the indexing of m_linkLines
    // by row below depends on. Rows are added and removed at the end, so the others keep their
    // place, and neither loop writes to the engine.
    while (m_rows.size() < m_linkLines.size())
        appendEmptyRow();
    while (m_rows.size() > m_linkLines.size())
        removeLastRow(false);

    // When two columns share a key, the later one gets its items. A range key also records its
    // position in the pair, which tells the low end from the high one.
    std::map<std::string, std::size_t> byKeyword;
    std::map<std::string, std::pair<std::size_t, std::size_t>> byRangeKey;
    for (std::size_t c = 0; c < m_columns.size(); ++c) {
        if (!m_columns[c].keyword.empty())
            byKeyword[m_columns[c].keyword] = c;
        for (std::size_t p = 0; p < m_columns[c].keywords.size(); ++p)
            byRangeKey[m_columns[c].keywords[p]] = {c, p};
    }
    // The "source2" cell starts each line at "None".
    std::int32_t source2 = -1;
    if (const std::int32_t c = findColumn(kSource2Type); c >= 0) {
        const auto it = byKeyword.find(m_columns[static_cast<std::size_t>(c)].keyword);
        if (it != byKeyword.end())
            source2 = static_cast<std::int32_t>(it->second);
    }
    std::uint32_t noneSource = 0;
    const bool hasNone = m_sources && m_sources->codeForLabel("None", noneSource);

    std::set<std::int32_t> dropped;
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        ModulationLinkRow& row = m_rows[i];
        std::vector<std::string> items;
        splitString(m_linkLines[i], m_token0, items);
        row.lineIndex = static_cast<std::int32_t>(i);
        // Rows are reused, so without this a line that has no such item would go on showing the
        // second source of the line that was in this place before.
        if (source2 >= 0 && hasNone && static_cast<std::size_t>(source2) < row.cells.size()) {
            ModulationLinkCell& cell = row.cells[static_cast<std::size_t>(source2)];
            std::uint16_t flags = 0;
            m_sources->getModFlags(noneSource, flags);
            cell.code = noneSource;
            cell.intValue = flags;
            cell.text = "None";
        }
        if (items.empty() || items.size() > row.cells.size())
            continue;
        // A new state for each line: the cross-checks see only cells read from this line, not what
        // a reused row still holds.
        LineState state;
        state.byKeyword = &byKeyword;
        state.byRangeKey = &byRangeKey;
        for (const std::string& item : items) {
            // An item without token1 serves as its own key and value. The value starts one
            // character after the split, so token1 has to be a single character, as "=" is.
            const std::size_t split = m_token1.empty() ? std::string::npos : item.find(m_token1);
            const std::string key = split == std::string::npos ? item : item.substr(0, split);
            const std::string value = split == std::string::npos ? item : item.substr(split + 1);
            // An item without a key has nowhere to go.
            if (key.empty())
                continue;
            if (!readItem(row, key, value, state)) {
                // The row is only noted here and removed after the loop, since erasing it now
                // would shift the later rows against their lines.
                dropped.insert(row.lineIndex);
                break;
            }
        }
    }
    if (dropped.empty())
        return;
    m_rows.erase(std::remove_if(m_rows.begin(), m_rows.end(),
                                [&](const ModulationLinkRow& row) { return dropped.count(row.lineIndex) != 0; }),
                 m_rows.end());
    rowsResized();
}

bool ModulationLinkList::readItem(ModulationLinkRow& row, const std::string& key, const std::string& raw,
                                  LineState& state)
{
    // For showing and for numbers only: "CUTOFF" becomes "Cutoff". The list lookups and the extra
    // items get the raw value, so unknown items go back in their own spelling.
    const std::string shown = capitalised(raw);
    // A key is looked up as a column's keyword, exactly and then in capitals, then as a range key,
    // exactly only. What is left becomes an extra item.
    auto byKeyword = state.byKeyword->find(key);
    if (byKeyword == state.byKeyword->end())
        byKeyword = state.byKeyword->find(upperCased(key));
    if (byKeyword != state.byKeyword->end()) {
        const std::size_t c = byKeyword->second;
        const KV01ModulationLinksColumn& column = m_columns[c];
        ModulationLinkCell& cell = row.cells[c];
        // A first text that stands for plain cells; for list cells resolveListCell normally
        // replaces it with the entry's label or "None".
        cell.text = shown;
        if (column.entryType == KV01ModulationLinksColumn::kDouble) {
            cell.value = readDouble(shown);
            applySourceAvailability(row, c, column.ex1ExFlag, state);
        } else if (column.entryType == KV01ModulationLinksColumn::kInteger && !isListType(column.dataSourceType)) {
            cell.intValue = readInteger(shown);
            if (column.keyword == "INV") {
                state.invSeen = true;
                if (state.negativeAmount)
                    cell.intValue = 1;
            }
        }
        return resolveListCell(row, c, raw, state);
    }

    const auto byRangeKey = state.byRangeKey->find(key);
    if (byRangeKey != state.byRangeKey->end()) {
        const auto [c, end] = byRangeKey->second;
        const KV01ModulationLinksColumn& column = m_columns[c];
        if (column.entryType != KV01ModulationLinksColumn::kDouble)
            return true;
        ModulationLinkCell& cell = row.cells[c];
        double number = readDouble(shown);
        // Other pairs carry the ends themselves, so each item can be stored at once. OFFSET and
        // AMOUNT give the ends only together, so the first of them waits in the state for the
        // second.
        if (key != "OFFSET" && key != "AMOUNT") {
            if (end == 0)
                cell.low = number;
            else if (end == 1)
                cell.high = number;
        } else if (!state.offsetSeen && !state.amountSeen) {
            if (key == "OFFSET") {
                state.offset = number;
                state.offsetSeen = true;
            } else {
                if (number < 0.0) {
                    // An inverted link: the amount's size, and the INV cell set
                    // whether or not the line has an INV item.
                    number = -number;
                    state.negativeAmount = true;
                    setInverted(row);
                }
                state.amount = number;
                state.amountSeen = true;
                // With the low end held at 0 the amount alone is the high end, so a line without
                // an OFFSET still gets its range: AMOUNT=0.8 gives 0 to 0.8.
                if (cell.lowLocked)
                    cell.high = number;
            }
        } else {
            if (state.offsetSeen) {
                state.amount = number;
                state.amountSeen = true;
            } else {
                state.offset = number;
                state.offsetSeen = true;
            }
            // The reverse of buildLine: OFFSET=0.5 and AMOUNT=2 give a low end of 0.5 * 2 = 1 and
            // a high end of 2 + 1 = 3.
            cell.low = state.offset * state.amount;
            cell.high = state.amount + state.offset * state.amount;
        }
        // Runs after the ends are stored, so a source that pins the range overrides the low end
        // just computed: 1 to 3 becomes 0 to 3. The index is checked here because m_columns is
        // read with it before the call.
        if (column.colAvail >= 0 && static_cast<std::size_t>(column.colAvail) < m_columns.size())
            applySourceAvailability(row, c, m_columns[static_cast<std::size_t>(column.colAvail)].ex1ExFlag, state);
        return true;
    }

    // A reused row may already hold this key: replacing its value keeps the item's place and
    // avoids writing the key twice.
    auto extra = std::find_if(row.extraItems.begin(), row.extraItems.end(),
                              [&](const auto& item) { return item.second == key; });
    if (extra != row.extraItems.end())
        extra->first = raw;
    else
        row.extraItems.emplace_back(raw, key);
    return true;
}

// Returns false, which costs the row, only for a destination or maths entry that cannot be
// resolved. Unknown names in the other list cells leave the row in place. Cells without a list
// type pass through unchanged.
bool ModulationLinkList::resolveListCell(ModulationLinkRow& row, std::size_t c, const std::string& raw,
                                         LineState& state)
{
    const KV01ModulationLinksColumn& column = m_columns[c];
    const std::string& type = column.dataSourceType;
    ModulationLinkCell& cell = row.cells[c];

    // The destination read in this line and what it accepts.
    const ModulationLinkCell* destination =
        state.destination >= 0 ? &row.cells[static_cast<std::size_t>(state.destination)] : nullptr;
    // Stays without flags until the destination of this line has been read. A source or maths item
    // that comes earlier is taken unchecked and is checked in the destination branch instead.
    std::uint16_t destinationFlags = 0;
    const bool destinationHasFlags =
        destination && m_destinations && m_destinations->getModFlags(destination->code, destinationFlags);

    // Code, flags and label are set together, since later checks and the view read them as one
    // entry. This and setMath use their list without a null check, so callers must have made it.
    auto setSource = [&](ModulationLinkCell& target, std::uint32_t code) {
        std::uint16_t flags = 0;
        m_sources->getModFlags(code, flags);
        target.code = code;
        target.intValue = flags;
        m_sources->getLabel(code, target.text);
    };
    auto setNoneSource = [&](ModulationLinkCell& target) {
        std::uint32_t none = 0;
        if (m_sources && m_sources->codeForLabel("None", none))
            setSource(target, none);
    };
    auto setMath = [&](ModulationLinkCell& target, std::uint32_t code) {
        std::uint8_t bits = 0;
        m_maths->getModeFlags(code, bits);
        target.code = code;
        target.intValue = bits;
        m_maths->getLabel(code, target.text);
    };

    if (type == kDestinationType) {
        std::uint32_t code = 0;
        if (!m_destinations || !m_destinations->codeForName(raw, code)) {
            cell.code = 0;
            cell.text = "None";
            logError("could not find destination with code name : ", raw, " row will be skipped");
            return false;
        }
        cell.code = code;
        if (!m_destinations->getDisplayName(code, cell.text))
            m_destinations->getLabel(code, cell.text);
        std::uint8_t modes = 0;
        // The maths cell's intValue holds its mode bits. An Offset (2) with a destination that
        // allows Replace and Scale (1 + 8 = 9) gives 2 & 9 = 0 and is exchanged for the first
        // allowed entry. When nothing is allowed it stays.
        if (state.math >= 0 && m_maths && m_destinations->getModeFlags(code, modes)) {
            ModulationLinkCell& math = row.cells[static_cast<std::size_t>(state.math)];
            std::uint32_t allowed = 0;
            if ((math.intValue & modes) == 0
                && firstAllowed(m_maths, KV01ModulationLinksDataSourceMathsFlagsFilter(modes), allowed))
                setMath(math, allowed);
        }
        std::uint16_t flags = 0;
        if (state.source >= 0 && m_sources && m_destinations->getModFlags(code, flags)) {
            ModulationLinkCell& source = row.cells[static_cast<std::size_t>(state.source)];
            std::uint16_t sourceFlags = 0;
            std::uint32_t allowed = 0;
            // A source whose flags cannot be found counts as not accepted, like one that shares no
            // flag with the destination.
            if ((!m_sources->getModFlags(source.code, sourceFlags) || (sourceFlags & flags) == 0)
                && firstAllowed(m_sources, KV01ModulationLinksDataSourceSourcesModFlagsFilter(flags), allowed))
                setSource(source, allowed);
        }
        state.destination = static_cast<std::int32_t>(c);
        return true;
    }

    if (type == kSourceType) {
        if (m_sources) {
            std::uint32_t code = 0;
            std::uint16_t flags = 0;
            const bool found = m_sources->codeForName(raw, code);
            if (found)
                m_sources->getModFlags(code, flags);
            std::uint32_t allowed = 0;
            // An unknown source becomes "None" only while no destination flags are known; after
            // the destination it becomes the first accepted source at once, as an unaccepted one
            // does.
            if (found && (!destinationHasFlags || (flags & destinationFlags) != 0))
                setSource(cell, code);
            else if (!destinationHasFlags)
                setNoneSource(cell);
            else if (firstAllowed(m_sources, KV01ModulationLinksDataSourceSourcesModFlagsFilter(destinationFlags),
                                  allowed))
                setSource(cell, allowed);
            // The columns whose availability follows the source.
            std::uint16_t extra = 0;
            // Taken from the code now in the cell, which may be a substitute for the one in the
            // line, so availability matches the source the row shows.
            const bool hasExtra = m_sources->getExFlags(cell.code, extra);
            for (const std::int32_t d : column.colChanged) {
                if (d < 0 || static_cast<std::size_t>(d) >= m_columns.size()
                    || static_cast<std::size_t>(d) >= row.cells.size())
                    continue;
                const KV01ModulationLinksColumn& dependent = m_columns[static_cast<std::size_t>(d)];
                // A listed column is touched only if it names this source column as the one it
                // depends on.
                if (dependent.colAvail != static_cast<std::int32_t>(c))
                    continue;
                ModulationLinkCell& target = row.cells[static_cast<std::size_t>(d)];
                if (!hasExtra) {
                    target.available = false;
                    continue;
                }
                target.available = (dependent.colAvailExFlag & extra) != 0;
                if ((extra & dependent.ex1ExFlag) != 0) {
                    if (dependent.ex1ExFlag == 16) {
                        target.low = 0.0;
                        target.lowLocked = true;
                    }
                } else {
                    // A reused row may still hold the lock of its former source; without this its
                    // low end would stay held at 0.
                    target.lowLocked = false;
                }
            }
        }
        state.source = static_cast<std::int32_t>(c);
        return true;
    }

    if (type == kSource2Type) {
        std::uint32_t code = 0;
        // The second source is neither checked against the destination nor recorded in the state,
        // so it has no effect on the other cells.
        if (m_sources && m_sources->codeForName(raw, code))
            setSource(cell, code);
        else
            setNoneSource(cell);
        return true;
    }

    if (type == kMathType) {
        std::uint32_t code = 0;
        // The synthesizer plays a maths word it does not know as Offset: the row shows
        // what acts, and can be changed or deleted.
        if (m_maths && !m_maths->codeForName(raw, code) && m_maths->codeForName("OFFSET", code))
            logWarning("maths code name ", raw, " is not known: read as Offset, as the synthesizer plays it");
        else if (!m_maths || !m_maths->codeForName(raw, code)) {
            // Reached when there is no maths list, or when it has neither this word nor OFFSET.
            // Past this branch m_maths is not null.
            cell.code = 0;
            cell.text = "None";
            if (!destination) {
                cell.intValue = 0;
                logError("could not find maths with code name b : ", raw, " row will be skipped");
            } else {
                logError("could not find maths with code name : ", raw, " row will be skipped");
            }
            return false;
        }
        cell.code = code;
        std::uint8_t allowedModes = 0;
        std::uint8_t modes = 0;
        m_maths->getModeFlags(code, modes);
        if (!destination || !m_destinations || !m_destinations->getModeFlags(destination->code, allowedModes)
            || (modes & allowedModes) != 0) {
            setMath(cell, code);
        } else {
            // A mode the destination does not allow: its first allowed one, as when the
            // destination comes after the maths item.
            std::uint32_t allowed = code;
            // The result of the search is not tested here, which is why allowed starts as the code
            // that was read.
            firstAllowed(m_maths, KV01ModulationLinksDataSourceMathsFlagsFilter(allowedModes), allowed);
            setMath(cell, allowed);
        }
        state.math = static_cast<std::int32_t>(c);
        return true;
    }

    if (type == kFuncType || type == kLayersType) {
        const KV01ModulationLinksDataSource* list = listForType(type);
        std::uint32_t code = 0;
        if (list && list->codeForName(raw, code)) {
            cell.code = code;
            list->getLabel(code, cell.text);
            list->getDisplayName(code, cell.text);
        } else {
            // Unlike a destination, an unknown function or layer name does not cost the row: the
            // cell shows "None" and the link stays.
            cell.code = 0;
            cell.text = "None";
        }
    }
    return true;
}
