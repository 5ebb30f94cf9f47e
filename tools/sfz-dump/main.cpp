// sfz-dump: prints SFZ region records field by field, the region opcode table, or
// the regions that opcode bodies make.
//
//   sfz-dump --default
//   sfz-dump --table region
//   sfz-dump [--offsets O,N,SO,SN] [--folder DIR] --region BODY
//   sfz-dump [--offsets O,N,SO,SN] [--folder DIR] --regions-from FILE
//
// Exit 0, or 1 on a usage error.
#include "AudioFileFactory.h"
#include "SFZOpcodeTable.h"
#include "SFZRegionBody.h"
#include "SFZRegionDump.h"
#include "SourceManager.h"

#include <TVK/Log.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

using namespace tessiv::Vexa;

namespace {

int usage()
{
    std::cerr << "usage: sfz-dump --default | --table region |\n"
                 "       [--offsets O,N,SO,SN] [--folder DIR] (--region BODY | --regions-from FILE)\n";
    return 1;
}

void printLines(const FieldLines& lines, const std::string& prefix)
{
    for (const auto& [name, value] : lines)
        std::cout << prefix << name << "=" << value << "\n";
}

bool parseOffsets(const std::string& text, SFZControlValues& control)
{
    int o = 0, n = 0, so = 0, sn = 0;
    char tail = 0;
    if (std::sscanf(text.c_str(), "%d,%d,%d,%d%c", &o, &n, &so, &sn, &tail) != 4)
        return false;
    control.octave_offset = o;
    control.note_offset = n;
    control.sw_octave_offset = so;
    control.sw_note_offset = sn;
    return true;
}

// Warning and error lines of the process log, without their prefix.
void appendProcessLog(const std::string& text, std::vector<std::string>& out)
{
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.size() < 2 || (line[0] != 'W' && line[0] != 'E'))
            continue;
        size_t at = 0;
        for (int colons = 0; colons < 4 && at != std::string::npos; ++colons)
            at = line.find(':', at == 0 && colons == 0 ? 0 : at + 1);
        out.push_back(at == std::string::npos ? line : line.substr(at + 1));
    }
}

int dumpBodies(const std::vector<std::string>& bodies, const SFZControlValues& control, const std::string& folder,
               bool prefixed)
{
    tessiv::QUDA::Factory::instance()->init("libsndfile.so.1");
    SFZFile file;
    file.control = control;
    if (!folder.empty())
        file.sampleFolder = folder.back() == '/' ? folder : folder + "/";

    std::ostringstream processLog;
    tvklog::setStream(&processLog);
    std::string log;
    SourceRefList refs;
    const std::vector<SFZRegion> regions = applyRegionBodies(file, "region", bodies, log, &refs);
    tvklog::setStream(nullptr);

    std::string used;
    for (uint16_t cc : file.controllersUsed)
        used += (used.empty() ? "" : ",") + std::to_string(cc);
    for (size_t i = 0; i < regions.size(); ++i) {
        const std::string prefix = prefixed ? "region[" + std::to_string(i) + "]." : std::string();
        if (i == 0 || prefixed) {
            std::cout << prefix << "opcodeLevel=" << file.opcodeLevel << "\n";
            std::cout << prefix << "controllersUsed=" << used << "\n";
        }
        printLines(changedFields(regions[i], SFZRegion::defaultRegion()), prefix);
    }
    std::vector<std::string> logLines;
    std::istringstream parseLog(log);
    for (std::string line; std::getline(parseLog, line);)
        logLines.push_back(line);
    appendProcessLog(processLog.str(), logLines);
    for (const std::string& line : logLines)
        std::cout << "log: " << line << "\n";

    SourceManager::instance()->removeRefs(refs.names);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 1 && args[0] == "--default") {
        printLines(regionFields(SFZRegion::defaultRegion()), "");
        return 0;
    }
    if (args.size() == 2 && args[0] == "--table" && args[1] == "region") {
        for (const auto& [name, parser] : regionOpcodeMap())
            std::cout << name << " " << parser->describe() << "\n";
        return 0;
    }

    SFZControlValues control;
    std::string folder;
    std::vector<std::string> bodies;
    bool prefixed = false;
    bool haveBodies = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const bool hasValue = i + 1 < args.size();
        if (args[i] == "--offsets" && hasValue) {
            if (!parseOffsets(args[++i], control))
                return usage();
        } else if (args[i] == "--folder" && hasValue) {
            folder = args[++i];
        } else if (args[i] == "--region" && hasValue && !haveBodies) {
            bodies.push_back(args[++i]);
            haveBodies = true;
        } else if (args[i] == "--regions-from" && hasValue && !haveBodies) {
            std::ifstream in(args[++i]);
            if (!in) {
                std::cerr << "sfz-dump: cannot read " << args[i] << "\n";
                return 1;
            }
            for (std::string line; std::getline(in, line);)
                bodies.push_back(line);
            prefixed = true;
            haveBodies = true;
        } else {
            return usage();
        }
    }
    if (!haveBodies)
        return usage();
    return dumpBodies(bodies, control, folder, prefixed);
}
