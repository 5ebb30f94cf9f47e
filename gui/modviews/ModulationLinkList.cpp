// Rows made, removed and queried by the editor's list operations.
#include "ModulationLinkList.h"

#include "KV01ModulationLinksDataSourceDestinations.h"
#include "KV01ModulationLinksDataSourceFilter.h"
#include "KV01ModulationLinksDataSourceLists.h"

#include <algorithm>

namespace {

// Stands for "no code" when a row has no cell of the wanted type. The queries below can return it,
// so a caller must not take every result for a real table entry.
constexpr std::uint32_t kNoCode = 0xFFFFFFFFu;

// Compares the contents of a cell and its alignment and availability. The limits, display settings
// and low-end lock are left out, so two cells that differ only in those count as equal.
bool cellsEqual(const ModulationLinkCell& a, const ModulationLinkCell& b)
{
    return a.intValue == b.intValue && a.value == b.value && a.text == b.text && a.code == b.code
        && a.textAlign == b.textAlign && a.available == b.available && a.low == b.low && a.high == b.high;
}

} // namespace

// The four-iterator form of std::equal also compares the lengths, so rows with different cell
// counts are unequal and neither range is overrun. lineIndex takes part too: rows with the same
// contents but another line index differ.
bool ModulationLinkRow::operator==(const ModulationLinkRow& other) const
{
    return controlTypes == other.controlTypes && extraItems == other.extraItems && lineIndex == other.lineIndex
        && std::equal(cells.begin(), cells.end(), other.cells.begin(), other.cells.end(), cellsEqual);
}

ModulationLinkList::ModulationLinkList(std::vector<KV01ModulationLinksColumn> columns, std::string token0,
                                       std::string token1)
    : m_columns(std::move(columns)), m_token0(std::move(token0)), m_token1(std::move(token1))
{
}

// Both source types share one table. The result is null for an unknown type, and also for a known
// type whose table has not been set, so callers have to test it.
KV01ModulationLinksDataSource* ModulationLinkList::listForType(const std::string& type) const
{
    if (type == kDestinationType)
        return m_destinations;
    if (type == kSourceType || type == kSource2Type)
        return m_sources;
    if (type == kMathType)
        return m_maths;
    if (type == kFuncType)
        return m_funcs;
    if (type == kLayersType)
        return m_layers;
    return nullptr;
}

// Gives the first column of the type, or -1. lastCodeOfType below takes the last one instead, so
// the two can point at different columns when a type occurs twice.
std::int32_t ModulationLinkList::findColumn(const std::string& type) const
{
    for (std::size_t c = 0; c < m_columns.size(); ++c)
        if (m_columns[c].dataSourceType == type)
            return static_cast<std::int32_t>(c);
    return -1;
}

namespace {

// Columns and cells are matched by index, and the loop stops at the shorter of the two, so a row
// with fewer cells than columns can be read. With several columns of the type the last one wins;
// with none the result is kNoCode.
std::uint32_t lastCodeOfType(const std::vector<KV01ModulationLinksColumn>& columns, const ModulationLinkRow& row,
                             const char* type)
{
    std::uint32_t code = kNoCode;
    for (std::size_t c = 0; c < columns.size() && c < row.cells.size(); ++c)
        if (columns[c].dataSourceType == type)
            code = row.cells[c].code;
    return code;
}

} // namespace

// Looks at kSourceType columns only; a kSource2Type column does not count as the row's source.
std::uint32_t ModulationLinkList::sourceOf(const ModulationLinkRow& row) const
{
    return lastCodeOfType(m_columns, row, kSourceType);
}

std::uint32_t ModulationLinkList::destinationOf(const ModulationLinkRow& row) const
{
    return lastCodeOfType(m_columns, row, kDestinationType);
}

// Walks the entries the list gives for parent 0 under the filter and takes the first enabled one.
// code is written only on success, so a caller can try several filters in turn with the same
// variable.
bool ModulationLinkList::firstAllowed(const KV01ModulationLinksDataSource* list,
                                      const KV01ModulationLinksDataSourceFilter& filter, std::uint32_t& code)
{
    if (!list)
        return false;
    std::vector<ModulationListEntry> entries;
    list->getChildren(0, entries, &filter);
    // A list that shows disabled entries lists rejected ones too.
    for (const ModulationListEntry& entry : entries) {
        if (entry.enabled) {
            code = entry.code;
            return true;
        }
    }
    return false;
}

