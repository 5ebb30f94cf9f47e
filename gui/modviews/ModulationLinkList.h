// The modulation links as the editor holds them: one row per link, one cell per
// column of the links table, read from and written back to the engine's links block
// (custom data type 12499) whose payload is text, one link per line:
//
//     SOURCE=CC1;DESTINATION=Cutoff;MATH=OFFSET;OFFSET=0.500000;AMOUNT=2.0;INV=0
//
// Items are separated by token0 and split into key and value at token1 (";" and "="
// in every product, which the view-container manager also assumes). A column names
// its key (or, for a range, the pair of keys of its low and high end) and the list
// that turns code names into list codes; keys that no column knows are kept per row
// and written back unchanged.
//
// The links view owns one list and draws and edits its rows; it learns of changes in
// the row count and of cells that need redrawing through ModulationLinkListObserver.
// Every change made in the editor is written back at once (writeLinks); a change from
// the engine (onCustomData) rebuilds the rows and is not echoed. Codes of list entries
// are valid for one filling of their list; link texts carry code names.
//
// User-interface thread only.
#pragma once

#include "KV01ModulationLinksColumn.h"

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tessiv::Vexa {
struct CustomData;
struct CustomDataKey;
class CustomDataClient;
} // namespace tessiv::Vexa

class KV01ModulationLinksDataSource;
class KV01ModulationLinksDataSourceDestinations;
class KV01ModulationLinksDataSourceFilter;
class KV01ModulationLinksDataSourceFuncs;
class KV01ModulationLinksDataSourceLayers;
class KV01ModulationLinksDataSourceMaths;
class KV01ModulationLinksDataSourceSources;

struct ModulationLinkCell {
    // The smallest normal double: a double value or range end not set.
    static constexpr double kUnset = DBL_MIN;

    std::int32_t entryType = 0; // KV01ModulationLinksColumn::EntryType
    std::int32_t intMin = 0;    // check boxes
    std::int32_t intMax = 0;
    double min = 0.0; // double cells
    double max = 0.0;
    double displayScale = 1.0;
    std::string displayString; // a printf format from the GUI file
    // Integer value; for cells holding a list entry, its flags (a source's modulation
    // flags, a maths entry's mode bits).
    std::uint32_t intValue = 0;
    double value = kUnset;
    std::string text; // shown: a list entry's label, a string cell's text
    std::uint32_t code = 0;
    std::int32_t textAlign = 0;
    bool available = true; // false: drawn as such, refuses editing
    double low = kUnset;
    double high = kUnset;
    bool lowLocked = false; // the low end is held at 0

    // The display scale texts and edits use: one of 0 (or not finite) would show every
    // value as 0 and divide by zero, so it counts as 1.
    double shownScale() const { return displayScale != 0.0 && std::isfinite(displayScale) ? displayScale : 1.0; }
};

struct ModulationLinkRow {
    std::vector<std::int32_t> controlTypes; // per column
    std::vector<ModulationLinkCell> cells;  // per column
    // (value, key) of items no column knows, in the order read.
    std::vector<std::pair<std::string, std::string>> extraItems;
    std::int32_t lineIndex = 0; // engine line it was read from; 0 for rows made here

    // Compares the control types, extra items, line index and, per cell, the integer
    // and double values, text, code, alignment, availability and range.
    bool operator==(const ModulationLinkRow& other) const;
};

// What the links view hears from its list.
class ModulationLinkListObserver {
public:
    virtual ~ModulationLinkListObserver() = default;
    // The number of rows changed: the view's height and its scroll view's content
    // follow.
    virtual void linkRowsResized() {}
    // Everything is to be drawn again.
    virtual void linkTableInvalid() {}
    // A row was appended for the user to complete: the end of the table comes into
    // view.
    virtual void linkRowAppendedForEditing() {}
    // Cells changed their availability.
    virtual void linkCellsChanged() {}
    // The user's edits are about to be written: a row's math or destination may be new.
    virtual void linkRowsEdited() {}
};

class ModulationLinkList {
public:
    static constexpr std::int32_t kLinksBlockType = 12499;
    static constexpr std::int32_t kLinksVersion = 2068;
    // Set on the block whenever new text is written into it.
    static constexpr std::uint32_t kNewTextFlag = 0x08;
    // Longest text the engine reads from the block.
    static constexpr std::size_t kMaxLinksText = 32255;

    static constexpr const char* kDestinationType = "destination";
    static constexpr const char* kSourceType = "source";
    static constexpr const char* kSource2Type = "source2";
    static constexpr const char* kMathType = "math";
    static constexpr const char* kFuncType = "func";
    static constexpr const char* kLayersType = "layers";

