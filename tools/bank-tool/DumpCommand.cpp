#include "Commands.h"

#include <Bank.h>
#include <ProgramInternal.h>

#include <TVK/Paths.h>

#include <iostream>

using tessiv::Vexa::Bank;
using tessiv::Vexa::BankBase;
using tessiv::Vexa::ProgramInternal;

namespace {

void printTextMap(const char* label, const tessiv::Vexa::TextMap& map, const char* indent)
{
    for (const auto& [key, value] : map)
        std::cout << indent << label << " " << key << " = " << value << "\n";
}

void printParameters(const ProgramInternal& program)
{
    for (const auto& [number, value] : program.paramDefaults)
        std::cout << "  param_default " << number << " = " << value << "\n";
    for (const auto& [number, info] : program.paramInfos) {
        // Copy the fields out: the descriptor is packed.
        const unsigned type = info.type;
        const unsigned flags = info.flags;
        const unsigned mode = info.displayMode;
        const float minimum = info.minValue;
        const float maximum = info.maxValue;
        const float defaultValue = info.defaultValue;
        const float factor = info.factor;
        const float offset = info.offset;
        std::cout << "  param " << number << " type=" << type << " flags=" << flags << " display_mode=" << mode
                  << " min=" << minimum << " max=" << maximum << " default=" << defaultValue
                  << " factor=" << factor << " offset=" << offset;
        if (info.name)
            std::cout << " label=\"" << info.name << "\"";
        if (info.valueList)
            std::cout << " list=\"" << info.valueList << "\"";
        std::cout << "\n";
    }
}

void printProgram(const ProgramInternal& program)
{
    std::cout << "program \"" << program.name << "\" version=" << program.version
              << " olderThanBank=" << program.olderThanBank << " type=" << program.programType << " category=\""
              << program.category << "\" id=" << program.id << " mode_offset=" << program.modeOffset
              << " export=" << program.exportFlag << "\n";
    printTextMap("define", program.defines, "  ");
    for (const auto& [key, element] : program.elements) {
        std::cout << "  element " << static_cast<int64_t>(key) << " path=\"" << element.path
                  << "\" ain=" << unsigned(element.ioConfig[0]) << " aout=" << unsigned(element.ioConfig[1])
                  << " param_offset=" << element.paramOffset << " param_gate=" << element.paramGate
                  << " vendor_specific=\"" << element.vendorSpecific << "\"\n";
        printTextMap("property", element.properties, "    ");
    }
    for (const auto& link : program.links)
        std::cout << "  link " << link.source << ":" << link.sourcePin << " -> " << link.destination << ":"
                  << link.destinationPin << "\n";
    printParameters(program);
    for (const auto& [host, internal] : program.hostParams)
        std::cout << "  host_param " << host << " -> " << internal << "\n";
    printTextMap("gui", program.guiTargets, "  ");
}

int dumpBank(const std::string& path)
{
    Bank bank;
    std::string error;
    if (!bank.open(path, error)) {
        std::cerr << error << "\n";
        return 1;
    }
    std::cout << "bank id=" << bank.id << " version=" << bank.version << " name=\"" << bank.name << "\" vendor=\""
              << bank.vendor << "\" product=\"" << bank.product << "\" folder=\"" << bank.folder
              << "\" pc_support=" << bank.pcSupport << " cc7_support=" << bank.cc7Support
              << " cc10_support=" << bank.cc10Support << " kinds=" << bank.programKinds
              << " programs=" << bank.getProgramCount() << "\n";
    printTextMap("define", bank.defines, "");
    printTextMap("property", bank.properties, "");
    printTextMap("gui", bank.guiTargets, "");
    for (const auto& entry : bank.programs)
        printProgram(entry.second);
    return 0;
}

int dumpProgramFile(const std::string& path)
{
    ProgramInternal program;
    if (!program.loadFile(path) || program.elements.empty()) {
        std::cerr << "no program read from " << path << "\n";
        return 1;
    }
    printProgram(program);
    return 0;
}

} // namespace

int dumpCommand(const std::vector<std::string>& args)
{
    if (args.size() != 1)
        return -1;
    std::string extension;
    toLowerCase(getFileExtension(args[0]), extension);
    return extension == "castineg" ? dumpProgramFile(args[0]) : dumpBank(args[0]);
}
