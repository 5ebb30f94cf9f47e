/*
 * Edits assignment rows by reading a block's whole row map, changing that copy and writing it all
 * back, so a change counts for nothing until storeRows accepts it. Names lead through the
 * configured mappings to an id, and from there to a block that onCustomData has collected; until
 * that block is announced, commands on its name do nothing. Single loads, browser items and
 * dropped files meet in assignPath, while moves and copies lift their rows out first and place
 * them afterwards.
 */
#include "KV01AssignmentMapTarget.h"

#include "CustomDataText.h"

#include <TVK/Log.h>
#include <TVK/Paths.h>
#include <TVK/Strings.h>

#include <algorithm>
#include <vector>

using tessiv::Vexa::CustomData;
using tessiv::Vexa::NestedMap;

namespace {

// Every row needs at least its line break in the text area, so a row at or past the
// area's length can never be stored; negative rows would widen to such numbers.
bool storableRow(int32_t row)
{
    return row >= 0 && size_t(row) < tessiv::Vexa::kNestedMapTextArea;
}

NestedMap readRows(const CustomData* block)
{
    NestedMap rows;
    tessiv::Vexa::readNestedMap(block, rows, false);
    return rows;
}

} // namespace

KV01AssignmentMapTarget::KV01AssignmentMapTarget(const KV01AssignmentMapTargetSettings& settings)
    : m_settings(settings)
{
}

// Returns 0 for an unknown name as well as for a name mapped to id 0, so callers have to look at
// found to tell them apart.
int64_t KV01AssignmentMapTarget::idOf(const std::string& name, bool& found) const
{
    const auto it = m_settings.mappings.find(name);
    found = it != m_settings.mappings.end();
    return found ? it->second : 0;
}

// Null has two causes: the name is not in the mappings, or its id has no announced block yet.
CustomData* KV01AssignmentMapTarget::blockOf(const std::string& name) const
{
    bool found = false;
    const int64_t id = idOf(name, found);
    if (!found)
        return nullptr;
    const auto block = m_blocks.find(id);
    return block == m_blocks.end() ? nullptr : block->second;
}

namespace {

// Writes the rows into the block and tells its other clients; rows that no longer fit
// leave the block as it was.
bool storeRows(CustomData* block, const NestedMap& rows, tessiv::Vexa::CustomDataClient* sender)
{
    // The notice follows a successful write only, so clients are not told of rows that the block
    // does not hold.
    if (!tessiv::Vexa::writeNestedMapIfFits(block, rows)) {
        logError("KV01AssignmentMapTarget: ", int64_t(rows.size()),
                 " assignment rows do not fit their custom data; the rows stay as they were");
        return false;
    }
    tessiv::Vexa::notifyChanged(block, sender, 2, KV01AssignmentMapTarget::kChangedArgument);
    return true;
}

} // namespace

void KV01AssignmentMapTarget::assignPath(CustomData* block, int32_t row, const std::string& path)
{
    // The null test lets callers hand over the result of blockOf or of a failed lookup unchecked.
    if (!block || path.empty() || !loadsFiles() || !storableRow(row))
        return;
    NestedMap rows = readRows(block);
    const auto slot = uint64_t(row);
    const auto existing = rows.find(slot);
    // With commands in use, a missing row becomes command "load" plus the path. An existing row
    // with command "copy", path "a" and a filename ends as command "copy" with the new path and no
    // filename, because emplace leaves a present key alone while the path is overwritten.
    if (existing == rows.end()) {
        auto& made = rows[slot];
        if (m_settings.useCommands)
            made["command"] = "load";
        made["path"] = path;
    } else {
        auto& entries = existing->second;
        // A command the row already carries (a copy, a rename) stays.
        if (m_settings.useCommands)
            entries.emplace("command", "load");
        entries["path"] = path;
        entries.erase("filename");
    }
    storeRows(block, rows, this);
}

void KV01AssignmentMapTarget::assignmentCommand(const std::string& command, int32_t row, const std::string& path,
                                                const std::string& mapName)
{
    CustomData* block = blockOf(mapName);
    if (!block)
        return;
    if (command == "select") {
        // The row travels in the low bits next to the flag: row 3 is announced as 65539.
        tessiv::Vexa::notifyChanged(block, this, 2, row | kSelectBit);
    } else if (command == "load") {
        assignPath(block, row, path);
    } else if (command == "unload") {
        // Unlike a load, an unload does not depend on the configured file type.
        NestedMap rows = readRows(block);
        if (row >= 0)
            rows.erase(uint64_t(row));
        storeRows(block, rows, this);
    } else if (command == "unloadAll") {
        storeRows(block, {}, this);
    }
}