    ModulationLinkList(std::vector<KV01ModulationLinksColumn> columns, std::string token0, std::string token1);
    ModulationLinkList(const ModulationLinkList&) = delete;
    ModulationLinkList& operator=(const ModulationLinkList&) = delete;

    void setObserver(ModulationLinkListObserver* observer) { m_observer = observer; }

    // The lists are not owned.
    void setDestinationsDataSource(KV01ModulationLinksDataSourceDestinations* list) { m_destinations = list; }
    void setSourcesDataSource(KV01ModulationLinksDataSourceSources* list) { m_sources = list; }
    void setMathsDataSource(KV01ModulationLinksDataSourceMaths* list) { m_maths = list; }
    void setFuncsDataSource(KV01ModulationLinksDataSourceFuncs* list) { m_funcs = list; }
    void setLayersDataSource(KV01ModulationLinksDataSourceLayers* list) { m_layers = list; }
    KV01ModulationLinksDataSourceDestinations* getDestinationsDataSource() const { return m_destinations; }
    KV01ModulationLinksDataSourceSources* getSourcesDataSource() const { return m_sources; }
    KV01ModulationLinksDataSourceMaths* getMathsDataSource() const { return m_maths; }
    KV01ModulationLinksDataSourceFuncs* getFuncsDataSource() const { return m_funcs; }
    KV01ModulationLinksDataSourceLayers* getLayersDataSource() const { return m_layers; }
    // The list a column's dataSourceType names; null for any other type.
    KV01ModulationLinksDataSource* listForType(const std::string& dataSourceType) const;

    // The sender named when the list is written to the engine (the links container's
    // client part), so the container is not told of its own change.
    void setContainerClient(tessiv::Vexa::CustomDataClient* client) { m_containerClient = client; }
    void setSourceFilterFlag(std::uint8_t flag) { m_sourceFilterFlag = flag; }
    void setSourceFilterFlag2(std::uint8_t flag) { m_sourceFilterFlag2 = flag; }
    std::uint8_t getSourceFilterFlag() const { return m_sourceFilterFlag; }
    std::uint8_t getSourceFilterFlag2() const { return m_sourceFilterFlag2; }
    // -1 until the row filter was first set, then 0 or 1.
    std::int32_t getRowFilterState() const { return m_rowFilterState; }

    // ---- List operations; those that change links write them back ----

    // Appends a row for the link (source and destination codes); no check for an
    // equal link.
    void addLink(std::uint32_t source, std::uint32_t destination);
    // Removes the first row of that link; nothing when there is none.
    void removeLink(std::uint32_t source, std::uint32_t destination);
    // Removes every row whose source column holds the code.
    void removeRowsOfSource(std::uint32_t source);
    // Removes the row when the index names one; writes in any case.
    void deleteRow(std::int32_t index);
    void deleteAllRows();
    void removeLastRow(bool write);
    // A row of column defaults, not written until its cells make it a link.
    void appendEmptyRow();
    // A row of defaults holding the source, brought into view; not written.
    void appendRowForSource(std::uint32_t source);
    // Appends, row by row, the destination codes of the source's links (the source
    // codes of the destination's links).
    void getDestinationsOf(std::uint32_t source, std::vector<std::uint32_t>& out) const;
    void getSourcesOf(std::uint32_t destination, std::vector<std::uint32_t>& out) const;
    // "addLink|" or "removeLink|" followed by a source code name; others are ignored.
    void handleMessage(const std::string& message);
    // The row filter: layer cells of destinations with the column's parameter flags
    // are available while the filter is on.
    void updateRowAvailability(bool on);

    // ---- Exchange with the engine ----

    // Writes the rows as text into the links block and tells the engine, when the
    // text changed (an empty text is always written). Nothing before the engine has
    // announced the block. A text too long for the block is cut after its last whole
    // line that fits.
    void writeLinks();
    // Rebuilds the rows from the engine's lines; writes nothing.
    void readLinks();
    // Takes a links block the engine announced (state 1 or 2), read within the block
    // up to its first 0, and rebuilds the rows.
    void onCustomData(const tessiv::Vexa::CustomDataKey& key, std::uint32_t state);

    // ---- For the view ----