// Picks the math entry of a new link by trying filters in order. At the top of the range Scale is
// tried first, then Replace, each only if modes has its bit. Next comes Offset, unless the source
// is self-running. The last try filters on the whole of modes, whose Offset bit is still set if it
// was there, so the self-running test only takes away Offset's priority and does not rule it out.
// True means that maths is not null and code is set.
bool ModulationLinkList::newLinkMath(const KV01ModulationLinksDataSourceMaths* maths, std::uint8_t modes,
                                     std::uint16_t sourceExtraFlags, std::uint32_t& code, bool atTop)
{
    if (atTop)
        for (const std::uint8_t mode : {kScaleMode, kReplaceMode})
            if ((modes & mode) && firstAllowed(maths, KV01ModulationLinksDataSourceMathsFlagsFilter(mode), code))
                return true;
    if ((modes & kOffsetMode) && !(sourceExtraFlags & kSelfRunningSource)
        && firstAllowed(maths, KV01ModulationLinksDataSourceMathsFlagsFilter(kOffsetMode), code))
        return true;
    return firstAllowed(maths, KV01ModulationLinksDataSourceMathsFlagsFilter(modes), code);
}

// Builds a row with one control type and one cell per column, in column order. The other methods
// rely on this when they use a column's index for its cell. Codes and texts are left for the
// caller to fill.
ModulationLinkRow ModulationLinkList::makeRow() const
{
    ModulationLinkRow row;
    row.controlTypes.reserve(m_columns.size());
    row.cells.reserve(m_columns.size());
    for (const KV01ModulationLinksColumn& column : m_columns) {
        row.controlTypes.push_back(column.controltype);
        ModulationLinkCell cell;
        cell.entryType = column.entryType;
        cell.textAlign = column.alignment;
        if (column.entryType == KV01ModulationLinksColumn::kDouble) {
            cell.min = column.entryMin;
            cell.max = column.entryMax;
            cell.displayScale = column.entryDisplayScale;
            cell.displayString = column.entryDisplayString;
            // kNoDefault is a marker and not a usable number, so the cell then keeps the value it
            // was constructed with.
            if (column.entryDefault != KV01ModulationLinksColumn::kNoDefault)
                cell.value = column.entryDefault;
            // A range end without a default stays unset rather than at the largest
            // double.
            if (column.isRange()) {
                if (column.entryDefaultD1 != KV01ModulationLinksColumn::kNoDefault)
                    cell.low = column.entryDefaultD1;
                if (column.entryDefaultD2 != KV01ModulationLinksColumn::kNoDefault)
                    cell.high = column.entryDefaultD2;
            }
        } else if (column.isCheckBox()) {
            cell.intMin = column.intEntryMin;
            cell.intMax = column.intEntryMax;
            cell.intValue = static_cast<std::uint32_t>(column.intEntryDefault);
        }
        row.cells.push_back(std::move(cell));
    }
    return row;
}

// A row without a destination, or a list without a destination table, has no cause to report and
// therefore counts as acting.
bool ModulationLinkList::rowActs(const ModulationLinkRow& row) const { return rowCause(row).empty(); }

