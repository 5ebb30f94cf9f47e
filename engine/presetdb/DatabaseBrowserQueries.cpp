// The read-only queries of the preset browser data source. Id lists become lists of
// placeholders, so no value is ever pasted into a statement text.
#include "DatabaseHandler.h"

#include "DatabaseHandlerInternal.h"

#include <algorithm>
#include <cstdlib>

namespace tessiv::Vexa {

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;
using TagMap = std::map<int64_t, vktstring>;
using IdList = std::vector<int64_t>;

void addAttributeName(void* map, const DatabaseRow& row) { static_cast<TagMap*>(map)->emplace(row.int64(0), row.text(1)); }

void addSoundTypeName(void* map, const DatabaseRow& row)
{
    // Builds the same "name;subname" form that addSoundTypeId uses for its keys: "Bass" with
    // subname "Synth" gives "Bass;Synth", while a category row, stored with an empty subname,
    // stays "Bass".
    vktstring text = row.text(1);
    if (!row.isNull(2) && !row.text(2).empty())
        text += ";" + row.text(2);
    static_cast<TagMap*>(map)->emplace(row.int64(0), text);
}

// "(<term>? OR <term>? ...)"
void appendGroup(vktstring& sql, const char* term, std::size_t count)
{
    // The count must be at least 1: zero would leave "()", which SQL rejects, so
    // filteredPresetsSql skips empty groups.
    sql += "(";
    for (std::size_t i = 0; i < count; ++i) {
        if (i)
            sql += " OR ";
        sql += term;
        sql += "?";
    }
    sql += ")";
}

// Column 9 of the listing: the preset's sound-type row ids, comma-separated.
void readIdText(const vktstring& text, IdList& ids)
{
    // "3,17" gives 3 and 17. A preset without sound types has NULL in the column, which arrives as
    // empty text and adds nothing.
    const char* p = text.c_str();
    while (*p) {
        char* end = nullptr;
        const long long id = std::strtoll(p, &end, 10);
        // No digits were consumed, so going on would read the same spot forever.
        if (end == p)
            break;
        ids.push_back(id);
        p = *end == ',' ? end + 1 : end;
    }
}

// One entry per preset: its rows (one per attribute, and per sound type when those
// narrow) arrive together, ordered by preset.
void appendListedPresetRow(void* rows, const DatabaseRow& row)
{
    auto& list = *static_cast<std::vector<LinkedPresetRow>*>(rows);
    // Comparing with the last entry alone is enough because the statement sorts by preset id;
    // unsorted rows would give a preset several entries.
    if (list.empty() || list.back().id != row.int64(0)) {
        DatabaseHandler::appendBrowserPresetRow(rows, row);
        LinkedPresetRow& preset = list.back();
        // Column 9 is the same in every row of a preset, so it is read from the first one only.
        // Its subquery ignores the filter, so it lists all the preset's sound types, not just the
        // chosen ones.
        readIdText(row.text(9), preset.soundTypes);
        // The lowest bank id when there are several; a preset without a bank has NULL here, which
        // SQLite reads as 0.
        preset.bankRowId = row.int64(10);
        return;
    }
    IdList& attributes = list.back().attributes;
    const int64_t attribute = row.int64(7);
    // With two chosen sound types that both match, each attribute arrives twice, once per joined
    // sound-type row.
    if (std::find(attributes.begin(), attributes.end(), attribute) == attributes.end())
        attributes.push_back(attribute);
}

} // namespace

// Only the counts shape the text; the values are bound later. The inner joins leave out a preset
// that has no attribute or no product row, even when nothing is filtered. An attribute filter also
// drops the preset's other attribute rows, so the listing then shows just the matching ones.
std::string DatabaseHandler::filteredPresetsSql(std::size_t products, std::size_t soundTypes, std::size_t attributes)
{
    // Sound types and the bank ride along as columns 9 and 10, so that one statement
    // gives the whole listing; sorting by preset keeps the rows of a preset together
    // for the reader that merges them.
    std::string sql = "SELECT preset.id, preset.name, author, comment, factory, filepath, preset.version, "
                      "preset_attribute.attribute_id, preset_product.product_id, "
                      "(SELECT group_concat(soundtype_id) FROM preset_soundtype AS links WHERE links.preset_id = "
                      "preset.id), "
                      "(SELECT min(bank_preset_id) FROM preset_bank WHERE preset_bank.preset_id = preset.id) "
                      "from preset INNER JOIN ";
    // The sound-type table is joined only when it narrows; otherwise it would multiply the rows
    // and hide presets without a sound type.
    if (soundTypes)
        sql += "preset_attribute ON preset.id = preset_attribute.preset_id INNER JOIN preset_soundtype ON preset.id "
               "= preset_soundtype.preset_id INNER JOIN preset_product ON preset.id = preset_product.preset_id";
    else
        sql += "preset_attribute ON preset.id = preset_attribute.preset_id INNER JOIN preset_product ON preset.id = "
               "preset_product.preset_id";
    // The order of the groups fixes the placeholder numbers, so getFilteredPresets must bind its
    // lists in this same order.
    const struct {
        std::size_t count;
        const char* term;
    } groups[] = {{products, " preset_product.product_id="},
                  {soundTypes, " preset_soundtype.soundtype_id="},
                  {attributes, " preset_attribute.attribute_id="}};
    bool first = true;
    for (const auto& group : groups) {
        if (!group.count)
            continue;
        // Ids within a group are alternatives, while the groups must all match: counts 2, 0, 1
        // give WHERE (product OR product) AND (attribute).
        sql += first ? " WHERE " : " AND ";
        first = false;
        appendGroup(sql, group.term, group.count);
    }
    return sql + " ORDER BY preset.id";
}