    const std::vector<KV01ModulationLinksColumn>& getColumns() const { return m_columns; }
    const std::string& getToken0() const { return m_token0; }
    const std::string& getToken1() const { return m_token1; }
    std::vector<ModulationLinkRow>& getRows() { return m_rows; }
    const std::vector<ModulationLinkRow>& getRows() const { return m_rows; }
    std::int32_t getRowCount() const { return static_cast<std::int32_t>(m_rows.size()); }
    const std::vector<std::string>& getLinkLines() const { return m_linkLines; }
    tessiv::Vexa::CustomData* getEngineData() const { return m_engineData; }
    const std::string& getLastWrittenText() const { return m_lastWrittenText; }
    // Index of the first column of that data-source type; -1 when none.
    std::int32_t findColumn(const std::string& dataSourceType) const;
    // A row of column defaults.
    ModulationLinkRow makeRow() const;
    // The row's source (destination): the code in its last column of that type;
    // 0xFFFFFFFF when it has no such column.
    std::uint32_t sourceOf(const ModulationLinkRow& row) const;
    std::uint32_t destinationOf(const ModulationLinkRow& row) const;
    // The text the rows give, as writeLinks would write it.
    std::string buildText() const;
    // Whether the row can move its destination as the slot's values stand: not while the
    // destination is inert, nor as a plain Offset of one at the top of its range (it
    // cannot be raised). The view draws a row that cannot act dimmed.
    bool rowActs(const ModulationLinkRow& row) const;
    // Why the row cannot act, in words: the acting rule's cause of its destination (the
    // knob's line says the same), or the Offset at the top with the math that moves it.
    // Empty while it acts: rowActs is this being empty. Brief leaves the Offset's
    // destination unnamed, for a line too narrow for a long name.
    std::string rowCause(const ModulationLinkRow& row, bool brief = false) const;
    // "Row N – " and the cause of the first row that cannot act; empty when all act.
    std::string causeLine(bool brief = false) const;
    // The destinations' inert or top sets changed: rows are drawn again.
    void destinationStatesChanged() { tableInvalid(); }
    // The first enabled top-level entry the filter lets through.
    static bool firstAllowed(const KV01ModulationLinksDataSource* list,
                             const KV01ModulationLinksDataSourceFilter& filter, std::uint32_t& code);
    // The math a new link of a destination with these mode bits starts with. A source
    // that waits for the player (a controller, the bend) gets "Offset" when allowed: at
    // rest it adds nothing, so the sound stays until it moves. A source that runs by
    // itself (extra flag 0x10: the step editors and envelopes) and a destination
    // without Offset get the first allowed one. A destination at the top of its range
    // (a full level) cannot be raised by an Offset: it gets "Scale" when allowed (the
    // source gives its share of the value), else "Replace", else as above.
    static bool newLinkMath(const KV01ModulationLinksDataSourceMaths* maths, std::uint8_t modes,
                            std::uint16_t sourceExtraFlags, std::uint32_t& code, bool atTop = false);
    // Mode bits of the maths.
    static constexpr std::uint8_t kReplaceMode = 1;
    static constexpr std::uint8_t kOffsetMode = 2;
    static constexpr std::uint8_t kScaleMode = 8;
    static constexpr std::uint16_t kSelfRunningSource = 0x10;

private:
    struct LineState;

    bool buildLine(const ModulationLinkRow& row, std::string& line) const;
    void send(const std::string& text);
    // False when the item makes the row's line unusable (the row goes).
    bool readItem(ModulationLinkRow& row, const std::string& key, const std::string& value, LineState& state);
    bool resolveListCell(ModulationLinkRow& row, std::size_t column, const std::string& value, LineState& state);
    void applySourceAvailability(ModulationLinkRow& row, std::size_t column, std::uint32_t pinFlag,
                                 const LineState& state);
    void setInverted(ModulationLinkRow& row);
    void rowsResized();
    void tableInvalid();

    std::vector<KV01ModulationLinksColumn> m_columns;
    std::string m_token0;
    std::string m_token1;
    std::vector<ModulationLinkRow> m_rows;
    std::vector<std::string> m_linkLines;
    tessiv::Vexa::CustomData* m_engineData = nullptr;
    std::string m_lastWrittenText;
    tessiv::Vexa::CustomDataClient* m_containerClient = nullptr;
    std::int32_t m_rowFilterState = -1;
    std::uint8_t m_sourceFilterFlag = 0;
    std::uint8_t m_sourceFilterFlag2 = 0;
    KV01ModulationLinksDataSourceDestinations* m_destinations = nullptr;
    KV01ModulationLinksDataSourceSources* m_sources = nullptr;
    KV01ModulationLinksDataSourceMaths* m_maths = nullptr;
    KV01ModulationLinksDataSourceFuncs* m_funcs = nullptr;
    KV01ModulationLinksDataSourceLayers* m_layers = nullptr;
    ModulationLinkListObserver* m_observer = nullptr;
};
