/* The glasses detector's trained table, from models/<name>.bin (format in
 * glasses_cascade.h); empty while it is missing from models/. */
.include "model_table.inc"

MODEL_TABLE kfGlassModelTable

  .section .note.GNU-stack, "", @progbits
