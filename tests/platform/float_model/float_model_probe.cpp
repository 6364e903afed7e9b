// Compiled by float_model_check.cmake alone: the library's floating-point check and nothing else.
#include "platform/float_model.h"

int main() { return 0; }