// Bank ids do not narrow the result; each row carries its bankRowId instead. Rows are appended,
// and after a failure midway those already read stay in the list although the result is false.
bool DatabaseHandler::getFilteredPresets(const IdList& productRowIds, const IdList& /*bankRowIds*/,
                                         const IdList& soundTypeIds, const IdList& attributeIds,
                                         std::vector<LinkedPresetRow>& rows)
{
    const std::string sql = filteredPresetsSql(productRowIds.size(), soundTypeIds.size(), attributeIds.size());
    Guard guard(m_lock);
    if (!m_db)
        return false;
    // The text changes with the list lengths, so a kept statement would pile up for each
    // combination. Declared after the guard, it is finalized before the lock is released.
    Statement statement(*this, sql.c_str(), Statement::Kept::No);
    // SQLite numbers placeholders from 1, and the index runs on across the lists: two products and
    // one attribute take 1, 2 and 3.
    int index = 1;
    for (const IdList* ids : {&productRowIds, &soundTypeIds, &attributeIds})
        for (int64_t id : *ids)
            statement.bind(index++, id);
    return statement.run(appendListedPresetRow, &rows);
}

// Narrows for exactly one product; with none or several, the attributes used by presets of any
// product are added. A failed query is not reported to the caller.
void DatabaseHandler::getUsedAttributes(TagMap& names, const IdList& productRowIds)
{
    Guard guard(m_lock);
    if (productRowIds.size() == 1) {
        Statement(*this, "SELECT id, name FROM attribute JOIN (SELECT DISTINCT attribute_id FROM preset_attribute "
                         "JOIN (SELECT id FROM preset JOIN (SELECT preset_id FROM preset_product WHERE product_id = "
                         "?) ON preset_id = id) ON id = preset_id) WHERE id = attribute_id")
            .bind(1, productRowIds[0])
            .run(addAttributeName, &names);
        return;
    }
    Statement(*this, "SELECT id, name FROM attribute JOIN (SELECT DISTINCT attribute_id FROM preset_attribute) "
                     "WHERE id = attribute_id")
        .run(addAttributeName, &names);
}

void DatabaseHandler::getUsedSoundTypes(TagMap& names, const IdList& productRowIds)
{
    Guard guard(m_lock);
    if (productRowIds.size() == 1) {
        // Works from the inside out: the product's presets, the distinct sound types linked to
        // them, then their names.
        Statement(*this, "SELECT id, name, subname FROM soundtype JOIN (SELECT distinct soundtype_id FROM "
                         "preset_soundtype JOIN (SELECT id FROM preset JOIN (SELECT preset_id FROM preset_product "
                         "WHERE product_id = ?) ON preset_id = id) ON preset_id = id) WHERE id = soundtype_id")
            .bind(1, productRowIds[0])
            .run(addSoundTypeName, &names);
        return;
    }
    Statement(*this, "SELECT id, name, subname FROM soundtype JOIN (SELECT DISTINCT soundtype_id FROM "
                     "preset_soundtype) WHERE id = soundtype_id")
        .run(addSoundTypeName, &names);
}

void DatabaseHandler::getAttributesWithSoundType(IdList& ids, const IdList& productRowIds, const IdList& soundTypeIds)
{
    // Any other number of ids leaves the output untouched, which the caller cannot tell from a
    // query that found nothing.
    if (productRowIds.size() != 1 || soundTypeIds.size() != 1)
        return;
    Guard guard(m_lock);
    // The product's placeholder stands in the innermost select and so comes first in the text,
    // which makes it number 1.
    Statement(*this, "SELECT DISTINCT attribute_id from preset_attribute JOIN (SELECT preset_id AS chose FROM "
                     "preset_soundtype JOIN (SELECT id FROM preset JOIN (SELECT preset_id FROM preset_product WHERE "
                     "product_id =?) ON preset_id = id) ON id = preset_id WHERE id = preset_id AND soundtype_id =?) "
                     "WHERE preset_id = chose")
        .bind(1, productRowIds[0])
        .bind(2, soundTypeIds[0])
        .run(appendIdColumn0, &ids);
}

// The mirror of getAttributesWithSoundType: the sound types found on those presets of the product
// that carry the attribute.
void DatabaseHandler::getSoundTypesWithAttribute(IdList& ids, const IdList& productRowIds, const IdList& attributeIds)
{
    if (productRowIds.size() != 1 || attributeIds.size() != 1)
        return;
    Guard guard(m_lock);
    Statement(*this, "SELECT DISTINCT soundtype_id from preset_soundtype JOIN (SELECT preset_id AS chose FROM "
                     "preset_attribute JOIN (SELECT id FROM preset JOIN (SELECT preset_id FROM preset_product WHERE "
                     "product_id =?) ON preset_id = id) ON id = preset_id WHERE id = preset_id AND attribute_id = ?) "
                     "WHERE preset_id = chose")
        .bind(1, productRowIds[0])
        .bind(2, attributeIds[0])
        .run(appendIdColumn0, &ids);
}

void DatabaseHandler::getAttributeNames(TagMap& names)
{
    // Answers from the map loadCaches filled, turned from name-to-id into id-to-name, so
    // attributes no preset uses are included and no statement runs.
    Guard guard(m_lock);
    for (const auto& [name, id] : m_attributeIds)
        names.emplace(id, name);
}

void DatabaseHandler::getSoundTypeNames(TagMap& names)
{
    Guard guard(m_lock);
    // The cached keys already have the "name;subname" form, so the texts match those of
    // getUsedSoundTypes.
    for (const auto& [name, id] : m_soundTypeIds)
        names.emplace(id, name);
}

} // namespace tessiv::Vexa