void KV01AssignmentMapTarget::assignmentRowsCommand(const std::string& command, const std::vector<int32_t>& rows,
                                                    const std::vector<int32_t>& destinations,
                                                    const std::string& otherMap, const std::string& mapName)
{
    if (command == "unloadMulti") {
        CustomData* block = blockOf(mapName);
        if (!block)
            return;
        // All rows go in one read and one write, so clients hear one notice. A row listed twice
        // does no harm, as the second erase finds nothing.
        NestedMap entries = readRows(block);
        for (int32_t row : rows)
            if (row >= 0)
                entries.erase(uint64_t(row));
        storeRows(block, entries, this);
    } else if (command == "move" || command == "copy") {
        moveOrCopy(command, rows, destinations, otherMap, mapName);
    }
}

void KV01AssignmentMapTarget::moveOrCopy(const std::string& command, const std::vector<int32_t>& rows,
                                         const std::vector<int32_t>& destinations, const std::string& otherMap,
                                         const std::string& mapName)
{
    bool destinationFound = false, sourceFound = false;
    const int64_t destinationId = idOf(mapName, destinationFound);
    // Without another map the source is the destination, so both ids noted in the moved rows are
    // the same.
    const int64_t sourceId = otherMap.empty() ? destinationId : idOf(otherMap, sourceFound);
    CustomData* destination = blockOf(mapName);
    CustomData* source = otherMap.empty() ? destination : blockOf(otherMap);
    if (!destination || !source)
        return;
    // Two names of one block are one map: reading it twice would let the second
    // write undo the first.
    const bool oneMap = destination == source;
    NestedMap destinationRows = readRows(destination);
    NestedMap sourceRowsStore;
    // For one map this reference is the destination map itself, so rows erased by a move are
    // missing from the very map that is stored below. For two maps it refers to the separate store
    // filled here.
    NestedMap& sourceRows = oneMap ? destinationRows : (sourceRowsStore = readRows(source));

    std::vector<std::map<std::string, std::string>> collected;
    collected.reserve(rows.size());
    // Every source row is lifted before any destination is written, so overlapping ranges work:
    // moving rows 1 and 2 to 2 and 3 first takes both out, then places them, and row 1 ends up
    // gone.
    for (int32_t r : rows) {
        const auto found = r >= 0 ? sourceRows.find(uint64_t(r)) : sourceRows.end();
        if (found == sourceRows.end()) {
            // An absent row still takes a place, which keeps collected[i] paired with
            // destinations[i].
            collected.emplace_back();
            continue;
        }
        // This has to be a copy: the source keeps its own row on "copy", and on "move" the erase
        // below ends the life of what found points to.
        auto entries = found->second;
        if (m_settings.useCommands)
            entries["command"] = command;
        entries["source_cdi"] = std::to_string(uint64_t(sourceId));
        entries["source_slot"] = std::to_string(r);
        entries["dest_cdi"] = std::to_string(uint64_t(destinationId));
        collected.push_back(std::move(entries));
        if (command == "move")
            sourceRows.erase(found);
    }
    // The lists may differ in length; the shorter one bounds the indexing. A destination named
    // twice keeps the later row.
    const size_t pairs = std::min(collected.size(), destinations.size());
    for (size_t i = 0; i < pairs; ++i)
        if (storableRow(destinations[i]))
            destinationRows[uint64_t(destinations[i])] = std::move(collected[i]);
    storeRows(destination, destinationRows, this);
    if (!oneMap)
        storeRows(source, sourceRows, this);
}

void KV01AssignmentMapTarget::assignmentBatch(const std::string&, const std::string&) {}

void KV01AssignmentMapTarget::loadItem(const std::string& command, const std::string& path,
                                       const std::string& browserName)
{
    if (command != "load")
        return;
    assignPath(blockOf(browserName), 0, path);
}

void KV01AssignmentMapTarget::onCustomData(const tessiv::Vexa::CustomDataKey& key, uint32_t, int32_t)
{
    if (!key.block || key.block->type != kAssignmentBlockType)
        return;
    // The pointer is borrowed: the target stores it for lookups and does not delete the block.
    m_blocks.emplace(key.index, key.block);
}

void KV01AssignmentMapTarget::onFilesDropped(const std::set<std::string>& files, int32_t, int32_t, int32_t)
{
    // The set yields paths in ascending order, so without fileMulti the lowest matching path wins,
    // not the one picked up first.
    for (const std::string& path : files) {
        vktstring extension;
        toLowerCase(getFileExtension(path), extension);
        const auto& listed = m_settings.fileExtensions;
        if (std::find(listed.begin(), listed.end(), std::string(extension)) == listed.end())
            continue;
        if (m_settings.mappings.empty() || !loadsFiles())
            continue;
        // The map is sorted by name, so this is the lowest name, whatever order the mappings were
        // set up in.
        const auto block = m_blocks.find(m_settings.mappings.begin()->second);
        if (block == m_blocks.end())
            continue;
        assignPath(block->second, 0, path);
        if (!m_settings.fileMulti)
            return;
    }
}
