// The encoder's forward DCT with quantisation: the AAN transform on integers, each output
// multiplied by the quantisation-scale table's factor and shifted by 15 bits (fast: toward
// zero; high quality: with the table's rounding term).
#pragma once

#include <cstdint>

namespace portrix::jpeg {

// scale: 64 multipliers then 64 rounding terms, natural order. samples: 8 rows `pitch` apart.
void ForwardDctQuantise(int16_t* block, const uint8_t* samples, int32_t pitch,
                        const uint16_t* scale, bool rounding);

// The plain loop that the vectorised form equals.
void ForwardDctQuantisePlain(int16_t* block, const uint8_t* samples, int32_t pitch,
                             const uint16_t* scale, bool rounding);

}  // namespace portrix::jpeg
