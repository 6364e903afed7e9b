/* The eye locator's trained tables, compiled in read-only and 4-byte aligned from
 * models/<name>.bin (formats in fine_cascade.h and coarse_cascade.h), each with a hidden
 * word <name>_bytes holding its length; a table missing from models/ is empty. */

.macro MODEL_TABLE name
  .section .rodata.\name, "a"
  .balign 4
  .globl \name
  .type \name, @object
\name:
  .incbin "\name\().bin"
\name\()_end:
  .size \name, \name\()_end - \name
  .balign 4
  .globl \name\()_bytes
  .hidden \name\()_bytes
  .type \name\()_bytes, @object
\name\()_bytes:
  .long \name\()_end - \name
  .size \name\()_bytes, 4
.endm

MODEL_TABLE KVEL_cascBlink_Save_Mem_Eye_Open
MODEL_TABLE KVEL_cascBlink_Save_Mem_Eye_Close
MODEL_TABLE cascade_eyelocation_v14

  .section .note.GNU-stack, "", @progbits
