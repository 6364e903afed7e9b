#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "portrix/strings.h"

namespace {

std::vector<unsigned char> Bytes(const char* s, size_t n) {
  return {reinterpret_cast<const unsigned char*>(s), reinterpret_cast<const unsigned char*>(s) + n};
}

TEST(Strings, UnicodeToUtf8NeedsRoomForTheTerminator) {
  const MWChar text[] = {0x41, 0xE9, 0x20AC, 0};
  EXPECT_EQ(MUnicodeToUTF8(text, nullptr, 0), 6);
  char out[8] = {};
  EXPECT_EQ(MUnicodeToUTF8(text, out, 6), 0);
  EXPECT_EQ(MUnicodeToUTF8(text, out, 7), 6);
  EXPECT_EQ(Bytes(out, 7), (std::vector<unsigned char>{0x41, 0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0x00}));
  const MWChar empty[] = {0};
  EXPECT_EQ(MUnicodeToUTF8(empty, out, 0), 0);
  EXPECT_EQ(MUnicodeToUTF8(empty, out, 1), 0);
  EXPECT_EQ(out[0], 0);
}

TEST(Strings, Utf8ToUnicode) {
  struct Case {
    const char* source;
    int capacity;
    int result;
    std::vector<MWChar> units;
  };
  const Case cases[] = {
      {"\xC3\xA9", 2, 1, {0xE9, 0}},
      {"\xC3\xA9", 1, 0, {}},
      {"a\xE2\x82\xAC", 3, 2, {0x61, 0x20AC, 0}},
      {"\x80z", 8, -1, {}},             // a continuation byte leads
      {"\xF0\x9F\x98\x80", 8, -1, {}},  // four-byte forms are not read
      {"\xE2\x82", 8, -1, {}},          // the sequence runs into the terminator
      {"\xC3\x29", 8, 1, {0xE9, 0}},    // continuation bits are not examined
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    std::vector<MWChar> out(8, 0xAAAA);
    EXPECT_EQ(MUTF8ToUnicode(c.source, out.data(), c.capacity), c.result);
    if (!c.units.empty()) {
      EXPECT_EQ(std::vector<MWChar>(out.begin(), out.begin() + c.units.size()), c.units);
    }
  }
  EXPECT_EQ(MUTF8ToUnicode("\xC3\xA9z", nullptr, 0), 2);
}

TEST(Strings, CountedConversions) {
  const MWChar zero[] = {0};
  char out[8];
  EXPECT_EQ(MWideCharToMultiByte(0, zero, 1, out, 8), 2);
  EXPECT_EQ(Bytes(out, 3), (std::vector<unsigned char>{0xC0, 0x80, 0x00}));
  const MWChar text[] = {0x41, 0x20AC, 0x42};
  EXPECT_EQ(MWideCharToMultiByte(0, text, 3, out, 5), 4);  // 0x42 has no room left
  EXPECT_EQ(MWideCharToMultiByte(0, text, 3, out, 4), 1);
  EXPECT_EQ(MWideCharToMultiByte(0, text, 0, out, 4), 0);

  MWChar units[4] = {};
  EXPECT_EQ(MMultiByteToWideChar(0, "a\xE2\x82\xAC", 4, units, 4), 2);
  EXPECT_EQ(units[1], 0x20AC);
  // A sequence cut by the byte count ends the conversion without reading past it.
  const char cut[] = {'a', '\xE2', '\x82'};
  EXPECT_EQ(MMultiByteToWideChar(0, cut, 3, units, 4), 1);
  EXPECT_EQ(MMultiByteToWideChar(0, "abc", 3, units, 2), 2);
  EXPECT_EQ(MMultiByteToWideChar(0, "abc", 0, units, 2), 0);

  const char* at = "\xC3\xA9";
  MInt32 length = 0;
  EXPECT_EQ(getWideChar(&at, &length), 0xE9);
  EXPECT_EQ(length, 2);
}

TEST(Strings, NarrowingAndWidening) {
  MWChar wide[4];
  EXPECT_EQ(MCharToWChar("\xE9", wide, 4), 2);
  EXPECT_EQ(wide[0], 0xFFE9);
  EXPECT_EQ(MCharToWChar("abc", wide, 0), 1);
  EXPECT_EQ(MCharToWChar("abcdef", wide, 3), 3);
  EXPECT_EQ(wide[2], 0);

  std::vector<MWChar> source(300, 'x');
  source.back() = 0;
  char narrow[256];
  EXPECT_EQ(MWCharToChar(source.data(), narrow, 256), 256);
  EXPECT_EQ(std::strlen(narrow), 255u);
  const MWChar high[] = {0x0141, 0};
  EXPECT_EQ(MWCharToChar(high, narrow, 4), 2);
  EXPECT_EQ(narrow[0], 0x41);
}

TEST(Strings, SixteenBitStrings) {
  const MWChar hay[] = {'a', 'b', 'c', 'a', 'b', 0};
  const MWChar needle[] = {'c', 'a', 0};
  const MWChar longer[] = {'a', 'b', 'c', 'a', 'b', 'c', 0};
  const MWChar empty[] = {0};
  EXPECT_EQ(MWCsLen(hay), 5u);
  EXPECT_EQ(MWCsLen(nullptr), 0u);
  EXPECT_EQ(MWCsStr(hay, needle), hay + 2);
  EXPECT_EQ(MWCsStr(hay, empty), hay);
  EXPECT_EQ(MWCsStr(needle, longer), nullptr);
  EXPECT_EQ(MWCsStr(empty, needle), nullptr);

  MWChar buffer[16];
  EXPECT_EQ(MWCsCpy(buffer, needle), buffer);
  EXPECT_EQ(MWCsCpy(buffer, buffer), buffer);
  EXPECT_EQ(MWCsCat(buffer, hay), buffer);
  EXPECT_EQ(MWCsLen(buffer), 7u);
  EXPECT_EQ(MWCsCpy(nullptr, hay), nullptr);
  EXPECT_EQ(MWCsCat(buffer, nullptr), nullptr);

  EXPECT_EQ(MWCsMakeUpper(buffer), MOK);
  EXPECT_EQ(buffer[0], 'C');
  EXPECT_EQ(MWCsMakeLower(buffer), MOK);
  EXPECT_EQ(buffer[0], 'c');
  EXPECT_EQ(MWCsMakeLower(nullptr), MERR_INVALID_PARAM);
}

TEST(Strings, EightBitWrappersAndCase) {
  char text[] = "Az\xE9[";
  EXPECT_EQ(MSCsMakeUpper(text), MOK);
  EXPECT_STREQ(text, "AZ\xE9[");
  EXPECT_EQ(MSCsMakeLower(text), MOK);
  EXPECT_STREQ(text, "az\xE9[");
  EXPECT_EQ(MSCsMakeUpper(nullptr), MERR_INVALID_PARAM);

  char buffer[32];
  EXPECT_EQ(MSSprintf(buffer, "%s-%d", "id", 42), 5);
  EXPECT_STREQ(buffer, "id-42");
  EXPECT_EQ(MSCsICmp("ABC", "abc"), 0);
  EXPECT_EQ(MSCsNCmp("abcx", "abcy", 3), 0);
  EXPECT_STREQ(MSCsRChr("a/b/c", '/'), "/c");
  EXPECT_EQ(MStoi64("-9000000000"), -9000000000LL);
  char* end = nullptr;
  EXPECT_EQ(MSCsToUL("ff!", &end, 16), 255u);
  EXPECT_EQ(*end, '!');
}

}  // namespace
