// The eye locator's trained tables, compiled in from models/ (model_tables.S). A table not
// trained yet is empty, and the path that reads it finds nothing.
#ifndef PORTRIX_ENGINES_EYES_MODEL_TABLES_H
#define PORTRIX_ENGINES_EYES_MODEL_TABLES_H

#include <cstdint>

namespace portrix::eyes {

struct ModelBytes {
  const uint8_t* data;
  uint32_t size;
};

ModelBytes OpenEyeTable();
ModelBytes ClosedEyeTable();
ModelBytes CoarseEyeTable();

}  // namespace portrix::eyes

#endif  // PORTRIX_ENGINES_EYES_MODEL_TABLES_H
