// Table operations and row readers of the preset database.
#include "DatabaseHandler.h"

#include "DatabaseHandlerInternal.h"

namespace tessiv::Vexa {

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

// Fills one record rather than adding to a list, so getProduct can pass its own row and
// appendProductRow a new entry. The indexes follow the column order of the product table (id,
// name, vendor, version, productid) because the queries use SELECT *; a column inserted in the
// middle would shift them.
void readProductRow(void* out, const DatabaseRow& row)
{
    auto& product = *static_cast<ProductRow*>(out);
    product.id = row.int64(0);
    product.name = row.text(1);
    product.vendor = row.text(2);
    product.version = static_cast<uint32_t>(row.int32(3));
    product.productId = row.int32(4);
}

// Reads the first seven columns in the order of the preset table: id, name, author, comment,
// factory, filepath, version. Joined queries must begin with these seven in this order; what
// follows them is left to the caller.
void readPresetColumns(PresetRow& preset, const DatabaseRow& row)
{
    preset.id = row.int64(0);
    preset.name = row.text(1);
    preset.filepath = row.text(5);
    // Exactly 1 means factory; other stored values read as a user preset.
    preset.factory = row.int32(4) == 1;
    preset.version = static_cast<uint32_t>(row.int32(6));
    preset.author = row.text(2);
    preset.comment = row.text(3);
}

// The void pointer must be cast back to the type that was passed in, LinkedPresetRow, before its
// base part is used. The links are not filled here; getPreset reads them with further queries.
void readLinkedPresetRow(void* out, const DatabaseRow& row)
{
    readPresetColumns(*static_cast<LinkedPresetRow*>(out), row);
}

// Column 1 of the last row; 0 when there is none.
void keepLastColumn1(void* out, const DatabaseRow& row) { *static_cast<int64_t*>(out) = row.int64(1); }

// The first key, in key order, whose value is the row id.
template <typename Map>
bool keyForValue(const Map& map, int64_t value, int32_t& key)
{
    // A linear search from a row id back to the id engines use: with {40: 1, 55: 2}, the value 2
    // gives 55. When nothing matches, key keeps its former value, so the result must be checked.
    for (const auto& [k, v] : map)
        if (v == value) {
            key = k;
            return true;
        }
    return false;
}

// Insert and delete both pass through here, so a journal row written for operation 5 is stored as
// 1 and is found again as 1.
int64_t storedOperation(int32_t operation) { return operation == 0 ? 0 : 1; }

// A joined row continues the last entry when it names the same preset.
LinkedPresetRow* continuedPreset(std::vector<LinkedPresetRow>& list, const DatabaseRow& row)
{
    // Compares with the last entry only, so the rows of one preset merge while they arrive next to
    // each other. The returned pointer is valid until the list grows.
    if (list.empty() || list.back().id != row.int64(0))
        return nullptr;
    return &list.back();
}

void appendIfNew(std::vector<int64_t>& list, int64_t value)
{
    // Drops neighbouring repeats: 3, 3, 5 gives 3, 5. An empty list stays empty, so the caller has
    // to push the first value itself.
    if (!list.empty() && list.back() != value)
        list.push_back(value);
}

} // namespace

// Adds to what the vector already holds; nothing clears it first. The void pointer must be a
// std::vector of ProductRow, as the cast cannot check it.
void DatabaseHandler::appendProductRow(void* rows, const DatabaseRow& row)
{
    auto& list = *static_cast<std::vector<ProductRow>*>(rows);
    readProductRow(&list.emplace_back(), row);
}

// Column 0 is the table's row id and column 5 the bank id known to the engines; the two must not
// be swapped, since links use the first and version updates the second.
void DatabaseHandler::appendBankRow(void* rows, const DatabaseRow& row)
{
    BankRow& bank = static_cast<std::vector<BankRow>*>(rows)->emplace_back();
    bank.bankId = row.int32(5);
    bank.name = row.text(1);
    bank.subname = row.text(2);
    bank.subsubname = row.text(3);
    bank.version = row.int32(4);
    bank.id = row.int64(0);
}

// Also serves the join in getPresetsOfProduct, whose link columns come after the seven preset
// columns and are ignored.
void DatabaseHandler::appendPresetRow(void* rows, const DatabaseRow& row)
{
    readPresetColumns(static_cast<std::vector<PresetRow>*>(rows)->emplace_back(), row);
}

