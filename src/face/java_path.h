// Paths handed over by Java: GetStringUTFChars gives modified UTF-8, where a character
// outside the Basic Multilingual Plane is a surrogate pair of two three-byte sequences.
// The file system expects standard UTF-8, the pair as one four-byte sequence.
#pragma once

#include <stddef.h>

namespace portrix::face {

// Rewrites text in place: each encoded surrogate pair (a high surrogate's three bytes
// followed by a low surrogate's) becomes the four-byte form of its code point. Every other
// byte, a lone surrogate and the two-byte NUL included, stays as it is. The result is never
// longer than the input and is NUL-terminated.
void ModifiedUtf8ToUtf8(char* text);

}  // namespace portrix::face
