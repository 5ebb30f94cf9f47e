// The catalogue as the engine builds it from the system folder and the user's
// configuration: its banks, its path defines and program resolution.
#include "Commands.h"

#include <BankManager.h>

#include <iostream>
#include <map>

using tessiv::Vexa::Bank;
using tessiv::Vexa::BankManager;

namespace {

bool parseInt(const std::string& text, int32_t& out)
{
    try {
        std::size_t used = 0;
        const long long value = std::stoll(text, &used, 10);
        if (used != text.size() || value < INT32_MIN || value > INT32_MAX)
            return false;
        out = static_cast<int32_t>(value);
        return true;
    } catch (...) {
        return false;
    }
}

BankManager* openCatalogue()
{
    BankManager* catalogue = BankManager::instance();
    if (!catalogue)
        std::cerr << "bank-tool: no catalogue\n";
    return catalogue;
}

} // namespace

int catalogueCommand(const std::vector<std::string>& args)
{
    std::vector<int32_t> productIds;
    for (const std::string& arg : args) {
        int32_t id = 0;
        if (!parseInt(arg, id))
            return 2;
        productIds.push_back(id);
    }
    BankManager* catalogue = openCatalogue();
    if (!catalogue)
        return 1;
    std::map<int32_t, Bank*> banks;
    catalogue->getAllBanks(banks);
    for (const auto& [id, bank] : banks) {
        std::cout << "bank " << id << " name=\"" << bank->name << "\" vendor=\"" << bank->vendor << "\" product=\""
                  << bank->product << "\" version=" << bank->version << " programs=" << bank->getProgramCount()
                  << " folder=\"" << bank->folder << "\" guifolder=\"" << bank->guiFolder << "\"\n";
        for (const auto& program : bank->programs)
            std::cout << "  program \"" << program.first << "\" version=" << program.second.version << "\n";
        for (const std::string& file : bank->files)
            std::cout << "  file \"" << file << "\"\n";
    }
    for (const int32_t id : productIds) {
        std::string folder;
        if (catalogue->getProductPath(id, folder))
            std::cout << "product " << id << " folder=\"" << folder << "\"\n";
        else
            std::cout << "product " << id << " none\n";
    }
    BankManager::destroy();
    return 0;
}

int definesCommand(const std::vector<std::string>& args)
{
    if (!args.empty())
        return 2;
    BankManager* catalogue = openCatalogue();
    if (!catalogue)
        return 1;
    std::map<std::string, std::string> defines;
    catalogue->getPathDefines(defines);
    for (const auto& [name, value] : defines)
        std::cout << name << "=" << value << "\n";
    BankManager::destroy();
    return 0;
}

int resolveCommand(const std::vector<std::string>& args)
{
    tessiv::Vexa::ProgramRequest request;
    if (args.size() != 3 || !parseInt(args[0], request.bankId) || !parseInt(args[2], request.version))
        return 2;
    request.name = args[1];
    BankManager* catalogue = openCatalogue();
    if (!catalogue)
        return 1;
    tessiv::Vexa::ProgramWrapper wrapper;
    const bool ok = catalogue->getProgramWrapper(request, wrapper);
    if (ok) {
        const auto& program = wrapper.program;
        std::cout << "resolved \"" << wrapper.name << "\" bank=" << wrapper.bankId << " version=" << wrapper.version
                  << " cc7=" << wrapper.cc7Support << " cc10=" << wrapper.cc10Support << " program=\""
                  << program.name << "\"\n";
        for (const auto& [key, element] : program.elements) {
            std::cout << "  element " << key << " path=\"" << element.path << "\"";
            if (!element.vendorSpecific.empty())
                std::cout << " vendor_specific=\"" << element.vendorSpecific << "\"";
            std::cout << "\n";
        }
        for (const auto& link : program.links)
            std::cout << "  link " << link.source << ":" << link.sourcePin << " -> " << link.destination << ":"
                      << link.destinationPin << "\n";
    }
    BankManager::destroy();
    return ok ? 0 : 1;
}
