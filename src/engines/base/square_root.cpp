// Integer square root, two bits per step.
#include "engines/base/base_library.h"

namespace portrix::base {

// Floor of the square root of x for every 64-bit x. The remainder and the doubled root are
// kept in 64 bits: the remainder stays below 2 x root + 1 < 2^33, and four times that plus a
// digit pair needs 35 bits.
MUInt32 Sqrt64(MUInt64 x) {
  MUInt64 root = 0;
  MUInt64 remainder = 0;
  MUInt64 twice_root = 0;
  for (int shift = 62; shift >= 0; shift -= 2) {
    twice_root <<= 1;
    root <<= 1;
    remainder = (remainder << 2) | ((x >> shift) & 3);
    if (remainder > twice_root) {
      remainder -= twice_root + 1;
      root += 1;
      twice_root += 2;
    }
  }
  return MUInt32(root);
}

}  // namespace portrix::base
