// A group of feature records read from a face-data file, for matching.
#pragma once

#include <stdint.h>

#include "portrix/face_data.h"
#include "portrix/face_tagger.h"

namespace portrix::face {

struct CFaceGroup {
  int32_t count;
  FACE_ITEM** pointers;  // count entries, pointer k at item k
  FACE_ITEM* items;      // count entries, feature k over data slot k
  uint8_t* data;         // count x 8002 bytes
  // Whether slot k holds a usable record: an unreadable or all-zero record is kept in its
  // place (the count stays the caller's) but left out of every score.
  uint8_t* usable;

  // Reads records ids[0 .. count-1] of file. Null for a null file or ids, count < 1, a
  // count whose records do not fit a 32-bit size, or no memory.
  static CFaceGroup* LoadFaceGroup(FACEDATA_FILE* file, const int32_t* ids, int32_t count);
  // Frees the group; null is accepted.
  static void UnLoadFaceGroup(CFaceGroup* group);
};

}  // namespace portrix::face
