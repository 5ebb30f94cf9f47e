/*
 * Copies the opcodes of one control section into the file's control values and its per-controller
 * table, where defaults, labels and display settings live. It needs the canonical names and
 * indices made by the cleaning pass. Because the results go straight into the file, a later
 * control section overrides what an earlier one set and leaves the rest alone. Bad values and
 * unknown names are logged without stopping the loop.
 */
#include "SFZCurves.h"
#include "SFZSections.h"
#include "SFZValueReaders.h"

#include <TVK/ParameterInfo.h>
#include <TVK/Strings.h>

#include <cerrno>
#include <cstdio>

namespace tessiv::Vexa {

namespace {

int32_t int32OrZero(const std::string& value) { return static_cast<int32_t>(low32(integerOrZero(value))); }

// A controller default or display setting: a number beyond the double range reads
// as 0 rather than as the reader's overflow stand-in.
float controllerReal(const std::string& value)
{
    // Cleared first because a successful conversion does not reset errno; an old ERANGE would turn
    // a good number into 0.
    errno = 0;
    const double v = readReal(value);
    return errno == ERANGE ? 0.0f : static_cast<float>(v);
}

} // namespace

void parseControlSection(SFZFile& file, std::string& log, const SFZSection& section, uint64_t ordinal)
{
    // Ordinals count from 0 but the log counts from 1, so ordinal 0 reads "<control#1>".
    const std::string where = "<control#" + std::to_string(ordinal + 1) + "> ";
    SFZControlValues& control = file.control;
    for (const auto& [name, entry] : section.opcodes) {
        // The lower-case copy serves keywords and numbers; labels and formats are taken from
        // entry.value, which keeps its case.
        std::string value;
        toLowerCase(entry.value, value);
        const auto cc = static_cast<uint16_t>(static_cast<uint32_t>(entry.indices.index[0]));
        // Looked up on demand, so opcodes without a controller, and a refused set_cc, do not touch
        // the controller table.
        auto info = [&]() -> ControllerInfo& { return file.index.controllers[cc]; };
        // Left empty on purpose: the sample pre-pass reads default_path, and matching the names
        // here keeps them out of the unknown-opcode log.
        if (name == "default_path" || name == "prefix_sfz_path") {
        } else if (name == "octave_offset") {
            control.octave_offset = int32OrZero(value);
        } else if (name == "sw_octave_offset") {
            control.sw_octave_offset = int32OrZero(value);
        } else if (name == "note_offset") {
            control.note_offset = int32OrZero(value);
        } else if (name == "sw_note_offset") {
            control.sw_note_offset = int32OrZero(value);
        } else if (name == "loop_end_offset") {
            control.loop_end_offset = int32OrZero(value);
        } else if (name == "seq_mode") {
            if (value == "local")
                control.seq_mode = 0;
            else if (value == "global_key")
                control.seq_mode = 1;
            else
                log += where + "seq_mode unknown mode:" + value + "\n";
        } else if (name == "hint_max_channels") {
            control.hint_max_channels = lowByte(integerOrZero(value));
        } else if (name == "hint_min_samplerate") {
            // Reads the leading digits only: "44100hz" gives 44100, and text without a number
            // gives 0.
            unsigned long long rate = 0;
            control.hint_min_samplerate = std::sscanf(value.c_str(), "%llu", &rate) == 1 ? rate : 0;
        } else if (name == "user_label&") {
            control.userLabels[entry.indices.index[0]] = entry.value;
        } else if (name == "set_cc&") {
            const int64_t v = integerOrZero(value);
            // The value indexes fractionTable below, so this check also keeps the lookup within 0
            // to 127.
            if (v < 0 || v > 127) {
                log += where + "set_cc" + std::to_string(cc) + " out of bound:" + std::to_string(v) + "\n";
                continue;
            }
            ControllerInfo& c = info();
            c.defaultValue = static_cast<float>(fractionTable[static_cast<size_t>(v)]);
            c.hasDefault = true;
            c.highResolution = false;
        } else if (name == "set_hdcc&") {
            // Taken as written, with no range check or table. set_cc and set_hdcc write the same
            // three fields, so whichever the loop reaches last decides the default.
            ControllerInfo& c = info();
            c.defaultValue = controllerReal(value);
            c.hasDefault = true;
            c.highResolution = true;
        } else if (name == "set_realcc&") {
            // Only marks the file; the opcode's value is not used.
            file.deprecatedOpcodes = true;
        } else if (name == "label_cc&") {
            info().label = entry.value;
        } else if (name == "display_mode_cc&") {
            info().displayMode = static_cast<int32_t>(ParameterInfo::getDisplayModeFromText(entry.value));
        } else if (name == "display_format_cc&") {
            info().displayFormat = entry.value;
        } else if (name == "display_offset_cc&") {
            info().displayOffset = controllerReal(value);
        } else if (name == "display_factor_cc&") {
            info().displayFactor = controllerReal(value);
        } else if (name.rfind("hint_", 0) != 0) {
            // Names starting with "hint_" never get here, so hints read by the sample pre-pass,
            // and unknown ones, pass without a log line.
            log += where + "Unknown Opcode : " + name + "=" + value + "\n";
        }
    }
}

} // namespace tessiv::Vexa