// Folds joined rows into one entry per run of the same preset. Preset 12 with attribute 3 and
// sound types 2 and 7 arrives as (12, 3, 2) and (12, 3, 7) and becomes one entry with attributes
// {3} and soundTypes {2, 7}.
void DatabaseHandler::appendTaggedPresetRow(void* rows, const DatabaseRow& row)
{
    auto& list = *static_cast<std::vector<LinkedPresetRow>*>(rows);
    if (LinkedPresetRow* preset = continuedPreset(list, row)) {
        appendIfNew(preset->attributes, row.int64(7));
        appendIfNew(preset->soundTypes, row.int64(8));
        return;
    }
    LinkedPresetRow& preset = list.emplace_back();
    readPresetColumns(preset, row);
    preset.attributes.push_back(row.int64(7));
    preset.soundTypes.push_back(row.int64(8));
    // This is product.id, the row id, not the id used as key in m_productIds. Such a record cannot
    // go to insertPreset or be compared with engine ids without translation.
    preset.productId = row.int32(9);
}

// Expects the attribute id in column 7 and the product in column 8, with no sound type between
// them, so soundTypes stays empty. It must not be paired with the query of getPresetTagsOfProduct,
// where column 8 is a sound type.
void DatabaseHandler::appendBrowserPresetRow(void* rows, const DatabaseRow& row)
{
    auto& list = *static_cast<std::vector<LinkedPresetRow>*>(rows);
    if (LinkedPresetRow* preset = continuedPreset(list, row)) {
        appendIfNew(preset->attributes, row.int64(7));
        return;
    }
    LinkedPresetRow& preset = list.emplace_back();
    readPresetColumns(preset, row);
    preset.attributes.push_back(row.int64(7));
    preset.productId = row.int32(8);
}

// Column 0, the journal row's own id, is skipped because the record has no place for it;
// deleteScanningOperation therefore finds rows by their contents.
void DatabaseHandler::appendScanningOperationRow(void* rows, const DatabaseRow& row)
{
    ScanningOperationRow& operation = static_cast<std::vector<ScanningOperationRow>*>(rows)->emplace_back();
    operation.operation = row.int32(1);
    operation.varI = row.int32(2);
    operation.varS = row.text(3);
}

// On a link table column 0 is the preset id; deleteProduct collects a product's presets this way.
void DatabaseHandler::appendIdColumn0(void* ids, const DatabaseRow& row)
{
    static_cast<std::vector<int64_t>*>(ids)->push_back(row.int64(0));
}

// On a link table column 1 is the far side of the link, the sound type or attribute id that
// getPreset collects.
void DatabaseHandler::appendIdColumn1(void* ids, const DatabaseRow& row)
{
    static_cast<std::vector<int64_t>*>(ids)->push_back(row.int64(1));
}

bool DatabaseHandler::getPresetsOfProduct(int32_t productId, std::vector<PresetRow>& rows)
{
    Guard guard(m_lock);
    // preset_product holds product row ids, so the engine's id is translated first: with product
    // id 40 stored in row 3, the query binds 3. An id missing from the map returns false and
    // leaves rows untouched.
    auto product = m_productIds.find(productId);
    if (product == m_productIds.end() || !m_db)
        return false;
    return Statement(*this, "SELECT * FROM preset JOIN preset_product ON preset.id = preset_product.preset_id "
                            "WHERE preset_product.product_id=?")
        .bind(1, product->second)
        .run(appendPresetRow, &rows);
}

bool DatabaseHandler::getPresetTagsOfProduct(int32_t productId, std::vector<LinkedPresetRow>& rows)
{
    Guard guard(m_lock);
    auto product = m_productIds.find(productId);
    if (product == m_productIds.end() || !m_db)
        return false;
    // The inner joins give one row per pair of attribute and sound type, so 2 attributes and 3
    // sound types make 6 rows for the reader to fold. A preset lacking either kind of link gives
    // no row and is not listed.
    return Statement(*this,
                     "SELECT preset.id, preset.name, author, comment, factory, filepath, preset.version, "
                     "preset_attribute.attribute_id, preset_soundtype.soundtype_id, preset_product.product_id "
                     "from preset INNER JOIN preset_attribute ON preset.id = preset_attribute.preset_id "
                     "INNER JOIN preset_soundtype ON preset.id = preset_soundtype.preset_id "
                     "INNER JOIN preset_product ON preset.id = preset_product.preset_id "
                     "WHERE preset_product.product_id = ?")
        .bind(1, product->second)
        .run(appendTaggedPresetRow, &rows);
}

