/*
 * Builds one SFZEffect from an effect or midi section and appends it to the file. Opcodes go
 * through the effect table's parsers, but the bus, the tdfir type and the tdfir_ prefix are
 * handled here first.
 */
#include "SFZEffectTable.h"
#include "SFZSections.h"

#include <TVK/Strings.h>

namespace tessiv::Vexa {

namespace {

const char* const kConvolver = "com.Tessiv.Convolver.Simple";

bool runEffectParser(SFZFile& file, SFZEffect& effect, const std::string& name, const OpcodeEntry& entry)
{
    const EffectParser* parser = findEffectParser(name);
    // An unknown name and a refused value both give false, so the caller treats them alike.
    return parser && parser->parse(entry, file.control, effect, file);
}

} // namespace

void parseEffectSection(SFZFile& file, std::string& log, const SFZSection& section, SFZEffectKind kind,
                        uint64_t ordinal)
{
    SFZEffect effect;
    file.raiseLevel(1);
    if (kind == SFZEffectKind::Midi) {
        if (file.opcodeLevel == 1)
            file.raiseLevel(2);
        effect.bus = "midi";
    }
    for (const auto& [name, entry] : section.opcodes) {
        std::string value;
        toLowerCase(entry.value, value);
        if (name == "bus") {
            if (kind == SFZEffectKind::Midi && value != "midi") {
                log += "<effect>: midi bus discrepancy " + name + ":" + value + "\n";
                // Leaves before the push_back, so the whole midi section is dropped.
                return;
            }
            effect.bus = value;
        } else if (name == "type" && value == "tdfir") {
            effect.type = kConvolver;
        } else if (name.rfind("tdfir_", 0) == 0) {
            // The prefix alone selects the convolver, and tdfir_dry is looked up as dry.
            effect.type = kConvolver;
            if (!runEffectParser(file, effect, name.substr(6), entry))
                log += "<effect#" + std::to_string(ordinal + 1) + "> Unsupported tdfir opcode " + name + ":" + value +
                       "\n";
        } else if (!runEffectParser(file, effect, name, entry)) {
            // Keeps the lowercased value, while the parsers get the entry as it came.
            effect.otherOpcodes.emplace(name, OpcodeEntry{entry.indices, value});
        }
    }
    file.effects.push_back(std::move(effect));
}

} // namespace tessiv::Vexa
