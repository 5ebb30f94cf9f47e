// STAND-IN until U7
// The preset menus are not refilled.
#include "XMLGUIEditor.h"

void XMLGUIEditor::refillPresetMenus() {}
