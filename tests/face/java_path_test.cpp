#include <string>

#include <gtest/gtest.h>

#include "face/java_path.h"

namespace portrix::face {
namespace {

TEST(JavaPath, SurrogatePairsBecomeFourByteSequences) {
  struct Case {
    std::string modified, standard;
  };
  const Case cases[] = {
      {"/photos/a.jpg", "/photos/a.jpg"},
      // U+1F600 and U+1D11E as surrogate pairs, then as one sequence each.
      {"/\xED\xA0\xBD\xED\xB8\x80.jpg", "/\xF0\x9F\x98\x80.jpg"},
      {"\xED\xA0\xB4\xED\xB4\x9E\xED\xA0\xBD\xED\xB8\x80", "\xF0\x9D\x84\x9E\xF0\x9F\x98\x80"},
      // U+10000 and U+10FFFF, the ends of the range.
      {"\xED\xA0\x80\xED\xB0\x80", "\xF0\x90\x80\x80"},
      {"\xED\xAF\xBF\xED\xBF\xBF", "\xF4\x8F\xBF\xBF"},
      // Characters of the plane, lone surrogates and the two-byte NUL stay as they are.
      {"caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC"},
      {"/\xED\xA0\xBD.jpg", "/\xED\xA0\xBD.jpg"},
      {"/\xED\xB8\x80\xED\xA0\xBD", "/\xED\xB8\x80\xED\xA0\xBD"},
      {"\xED\xA0\xBD\xED", "\xED\xA0\xBD\xED"},
      {"\xED\xA0\xBD\xED\xB8", "\xED\xA0\xBD\xED\xB8"},
      {"a\xC0\x80"
       "b",
       "a\xC0\x80"
       "b"},
      {"", ""},
  };
  for (const Case& c : cases) {
    std::string text = c.modified;
    ModifiedUtf8ToUtf8(text.data());
    EXPECT_EQ(std::string(text.c_str()), c.standard) << c.modified;
  }
  ModifiedUtf8ToUtf8(nullptr);
}

}  // namespace
}  // namespace portrix::face
