/* The detector's trained tables, compiled in read-only and 4-byte aligned from
 * models/<name>.bin (byte formats in lut_haar_cascade.h and engines/base/sparse_cascade.h).
 * Each table is an exported array under its name, with a hidden word <name>_bytes holding
 * its length; a table missing from models/ is empty and the loader refuses it. */

.include "model_table.inc"

MODEL_TABLE kfFaceModelTable_frontal_plus_baby2000_plus_pitchdown1896_smallface
MODEL_TABLE kfFaceModelTableyaw60
MODEL_TABLE kfFaceModelTableyawn60
MODEL_TABLE kfFaceModelTable_YAW_90_smallface
MODEL_TABLE kfFaceModelTable_YAW_90_Mirror_smallface
MODEL_TABLE kfFaceModelTableRoll30
MODEL_TABLE kfFaceModelTableRolln30
MODEL_TABLE kfSmallFaceSparseModelTable_frontal_plus_baby2000_plus_pitchdown1896
MODEL_TABLE kfFaceSparseModelTableyaw60
MODEL_TABLE kfFaceSparseModelTableyawn60
MODEL_TABLE kfFaceModelTable_sparse_YAW_90_smallface
MODEL_TABLE kfFaceModelTable_sparse_YAW_90_Mirror_smallface
MODEL_TABLE kfFaceSparseModelTableRoll30
MODEL_TABLE kfFaceSparseModelTableRolln30

  .section .note.GNU-stack, "", @progbits
