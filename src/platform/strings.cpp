// String operations: thin wrappers over the C library for 8-bit strings, 16-bit strings of
// UTF-16 units (no surrogates), and UTF-8 of at most three bytes a unit.
#include <strings.h>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "portrix/strings.h"

namespace portrix {
namespace {

constexpr MInt32 kUnboundedSize = 0x7FFFFFFF;

// Bytes of a unit's UTF-8 form; unit 0 takes the two-byte form C0 80 where it is encoded.
constexpr MInt32 Utf8Length(MWChar unit) {
  if (unit >= 0x01 && unit <= 0x7F) return 1;
  if (unit <= 0x7FF) return 2;
  return 3;
}

void EncodeUtf8(MWChar unit, MInt32 length, MChar* out) {
  auto* bytes = reinterpret_cast<unsigned char*>(out);
  switch (length) {
    case 1:
      bytes[0] = static_cast<unsigned char>(unit);
      break;
    case 2:
      bytes[0] = static_cast<unsigned char>(0xC0 | (unit >> 6));
      bytes[1] = static_cast<unsigned char>(0x80 | (unit & 0x3F));
      break;
    default:
      bytes[0] = static_cast<unsigned char>(0xE0 | (unit >> 12));
      bytes[1] = static_cast<unsigned char>(0x80 | ((unit >> 6) & 0x3F));
      bytes[2] = static_cast<unsigned char>(0x80 | (unit & 0x3F));
      break;
  }
}

// Bytes of the sequence that a lead byte starts, as the lax decoder reads it.
constexpr MInt32 SequenceLength(unsigned char lead) {
  if ((lead & 0x80) == 0) return 1;
  return (lead & 0x20) != 0 ? 3 : 2;
}

template <typename From, typename To, typename Map>
MInt32 CopyUnits(const From* source, To* destination, MInt32 capacity, Map map) {
  if (capacity <= 0) return 1;
  if (source == nullptr || destination == nullptr) return 0;
  for (MInt32 i = 0;; ++i) {
    if (i == capacity - 1) {
      destination[i] = 0;
      return i + 1;
    }
    destination[i] = map(source[i]);
    if (destination[i] == 0) return i + 1;
  }
}

// Bytes widen with their sign: 0xE9 becomes 0xFFE9.
struct Widen {
  MWChar operator()(MChar c) const { return static_cast<MWChar>(static_cast<signed char>(c)); }
};
struct Narrow {
  MChar operator()(MWChar unit) const { return static_cast<MChar>(unit & 0xFF); }
};

template <typename Unit, typename Map>
MSTATUS MapAscii(Unit* s, Map map) {
  if (s == nullptr) return MERR_INVALID_PARAM;
  for (; *s != 0; ++s) *s = map(*s);
  return MOK;
}

template <typename Unit>
Unit ToLower(Unit c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<Unit>(c + 32) : c;
}
template <typename Unit>
Unit ToUpper(Unit c) {
  return (c >= 'a' && c <= 'z') ? static_cast<Unit>(c - 32) : c;
}

}  // namespace
}  // namespace portrix

using namespace portrix;

MInt32 MStoi(const MChar* s) { return std::atoi(s); }
long MStol(const MChar* s) { return std::atol(s); }
MInt64 MStoi64(const MChar* s) { return std::atoll(s); }
MUInt32 MSCsLen(const MChar* s) { return static_cast<MUInt32>(std::strlen(s)); }
MChar* MSCsStr(const MChar* haystack, const MChar* needle) {
  return const_cast<MChar*>(std::strstr(haystack, needle));
}
MChar* MSCsChr(const MChar* s, MInt32 c) { return const_cast<MChar*>(std::strchr(s, c)); }
MChar* MSCsRChr(const MChar* s, MInt32 c) { return const_cast<MChar*>(std::strrchr(s, c)); }
MChar* MSCsCat(MChar* destination, const MChar* source) { return std::strcat(destination, source); }
MChar* MSCsCpy(MChar* destination, const MChar* source) { return std::strcpy(destination, source); }
MChar* MSCsNCpy(MChar* destination, const MChar* source, MUInt32 count) {
  return std::strncpy(destination, source, count);
}
MInt32 MSCsCmp(const MChar* a, const MChar* b) { return std::strcmp(a, b); }
MInt32 MSCsNCmp(const MChar* a, const MChar* b, MUInt32 count) { return std::strncmp(a, b, count); }
MInt32 MSCsICmp(const MChar* a, const MChar* b) { return strcasecmp(a, b); }
MInt32 MSCsNICmp(const MChar* a, const MChar* b, MUInt32 count) { return strncasecmp(a, b, count); }
MUInt32 MSCsToUL(const MChar* s, MChar** end, MInt32 base) {
  return static_cast<MUInt32>(std::strtoul(s, end, base));
}

MInt32 MSSprintf(MChar* destination, const MChar* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int written = std::vsprintf(destination, format, arguments);
  va_end(arguments);
  return written;
}

MUInt32 MWCsLen(const MWChar* s) {
  if (s == nullptr) return 0;
  MUInt32 length = 0;
  while (s[length] != 0) ++length;
  return length;
}

MWChar* MWCsCpy(MWChar* destination, const MWChar* source) {
  if (destination == nullptr || source == nullptr) return nullptr;
  if (destination != source) {
    std::memmove(destination, source, (MWCsLen(source) + 1) * sizeof(MWChar));
  }
  return destination;
}

