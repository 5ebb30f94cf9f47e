// Names and bit lists of the modulation editor.
#include <TVK/ParameterInfo.h>

void modulationModeToText(uint32_t mode, std::string& text)
{
    switch (mode & 0xFF) {
    case 1: text = "Replace"; break;
    case 2: text = "Offset"; break;
    case 4: text = "Accum"; break;
    case 8: text = "Scale"; break;
    default: break;
    }
}

void listModulationModes(std::vector<uint8_t>& modes)
{
    for (uint8_t bit : {1, 2, 4, 8})
        modes.push_back(bit);
}

void listModulationSourceCategories(std::vector<uint16_t>& categories)
{
    for (int bit = 0; bit < 11; ++bit)
        categories.push_back(static_cast<uint16_t>(1u << bit));
}
