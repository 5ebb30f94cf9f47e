// The engine's localized message table: one row per language index (0 and 1
// English, 2 French, 3 Japanese), kMessageTextCount texts per row.
//
// Only the entries the engine shows have texts (23-27, the bank import's; 35-52,
// the SFZ loader's); they exist in English, which every row carries.
#pragma once

#include <cstdint>

namespace tessiv::Vexa {

constexpr int kMessageLanguages = 4;
constexpr int kMessageTextCount = 53;

extern const char* const messageTexts[kMessageLanguages][kMessageTextCount];

// The text of an entry; "" outside the table. An unknown language reads English.
const char* messageText(int entry, int32_t language);

} // namespace tessiv::Vexa
