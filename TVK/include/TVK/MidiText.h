// Small stateless MIDI helpers: one short message as a line of text, 14-bit values
// split and joined, normalised values as 7-bit and 14-bit MIDI values.
#pragma once

#include <cstddef>
#include <cstdint>

// Reads status, data 1, data 2 from `message`. Writes nothing with a null buffer or a
// size below 32; otherwise the last byte is set to 0 and the text never reaches it.
// System messages without a text leave the rest of the buffer as it was.
void midiMessageToText(char* buffer, std::size_t size, const unsigned char* message, bool zeroBasedChannels);

// (high * 128) | low, each taken as a whole byte.
std::uint16_t combineMIDI14(std::uint8_t low, std::uint8_t high);
// The value is limited to its low 14 bits first.
void splitMIDI14(unsigned int value, std::uint8_t* low, std::uint8_t* high);

// floor(127 x + 0.5) reduced to its low 7 bits, not clamped: 1.0 gives 127, a slightly
// negative value 127. NaN and infinities give 0.
int floatToMIDI7(float x);
int floatToMIDI7(double x);
// -1..1 to 0..16383, clamped at both ends; NaN gives the centre, 8192.
int floatToMIDI14(float x);
int floatToMIDI14(double x);
