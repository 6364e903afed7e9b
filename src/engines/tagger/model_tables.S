/* The trained projection tables of the tagger, compiled in from models/recognition/. A
 * table whose file is empty has size 0, and the engine refuses to start without it. Each
 * is also exported under the name of include/portrix/recognition_tables.h. */
#define TABLE(name, exported, file) \
  .globl name;                   \
  .hidden name;                  \
  .globl exported;               \
  .type exported, @object;       \
  .balign 16;                    \
name:                            \
exported:                        \
  .incbin file;                  \
  .size exported, . - exported;  \
  .globl name##_end;             \
  .hidden name##_end;            \
name##_end:

  .section .rodata
TABLE(portrix_tagger_gw_mean, gw_mean, "models/recognition/gw_mean.bin")
TABLE(portrix_tagger_gw_basis, gw_basis, "models/recognition/gw_basis.bin")
TABLE(portrix_tagger_t2s_mean, MeanImg_T2S213, "models/recognition/t2s_mean.bin")
TABLE(portrix_tagger_t2s_basis, basis_T2S213, "models/recognition/t2s_basis.bin")
TABLE(portrix_tagger_lbp_mean, MeanImg_LBP83, "models/recognition/lbp_mean.bin")
TABLE(portrix_tagger_lbp_basis, basis_LBP83, "models/recognition/lbp_basis.bin")

  .section .note.GNU-stack, "", @progbits
