// The feature records, working sizes and crops are computed in single and double precision
// as SSE rounds them. x87 arithmetic keeps intermediates in 80 bits and rounds them where
// the compiler spills them, so a record computed there would not match stored ones.
#pragma once

#include <float.h>

#if FLT_EVAL_METHOD != 0 || (defined(__i386__) && !defined(__SSE2_MATH__))
#error "Portrix must be compiled with SSE arithmetic (-msse2 -mfpmath=sse): x87 changes the records"
#endif