// The schema makes name unique by itself, so a second product of the same name is refused even
// under another vendor. Nothing here adds the new row to m_productIds; reloadProductIds reads it
// from the table.
bool DatabaseHandler::insertProduct(const ProductRow& row)
{
    return stored([&] {
        return Statement(*this, "INSERT INTO product (vendor, name, version, productid) VALUES (?, ?, ?, ?)")
            .bind(1, row.vendor)
            .bind(2, row.name)
            .bind(3, int64_t{row.version})
            .bind(4, int64_t{row.productId})
            .run();
    });
}

// Finds the row by vendor and name, so row.productId and row.id play no part. An UPDATE that
// matches no row is not an SQL error.
bool DatabaseHandler::updateProductVersion(const ProductRow& row)
{
    return stored([&] {
        return Statement(*this, "UPDATE product SET version=? WHERE vendor=? AND name=?")
            .bind(1, int64_t{row.version})
            .bind(2, row.vendor)
            .bind(3, row.name)
            .run();
    });
}

// Works in two ways. With a product id, the product's presets are deleted along with it, and
// row.id must be the row id read from the database, since the links are looked up by it. Without
// one, the row is found by vendor and name, and both must be given.
bool DatabaseHandler::deleteProduct(const ProductRow& row)
{
    return stored([&] {
        if (row.productId == 0) {
            if (row.vendor.empty() || row.name.empty())
                return false;
            // The presets stay; only their product links go with the product.
            return Statement(*this, "DELETE FROM product WHERE vendor=? AND name=?")
                .bind(1, row.vendor)
                .bind(2, row.name)
                .run();
        }
        Transaction transaction(*this);
        std::vector<int64_t> presets;
        // The ids are collected before anything is deleted, because the links that lead to them
        // cascade away with the presets and the product.
        Statement(*this, "SELECT * FROM preset_product WHERE product_id=?").bind(1, row.id).run(appendIdColumn0, &presets);
        for (int64_t preset : presets)
            Statement(*this, "DELETE FROM preset WHERE id=?").bind(1, preset).run();
        const bool deleted =
            Statement(*this, "DELETE FROM product WHERE productid=?").bind(1, int64_t{row.productId}).run();
        return transaction.commit() && deleted;
    });
}

// When no product has this id the reader is not called and row keeps what it held, so a fresh
// record still has id 0.
bool DatabaseHandler::getProduct(int64_t rowId, ProductRow& row)
{
    Guard guard(m_lock);
    return Statement(*this, "SELECT * FROM product WHERE id=?").bind(1, rowId).run(readProductRow, &row);
}

bool DatabaseHandler::getProducts(std::vector<ProductRow>& rows)
{
    return executeQueryResults("SELECT * FROM product", appendProductRow, &rows);
}

// Empty sub-names are left out of the statement so that their columns hold NULL. The deepest name
// is tested first: a bank with name and subname only takes the second form. SQLite treats NULLs as
// distinct in a UNIQUE constraint, so it does not refuse a repeated bank whose subsubname is NULL.
bool DatabaseHandler::insertBank(const BankRow& row)
{
    return stored([&] {
        if (!row.subsubname.empty())
            return Statement(*this, "INSERT INTO bank_preset (name, subname, subsubname, version, bankid) "
                                    "VALUES (?, ?, ?, ?, ?)")
                .bind(1, row.name)
                .bind(2, row.subname)
                .bind(3, row.subsubname)
                .bind(4, int64_t{row.version})
                .bind(5, int64_t{row.bankId})
                .run();
        if (!row.subname.empty())
            return Statement(*this, "INSERT INTO bank_preset (name, subname, version, bankid) VALUES (?, ?, ?, ?)")
                .bind(1, row.name)
                .bind(2, row.subname)
                .bind(3, int64_t{row.version})
                .bind(4, int64_t{row.bankId})
                .run();
        return Statement(*this, "INSERT INTO bank_preset (name, version, bankid) VALUES (?, ?, ?)")
            .bind(1, row.name)
            .bind(2, int64_t{row.version})
            .bind(3, int64_t{row.bankId})
            .run();
    });
}

bool DatabaseHandler::updateBankVersion(const BankRow& row)
{
    return stored([&] {
        return Statement(*this, "UPDATE bank_preset SET version=? WHERE bankid=?")
            .bind(1, int64_t{row.version})
            .bind(2, int64_t{row.bankId})
            .run();
    });
}

