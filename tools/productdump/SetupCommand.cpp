// productdump setup: opens a product description as the engine does and prints
// what it holds, one "key: value" line each, slots and effects in the order the
// engine creates them. Exit 0 when the description opened, 1 when not.
//   setup <Product.xml> [--set-language N] [--set-skin N]
// The setters run after the open, as the editor calls them, and store the choice
// in the product's user configuration.
#include "Commands.h"

#include <Setup.h>
#include <TVK/Log.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <string>

namespace {

// Collects the options, opens a Setup, applies the requested setters to it and prints its state.
// Nothing is opened or stored until the whole command line has been accepted. Printing comes after
// the setters, so the language and skin lines show the values as the setters left them. A failed
// open does not stop the run: setters and printing still go ahead.
void printIds(const char* label, const std::set<int32_t>& ids)
{
    std::printf("%s:", label);
    for (int32_t id : ids)
        std::printf(" %" PRId32, id);
    std::printf("\n");
}

// Accepts text only when strtol consumes all of it: 12 gives 12, while 12x leaves end at the x and
// is refused. Empty text needs its own test, because there end already points at the terminating
// zero. out is written only on success.
bool readNumber(const char* text, int32_t& out)
{
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (!*text || *end)
        return false;
    out = int32_t(value);
    return true;
}

} // namespace

int runSetup(int argc, char** argv)
{
    const char* path = nullptr;
    // Optional, so that an explicit 0 differs from an option that was not given.
    std::optional<int32_t> language;
    std::optional<int32_t> skin;
    for (int i = 1; i < argc; ++i) {
        int32_t value = 0;
        // The value is tested before i moves past it. With --set-skin x, readNumber fails, the
        // path branch refuses the leading dash, and the option is reported as unexpected.
        if (!std::strcmp(argv[i], "--set-language") && i + 1 < argc && readNumber(argv[i + 1], value)) {
            language = value;
            ++i;
        } else if (!std::strcmp(argv[i], "--set-skin") && i + 1 < argc && readNumber(argv[i + 1], value)) {
            skin = value;
            ++i;
        } else if (!path && argv[i][0] != '-') {
            path = argv[i];
        } else {
            logError("setup: unexpected argument ", argv[i]);
            return 2;
        }
    }
    if (!path) {
        std::fprintf(stderr, "usage: productdump setup <Product.xml> [--set-language N] [--set-skin N]\n");
        return 2;
    }

    tessiv::Vexa::Setup setup;
    const bool opened = setup.open(path);
    if (language)
        setup.setLanguagePreference(*language);
    if (skin)
        setup.setSkinOption(*skin);

    std::printf("open: %d\n", opened ? 1 : 0);
    std::printf("displayName: %s\n", setup.displayName.c_str());
    // The record can be absent, so the pointer is tested before its fields are read.
    if (const tessiv::Vexa::ProductRecord* record = setup.productRecord.get()) {
        std::printf("version: %" PRId32 "\n", record->version);
        std::printf("productId: %" PRId32 "\n", record->productId);
        std::printf("slotCount: %" PRId32 "\n", record->slotCount);
        std::printf("productName: %s\n", record->productName);
        std::printf("vendorName: %s\n", record->vendorName);
        std::printf("supportUrl: %s\n", record->supportUrl);
    } else {
        std::printf("productRecord: none\n");
    }
    std::printf("productFolder: %s\n", setup.productFolder.c_str());
    std::printf("defaultBankId: %" PRId32 "\n", setup.defaultBankId);
    for (const auto& [name, value] : setup.properties)
        std::printf("property %s = %s\n", name.c_str(), value.c_str());
    for (const auto& [id, slot] : setup.slotSetups)
        std::printf("slot %u: channel %" PRId32 " polyphony %" PRId32 " midiMode %" PRId32 "\n", unsigned(id),
                    slot.channel, slot.polyphony, slot.midiMode);
    // The line stays open after params so that the inner loop can append its pairs: ids 1 and 2
    // with values 0.5 and 3 give params 1=0.5 2=3.
    for (const auto& [bus, effect] : setup.effectSetups) {
        std::printf("effect %" PRIu64 ": name %s bankId %" PRId32 " receiveFullMidi %d vendorSpecific %s params", bus,
                    effect.name.c_str(), effect.bankId, effect.receiveFullMidi ? 1 : 0,
                    effect.vendorSpecific.c_str());
        for (const auto& [id, value] : effect.params)
            std::printf(" %u=%g", unsigned(id), double(value));
        std::printf("\n");
    }
    // The destination has the same 16-digit form that runDid prints, so the two can be compared as
    // text.
    for (const auto& [source, alias] : setup.aliases)
        std::printf("alias %u: destination 0x%016" PRIX64 " transform %s\n", unsigned(source), alias.destination,
                    alias.transform.c_str());
    for (const auto& [extension, program] : setup.converters)
        std::printf("converter %s: %s\n", extension.c_str(), program.c_str());
    printIds("whitelistedBanks", setup.whitelistedBanks);
    printIds("blacklistedBanks", setup.blacklistedBanks);
    printIds("presetDatabaseProducts", setup.presetDatabaseProducts);
    std::printf("otherPresetsShown: %d\n", setup.otherPresetsShown ? 1 : 0);
    std::printf("languageCode: %s\n", setup.languageCode.c_str());
    std::printf("languagePreference: %" PRId32 "\n", setup.languagePreference);
    std::printf("currentLanguage: %" PRId32 "\n", setup.currentLanguage);
    std::printf("skinVariant: %" PRId32 "\n", setup.skinVariant);
    return opened ? 0 : 1;
}
