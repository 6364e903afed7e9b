/*
 * Turns the corpus folder into a Corpus, then decodes its sheets and copies single tiles out of
 * them. LoadCorpus fills sheet_paths and sheet_columns in step, and each tile keeps one index that
 * serves both. SheetCache holds a reference to that Corpus, so the Corpus must outlive it and keep
 * its sheet list unchanged after LoadAll. LoadAll must run before Cut, which indexes the decoded
 * sheets directly.
 */
#include "corpus.h"

#include "corpus_table.h"
#include "held_out.h"
#include "jpeg_file.h"

#include <dirent.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace train {
namespace {

// Reads one tile table; columns are found by header name.
bool ReadTiles(const std::string& root, const std::string& folder, int tile_size, int columns,
               Corpus* corpus) {
  std::ifstream in(root + "/" + folder + ".tsv");
  if (!in) return false;
  std::string line;
  std::getline(in, line);
  const std::vector<std::string> header = SplitTabs(line);
  // A name missing from the header gives header.size(), one past the last column. Pose and glasses
  // are tested for that below and may be left out; the other four columns must be there.
  auto column = [&](const char* name) {
    return static_cast<int>(std::find(header.begin(), header.end(), name) - header.begin());
  };
  const int sheet_col = column("sheet"), tile_col = column("tile"), room_col = column("room"),
            yaw_col = column("yaw"), pose_col = column("pose"), glasses_col = column("glasses");
  std::vector<std::string> sheet_names;
  while (std::getline(in, line)) {
    const std::vector<std::string> f = SplitTabs(line);
    // SplitTabs drops an empty last field, so a row whose last column is empty comes out short and
    // is skipped, as a blank line is.
    if (f.size() < header.size()) continue;
    const std::string path = root + "/" + folder + "/" + f[sheet_col];
    auto found = std::find(corpus->sheet_paths.begin(), corpus->sheet_paths.end(), path);
    // When the search fails this distance is the old size, which is the index the push_back below
    // fills.
    int sheet = static_cast<int>(found - corpus->sheet_paths.begin());
    if (found == corpus->sheet_paths.end()) {
      corpus->sheet_paths.push_back(path);
      corpus->sheet_columns.push_back(columns);
    }
    FaceTile tile;
    tile.sheet = sheet;
    tile.index = std::atoi(f[tile_col].c_str());
    tile.tile_size = tile_size;
    tile.room = static_cast<float>(std::atof(f[room_col].c_str()));
    tile.yaw = f[yaw_col] == "-" ? 0.f : static_cast<float>(std::atof(f[yaw_col].c_str()));
    tile.pose = Pose::kFrontal;
    if (pose_col < static_cast<int>(f.size())) {
      if (f[pose_col] == "half") tile.pose = Pose::kHalf;
      if (f[pose_col] == "profile") tile.pose = Pose::kProfile;
    }
    tile.glasses = glasses_col < static_cast<int>(f.size()) && f[glasses_col] == "yes";
    corpus->tiles.push_back(tile);
  }
  return true;
}

}  // namespace

bool ReadJpegGrey(const std::string& path, GreyImage* image) {
  return ReadJpegFile(path, true, &image->width, &image->height, &image->pixels);
}

bool LoadCorpus(const std::string& root, Corpus* corpus) {
  if (!ReadTiles(root, "poses", 72, 32, corpus)) return false;
  if (!ReadTiles(root, "portraits", 144, 16, corpus)) return false;
  DIR* dir = opendir((root + "/backgrounds").c_str());
  if (!dir) return false;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    // The size test keeps the start given to substr from wrapping on names such as "." and "..".
    if (name.size() > 4 && name.substr(name.size() - 4) == ".jpg")
      (HeldOutBackground(name) ? corpus->held_out : corpus->backgrounds)
          .push_back(root + "/backgrounds/" + name);
  }
  closedir(dir);
  // readdir promises no order; sorting keeps the lists the same from run to run.
  std::sort(corpus->backgrounds.begin(), corpus->backgrounds.end());
  std::sort(corpus->held_out.begin(), corpus->held_out.end());
  return !corpus->tiles.empty() && !corpus->backgrounds.empty();
}

SheetCache::SheetCache(const Corpus& corpus) : corpus_(corpus) {}

bool SheetCache::LoadAll() {
  // Sized before the loop, so each thread writes only its own element.
  sheets_.resize(corpus_.sheet_paths.size());
  bool ok = true;
#pragma omp parallel for schedule(dynamic)
  for (size_t i = 0; i < sheets_.size(); ++i) {
    if (!ReadJpegGrey(corpus_.sheet_paths[i], &sheets_[i])) {
#pragma omp critical
      {
        std::fprintf(stderr, "cannot read %s\n", corpus_.sheet_paths[i].c_str());
        ok = false;
      }
    }
  }
  return ok;
}

void SheetCache::Cut(const FaceTile& tile, GreyImage* out) const {
  const GreyImage& sheet = sheets_[tile.sheet];
  const int columns = corpus_.sheet_columns[tile.sheet];
  // Tiles are numbered row by row: with 32 columns of 72 pixels, index 35 starts at x0 = 3 * 72 =
  // 216, y0 = 72.
  const int x0 = (tile.index % columns) * tile.tile_size;
  const int y0 = (tile.index / columns) * tile.tile_size;
  out->width = out->height = tile.tile_size;
  out->pixels.resize(static_cast<size_t>(tile.tile_size) * tile.tile_size);
  // Pixels beyond the sheet's right or bottom edge are filled with 0.
  for (int y = 0; y < tile.tile_size; ++y)
    for (int x = 0; x < tile.tile_size; ++x)
      out->pixels[static_cast<size_t>(y) * tile.tile_size + x] =
          (x0 + x < sheet.width && y0 + y < sheet.height) ? sheet.At(x0 + x, y0 + y) : 0;
}

}  // namespace train
