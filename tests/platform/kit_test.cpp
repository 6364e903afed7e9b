/*
 * Checks the toolkit's helpers for version text, number text, paths, pixel formats and rectangles
 * by calling them on local buffers and comparing results with values worked out by hand. Text
 * helpers get the buffer size with the buffer, and the tests pin how much is kept when it is
 * short. The rectangle tests carry one rectangle through a chain of changes, so a step there
 * depends on the result of the step before it.
 */
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "portrix/kit.h"
#include "support/allocation_failure.h"

namespace {

bool Same(const MRECT& a, const MRECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Room is needed for three numbers, a dot after each and the terminator, even when the last dot is
// dropped. "1.2.0." plus the terminator takes 7 bytes, so 6 is refused although "1.2.0" alone
// would fit in it. The text after the numbers may be cut instead: with 10 bytes, 9 characters
// remain and "01302007" shrinks to "013".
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

  // Build starts at 9 because its expected value is 0, which an unwritten variable could otherwise
  // match.
  MUInt32 major = 0, minor = 0, build = 9;
  EXPECT_EQ(KDKUTILS_GetVersionInfo(&major, &minor, &build, buffer, 8), MOK);
  EXPECT_EQ(major, 1u);
  EXPECT_EQ(minor, 2u);
  EXPECT_EQ(build, 0u);
  EXPECT_STREQ(buffer, "1.2.0.0");
}

TEST(VersionText, DecimalDigitsCutToTheBuffer) {
  char buffer[16];
  // Filling with 'z' means the terminator the string checks rely on must come from the call
  // itself.
  std::memset(buffer, 'z', sizeof(buffer));
  // The leading digits are kept and the return value counts digits without the terminator: 3 bytes
  // hold "12", so 2.
  EXPECT_EQ(KDK_U2Str(12345, buffer, 3), 2);
  EXPECT_STREQ(buffer, "12");
  EXPECT_EQ(KDK_U2Str(0, buffer, 16), 1);
  EXPECT_STREQ(buffer, "0");
  EXPECT_EQ(KDK_U2Str(4294967295u, buffer, 16), 10);
  EXPECT_STREQ(buffer, "4294967295");
  buffer[0] = 'z';
  // With size 0 not even a terminator may be written, which the untouched 'z' proves.
  EXPECT_EQ(KDK_U2Str(7, buffer, 0), 0);
  EXPECT_EQ(buffer[0], 'z');
}

TEST(Paths, SplitAndExtension) {
  struct Case {
    const char* path;
    const char* directory;
    const char* name;
    const char* extension;
  };
  // The split falls after the last slash or backslash, and the directory keeps that separator. The
  // extension starts at the last dot of the name and keeps it, so the dot in "/x.y/z" belongs to
  // the directory and "a.b.c" gives "a.b" and ".c".
  const Case cases[] = {
      {"/sd/pic/a.jpg", "/sd/pic/", "a", ".jpg"},
      {"a.b.c", "", "a.b", ".c"},
      {"/x.y/z", "/x.y/", "z", ""},
      {"C:\\dir\\f.png", "C:\\dir\\", "f", ".png"},
      {"/only/", "/only/", "", ""},
      {"name", "", "name", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    char directory[256], name[256], extension[256];
    EXPECT_EQ(KDK_SplitFullPath(nullptr, c.path, directory, name, extension), MOK);
    EXPECT_STREQ(directory, c.directory);
    EXPECT_STREQ(name, c.name);
    EXPECT_STREQ(extension, c.extension);
  }
  // Starting from "x" shows that a refused path still empties the name.
  char name[256] = "x";
  EXPECT_EQ(KDK_SplitFullPath(nullptr, "", nullptr, name, nullptr), MERR_INVALID_PARAM);
  EXPECT_EQ(name[0], 0);
  // A path of 256 characters would leave no room for a terminator in buffers of 256.
  EXPECT_EQ(KDK_SplitFullPath(nullptr, std::string(256, 'a').c_str(), nullptr, name, nullptr),
            MERR_INVALID_PARAM);
  {
    // The braces end this object's lifetime before the later calls.
    portrix::test::FailingAllocation failing(1);
    EXPECT_EQ(KDK_SplitFullPath(nullptr, "a.b", nullptr, name, nullptr), MERR_NO_MEMORY);
  }

  const char* path = "/a.b/c.tar.gz";
  // The result points at the dot inside the caller's string, so it lives only as long as that
  // string. Offset 10 is the dot before "gz", not the earlier one before "tar".
  EXPECT_EQ(KDK_GetFileExt(path), path + 10);
  const char* dot = "file.";
  // A trailing dot still counts as an extension, one with nothing after it.
  EXPECT_EQ(KDK_GetFileExt(dot), dot + 4);
  EXPECT_EQ(KDK_GetFileExt("/a.b/c"), nullptr);
  EXPECT_EQ(KDK_GetFileExt("dir.d/"), nullptr);
  EXPECT_EQ(KDK_GetFileExt(""), nullptr);
  EXPECT_EQ(KDK_GetColorDepth(5), 16);
  EXPECT_EQ(KDK_GetColorDepth(1), 24);
  EXPECT_EQ(KDK_GetPixelBytes(6), 2);
  EXPECT_EQ(KDK_GetPixelBytes(0), 3);
}

TEST(FitIn, KeepsTheAspectAndCentres) {
  struct Case {
    MRECT outer, inner, expected;
    MInt32 ratio;
  };
  const Case cases[] = {
      {{0, 0, 800, 600}, {0, 0, 1600, 1600}, {100, 0, 700, 600}, 375},
      {{0, 0, 800, 600}, {5, 5, 105, 55}, {350, 275, 450, 325}, 1000},
      {{10, 20, 110, 220}, {0, 0, 400, 100}, {10, 107, 110, 132}, 250},
      // Sizes whose product with 1000 passes 32 bits.
      {{0, 0, 2000000000, 1000}, {0, 0, 1, 2000}, {999999999, 0, 1000000000, 1000}, 500},
      // A width that rounds to 0 moves the left edge one to the left.
      {{0, 0, 10, 10}, {0, 0, 1, 100000}, {4, 0, 5, 10}, 0},
  };
  // In the last case the ratio rounds to 0 yet the height stays 10, so the size cannot be computed
  // from the returned ratio.
  for (const Case& c : cases) {
    MRECT inner = c.inner;
    MInt32 ratio = -1;
    EXPECT_EQ(KDK_GetFitinSize(&c.outer, &inner, &ratio), MOK);
    EXPECT_TRUE(Same(inner, c.expected))
        << inner.left << " " << inner.top << " " << inner.right << " " << inner.bottom;
    EXPECT_EQ(ratio, c.ratio);
  }
  MRECT empty = {0, 0, 0, 10};
  MRECT inner = {0, 0, 1, 1};
  EXPECT_EQ(KDK_GetFitinSize(&empty, &inner, nullptr), MERR_INVALID_PARAM);
  EXPECT_EQ(KDK_GetFitinSize(&inner, &empty, nullptr), MERR_INVALID_PARAM);
  EXPECT_EQ(KDK_GetFitinSize(nullptr, &inner, nullptr), MERR_INVALID_PARAM);
}

TEST(Rectangles, Operations) {
  MRECT r;
  KDK_SetRect(&r, 5, 1, 2, 4);
  KDK_NormalizeRect(&r);
  EXPECT_TRUE(Same(r, {2, 1, 5, 4}));
  KDK_OffsetRect(&r, 1, 2);
  EXPECT_TRUE(Same(r, {3, 3, 6, 6}));
  KDK_InflateRect(&r, 1, 1, 2, 2);
  EXPECT_TRUE(Same(r, {2, 2, 8, 8}));
  EXPECT_EQ(KDK_GetRectWidth(&r), 6);
  EXPECT_EQ(KDK_PtInRect(&r, 2, 2), 1);
  EXPECT_EQ(KDK_PtInRect(&r, 8, 2), 0);
  EXPECT_EQ(KDK_IsRectEmpty(&r), 0);
  // A null pointer counts as empty but not as a null rectangle; the two checks differ on purpose
  // here.
  EXPECT_EQ(KDK_IsRectEmpty(nullptr), 1);
  EXPECT_EQ(KDK_IsRectNull(nullptr), 0);

  MPOINT p;
  const MRECT negative = {-3, -3, 0, 0};
  KDK_RectCenterPoint(&p, &negative);
  EXPECT_EQ(p.x, -2);
  EXPECT_EQ(p.y, -2);
  // Null input still writes the point: -1 for a corner, 0 for a size.
  KDK_RectTopLeft(&p, nullptr);
  EXPECT_EQ(p.x, -1);
  KDK_GetRectSize(&p, nullptr);
  EXPECT_EQ(p.x, 0);
  // Set and offset hand back the point, so the calls nest: (1,2) moved by (1,1) is (2,3).
  EXPECT_EQ(KDK_PointIsEqual(KDK_PointOffset(KDK_PointSet(&p, 1, 2), 1, 1), 2, 3), 1);

  const MRECT a = {0, 0, 4, 4}, b = {2, 2, 6, 6}, far = {10, 10, 12, 12};
  MRECT out;
  EXPECT_EQ(KDK_IntersectRect(&out, &a, &b), 1);
  EXPECT_TRUE(Same(out, {2, 2, 4, 4}));
  EXPECT_EQ(KDK_IntersectRect(&out, &a, &far), 0);
  EXPECT_EQ(KDK_IsRectNull(&out), 1);
  // The union is the bounding box, including the gap between the two rectangles.
  EXPECT_EQ(KDK_UnionRect(&out, &a, &far), 1);
  EXPECT_TRUE(Same(out, {0, 0, 12, 12}));

  const MRECT copy = a;
  EXPECT_EQ(KDK_EqualRect(&a, &copy), 1);
  EXPECT_EQ(KDK_EqualRect(&a, &b), 0);
  EXPECT_EQ(KDK_EqualRect(&a, nullptr), 0);
}

}  // namespace