// Returns why the row has no effect, or an empty string. Inert destinations are handled first,
// whatever the math; the rest concerns only a plain Offset on a destination already at its top.
// brief replaces the name with "it" in the Offset sentences only; the inert sentence keeps the
// name.
std::string ModulationLinkList::rowCause(const ModulationLinkRow& row, bool brief) const
{
    const std::uint32_t destination = destinationOf(row);
    if (!m_destinations || destination == 0xFFFFFFFF)
        return {};
    std::string name;
    // The last destination column wins, as in destinationOf, so the name and the code come from
    // the same cell.
    for (std::size_t c = 0; c < m_columns.size() && c < row.cells.size(); ++c)
        if (m_columns[c].dataSourceType == kDestinationType)
            name = row.cells[c].text;
    if (m_destinations->isInert(destination)) {
        // The knobs' lines read the same rule's words.
        const std::string why = m_destinations->inertCause(destination);
        return name + ": " + (why.empty() ? "moves nothing in this program" : why);
    }
    if (!m_destinations->isAtTop(destination))
        return {};
    // An inverted Offset (a negative amount reads as one) lowers it: that acts.
    bool offset = false, inverted = false;
    for (std::size_t c = 0; c < m_columns.size() && c < row.cells.size(); ++c) {
        const KV01ModulationLinksColumn& column = m_columns[c];
        const ModulationLinkCell& cell = row.cells[c];
        // An exact comparison, not a bit test: a math cell whose mode bits hold Offset together
        // with another mode is not treated as Offset here.
        if (column.dataSourceType == kMathType)
            offset = cell.intValue == kOffsetMode;
        else if (column.entryType == KV01ModulationLinksColumn::kInteger && column.keyword == "INV")
            inverted = cell.intValue != 0;
    }
    if (!offset || inverted)
        return {};
    // The way out names the math a new row to it would get, when the Math menu has one.
    std::uint8_t modes = 0;
    std::uint32_t math = 0;
    std::string label;
    const std::string what = brief ? std::string("it") : name;
    // Without a mode besides Offset there is no other math to suggest, so the text falls through
    // to "lower it". The source's extra flags are passed as 0, and atTop as true because that was
    // established above.
    if (m_destinations->getModeFlags(destination, modes) && (modes & ~kOffsetMode) != 0
        && newLinkMath(m_maths, modes, 0, math, true) && m_maths && m_maths->getLabel(math, label))
        return "Offset cannot raise " + what + " at its top: choose " + label;
    return "Offset cannot raise " + what + " at its top: lower it";
}

// Reports only the first row that has a cause, counted from 1 for the reader: the row at index 0
// is "Row 1". Empty when every row acts.
std::string ModulationLinkList::causeLine(bool brief) const
{
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        if (std::string why = rowCause(m_rows[i], brief); !why.empty())
            return "Row " + std::to_string(i + 1) + " – " + why;
    return {};
}

void ModulationLinkList::rowsResized()
{
    if (m_observer)
        m_observer->linkRowsResized();
}

void ModulationLinkList::tableInvalid()
{
    if (m_observer)
        m_observer->linkTableInvalid();
}

// Fills a fresh row from the tables, appends it, tells the observer and then writes the links. No
// check for an existing link is made, so the same pair added twice gives two rows.
void ModulationLinkList::addLink(std::uint32_t source, std::uint32_t destination)
{
    ModulationLinkRow row = makeRow();
    std::uint16_t sourceFlags = 0;
    std::uint16_t sourceExtra = 0;
    // Stays false without a source table or when the lookup fails; columns that depend on the
    // source's extra flags are then unavailable.
    const bool hasExtra = m_sources && m_sources->getExFlags(source, sourceExtra);
    if (m_sources)
        m_sources->getModFlags(source, sourceFlags);
    std::uint8_t destinationModes = 0;
    const bool hasModes = m_destinations && m_destinations->getModeFlags(destination, destinationModes);
    std::uint8_t paramFlags = 0;
    const bool hasParamFlags = m_destinations && m_destinations->getParamFlags(destination, paramFlags);

    for (std::size_t c = 0; c < m_columns.size(); ++c) {
        const KV01ModulationLinksColumn& column = m_columns[c];
        ModulationLinkCell& cell = row.cells[c];
        const std::string& type = column.dataSourceType;
        if (type == kSourceType) {
            cell.code = source;
            cell.intValue = sourceFlags;
            if (m_sources)
                m_sources->getLabel(source, cell.text);
        } else if (type == kDestinationType) {
            cell.code = destination;
            if (m_destinations)
                m_destinations->getDisplayName(destination, cell.text);
        } else if (type == kMathType) {
            std::uint32_t math = 0;
            const bool atTop = m_destinations && m_destinations->isAtTop(destination);
            // Success implies that m_maths is set, since firstAllowed refuses a null list; that is
            // why the lines below use it without a test. On failure the cell keeps the code from
            // makeRow.
            if (hasModes && newLinkMath(m_maths, destinationModes, hasExtra ? sourceExtra : 0, math, atTop)) {
                std::uint8_t bits = 0;
                m_maths->getModeFlags(math, bits);
                cell.code = math;
                cell.intValue = bits;
                m_maths->getLabel(math, cell.text);
            }
        } else if (type == kLayersType) {
            cell.code = KV01ModulationLinksDataSourceLayers::kLayersRootCode;
            cell.available = false;
            // All needed bits must be present. With needed 0x06, parameter flags 0x07 pass (0x07 &
            // 0x06 is 0x06) but 0x02 fail. Even then the cell is available only while the row
            // filter is on and modeAvail is 3, the same condition updateRowAvailability applies
            // later.
            const std::uint8_t needed = static_cast<std::uint8_t>(column.colAvailFlag & 0xFF);
            if (column.modeAvail != -1 && column.colAvail != -1 && column.colAvailFlag != 0 && hasParamFlags
                && (paramFlags & needed) == needed)
                cell.available = m_rowFilterState == 1 && column.modeAvail == 3;
        }
        // Availability that follows an earlier source column.
        if (type != kLayersType && column.colAvail >= 0 && static_cast<std::size_t>(column.colAvail) < c
            && m_columns[static_cast<std::size_t>(column.colAvail)].dataSourceType == kSourceType) {
            // One shared bit is enough here, unlike the layers test above. The source column must
            // stand before this one, and its type is checked because colAvail is only an index.
            cell.available = hasExtra && (column.colAvailExFlag & sourceExtra) != 0;
            // For such a source the low end is fixed at 0 and locked, replacing any default
            // makeRow gave it; the high end is untouched.
            if (column.isRange() && column.ex1ExFlag == 16 && (sourceExtra & column.ex1ExFlag) != 0) {
                cell.low = 0.0;
                cell.lowLocked = true;
            }
        }
    }
    m_rows.push_back(std::move(row));
    rowsResized();
    writeLinks();
}

