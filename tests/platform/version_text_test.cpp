// Version text: numbers that must fit, digits cut to the buffer.
#include <cstring>

#include <gtest/gtest.h>

#include "portrix/kit.h"

namespace {

TEST(VersionText, NumbersMustFitWithTheirDot) {
  char buffer[32];
  EXPECT_EQ(KDK_FormatVersionInfo(1, 2, 0, "", buffer, 6), MERR_BUFFER_TOO_SMALL);
  EXPECT_EQ(KDK_FormatVersionInfo(1, 2, 0, "", buffer, 7), MOK);
  EXPECT_STREQ(buffer, "1.2.0");
  EXPECT_EQ(KDK_FormatVersionInfo(1, 2, 0, "01302007", buffer, 32), MOK);
  EXPECT_STREQ(buffer, "1.2.0.01302007");
  EXPECT_EQ(KDK_FormatVersionInfo(1, 2, 0, "01302007", buffer, 10), MOK);
  EXPECT_STREQ(buffer, "1.2.0.013");
  EXPECT_EQ(KDK_FormatVersionInfo(123, 45, 6789, "x", buffer, 32), MOK);
  EXPECT_STREQ(buffer, "123.45.6789.x");
  EXPECT_EQ(KDK_FormatVersionInfo(1, 2, 0, nullptr, buffer, 32), MERR_INVALID_PARAM);
  EXPECT_EQ(KDK_FormatVersionInfo(1, 2, 0, "", nullptr, 32), MERR_INVALID_PARAM);
  EXPECT_EQ(KDK_FormatVersionInfo(1, 2, 0, "", buffer, 0), MERR_INVALID_PARAM);

  MUInt32 major = 0, minor = 0, build = 9;
  EXPECT_EQ(KDKUTILS_GetVersionInfo(&major, &minor, &build, buffer, 8), MOK);
  EXPECT_EQ(major, 1u);
  EXPECT_EQ(minor, 2u);
  EXPECT_EQ(build, 0u);
  EXPECT_STREQ(buffer, "1.2.0.0");
}

TEST(VersionText, DecimalDigitsCutToTheBuffer) {
  char buffer[16];
  std::memset(buffer, 'z', sizeof(buffer));
  EXPECT_EQ(KDK_U2Str(12345, buffer, 3), 2);
  EXPECT_STREQ(buffer, "12");
  EXPECT_EQ(KDK_U2Str(0, buffer, 16), 1);
  EXPECT_STREQ(buffer, "0");
  EXPECT_EQ(KDK_U2Str(4294967295u, buffer, 16), 10);
  EXPECT_STREQ(buffer, "4294967295");
  buffer[0] = 'z';
  EXPECT_EQ(KDK_U2Str(7, buffer, 0), 0);
  EXPECT_EQ(buffer[0], 'z');
}

}  // namespace
