/*
 * Finds the shared test folder and paths inside it. The folder is looked up once, on the first
 * call, with the environment variable ahead of the built-in path; SharedPath then tests the path
 * it is given.
 */
#include "support/shared_files.h"

#include <sys/stat.h>
#include <cstdlib>

namespace portrix::test {
namespace {

bool Exists(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0;
}

}  // namespace

const std::string& SharedDir() {
  static const std::string dir = [] {
    const char* override_dir = std::getenv("PORTRIX_SHARED_DIR");
    std::string candidate = override_dir ? override_dir : PORTRIX_SHARED_DIR;
    return Exists(candidate) ? candidate : std::string();
  }();
  return dir;
}

std::string SharedPath(const std::string& relative) {
  if (SharedDir().empty()) return {};
  std::string path = SharedDir() + "/" + relative;
  return Exists(path) ? path : std::string();
}

}  // namespace portrix::test
