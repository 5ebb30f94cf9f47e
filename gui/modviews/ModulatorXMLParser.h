// What the modulators container asks of the editor: a modulator panel's editing view
// built from its template text.
#pragma once

#include <string>

class CView;
class CViewContainer;

class ModulatorXMLParser {
public:
    virtual ~ModulatorXMLParser() = default;
    // Builds the step or curve editor container the text describes inside parent (added
    // to it, its controls registered under their targets) and returns it; null for any
    // other root element or a text that does not parse. Nothing built keeps references
    // into the parsed text.
    virtual CView* createModulatorView(CViewContainer* parent, const std::string& text) = 0;
};
