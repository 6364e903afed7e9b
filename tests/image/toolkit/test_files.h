// Reading the shared files whole, for the toolkit tests.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace portrix::test {

// The bytes of a file; empty when it cannot be read.
inline std::vector<uint8_t> ReadFile(const std::string& path) {
  std::vector<uint8_t> v;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    std::fseek(f, 0, SEEK_END);
    v.resize(static_cast<size_t>(std::ftell(f)));
    std::fseek(f, 0, SEEK_SET);
    if (std::fread(v.data(), 1, v.size(), f) != v.size()) v.clear();
    std::fclose(f);
  }
  return v;
}

}  // namespace portrix::test