// The schema's cascade reaches the preset_bank links, not the presets, so their rows remain
// without a bank.
bool DatabaseHandler::deleteBank(const BankRow& row)
{
    return stored([&] {
        return Statement(*this, "DELETE FROM bank_preset WHERE bankid=?").bind(1, int64_t{row.bankId}).run();
    });
}

bool DatabaseHandler::getBanks(std::vector<BankRow>& rows)
{
    return executeQueryResults("SELECT * FROM bank_preset", appendBankRow, &rows);
}

// Stores the preset and its links in one transaction. productId and bankId are the engines' ids
// and must be present in the two maps, so the product and bank rows have to be written and the
// maps reloaded first.
bool DatabaseHandler::insertPreset(const LinkedPresetRow& row)
{
    return stored([&] {
        // Reset so that the early return for an unknown product or bank leaves SQLITE_OK rather
        // than the code of some earlier statement.
        m_lastError = SQLITE_OK;
        auto product = m_productIds.find(row.productId);
        auto bank = m_bankIds.find(row.bankId);
        if (product == m_productIds.end() || bank == m_bankIds.end())
            return false;
        Transaction transaction(*this);
        if (!transaction.begun())
            return false;
        const bool inserted =
            Statement(*this, "INSERT INTO preset (name, author, comment, factory, filepath, version) "
                             "VALUES (?, ?, ?, ?, ?, ?)")
                .bind(1, row.name)
                .bind(2, row.author)
                .bind(3, row.comment)
                .bind(4, int64_t{row.factory ? 1 : 0})
                .bind(5, row.filepath)
                .bind(6, int64_t{row.version})
                .run();
        if (!inserted)
            return false;
        // Under the handler lock no other thread's insert can come between.
        const int64_t presetId = sqlite3_last_insert_rowid(m_db->db);
        // Once one link fails, linked stays false, the && skips the remaining inserts, and the
        // commit at the end is not reached.
        bool linked = Statement(*this, "INSERT INTO preset_product (preset_id, product_id) VALUES (?, ?)")
                          .bind(1, presetId)
                          .bind(2, product->second)
                          .run();
        linked = linked && Statement(*this, "INSERT INTO preset_bank (preset_id, bank_preset_id) VALUES (?, ?)")
                               .bind(1, presetId)
                               .bind(2, bank->second)
                               .run();
        // The link tables have the pair as primary key, so an id listed twice breaks the
        // constraint and the whole preset is not committed.
        for (int64_t soundType : row.soundTypes)
            linked = linked && Statement(*this, "INSERT INTO preset_soundtype (preset_id, soundtype_id) VALUES (?, ?)")
                                   .bind(1, presetId)
                                   .bind(2, soundType)
                                   .run();
        for (int64_t attribute : row.attributes)
            linked = linked && Statement(*this, "INSERT INTO preset_attribute (preset_id, attribute_id) VALUES (?, ?)")
                                   .bind(1, presetId)
                                   .bind(2, attribute)
                                   .run();
        return linked && transaction.commit();
    });
}

// Needs the row id from the database; a record with id still 0 matches nothing.
bool DatabaseHandler::updatePresetVersion(const LinkedPresetRow& row)
{
    return stored([&] {
        return Statement(*this, "UPDATE preset SET version=? WHERE id=?")
            .bind(1, int64_t{row.version})
            .bind(2, row.id)
            .run();
    });
}

bool DatabaseHandler::deletePreset(const PresetRow& row)
{
    return stored([&] {
        return Statement(*this, "DELETE FROM preset WHERE id=?").bind(1, row.id).run();
    });
}

// Matches the path as exact text and spares factory presets. The path is not unique in the table,
// so several rows can go at once.
bool DatabaseHandler::deleteUserPresets(const vktstring& filepath)
{
    return stored([&] {
        return Statement(*this, "DELETE FROM preset WHERE filepath=? AND factory=0").bind(1, filepath).run();
    });
}

