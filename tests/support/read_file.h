// Reading a whole file into memory, for the tests and the benchmarks. Header-only, so that the
// benchmarks can use it without the allocation wrappers that every test program links.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace portrix::test {

// The bytes of the file at `path`, taken in one allocation; empty when it cannot be opened or
// read to its end.
inline std::vector<uint8_t> ReadFile(const std::string& path) {
  std::vector<uint8_t> bytes;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return bytes;
  long size = -1;
  if (std::fseek(file, 0, SEEK_END) == 0) size = std::ftell(file);
  if (size > 0 && std::fseek(file, 0, SEEK_SET) == 0) {
    bytes.resize(static_cast<size_t>(size));
    if (std::fread(bytes.data(), 1, bytes.size(), file) != bytes.size()) bytes.clear();
  }
  std::fclose(file);
  return bytes;
}

}  // namespace portrix::test