MWChar* MWCsCat(MWChar* destination, const MWChar* source) {
  if (destination == nullptr || source == nullptr) return nullptr;
  const MUInt32 end = MWCsLen(destination);
  std::memmove(destination + end, source, (MWCsLen(source) + 1) * sizeof(MWChar));
  return destination;
}

MWChar* MWCsStr(const MWChar* haystack, const MWChar* needle) {
  if (haystack == nullptr || needle == nullptr) return nullptr;
  const MUInt32 length = MWCsLen(haystack);
  const MUInt32 wanted = MWCsLen(needle);
  if (wanted > length) return nullptr;
  for (MUInt32 at = 0; at <= length - wanted; ++at) {
    if (std::memcmp(haystack + at, needle, wanted * sizeof(MWChar)) == 0) {
      return const_cast<MWChar*>(haystack + at);
    }
  }
  return nullptr;
}

MSTATUS MSCsMakeLower(MChar* s) { return MapAscii(s, ToLower<MChar>); }
MSTATUS MSCsMakeUpper(MChar* s) { return MapAscii(s, ToUpper<MChar>); }
MSTATUS MWCsMakeLower(MWChar* s) { return MapAscii(s, ToLower<MWChar>); }
MSTATUS MWCsMakeUpper(MWChar* s) { return MapAscii(s, ToUpper<MWChar>); }

MInt32 MCharToWChar(const MChar* source, MWChar* destination, MInt32 capacity) {
  return CopyUnits(source, destination, capacity, Widen{});
}

MInt32 MWCharToChar(const MWChar* source, MChar* destination, MInt32 capacity) {
  return CopyUnits(source, destination, capacity, Narrow{});
}

MInt32 MUnicodeToUTF8(const MWChar* source, MChar* destination, MInt32 size) {
  if (source == nullptr) return 0;
  if (destination != nullptr && size < 1) return 0;
  const MInt32 limit = destination != nullptr ? size : kUnboundedSize;
  MInt32 total = 0;
  for (; *source != 0; ++source) {
    // Unit 0 ends the string, so every unit here takes its plain form.
    const MInt32 length = Utf8Length(*source);
    if (total + length >= limit) return 0;
    if (destination != nullptr) EncodeUtf8(*source, length, destination + total);
    total += length;
  }
  if (destination != nullptr) destination[total] = 0;
  return total;
}

MInt32 MUTF8ToUnicode(const MChar* source, MWChar* destination, MInt32 capacity) {
  if (source == nullptr) return 0;
  if (destination != nullptr && capacity < 1) return 0;
  const MInt32 limit = destination != nullptr ? capacity : kUnboundedSize;
  const auto* bytes = reinterpret_cast<const unsigned char*>(source);
  MInt32 units = 0;
  while (*bytes != 0) {
    if (units + 1 >= limit) return 0;
    const unsigned char lead = *bytes;
    if ((lead >= 0x80 && lead <= 0xBF) || lead >= 0xF0) return -1;
    const MInt32 length = lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    for (MInt32 k = 1; k < length; ++k) {
      if (bytes[k] == 0) return -1;
    }
    MInt32 ignored = 0;
    const MChar* at = reinterpret_cast<const MChar*>(bytes);
    const MWChar unit = getWideChar(&at, &ignored);
    if (destination != nullptr) destination[units] = unit;
    ++units;
    bytes += length;
  }
  if (destination != nullptr) destination[units] = 0;
  return units;
}

MWChar getWideChar(const MChar** source, MInt32* length) {
  if (source == nullptr || *source == nullptr) return 0;
  const auto* bytes = reinterpret_cast<const unsigned char*>(*source);
  const unsigned char lead = bytes[0];
  const MInt32 count = SequenceLength(lead);
  MWChar unit;
  if (count == 1) {
    unit = lead;
  } else if (count == 3) {
    unit = static_cast<MWChar>(((lead & 15) << 12) | ((bytes[1] & 63) << 6) | (bytes[2] & 63));
  } else {
    unit = static_cast<MWChar>(((lead & 31) << 6) | (bytes[1] & 63));
  }
  *source += count;
  if (length != nullptr) *length = count;
  return unit;
}

MInt32 MMultiByteToWideChar(MUInt32 code_page, const MChar* source, MInt32 bytes,
                            MWChar* destination, MInt32 units) {
  if (source == nullptr || destination == nullptr || bytes < 1 || units < 1) return 0;
  const MChar* at = source;
  const MChar* const end = source + bytes;
  MInt32 stored = 0;
  // The sequence's length is known from its lead byte before anything past it is read.
  while (stored < units && at < end) {
    if (SequenceLength(static_cast<unsigned char>(*at)) > end - at) break;
    destination[stored++] = getWideChar(&at, nullptr);
  }
  return stored;
}

MInt32 MWideCharToMultiByte(MUInt32 code_page, const MWChar* source, MInt32 units,
                            MChar* destination, MInt32 size) {
  if (source == nullptr || destination == nullptr || units < 1 || size < 1) return 0;
  MInt32 written = 0;
  for (MInt32 i = 0; i < units; ++i) {
    const MInt32 length = Utf8Length(source[i]);
    if (written + length + 1 > size) break;
    EncodeUtf8(source[i], length, destination + written);
    written += length;
  }
  destination[written] = 0;
  return written;
}
