// Arbitrary bytes through every text conversion, with destinations of every small size.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "portrix/strings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int capacity = data[0] % 40;
  std::vector<char> text(data + 1, data + size);
  std::vector<MWChar> wide(capacity + 1);
  // Three bytes for each 16-bit unit, the longest UTF-8 form of one, plus a terminator.
  std::vector<char> narrow(3 * capacity + 1);

  // Counted conversions read only the bytes given; the others need a terminator.
  MMultiByteToWideChar(0, text.data(), static_cast<MInt32>(text.size()), wide.data(), capacity);
  // Byte pairs become little-endian units. An odd last byte is not copied and leaves a zero unit:
  // 41 00 42 gives 0x0041, 0.
  std::vector<MWChar> units((text.size() + 1) / 2);
  for (size_t i = 0; i + 1 < text.size(); i += 2) {
    units[i / 2] =
        static_cast<MWChar>(static_cast<uint8_t>(text[i]) | static_cast<uint8_t>(text[i + 1]) << 8);
  }
  MWideCharToMultiByte(0, units.data(), static_cast<MInt32>(units.size()), narrow.data(),
                       static_cast<MInt32>(narrow.size()));
  // Terminators are added only now, so that the counted calls above run on text without one.
  units.push_back(0);
  text.push_back(0);
  MUTF8ToUnicode(text.data(), wide.data(), capacity);
  MUTF8ToUnicode(text.data(), nullptr, 0);
  MUnicodeToUTF8(units.data(), narrow.data(), static_cast<MInt32>(narrow.size()));
  MUnicodeToUTF8(units.data(), nullptr, 0);
  MCharToWChar(text.data(), wide.data(), capacity);
  MWCharToChar(units.data(), narrow.data(), capacity);
  // The search text is the tail of the same array, so one terminator ends both strings; with a
  // single unit both are empty.
  MWCsStr(units.data(), units.data() + units.size() / 2);
  return 0;
}
