// Access to the published test files and the face corpus that sit beside the checkout.
#pragma once

#include <string>

namespace portrix::test {

// The folder holding formats/ and faces/, or "" where it is absent.
const std::string& SharedDir();

// SharedDir() + "/" + relative, or "" where the folder is absent.
std::string SharedPath(const std::string& relative);

}  // namespace portrix::test

// Skips the current test where the shared folder (or the named part of it) is absent.
#define PORTRIX_REQUIRE_SHARED(relative)                                \
  do {                                                                  \
    if (::portrix::test::SharedPath(relative).empty())                  \
      GTEST_SKIP() << "needs " << (relative) << " beside the checkout"; \
  } while (0)
