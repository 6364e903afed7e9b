// Writers and readers of the detector's model tables (little-endian, read in place by the
// library). A partial table is the trainer's saved state: training resumes from it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "boosting.h"
#include "haar_pool.h"
#include "sparse_pool.h"

namespace train {

std::vector<uint8_t> SparseTable(const std::vector<SparseStage>& stages);
std::vector<uint8_t> SparseMirrorTable(const std::vector<SparseStage>& stages);
bool ParseSparseTable(const std::vector<uint8_t>& bytes, std::vector<SparseStage>* stages);

std::vector<uint8_t> HaarTable(const std::vector<HaarStage>& stages);
std::vector<uint8_t> HaarMirrorTable(const std::vector<HaarStage>& stages);
bool ParseHaarTable(const std::vector<uint8_t>& bytes, std::vector<HaarStage>* stages);

bool ReadFile(const std::string& path, std::vector<uint8_t>* bytes);
// Writes through a temporary file and a rename, so a killed run never leaves half a table.
bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace train
