// Told of every item chosen in a browser (the editor): the container whose name routes
// the item, the browser's command text (its "target" setting), its data source and the
// item. Called on the user-interface thread.
#pragma once

#include <cstdint>
#include <string>

class BrowserContainer;
class BrowserDataSource;

class BrowserSelectionHandler {
public:
    virtual ~BrowserSelectionHandler() = default;
    virtual void itemChosen(BrowserContainer* container, const std::string& command, BrowserDataSource* source,
                            uint64_t item) = 0;
};
