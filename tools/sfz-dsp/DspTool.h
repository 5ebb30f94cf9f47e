// Shared pieces of the sfz-dsp subcommands.
#pragma once

#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace tessiv::Vexa {
struct SFZFile;
}

namespace sfzdsp {

using Options = std::map<std::string, std::string>;

// Prints the usage text; 1.
int usage();

// True when the whole text is a number.
bool number(const std::string& text, double& out);
// "--key value" pairs from argv[2] on, over the defaults already in opts.
void readOptions(int argc, char** argv, Options& opts);
// Numbers of the named options; false when one is missing or not a number.
bool numbers(const Options& opts, std::initializer_list<std::pair<const char*, double*>> wanted);

struct ScriptEvent {
    long frame;
    std::string what;
    double a = 0, b = 0;
};
// Script lines "FRAME release", "FRAME cut", "FRAME cc N VALUE", and with bend
// "FRAME bend VALUE"; an empty path is no script.
bool readEvents(const std::string& path, std::vector<ScriptEvent>& events, bool bend = false);

// Offline rendering waits for the streamer between blocks, as a bounce would.
void waitForReads();

// Loads "<region> sample=*silence OPCODES" through the file reader.
bool openRegion(const std::string& opcodes, double rate, tessiv::Vexa::SFZFile& file);

// Subcommands on one region's voice blocks; each returns the process exit code.
int runEnvelope(int argc, char** argv);
int runLFO(int argc, char** argv);
int runVariable(int argc, char** argv);
int runFilter(int argc, char** argv);
int runEffect(int argc, char** argv);
int runVolume(int argc, char** argv);
// One sound source rendered for one voice (SourceRender.cpp).
int runSource(int argc, char** argv);
// Regions of a file played as whole voices (VoiceRun.cpp).
int runVoice(int argc, char** argv);

} // namespace sfzdsp
