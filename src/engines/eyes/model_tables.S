/* The eye locator's trained tables, from models/<name>.bin (formats in fine_cascade.h and
 * coarse_cascade.h); a table missing from models/ is empty. */
.include "model_table.inc"

MODEL_TABLE KVEL_cascBlink_Save_Mem_Eye_Open
MODEL_TABLE KVEL_cascBlink_Save_Mem_Eye_Close
MODEL_TABLE cascade_eyelocation_v14

  .section .note.GNU-stack, "", @progbits
