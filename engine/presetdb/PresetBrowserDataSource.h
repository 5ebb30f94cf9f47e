// STAND-IN until U15: only what the scanner needs of a preset browser data source,
// to tell each source that a batch of scans has ended.
#pragma once

namespace tessiv::Vexa {

class PresetBrowserDataSource {
public:
    virtual ~PresetBrowserDataSource() = default;
    // Runs on the worker thread after the last request of a batch.
    virtual void reload() = 0;
};

} // namespace tessiv::Vexa
