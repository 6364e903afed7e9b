// The dense LUT Haar cascade's loader over a table of known length.
#ifndef PORTRIX_ENGINES_GLASSES_DENSE_CASCADE_H
#define PORTRIX_ENGINES_GLASSES_DENSE_CASCADE_H

#include <cstdint>

#include "portrix/glasses_detector.h"

namespace portrix::glasses {

// One block of `memory` holding the cascade of `table` (table_bytes long) at 1 to 16 scales;
// null when a piece of the table does not fit table_bytes, or out of memory.
GDDenseCascade* LoadDenseCascade(MMEM_HANDLE memory, const uint8_t* table, uint32_t table_bytes,
                                 int32_t scales);

}  // namespace portrix::glasses

#endif  // PORTRIX_ENGINES_GLASSES_DENSE_CASCADE_H
