// The fixed split of the corpus's face-free photos: those the detector's tables are trained
// on, and those kept out of training to measure false faces on. Shared by the trainer and
// the evaluator, so that both split alike.
#pragma once

#include <cstdlib>
#include <string>

namespace train {

// The file number of a backgrounds/ photo: the last run of digits before the extension, or -1.
inline long BackgroundNumber(const std::string& file_name) {
  const size_t dot = file_name.rfind('.');
  const size_t end = dot == std::string::npos ? file_name.size() : dot;
  size_t begin = end;
  while (begin > 0 && file_name[begin - 1] >= '0' && file_name[begin - 1] <= '9') --begin;
  if (begin == end) return -1;
  return static_cast<long>(std::strtoul(file_name.substr(begin, end - begin).c_str(), nullptr, 10));
}

// A backgrounds/ photo whose file number leaves 4 when divided by 5 is kept out of training.
inline bool HeldOutBackground(const std::string& file_name) {
  return BackgroundNumber(file_name) % 5 == 4;
}

}  // namespace train
