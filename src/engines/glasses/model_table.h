// The glasses detector's trained table, compiled in from models/ (model_table.S); empty
// while it is not trained.
#ifndef PORTRIX_ENGINES_GLASSES_MODEL_TABLE_H
#define PORTRIX_ENGINES_GLASSES_MODEL_TABLE_H

#include <cstdint>

namespace portrix::glasses {

struct ModelBytes {
  const uint8_t* data;
  uint32_t size;
};

ModelBytes GlassesTable();

}  // namespace portrix::glasses

#endif  // PORTRIX_ENGINES_GLASSES_MODEL_TABLE_H
