// The corpus's tables (album.tsv, scenes.tsv, portraits.tsv, ...): tab-separated text, one
// header line naming the columns, then one row a line. Shared by the trainer, the evaluator
// and the benchmarks, so that all read the tables alike.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace train {

// The fields of one line, split at every tab.
inline std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream stream(line);
  for (std::string field; std::getline(stream, field, '\t');) fields.push_back(field);
  return fields;
}

// The rows of the table at `path` below its header line, each split at tabs; empty when the
// file cannot be read.
inline std::vector<std::vector<std::string>> ReadTable(const std::string& path) {
  std::vector<std::vector<std::string>> rows;
  std::ifstream in(path);
  std::string line;
  if (!std::getline(in, line)) return rows;
  while (std::getline(in, line)) rows.push_back(SplitTabs(line));
  return rows;
}

}  // namespace train
