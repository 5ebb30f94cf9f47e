// What the slot-session fuzz targets share: a bank of built-in units registered for
// the whole run, engine settings to recall slots against, and the walk over the
// input document's elements.
#pragma once

#include "MixKernels.h"

#include <Bank.h>
#include <BankManager.h>
#include <EngineSettings.h>

#include <tinyxml.h>

// The leak checker comes with AddressSanitizer only; the replays are built with
// whatever sanitizer the tree has, or none.
#if defined(__SANITIZE_ADDRESS__)
#define SLOT_FUZZ_LEAK_CHECKER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SLOT_FUZZ_LEAK_CHECKER 1
#endif
#endif
#if defined(SLOT_FUZZ_LEAK_CHECKER)
#include <sanitizer/lsan_interface.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace fuzzsupport {

// Registers bankText and answers settings at 44.1 kHz with 256-frame blocks; built
// once, kept for the run.
inline EngineSettings* engineSettingsWithBank(const char* bankText, const char* stem)
{
    static EngineSettings* settings = nullptr;
    if (settings)
        return settings;
    // The catalogue lives for the whole run. Its descriptors are packed, so their
    // name pointers sit unaligned where the leak checker cannot see them.
#if defined(SLOT_FUZZ_LEAK_CHECKER)
    __lsan::ScopedDisabler keptForTheRun;
#endif
    tessiv::Vexa::initMixKernels();
    const char* tmp = std::getenv("TMPDIR");
    const std::string path = std::string(tmp && *tmp == '/' ? tmp : "/tmp") + "/" + stem + "-" +
                             std::to_string(getpid()) + ".xml";
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        std::abort();
    std::fputs(bankText, file);
    std::fclose(file);
    auto* bank = new tessiv::Vexa::Bank;
    vktstring error;
    if (!bank->open(path, error))
        std::abort();
    tessiv::Vexa::BankManager::instance()->registerBank(bank);
    std::remove(path.c_str());
    settings = new EngineSettings;
    settings->setSampleRate(44100.0);
    settings->setMaxBlockSize(256);
    return settings;
}

// Calls recall with the root and with its first eight children named childName
// (any child when null).
template <class Recall>
void recallElements(const uint8_t* data, size_t size, const char* childName, Recall&& recall)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    TiXmlDocument document;
    document.Parse(text.c_str());
    const TiXmlElement* root = document.RootElement();
    if (!root)
        return;
    recall(root);
    int recalled = 0;
    // TinyXML compares a null name: walk by kind without one.
    const TiXmlElement* child = childName ? root->FirstChildElement(childName) : root->FirstChildElement();
    for (; child && recalled < 8; ++recalled) {
        recall(child);
        child = childName ? child->NextSiblingElement(childName) : child->NextSiblingElement();
    }
}

} // namespace fuzzsupport
