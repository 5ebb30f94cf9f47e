// One preset file in memory: its targets by key and the parameter range a load
// applies (firstParameter 0 or lastParameter 0xFFFF means all parameters).
//
// Presets are short-lived: a slot builds one from a request, opens the file,
// applies every target under its own lock and drops it; to save, it fills one
// target, puts it into `targets` and calls save. The file is a "Preset" root with
// "Target" children (SerialTarget.h).
#pragma once

#include "SerialTarget.h"

#include <PresetRequest.h>

#include <TVK/Strings.h>

#include <cstdint>
#include <map>
#include <string>

class TiXmlDocument;

namespace tessiv::Vexa {

class Preset {
public:
    Preset() = default;
    // Copies the target name and the parameter range; the path goes to open.
    explicit Preset(const PresetRequest& request);
    virtual ~Preset() = default;

    // Reads the file. True also for a missing, unparsable or foreign file (an empty
    // preset, an error line and loadFailed() set); false only when reading failed
    // unexpectedly.
    bool open(const vktstring& path);
    // The same from a document held in memory; `folder` stays empty.
    bool openText(const std::string& xml);
    // Writes a file beside the path and renames it over the path (writeFile), so the
    // old file survives a failed save. False, with one error line, writing nothing,
    // when a target cannot be written whole or the file cannot be written.
    bool save(const vktstring& path, int32_t productId) const;

    // The last open found no readable preset (missing file, parse error, wrong root).
    bool loadFailed() const { return m_loadFailed; }

    int32_t productID = -1;
    vktstring folder;
    std::map<std::string, SerialTarget> targets;
    std::string target; // the request's target name: when set, every target lands here
    uint16_t firstParameter = 0;
    uint16_t lastParameter = 0xFFFF;

private:
    bool readDocument(TiXmlDocument& document);
    bool readTarget(const TiXmlElement* element);

    bool m_loadFailed = false;
};

} // namespace tessiv::Vexa