// Reads the preset first, then its product, bank, sound types and attributes. Pass a fresh record:
// the two lists are appended to, and a false return can leave it partly filled.
bool DatabaseHandler::getPreset(LinkedPresetRow& row, int64_t presetId)
{
    Guard guard(m_lock);
    if (!Statement(*this, "SELECT * FROM preset WHERE id=?").bind(1, presetId).run(readLinkedPresetRow, &row))
        return false;
    // Stays 0 when there is no link. Row ids handed out by SQLite start at 1, so 0 is not found in
    // the map and the call returns false.
    int64_t productRowId = 0;
    if (!Statement(*this, "SELECT * FROM preset_product WHERE preset_id=?")
             .bind(1, row.id)
             .run(keepLastColumn1, &productRowId) ||
        !keyForValue(m_productIds, productRowId, row.productId))
        return false;
    int64_t bankRowId = 0;
    if (!Statement(*this, "SELECT * FROM preset_bank WHERE preset_id=?").bind(1, row.id).run(keepLastColumn1, &bankRowId) ||
        !keyForValue(m_bankIds, bankRowId, row.bankId))
        return false;
    if (!Statement(*this, "SELECT * FROM preset_soundtype WHERE preset_id=?")
             .bind(1, row.id)
             .run(appendIdColumn1, &row.soundTypes))
        return false;
    return Statement(*this, "SELECT * FROM preset_attribute WHERE preset_id=?")
        .bind(1, row.id)
        .run(appendIdColumn1, &row.attributes);
}

bool DatabaseHandler::insertScanningOperation(const ScanningOperationRow& row)
{
    return stored([&] {
        if (!row.varS.empty())
            return Statement(*this, "INSERT INTO preset_scanningoperation (operation, varI, varS) VALUES (?, ?, ?)")
                .bind(1, storedOperation(row.operation))
                .bind(2, int64_t{row.varI})
                .bind(3, row.varS)
                .run();
        return Statement(*this, "INSERT INTO preset_scanningoperation (operation, varI) VALUES (?, ?)")
            .bind(1, storedOperation(row.operation))
            .bind(2, int64_t{row.varI})
            .run();
    });
}

// Removes each row that matches, as the journal may hold equal ones. With varS empty the text is
// not compared, because NULL equals nothing in SQL, so rows with the same operation and varI go
// whatever their text.
bool DatabaseHandler::deleteScanningOperation(const ScanningOperationRow& row)
{
    return stored([&] {
        if (!row.varS.empty())
            return Statement(*this, "DELETE FROM preset_scanningoperation WHERE operation=? AND varI=? AND varS=?")
                .bind(1, storedOperation(row.operation))
                .bind(2, int64_t{row.varI})
                .bind(3, row.varS)
                .run();
        return Statement(*this, "DELETE FROM preset_scanningoperation WHERE operation=? AND varI=?")
            .bind(1, storedOperation(row.operation))
            .bind(2, int64_t{row.varI})
            .run();
    });
}

bool DatabaseHandler::getScanningOperations(std::vector<ScanningOperationRow>& rows)
{
    return executeQueryResults("SELECT * FROM preset_scanningoperation", appendScanningOperationRow, &rows);
}

bool DatabaseHandler::clearScanningOperations()
{
    return stored([&] { return executeQueryNoResults("DELETE FROM preset_scanningoperation"); });
}

void DatabaseHandler::reloadProductIds()
{
    // Held from the clear to the last row, so that no lookup under the lock meets a half-filled
    // map. If the query fails the map stays empty and product lookups return false.
    Guard guard(m_lock);
    m_productIds.clear();
    executeQueryResults(
        "SELECT * FROM product",
        [](void* map, const DatabaseRow& row) {
            // Maps product id to row id. emplace keeps the first entry, so rows 1 and 2 both
            // carrying product id 40 give 40 -> 1.
            static_cast<std::map<int32_t, int64_t>*>(map)->emplace(row.int32(4), row.int64(0));
        },
        &m_productIds);
}

void DatabaseHandler::reloadBankIds()
{
    Guard guard(m_lock);
    m_bankIds.clear();
    executeQueryResults(
        "SELECT * FROM bank_preset",
        [](void* map, const DatabaseRow& row) {
            // Here the engines' id is in column 5, not 4 as for products; column 4 is the bank's
            // version.
            static_cast<std::map<int32_t, int64_t>*>(map)->emplace(row.int32(5), row.int64(0));
        },
        &m_bankIds);
}

// Hands out a copy so the caller can look up names without holding the lock. insert does not
// overwrite, so names already in target keep their ids.
void DatabaseHandler::copyAttributeIds(std::map<vktstring, int64_t>& target)
{
    Guard guard(m_lock);
    target.insert(m_attributeIds.begin(), m_attributeIds.end());
}

void DatabaseHandler::copySoundTypeIds(std::map<vktstring, int64_t>& target)
{
    Guard guard(m_lock);
    target.insert(m_soundTypeIds.begin(), m_soundTypeIds.end());
}

} // namespace tessiv::Vexa
