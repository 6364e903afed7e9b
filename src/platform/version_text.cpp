// The kit's version text: decimal numbers cut to a buffer and "major.minor.build label".
#include <cstdint>
#include <cstring>

#include "portrix/kit.h"

namespace portrix {
namespace {

constexpr MUInt32 kVersionMajor = 1;
constexpr MUInt32 kVersionMinor = 2;
constexpr MUInt32 kVersionBuild = 0;
constexpr char kVersionLabel[] = "01302007";

MInt32 DigitCount(MUInt32 value) {
  MInt32 digits = 1;
  for (; value >= 10; value /= 10) ++digits;
  return digits;
}

}  // namespace
}  // namespace portrix

using namespace portrix;

MInt32 KDK_U2Str(MUInt32 value, MChar* buffer, MUInt32 size) {
  if (buffer == nullptr || size == 0) return 0;
  char digits[10];
  const MInt32 count = DigitCount(value);
  for (MInt32 i = count - 1; i >= 0; --i, value /= 10)
    digits[i] = static_cast<char>('0' + value % 10);
  const MInt32 written = static_cast<MUInt32>(count) < size ? count : static_cast<MInt32>(size - 1);
  std::memcpy(buffer, digits, static_cast<size_t>(written));
  buffer[written] = 0;
  return written;
}

MSTATUS KDK_FormatVersionInfo(MUInt32 major, MUInt32 minor, MUInt32 build, const MChar* label,
                              MChar* buffer, MUInt32 size) {
  if (label == nullptr || buffer == nullptr || size == 0) return MERR_INVALID_PARAM;
  std::memset(buffer, 0, size);
  // Each number needs its digits, a terminator and room for the dot that follows it.
  const MUInt32 numbers[] = {major, minor, build};
  MUInt32 used = 0;
  for (int i = 0; i < 3; ++i) {
    const MUInt32 room = size - used;
    if (room <= static_cast<MUInt32>(DigitCount(numbers[i])) + 1) return MERR_BUFFER_TOO_SMALL;
    used += static_cast<MUInt32>(KDK_U2Str(numbers[i], buffer + used, room));
    if (i < 2) buffer[used++] = '.';
  }
  if (label[0] == 0) return MOK;
  buffer[used++] = '.';
  const MUInt32 room = size - used;
  const size_t length = std::strlen(label);
  const size_t kept = length < room ? length : room - 1;
  std::memcpy(buffer + used, label, kept);
  buffer[used + kept] = 0;
  return MOK;
}

MSTATUS KDKUTILS_GetVersionInfo(MUInt32* major, MUInt32* minor, MUInt32* build, MChar* text,
                                MUInt32 length) {
  if (major != nullptr) *major = kVersionMajor;
  if (minor != nullptr) *minor = kVersionMinor;
  if (build != nullptr) *build = kVersionBuild;
  if (text != nullptr) {
    KDK_FormatVersionInfo(kVersionMajor, kVersionMinor, kVersionBuild, kVersionLabel, text, length);
  }
  return MOK;
}
