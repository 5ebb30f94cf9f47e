// How an assignment map, the editor that routes its commands and the targets behind a
// map's name talk to each other. Commands are plain texts ("select", "load", "unload",
// "unloadAll", "unloadMulti", "move", "copy", "load_multi_start", "load_multi_stop").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class AssignmentMap {
public:
    virtual ~AssignmentMap() = default;
    virtual std::string getAssignmentMapName() const = 0;
};

// The editor: it asks the map for its name and hands each command to the targets
// registered under it.
class AssignmentMapSelectionHandler {
public:
    virtual ~AssignmentMapSelectionHandler() = default;
    virtual void onAssignmentCommand(AssignmentMap* map, const std::string& command, int32_t index,
                                     const std::string& extra) = 0;
    virtual void onAssignmentRows(AssignmentMap* map, const std::string& command, const std::vector<int32_t>& rows,
                                  const std::string& extra) = 0;
    // Same arguments and effect as onAssignmentCommand.
    virtual void onAssignmentItem(AssignmentMap* map, const std::string& command, int32_t index,
                                  const std::string& extra) = 0;
    virtual void onAssignmentTransfer(AssignmentMap* map, const std::string& command,
                                      const std::vector<int32_t>& sources, const std::vector<int32_t>& destinations,
                                      const std::string& extra) = 0;
    virtual void onAssignmentBatch(AssignmentMap* map, const std::string& command) = 0;
};

// Whatever owns the entries a map shows: a wave editor's pool or an assignment target.
class AssignmentMapTarget {
public:
    virtual ~AssignmentMapTarget() = default;
    virtual void assignmentCommand(const std::string& command, int32_t index, const std::string& extra,
                                   const std::string& mapName) = 0;
    virtual void assignmentRowsCommand(const std::string& command, const std::vector<int32_t>& rows,
                                       const std::vector<int32_t>& destinations, const std::string& extra,
                                       const std::string& mapName) = 0;
    virtual void assignmentBatch(const std::string& command, const std::string& mapName) = 0;
};

// Told the name of a pool entry; a wave editor keeps a list of these for its pool's maps.
class KV01WaveEditorPoolListener {
public:
    virtual ~KV01WaveEditorPoolListener() = default;
    virtual void onPoolEntryName(int32_t entry, const std::string& name) = 0;
};
