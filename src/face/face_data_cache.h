// The cache manager: the two face-data files that every face manager made from it shares.
#pragma once

#include <stdint.h>

#include "portrix/face_data.h"

namespace portrix::face {

// Directories and paths are kept in fixed buffers; a text that does not fit fails.
constexpr int kPathCapacity = 512;

struct FACEDATA_CACHE_MGR {
  FACEDATA_FILE* file1;  // the record of every saved face
  FACEDATA_FILE* file2;  // the records of key faces
  char directory1[kPathCapacity];
  char directory2[kPathCapacity];
};

// Opens "facedata" in both directories (creating the files when absent). Null when either
// directory is null or too long, or a file cannot be opened; nothing is left open then.
FACEDATA_CACHE_MGR* CreateFaceDataCache(const char* directory1, const char* directory2);

// Closes both files and frees the manager; null is accepted.
void DestroyFaceDataCache(FACEDATA_CACHE_MGR* cache);

// Copies record source_id of file 1 to record destination_id of file 2. Nothing is written
// when the source cannot be read whole or was never written (all zero bytes).
void AddAsKeyFace(FACEDATA_CACHE_MGR* cache, int32_t source_id, int32_t destination_id);

}  // namespace portrix::face