// Appends a row with nothing chosen. Cells that depend on another column start unavailable, as
// there is no source or destination yet to enable them. The links are not written here.
void ModulationLinkList::appendEmptyRow()
{
    ModulationLinkRow row = makeRow();
    for (std::size_t c = 0; c < m_columns.size(); ++c) {
        const KV01ModulationLinksColumn& column = m_columns[c];
        ModulationLinkCell& cell = row.cells[c];
        if (column.dataSourceType == kLayersType && column.modeAvail != -1) {
            cell.code = KV01ModulationLinksDataSourceLayers::kLayersRootCode;
            cell.available = false;
        }
        if (column.colAvail != -1 && (column.entryType == KV01ModulationLinksColumn::kDouble || column.isCheckBox()))
            cell.available = false;
    }
    m_rows.push_back(std::move(row));
    rowsResized();
}

// Starts a row with only its source known, for the user to complete. It does not write the links.
// The observer hears of the new size first, so the row is already in place when it is asked to
// open it for editing.
void ModulationLinkList::appendRowForSource(std::uint32_t source)
{
    ModulationLinkRow row = makeRow();
    for (std::size_t c = 0; c < m_columns.size(); ++c) {
        if (m_columns[c].dataSourceType != kSourceType)
            continue;
        ModulationLinkCell& cell = row.cells[c];
        cell.code = source;
        if (m_sources) {
            m_sources->getLabel(source, cell.text);
            std::uint16_t flags = 0;
            m_sources->getModFlags(source, flags);
            cell.intValue = flags;
        }
    }
    m_rows.push_back(std::move(row));
    rowsResized();
    if (m_observer)
        m_observer->linkRowAppendedForEditing();
}

// Removes only the first row with this pair; a duplicate needs another call. Without a match
// nothing is announced or written.
void ModulationLinkList::removeLink(std::uint32_t source, std::uint32_t destination)
{
    for (auto it = m_rows.begin(); it != m_rows.end(); ++it) {
        if (sourceOf(*it) == source && destinationOf(*it) == destination) {
            m_rows.erase(it);
            rowsResized();
            writeLinks();
            return;
        }
    }
}

// Takes out the rows that have the source in any kSourceType column, where sourceOf would look at
// the last one only. The resize notice and the write follow even when nothing matched.
void ModulationLinkList::removeRowsOfSource(std::uint32_t source)
{
    // Matches are copied first because erasing during the walk would invalidate the loop's
    // iterators.
    std::vector<ModulationLinkRow> matches;
    for (const ModulationLinkRow& row : m_rows) {
        for (std::size_t c = 0; c < m_columns.size() && c < row.cells.size(); ++c) {
            if (m_columns[c].dataSourceType == kSourceType && row.cells[c].code == source) {
                matches.push_back(row);
                break;
            }
        }
    }
    // Rows are found again by value. Two equal rows give two copies, and each copy erases one of
    // them, so duplicates all go.
    for (const ModulationLinkRow& match : matches) {
        const auto it = std::find(m_rows.begin(), m_rows.end(), match);
        if (it != m_rows.end())
            m_rows.erase(it);
    }
    rowsResized();
    writeLinks();
}

