// The four lists filled once from built-in tables: modulation sources, layers (from
// the GUI property "modulationLayersContents"), curve functions and maths modes.
#pragma once

#include "KV01ModulationLinksDataSource.h"

#include <cstdint>
#include <map>
#include <string>

// Root 0, "None" 1 (every modulation flag), then the step editors, the envelopes
// (only with them), the MIDI controllers and the fixed MIDI, MPE, expression and
// random sources, each category made on first use.
class KV01ModulationLinksDataSourceSources : public KV01ModulationLinksDataSource {
public:
    KV01ModulationLinksDataSourceSources(const std::string& name, bool withEnvelopes);

    bool getModFlags(std::uint32_t code, std::uint16_t& out) const;
    bool getExFlags(std::uint32_t code, std::uint16_t& out) const;
    // A product's own names for sources, by code name ("CC7" -> "CC 7 Volume"): label and
    // node name both, so that menus, cells and typed text agree. Codes stay.
    void renameSources(const std::map<std::string, std::string>& byCodeName);

private:
    void addRow(std::uint32_t& counter, const std::string& label, const std::string& codeName,
                const std::string& category, std::uint16_t modFlags, std::uint16_t exFlags);

    std::map<std::uint32_t, std::uint16_t> modFlags;
    std::map<std::uint32_t, std::uint16_t> exFlags;
};

// Root kLayersRootCode; pair i of the ";"-separated text (label and code name, then
// the shown name) becomes code i. An odd number of parts gives no layer at all.
class KV01ModulationLinksDataSourceLayers : public KV01ModulationLinksDataSource {
public:
    static constexpr std::uint32_t kLayersRootCode = 21123231;

    KV01ModulationLinksDataSourceLayers(const std::string& name, const std::string& layersText);
    bool getDisplayName(std::uint32_t code, std::string& out) const override;

private:
    std::map<std::uint32_t, std::string> ownDisplayNames;
};

// Linear, Squared, Cube, Square Root, Switch and, under "Inverse", the same five
// inverted (labels repeat; their display names tell them apart).
class KV01ModulationLinksDataSourceFuncs : public KV01ModulationLinksDataSource {
public:
    explicit KV01ModulationLinksDataSourceFuncs(const std::string& name);
    bool getDisplayName(std::uint32_t code, std::string& out) const override;

private:
    std::map<std::uint32_t, std::string> ownDisplayNames;
};

// One entry per modulation mode bit: Replace 1, Offset 2, Accum 3, Scale 4.
class KV01ModulationLinksDataSourceMaths : public KV01ModulationLinksDataSource {
public:
    explicit KV01ModulationLinksDataSourceMaths(const std::string& name);

    bool getModeFlags(std::uint32_t code, std::uint8_t& out) const;

private:
    std::map<std::uint32_t, std::uint8_t> modes;
};
