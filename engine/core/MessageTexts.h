// The engine's localized message table: one row per language index (0 and 1
// English, 2 French, 3 Japanese), kMessageTextCount texts per row.
//
// STAND-IN until the message texts are written: only entries 23-27 (the bank
// import's) have texts, in English, and every language uses them.
#pragma once

#include <cstdint>

namespace tessiv::Vexa {

constexpr int kMessageLanguages = 4;
constexpr int kMessageTextCount = 53;

extern const char* const messageTexts[kMessageLanguages][kMessageTextCount];

// The text of an entry; "" outside the table. An unknown language reads English.
const char* messageText(int entry, int32_t language);

} // namespace tessiv::Vexa
