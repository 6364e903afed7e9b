// Access to the tables of model_tables.S.
#include "engines/eyes/model_tables.h"

#include "portrix/eye_locator.h"

extern "C" {
// Pairs each table's start address with its byte count, kept as a 32-bit variable beside the data,
// so loaders can bound their reads; the bytes are passed by pointer and never copied.
extern const uint32_t KVEL_cascBlink_Save_Mem_Eye_Open_bytes;
extern const uint32_t KVEL_cascBlink_Save_Mem_Eye_Close_bytes;
extern const uint32_t cascade_eyelocation_v14_bytes;
}

namespace portrix::eyes {

ModelBytes OpenEyeTable() {
  return {KVEL_cascBlink_Save_Mem_Eye_Open, KVEL_cascBlink_Save_Mem_Eye_Open_bytes};
}
ModelBytes ClosedEyeTable() {
  return {KVEL_cascBlink_Save_Mem_Eye_Close, KVEL_cascBlink_Save_Mem_Eye_Close_bytes};
}
ModelBytes CoarseEyeTable() { return {cascade_eyelocation_v14, cascade_eyelocation_v14_bytes}; }

}  // namespace portrix::eyes
