#include "face/java_path.h"

#include <stdint.h>

namespace portrix::face {
namespace {

// The surrogate of the three bytes at text (ED A0..BF 80..BF), or 0 when they encode none.
uint32_t Surrogate(const unsigned char* text) {
  if (text[0] != 0xED || (text[1] & 0xE0) != 0xA0 || (text[2] & 0xC0) != 0x80) return 0;
  return 0xD000u | ((text[1] & 0x3Fu) << 6) | (text[2] & 0x3Fu);
}

}  // namespace

void ModifiedUtf8ToUtf8(char* text) {
  if (!text) return;
  auto* in = reinterpret_cast<unsigned char*>(text);
  unsigned char* out = in;
  while (*in) {
    const uint32_t high = Surrogate(in);
    // The first three bytes are not NUL, so the low surrogate's bytes can be looked at.
    const uint32_t low = high >= 0xD800 && high < 0xDC00 ? Surrogate(in + 3) : 0;
    if (low >= 0xDC00 && low < 0xE000) {
      const uint32_t code = 0x10000u + ((high - 0xD800u) << 10) + (low - 0xDC00u);
      *out++ = static_cast<unsigned char>(0xF0 | (code >> 18));
      *out++ = static_cast<unsigned char>(0x80 | ((code >> 12) & 0x3F));
      *out++ = static_cast<unsigned char>(0x80 | ((code >> 6) & 0x3F));
      *out++ = static_cast<unsigned char>(0x80 | (code & 0x3F));
      in += 6;
    } else {
      *out++ = *in++;
    }
  }
  *out = 0;
}

}  // namespace portrix::face
