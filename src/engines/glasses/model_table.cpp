// Access to the table of model_table.S.
#include "engines/glasses/model_table.h"

extern "C" {
extern const uint8_t kfGlassModelTable[];
extern const uint32_t kfGlassModelTable_bytes;
}

namespace portrix::glasses {

ModelBytes GlassesTable() { return {kfGlassModelTable, kfGlassModelTable_bytes}; }

}  // namespace portrix::glasses
