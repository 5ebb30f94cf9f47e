// The non-visual end of assignment maps and named browsers: it edits the assignment
// rows (row number -> key/value texts) kept in 0x7E87 custom-data blocks. Work comes
// from the editor (map commands under one of the target's names, browser items under
// its browser name) and from files dropped on containers that use it as their drop
// listener. A map or browser name finds its block through `mappings` (name -> block
// id, the index field of the block's key) and the blocks the engine announced.
//
// Every change is written back into the block and announced to its other clients
// (kind 2, argument -1). A row map that no longer fits the block's text area is not
// written: the block keeps its rows, with an error line.
//
// [user-interface thread]
#pragma once

#include "AssignmentMap.h"
#include "BrowserTargetItemLoad.h"
#include "CViewContainer.h"
#include "CustomData.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

struct KV01AssignmentMapTargetSettings {
    int32_t fileType = -1;
    int32_t fileSubType = -1;
    int32_t numRows = 0;
    // Map names the editor registers the target under.
    std::vector<std::string> names;
    std::vector<std::string> browserTargetNames;
    // Map or browser name -> block id; the first id of a name stays.
    std::map<std::string, int64_t> mappings;
    std::string dropListenerName;
    bool fileDrop = false;
    // Lower-case extensions without the dot; a dropped file's extension is compared
    // after lowering it.
    std::vector<std::string> fileExtensions;
    bool fileMulti = false;
    bool useCommands = false;
};

class KV01AssignmentMapTarget : public AssignmentMapTarget,
                                public BrowserTargetItemLoad,
                                public tessiv::Vexa::CustomDataClient,
                                public CDropListener {
public:
    // The announcement of a change that the target wrote.
    static constexpr int32_t kChangedArgument = -1;
    // "select" announces the row with this bit set and writes nothing.
    static constexpr int32_t kSelectBit = 65536;
    static constexpr int32_t kAssignmentBlockType = 0x7E87;

    explicit KV01AssignmentMapTarget(const KV01AssignmentMapTargetSettings& settings);
    ~KV01AssignmentMapTarget() override = default;

    // "select", "load", "unload", "unloadAll" on the block of mapName.
    void assignmentCommand(const std::string& command, int32_t row, const std::string& path,
                           const std::string& mapName) override;
    // "unloadMulti" on mapName's block; "move" and "copy" inside mapName's block (no
    // other map) or from otherMap's block into mapName's.
    void assignmentRowsCommand(const std::string& command, const std::vector<int32_t>& rows,
                               const std::vector<int32_t>& destinations, const std::string& otherMap,
                               const std::string& mapName) override;
    // The multi-load brackets change nothing here.
    void assignmentBatch(const std::string& command, const std::string& mapName) override;
    // "load": the path into row 0 of the browser's block.
    void loadItem(const std::string& command, const std::string& path, const std::string& browserName) override;
    // Keeps the first 0x7E87 block announced under each id.
    void onCustomData(const tessiv::Vexa::CustomDataKey& key, uint32_t kind, int32_t argument) override;

    int32_t acceptsFiles() override { return m_settings.fileDrop ? 1 : 0; }
    int32_t acceptsText() override { return 0; }
    int32_t acceptsUrl(const std::string&) override { return 0; }
    int32_t acceptsFileName(const std::string&) override { return 0; }
    // Listed extensions only, into row 0 of the first mapping's block: the first such
    // file, or with fileMulti each in turn.
    void onFilesDropped(const std::set<std::string>& files, int32_t x, int32_t y, int32_t operation) override;
    void onUrlDropped(const std::string&, int32_t, int32_t, int32_t) override {}
    void onTextDropped(const std::string&, int32_t, int32_t, int32_t) override {}
    const char* getDropListenerName() const override { return m_settings.dropListenerName.c_str(); }

    const KV01AssignmentMapTargetSettings& settings() const { return m_settings; }
    // The block of a map or browser name, or null.
    tessiv::Vexa::CustomData* blockOf(const std::string& name) const;
    const std::map<int64_t, tessiv::Vexa::CustomData*>& blocks() const { return m_blocks; }

private:
    // The path into the row (made when missing); the shared step of every load.
    void assignPath(tessiv::Vexa::CustomData* block, int32_t row, const std::string& path);
    bool loadsFiles() const { return m_settings.fileType == 6 && m_settings.fileSubType == 7; }
    void moveOrCopy(const std::string& command, const std::vector<int32_t>& rows,
                    const std::vector<int32_t>& destinations, const std::string& otherMap,
                    const std::string& mapName);
    int64_t idOf(const std::string& name, bool& found) const;

    KV01AssignmentMapTargetSettings m_settings;
    std::map<int64_t, tessiv::Vexa::CustomData*> m_blocks;
};
