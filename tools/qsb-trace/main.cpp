// qsb-trace <script>: drives the synth controller of the test product from a text
// script and prints, per command, the command and then one line per listener call,
// hook and published modulator value. Golden traces under tests/ compare against it.
//
// Script lines (numbers decimal unless noted; "#" starts a comment):
//   setup [flags]                 set-up with the recording listeners
//   mode N                        MIDI mode
//   midi S D1 D2                  one MIDI message, bytes in hex
//   noteon_expr part id key velocity tuning
//   noteoff_expr part id key
//   expr part id kind value
//   bendrange C | tune C | voices N | retrigger 0/1 | keychange 0/1 | sensitivity S | fixedkey K
//   zone layer zone | stored zone count | mpelayout
//   slot S number value           automation-slot parameter (number 0 switches the slot)
//   matrix TEXT                   matrix text; "\n" and "\r" in TEXT end a row
//   freq part voice               prints the voice's frequency
// After set-up, mode and voice-count commands only the number of calls is printed.
#include "TestSynth.h"

#include <TVK/TimeUtil.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include "ToolHelp.h"

namespace {

std::string unescapeRows(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == 'n' || text[i + 1] == 'r')) {
            out += text[i + 1] == 'n' ? '\n' : '\r';
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

bool runLine(fwtest::TestSynth& s, const std::string& line)
{
    std::istringstream in(line);
    std::string cmd;
    in >> cmd;
    if (cmd.empty() || cmd[0] == '#')
        return true;
    std::cout << "> " << line << "\n";
    if (cmd == "setup") {
        unsigned flags = 0;
        in >> flags;
        s.setUpDefault(flags);
    } else if (cmd == "mode") {
        int mode = 0;
        if (!(in >> mode))
            return false;
        s.setMidiMode(mode);
    } else if (cmd == "midi") {
        unsigned st = 0, d1 = 0, d2 = 0;
        if (!(in >> std::hex >> st >> d1 >> d2))
            return false;
        s.midiMessage(static_cast<uint8_t>(st), static_cast<uint8_t>(d1), static_cast<uint8_t>(d2));
    } else if (cmd == "noteon_expr") {
        uint64_t part;
        int32_t id;
        unsigned key;
        float vel, tuning;
        if (!(in >> part >> id >> key >> vel >> tuning))
            return false;
        s.noteOnExpression(part, id, static_cast<uint8_t>(key), vel, tuning);
    } else if (cmd == "noteoff_expr") {
        uint64_t part;
        int32_t id;
        unsigned key;
        if (!(in >> part >> id >> key))
            return false;
        s.noteOffExpression(part, id, static_cast<uint8_t>(key));
    } else if (cmd == "expr") {
        uint64_t part;
        int32_t id, kind;
        float value;
        if (!(in >> part >> id >> kind >> value))
            return false;
        s.noteExpression(part, id, kind, value);
    } else if (cmd == "bendrange" || cmd == "tune" || cmd == "sensitivity") {
        float v;
        if (!(in >> v))
            return false;
        if (cmd == "bendrange")
            s.setBendRange(v);
        else if (cmd == "tune")
            s.setMasterTune(v);
        else
            s.setVelocitySensitivity(v);
    } else if (cmd == "voices" || cmd == "retrigger" || cmd == "keychange" || cmd == "fixedkey") {
        uint64_t v;
        if (!(in >> v))
            return false;
        if (cmd == "voices")
            s.setVoiceCountAll(v);
        else if (cmd == "retrigger")
            s.setMonoRetrigger(v != 0);
        else if (cmd == "keychange")
            s.setMonoKeyChange(v != 0);
        else
            s.setFixedKey(static_cast<uint8_t>(v));
    } else if (cmd == "zone" || cmd == "stored") {
        uint64_t a, b;
        if (!(in >> a >> b) || a >= QSB::kLayerCount || b > 15)
            return false;
        if (cmd == "zone") {
            if (b > 1)
                return false;
            s.setLayerZone(a, b);
        } else {
            if (a > 1)
                return false;
            s.setStoredZoneMembers(a, b);
        }
    } else if (cmd == "mpelayout") {
        s.applyMpeLayout();
    } else if (cmd == "slot") {
        uint64_t slot;
        uint32_t number;
        float value;
        if (!(in >> slot >> number >> value))
            return false;
        s.setAutomSlotParameter(slot, number, value);
    } else if (cmd == "matrix") {
        std::string rest;
        std::getline(in, rest);
        if (!rest.empty() && rest[0] == ' ')
            rest.erase(0, 1);
        s.setCustomData(unescapeRows(rest).c_str(), 1);
    } else if (cmd == "freq") {
        uint64_t part, voice;
        if (!(in >> part >> voice) || voice >= QSB::kMaxVoices)
            return false;
        char text[64];
        std::snprintf(text, sizeof(text), "freq p%llu v%llu %.3f", static_cast<unsigned long long>(part),
                      static_cast<unsigned long long>(voice), static_cast<double>(s.voiceFrequency(part, voice)));
        s.log.lines.push_back(text);
    } else {
        return false;
    }
    return true;
}

} // namespace

void usage()
{
    std::cerr << "usage: qsb-trace <script>\n"
                 "  runs a script of MIDI, note expressions, master settings and matrix texts on the\n"
                 "  test product and prints every listener call it causes\n";
}

int main(int argc, char** argv)
{
    if (toolhelp::asked(argc, argv))
        return toolhelp::answer(usage);
    if (argc != 2) {
        usage();
        return 2;
    }
    std::ifstream file(argv[1]);
    if (!file) {
        std::cerr << "qsb-trace: cannot read " << argv[1] << "\n";
        return 1;
    }
    disableRandomness();
    fwtest::TestSynth synth;
    synth.log.clear();
    std::string line;
    int number = 0;
    while (std::getline(file, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!runLine(synth, line)) {
            std::cerr << "qsb-trace: line " << number << ": cannot read \"" << line << "\"\n";
            return 1;
        }
        // A reset kills every voice of every part on every layer: count those calls
        // rather than list them, so the trace shows what the music did.
        std::istringstream head(line);
        std::string cmd;
        head >> cmd;
        if (cmd == "setup" || cmd == "mode" || cmd == "voices")
            std::cout << "= " << synth.log.lines.size() << " calls\n";
        else
            for (const auto& l : synth.log.lines)
                std::cout << l << "\n";
        synth.log.clear();
    }
    return 0;
}
