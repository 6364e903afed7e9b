// Paths: extensions and full paths split.
#include <string>

#include <gtest/gtest.h>

#include "portrix/kit.h"
#include "support/allocation_failure.h"

namespace {

TEST(Paths, SplitAndExtension) {
  struct Case {
    const char* path;
    const char* directory;
    const char* name;
    const char* extension;
  };
  // Only a dot after the last separator starts an extension, so "/x.y/z" has none. The separator
  // stays with the directory and the dot with the extension, which means the three parts joined
  // give back the path.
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
  // The name is filled beforehand to show that a refused path clears it.
  char name[256] = "x";
  EXPECT_EQ(KDK_SplitFullPath(nullptr, "", nullptr, name, nullptr), MERR_INVALID_PARAM);
  EXPECT_EQ(name[0], 0);
  // One character more than a 256-byte buffer can hold with its terminator.
  EXPECT_EQ(KDK_SplitFullPath(nullptr, std::string(256, 'a').c_str(), nullptr, name, nullptr),
            MERR_INVALID_PARAM);
  {
    portrix::test::FailingAllocation failing(1);
    EXPECT_EQ(KDK_SplitFullPath(nullptr, "a.b", nullptr, name, nullptr), MERR_NO_MEMORY);
  }

  const char* path = "/a.b/c.tar.gz";
  // Points into the given string, at its last dot, rather than at a copy.
  EXPECT_EQ(KDK_GetFileExt(path), path + 10);
  const char* dot = "file.";
  // A dot at the very end is found too, unlike one followed by a separator.
  EXPECT_EQ(KDK_GetFileExt(dot), dot + 4);
  EXPECT_EQ(KDK_GetFileExt("/a.b/c"), nullptr);
  EXPECT_EQ(KDK_GetFileExt("dir.d/"), nullptr);
  EXPECT_EQ(KDK_GetFileExt(""), nullptr);
  EXPECT_EQ(KDK_GetColorDepth(5), 16);
  EXPECT_EQ(KDK_GetColorDepth(1), 24);
  EXPECT_EQ(KDK_GetPixelBytes(6), 2);
  EXPECT_EQ(KDK_GetPixelBytes(0), 3);
}

}  // namespace
