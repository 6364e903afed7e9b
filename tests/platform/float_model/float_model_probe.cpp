// Compiled by float_model_check.cmake alone: the library's floating-point check and nothing else
// (without it when PORTRIX_PROBE_FLAGS_ONLY is defined, to see whether the flags themselves are
// accepted).
#ifndef PORTRIX_PROBE_FLAGS_ONLY
#include "platform/float_model.h"
#endif

int main() { return 0; }
