// Log-sine, exponent and waveform tables shared by the FM emulators.
//
// Every FM operator works in the log domain: a waveform entry (attenuation in
// 1/256-octave units, bit 15 = negative) plus the envelope level, turned into a
// linear sample by one exponent lookup and a shift. The tables are built once per
// process and are read-only afterwards.
#pragma once

#include <cstdint>

// Quarter-wave log-sine, 1/256-octave units; entry 0 is the smallest sine value.
extern int32_t OPLX_logSinTable[256];
// Mantissa of 2^-x: entry j = round((2^((255 - j)/256) - 1) * 1024).
extern int32_t OPLX_expTable[256];
// Eight waveforms of 1024 log-domain entries; 0x0C00 is silence, 0x8000 full negative.
extern uint16_t OPLX_waveTable[8][1024];

// Fills the three tables; later calls return at once, so the tables never change
// while another emulator reads them.
void OPLX_buildTables();

// Entry `phase` (0-1023) of waveform `row` (0-7); needs OPLX_logSinTable built.
uint16_t OPLX_waveEntry(int row, int phase);

// Computes fresh tables into caller storage without touching the shared ones.
void OPLX_computeTables(int32_t* logSin, int32_t* exp, uint16_t (*wave)[1024]);
