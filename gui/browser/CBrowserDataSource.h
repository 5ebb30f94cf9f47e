// Item sources of the classic controls (the fixed file tree, the bank tree). They
// answer the browser's queries with the same meaning, so the browser's filters and
// views take them as they take any BrowserDataSource; the file path query keeps its
// classic name beside the browser's.
#pragma once

#include "BrowserDataSource.h"

using CBrowserDataSourceItem = BrowserDataItem;

class CBrowserDataSource : public BrowserDataSource {
public:
    // userData is never interpreted; the bank tree passes null.
    explicit CBrowserDataSource(void* userData) : BrowserDataSource(0), m_userData(userData) {}

    void* getUserData() const { return m_userData; }
    // The same as getFilePath, which implementations override.
    bool getItemPath(uint64_t item, std::string& path) { return getFilePath(item, path); }

private:
    void* const m_userData;
};
