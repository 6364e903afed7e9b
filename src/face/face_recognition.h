// The face service's recogniser: one recognition engine inside its own static arena, the
// thumbnail and feature record of the last face, the built groups, and the match scores.
#pragma once

#include <stdint.h>

#include "face/face_data_cache.h"
#include "face/face_group.h"
#include "portrix/bitmap.h"
#include "portrix/component_manager.h"
#include "portrix/face_tagger.h"
#include "portrix/types.h"

namespace portrix::face {

constexpr uint32_t kRecogniseArenaBytes = 5000000;
constexpr uint32_t kClusterArenaBytes = 6000000;
constexpr int32_t kDefaultThumbnailSide = 220;
constexpr int32_t kScoreMax = 10000;

// The ungrouped set of a clustering face manager: n slots, of which count are in use.
struct GROUP_INPUT_DATA {
  uint8_t* data;         // n x 8002 bytes, slot k at k x 8002
  FACE_ITEM** pointers;  // pointer k at item k
  FACE_ITEM* items;
  int32_t count;
  int32_t max;
};

// The last face handed to GenerateFaceData.
struct FaceRecord {
  int32_t orientation;
  MBITMAP thumbnail;     // owned
  FTagFeature* feature;  // null, or the wrapper's feature pair once a feature was produced
};

struct CFaceRecognition {
  MMEM_HANDLE memory;  // 0: the wrapper's own blocks come from the heap
  KMCM_MANAGER* components;
  FTagEngine* engine;
  uint8_t* arena;
  MMEM_HANDLE arena_handle;
  FaceRecord face;
  FTagFeature feature;  // an 8002-byte heap block
  FACE_GROUP_LIST* groups;
  uint32_t arena_size;
  FACEDATA_CACHE_MGR* cache;
  int32_t thumbnail_side;

  // 0; 2 without a usable cache manager; 4 when memory runs out; the engine's code.
  // Releases what it made on failure.
  MSTATUS Create(KMCM_MANAGER* component_manager, FACEDATA_CACHE_MGR* cache_manager,
                 bool clustering);
  void Destroy();
  MSTATUS InitFaceEngine();
  void UninitFaceEngine();
  void FreeFaceData();

  // Cuts the thumbnail around face (margins 0.6 of the face's size left, right and above,
  // 0.2 below), resampled to a long side of thumbnail_side when larger.
  MSTATUS CropFace(const MRECT* face_rect, const MBITMAP* source);
  // Cuts the thumbnail and, when compute_feature, the feature record of the face. True
  // when a feature was produced.
  bool GenerateFaceData(const MBITMAP* bitmap, const MRECT* face_rect, int32_t orientation,
                        bool compute_feature);

  // Reads records ids[0 .. count-1] of the cache's file 2 (from_second_file) or file 1 into
  // a new group; null as CFaceGroup::LoadFaceGroup.
  CFaceGroup* LoadGroup(const int32_t* ids, int32_t count, bool from_second_file) const;
  static void UnLoadGroup(CFaceGroup* group);

  MSTATUS CreateGroups(const GROUP_INPUT_DATA* set);
  void DestroyGroups();
  int32_t GetGroupCount() const;
  int32_t GetGroupFaceCount(int32_t g) const;
  int32_t GetGroupFaceId(int32_t g, int32_t f) const;

  // Scores from 0 to 10000: the best single face of the first group against the other.
  int32_t GroupMatching(const CFaceGroup* a, const CFaceGroup* b);
  int32_t GroupMatchingEx(const CFaceGroup* a, int32_t g);
  int32_t FaceGroupMatch(const int16_t* feature, const CFaceGroup* group);
  void SetFaceThumbnaislSize(int32_t size) { thumbnail_side = size; }

 private:
  // The best score of each usable face of group against view.
  int32_t BestSingleFaceScore(const CFaceGroup* group, FACE_ITEM_GROUP* view);
};

}  // namespace portrix::face
