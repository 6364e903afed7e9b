/* The trained projection tables of the tagger, compiled in from models/recognition/. A
 * table whose file is empty has size 0, and the engine refuses to start without it. */
#define TABLE(name, file)        \
  .globl name;                   \
  .hidden name;                  \
  .balign 16;                    \
name:                            \
  .incbin file;                  \
  .globl name##_end;             \
  .hidden name##_end;            \
name##_end:

  .section .rodata
TABLE(portrix_tagger_gw_mean, "models/recognition/gw_mean.bin")
TABLE(portrix_tagger_gw_basis, "models/recognition/gw_basis.bin")
TABLE(portrix_tagger_t2s_mean, "models/recognition/t2s_mean.bin")
TABLE(portrix_tagger_t2s_basis, "models/recognition/t2s_basis.bin")
TABLE(portrix_tagger_lbp_mean, "models/recognition/lbp_mean.bin")
TABLE(portrix_tagger_lbp_basis, "models/recognition/lbp_basis.bin")

  .section .note.GNU-stack, "", @progbits
