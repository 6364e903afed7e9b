// The fixed split of the corpus's face-free photos: those the detector's tables are trained
// on, and those kept out of training to measure false faces on. Shared by the trainer and
// the evaluator, so that both split alike.
#pragma once

#include <cstdlib>
#include <string>

namespace train {

// A backgrounds/ photo whose file number (the last run of digits before the extension)
// leaves 4 when divided by 5 is kept out of training.
inline bool HeldOutBackground(const std::string& file_name) {
  const size_t dot = file_name.rfind('.');
  const size_t end = dot == std::string::npos ? file_name.size() : dot;
  size_t begin = end;
  while (begin > 0 && file_name[begin - 1] >= '0' && file_name[begin - 1] <= '9') --begin;
  if (begin == end) return false;
  return std::strtoul(file_name.substr(begin, end - begin).c_str(), nullptr, 10) % 5 == 4;
}

}  // namespace train
