// productdump preset FILE [--target NAME] [--save OUT [--product-id N]]
// Reads a preset file as a slot does (with --target, as a request naming that
// target) and prints its targets; --save writes it again. Exit 1 when the file held
// no readable preset or the save failed.
#include "Commands.h"

#include <Preset.h>
#include <TVK/Log.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Parses the arguments into a PresetRequest, lets a Preset open the file and prints what it holds,
// with printBlock adding one line per custom data block of a target. The listing is written before
// the load status is tested, so a preset that opened but failed to load still shows its contents.
// Saving comes last, on the same Preset object, and is reached only when the load did not fail.
void printBlock(size_t index, const std::vector<uint8_t>& raw)
{
    using namespace tessiv::Vexa;
    const auto* block = reinterpret_cast<const CustomData*>(raw.data());
    // alloc is the length of the stored buffer, while size is the number in the block's own
    // header, so a difference between them shows in the output.
    std::printf("  block %zu alloc %zu htype %04X size %d version %d product %u flags 0x%02X", index, raw.size(),
                static_cast<unsigned>(block->type), block->size, block->version,
                static_cast<unsigned>(block->product), static_cast<unsigned>(block->flags));
    // strnlen stops at the first zero byte or at the end of the buffer: with 10 bytes after the
    // header, abc and a zero give 3, and 10 bytes without a zero give 10.
    if (block->flags & CDText) {
        const char* text = reinterpret_cast<const char*>(raw.data()) + kCustomDataHeaderSize;
        std::printf(" textLength %zu", strnlen(text, raw.size() - kCustomDataHeaderSize));
    }
    std::printf("\n");
}

} // namespace

int runPreset(int argc, char** argv)
{
    const char* path = nullptr;
    const char* savePath = nullptr;
    const char* productText = nullptr;
    tessiv::Vexa::PresetRequest request;
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(argv[i], "--target") == 0 && hasValue)
            request.targetName = argv[++i];
        else if (std::strcmp(argv[i], "--save") == 0 && hasValue)
            savePath = argv[++i];
        else if (std::strcmp(argv[i], "--product-id") == 0 && hasValue)
            productText = argv[++i];
        else if (!path)
            path = argv[i];
        else {
            logError("preset: unexpected argument ", argv[i]);
            return 2;
        }
    }
    if (!path) {
        std::fprintf(stderr, "usage: productdump preset FILE [--target NAME] [--save OUT [--product-id N]]\n");
        return 2;
    }

    request.path = path;
    tessiv::Vexa::Preset preset(request);
    if (!preset.open(path))
        return 1;
    std::printf("productID %d\n", preset.productID);
    std::printf("folder %s\n", preset.folder.c_str());
    std::printf("loadFailed %d\n", preset.loadFailed() ? 1 : 0);
    for (const auto& [key, target] : preset.targets) {
        std::printf("target %s name %s type %s param_behaviour %u params %zu blocks %zu\n", key.c_str(),
                    target.name.c_str(), target.type.c_str(), target.paramBehaviour, target.values.size(),
                    target.customData.size());
        for (const auto& [id, value] : target.values)
            std::printf("  param %u %s\n", static_cast<unsigned>(id), tessiv::Vexa::formatParamValue(value).c_str());
        for (size_t i = 0; i < target.customData.size(); ++i)
            printBlock(i, target.customData[i]);
    }
    if (preset.loadFailed())
        return 1;
    if (savePath) {
        // A null productText means the option was absent, and the id read from the file is kept;
        // an explicit 0 is passed on as 0.
        const int32_t productId =
            productText ? static_cast<int32_t>(std::strtol(productText, nullptr, 10)) : preset.productID;
        if (!preset.save(savePath, productId))
            return 1;
    }
    return 0;
}