// An index out of range removes nothing and sends no resize notice, but the links are still
// written.
void ModulationLinkList::deleteRow(std::int32_t index)
{
    if (index >= 0 && index < getRowCount()) {
        m_rows.erase(m_rows.begin() + index);
        rowsResized();
    }
    writeLinks();
}

// The observer is told that the table is invalid both before the rows go and after the links are
// written, so it hears of it around the whole change.
void ModulationLinkList::deleteAllRows()
{
    tableInvalid();
    m_rows.clear();
    rowsResized();
    writeLinks();
    tableInvalid();
}

// With write false the row goes without the links being written, which suits a row that was
// appended but never written. On an empty list the resize notice is still sent.
void ModulationLinkList::removeLastRow(bool write)
{
    if (!m_rows.empty())
        m_rows.pop_back();
    rowsResized();
    if (write)
        writeLinks();
}

// Adds to out without clearing it, one entry per matching row: duplicates are kept, and a row
// without a destination column contributes kNoCode.
void ModulationLinkList::getDestinationsOf(std::uint32_t source, std::vector<std::uint32_t>& out) const
{
    for (const ModulationLinkRow& row : m_rows)
        if (sourceOf(row) == source)
            out.push_back(destinationOf(row));
}

void ModulationLinkList::getSourcesOf(std::uint32_t destination, std::vector<std::uint32_t>& out) const
{
    for (const ModulationLinkRow& row : m_rows)
        if (destinationOf(row) == destination)
            out.push_back(sourceOf(row));
}

// Accepts "addLink|" or "removeLink|" followed by a source name. A message shorter than the prefix
// simply fails the comparison. Everything after the bar is the name, further bars included.
void ModulationLinkList::handleMessage(const std::string& message)
{
    static const std::string kAdd = "addLink|";
    static const std::string kRemove = "removeLink|";
    const bool add = message.compare(0, kAdd.size(), kAdd) == 0;
    const bool remove = !add && message.compare(0, kRemove.size(), kRemove) == 0;
    if ((!add && !remove) || !m_sources)
        return;
    std::uint32_t code = 0;
    // A name the source table does not know leaves the rows as they are.
    if (!m_sources->codeForName(message.substr(add ? kAdd.size() : kRemove.size()), code))
        return;
    if (add)
        appendRowForSource(code);
    else
        removeRowsOfSource(code);
}

// Switches the row filter and recomputes the cells of columns that have both modeAvail and
// colAvail set. A call with the current state returns at once and recomputes nothing.
void ModulationLinkList::updateRowAvailability(bool on)
{
    const std::int32_t state = on ? 1 : 0;
    if (state == m_rowFilterState)
        return;
    m_rowFilterState = state;
    bool changed = false;
    for (std::size_t c = 0; c < m_columns.size(); ++c) {
        const KV01ModulationLinksColumn& column = m_columns[c];
        if (column.modeAvail == -1 || column.colAvail < 0)
            continue;
        const auto from = static_cast<std::size_t>(column.colAvail);
        const auto needed = static_cast<std::uint8_t>(column.colAvailFlag & 0xFF);
        for (ModulationLinkRow& row : m_rows) {
            // Both the cell and the one it depends on must exist, so shorter rows are skipped.
            if (c >= row.cells.size() || from >= row.cells.size())
                continue;
            std::uint8_t flags = 0;
            const bool fits = m_destinations && m_destinations->getParamFlags(row.cells[from].code, flags)
                           && (flags & needed) == needed;
            // Requires state 1, so switching the filter off makes every cell visited here
            // unavailable, whatever its destination's flags.
            const bool available = fits && state == 1 && column.modeAvail == 3;
            if (row.cells[c].available != available) {
                row.cells[c].available = available;
                changed = true;
            }
        }
    }
    // One notice covers the whole pass, and only if some cell really changed. The number of rows
    // is the same, so no resize is announced, and the links are not written.
    if (changed && m_observer)
        m_observer->linkCellsChanged();
}
