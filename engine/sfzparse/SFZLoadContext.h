// What loading an SFZ file needs of the engine it loads for: the engine settings
// that sample sources are opened with, the texts of the engine's message table in
// its display language, and progress reports for long loads. The instrument hands
// an EngineLoadContext; tools and tests may hand their own.
#pragma once

#include <TVK/Dialogs.h>

#include <cstdint>
#include <string>

struct EngineSettings;

namespace tessiv::Vexa {

class SFZLoadContext {
public:
    virtual ~SFZLoadContext() = default;
    // Sample rate and streaming size for the sources; may be null.
    virtual const EngineSettings* settings() const = 0;
    // Entry of the engine's message table.
    virtual std::string message(int entry) const = 0;
    // A progress report over 0..total, or null when nobody listens.
    virtual PxProgressDialogBase* createProgress(const std::string& title, int64_t total) = 0;
    virtual void destroyProgress(PxProgressDialogBase* dialog) = 0;
};

// The engine's own: its message table and the host's progress callbacks, keyed
// by the settings object.
class EngineLoadContext : public SFZLoadContext {
public:
    EngineLoadContext(const EngineSettings* settings, int32_t language) : m_settings(settings), m_language(language) {}

    const EngineSettings* settings() const override { return m_settings; }
    std::string message(int entry) const override;
    PxProgressDialogBase* createProgress(const std::string& title, int64_t total) override;
    void destroyProgress(PxProgressDialogBase* dialog) override;

private:
    const EngineSettings* m_settings;
    int32_t m_language;
};

} // namespace tessiv::Vexa
