/*
 * Turns a detected face into a thumbnail and a feature record, clusters sets of records, and
 * scores faces against groups. The engine works in an arena owned by the wrapper, so engine,
 * memory manager and arena are built in that dependency order and released in reverse.
 * GenerateFaceData replaces the result of the previous face, while built groups stay until they
 * are destroyed, rebuilt or the engine is shut down. All three match calls end in
 * BestSingleFaceScore, which takes the highest score of one face at a time.
 */
#include "face/face_recognition.h"

#include <algorithm>

#include "face/face_geometry.h"
#include "face/face_records.h"
#include "portrix/face_service.h"
#include "portrix/memory.h"
#include "portrix/toolkit.h"

namespace portrix::face {

// Needs a zero-filled struct: engine, groups and arena_handle are tested before anything here sets
// them, and a leftover engine value would skip the start below. The cache is checked last, so a
// bad one unwinds a running engine through Destroy.
MSTATUS CFaceRecognition::Create(KMCM_MANAGER* component_manager, FACEDATA_CACHE_MGR* cache_manager,
                                 bool clustering) {
  memory = nullptr;
  components = component_manager;
  cache = cache_manager;
  thumbnail_side = kDefaultThumbnailSide;
  arena_size = clustering ? kClusterArenaBytes : kRecogniseArenaBytes;
  arena = static_cast<uint8_t*>(MMemAlloc(memory, arena_size));
  face = {};
  feature = {};
  feature.length = KFTAG_FEATURE_BYTES;
  feature.data = static_cast<int16_t*>(MMemAlloc(memory, KFTAG_FEATURE_BYTES));
  if (!arena || !feature.data) {
    Destroy();
    return MERR_NO_MEMORY;
  }
  arena_handle = MMemMgrCreate(arena, static_cast<MInt32>(arena_size));
  if (!arena_handle) {
    Destroy();
    return MERR_NO_MEMORY;
  }
  if (!engine) {
    const MSTATUS code = InitFaceEngine();
    if (code != MOK) {
      Destroy();
      return code;
    }
  }
  if (!cache || !cache->file1 || !cache->file2) {
    Destroy();
    return MERR_INVALID_PARAM;
  }
  return MOK;
}

// Can also restart an engine after UninitFaceEngine, which drops the memory manager but keeps the
// arena block; a new manager is then laid over the same bytes.
MSTATUS CFaceRecognition::InitFaceEngine() {
  if (!arena_handle) {
    arena_handle = MMemMgrCreate(arena, static_cast<MInt32>(arena_size));
    if (!arena_handle) return MERR_NO_MEMORY;
  }
  const ENGINE_RESULT code = KFTAG_InitialEngine(arena_handle, &engine);
  if (code != FD_OK) {
    // With engine null, UninitFaceEngine skips the engine's release and only drops the memory
    // manager, so a later attempt begins with a fresh one.
    engine = nullptr;
    UninitFaceEngine();
    return code;
  }
  return MOK;
}

void CFaceRecognition::UninitFaceEngine() {
  if (engine) {
    // Groups live in the arena; release them before the engine goes.
    DestroyGroups();
    KFTAG_UninitialEngine(engine);
    engine = nullptr;
  }
  if (arena_handle) {
    // The manager goes after the engine, whose allocations it holds.
    MMemMgrDestroy(arena_handle);
    arena_handle = nullptr;
  }
}

// Clears the link to the feature record but keeps the record's buffer, which is allocated once in
// Create and reused for each face until Destroy.
void CFaceRecognition::FreeFaceData() {
  if (face.thumbnail.plane[0]) MdBitmapFree(&face.thumbnail);
  face = {};
}

void CFaceRecognition::Destroy() {
  UninitFaceEngine();
  FreeFaceData();
  MMemFree(memory, feature.data);
  feature.data = nullptr;
  MMemFree(memory, arena);
  arena = nullptr;
}

// Overwrites the thumbnail without freeing it, so FreeFaceData must have run first, as it does in
// GenerateFaceData.
MSTATUS CFaceRecognition::CropFace(const MRECT* face_rect, const MBITMAP* source) {
  if (!face_rect || !source) return MERR_INVALID_PARAM;
  MRECT crop = ThumbnailCrop(*face_rect, source->width, source->height);
  const int32_t w = crop.right - crop.left, h = crop.bottom - crop.top;
  face.thumbnail = {};
  face.thumbnail.colorId = source->colorId;
  // A 200 x 200 face away from the borders gives a 440 x 384 crop, which a side of 220 reduces to
  // 220 x 192. A crop that already fits is copied at its own size.
  const bool resampled =
      ThumbnailSize(w, h, thumbnail_side, &face.thumbnail.width, &face.thumbnail.height);
  MSTATUS code = MdBitmapAlloc(&face.thumbnail);
  if (code == MOK && !resampled) {
    code = MdBitmapCrop(components, const_cast<MBITMAP*>(source), &face.thumbnail, &crop);
  } else if (code == MOK) {
    MRECT target = {0, 0, face.thumbnail.width, face.thumbnail.height};
    code = MdBitmapCropRotFlipResample(components, const_cast<MBITMAP*>(source), &face.thumbnail,
                                       &crop, &target, 0, 0);
  }
  // A blank thumbnail must not be left for SaveFace to write.
  if (code != MOK && face.thumbnail.plane[0]) MdBitmapFree(&face.thumbnail);
  if (code != MOK) face.thumbnail = {};
  return code;
}

// False does not mean that nothing was made: once CropFace has succeeded the thumbnail stays, with
// face.feature null, so a following SaveFace writes the image without a record.
bool CFaceRecognition::GenerateFaceData(const MBITMAP* bitmap, const MRECT* face_rect,
                                        int32_t orientation, bool compute_feature) {
  FreeFaceData();
  face.orientation = orientation;
  if (CropFace(face_rect, bitmap) != MOK) return false;
  if (!engine && InitFaceEngine() != MOK) return false;
  if (!compute_feature) return false;
  uint32_t format = 0;
  if (FR_GetColorSpace(bitmap, &format) != MOK) return false;

  // The engine receives the luma plane alone, and a rectangle inside the bitmap: the
  // detector may report one reaching past the image's edges.
  FDOffscreen image = {};
  image.format = format;
  image.width = bitmap->width;
  image.height = bitmap->height;
  image.plane[0] = bitmap->plane[0];
  image.pitch[0] = bitmap->pitch[0];
  // In a 480-wide bitmap a right edge of 486 becomes 479, the last column.
  FTagFaceInput input = {
      std::clamp(face_rect->left, 0, bitmap->width - 1),
      std::clamp(face_rect->top, 0, bitmap->height - 1),
      std::clamp(face_rect->right, 0, bitmap->width - 1),
      std::clamp(face_rect->bottom, 0, bitmap->height - 1),
      orientation,
  };
  FTagFeature out = {};
  if (KFTAG_ExtractFaceFeature(engine, &image, &input, &out) != FD_OK) return false;
  // The length must match exactly because the copy below fills a buffer of that fixed size.
  if (!out.data || out.length != KFTAG_FEATURE_BYTES) return false;
  MMemCpy(feature.data, out.data, KFTAG_FEATURE_BYTES);
  feature.length = out.length;
  // Set last, since a non-null pointer is what tells GetRawData and SaveFace that a record exists.
  // It points into this same struct, so the struct must not be copied or moved.
  face.feature = &feature;
  return true;
}

CFaceGroup* CFaceRecognition::LoadGroup(const int32_t* ids, int32_t count,
                                        bool from_second_file) const {
  if (!cache) return nullptr;
  return CFaceGroup::LoadFaceGroup(from_second_file ? cache->file2 : cache->file1, ids, count);
}

void CFaceRecognition::UnLoadGroup(CFaceGroup* group) { CFaceGroup::UnLoadFaceGroup(group); }

// One list is held at a time, so the previous one is released before the engine builds the next,
// and a failed build leaves no groups.
MSTATUS CFaceRecognition::CreateGroups(const GROUP_INPUT_DATA* set) {
  if (!set || set->count < 1) return MERR_INVALID_PARAM;
  DestroyGroups();
  const ENGINE_RESULT code =
      KFTAG_BuildSimilarFaceGroups(engine, set->pointers, set->count, &groups);
  if (code != FD_OK) {
    // Releases whatever list the engine may have stored before it failed; with none stored this
    // does nothing.
    DestroyGroups();
    groups = nullptr;
    return code;
  }
  return MOK;
}

void CFaceRecognition::DestroyGroups() {
  if (groups) {
    KFTAG_ReleaseSimilarFaceGroups(engine);
    groups = nullptr;
  }
}

int32_t CFaceRecognition::GetGroupCount() const { return groups ? groups->count : 0; }

int32_t CFaceRecognition::GetGroupFaceCount(int32_t g) const {
  // A null entry in the list counts as an empty group.
  if (!groups || g < 0 || g >= groups->count || !groups->groups[g]) return 0;
  return groups->groups[g]->count;
}

int32_t CFaceRecognition::GetGroupFaceId(int32_t g, int32_t f) const {
  // GetGroupFaceCount also checks g, so a bad group index yields a count of 0 and no f passes.
  if (f < 0 || f >= GetGroupFaceCount(g)) return 0;
  const FACE_ITEM* item = groups->groups[g]->items[f];
  return item ? item->id : 0;
}

// Callers check the engine and the group first. Scores of 4200, 10003 and 900 give 10000, and a
// group without a usable face gives 0.
int32_t CFaceRecognition::BestSingleFaceScore(const CFaceGroup* group, FACE_ITEM_GROUP* view) {
  int32_t best = 0;
  for (int32_t k = 0; k < group->count; ++k) {
    if (!group->usable[k]) continue;
    FACE_ITEM_GROUP single = {&group->pointers[k], 1};
    // Reset for each face, so a call that writes no score counts as 0 and not as the previous
    // face's score.
    int32_t score = 0;
    KFTAG_FaceGroupMatching(engine, &single, view, &score);
    // A face scored against itself can pass 10000 by rounding.
    best = std::max(best, std::min(score, kScoreMax));
  }
  return best;
}

// The two sides are not treated alike: faces of a are tried one by one, while b is matched as a
// whole. If the middle one of three records in b is unusable, the view holds the other two
// pointers; the records themselves are not copied.
int32_t CFaceRecognition::GroupMatching(const CFaceGroup* a, const CFaceGroup* b) {
  if (!engine || !a || !b || !a->pointers || !b->pointers || a->count < 1) return 0;
  // Unreadable records of b stay out of the view, or they would zero every score.
  FACE_ITEM** usable = static_cast<FACE_ITEM**>(MMemAlloc(memory, b->count * sizeof(FACE_ITEM*)));
  if (!usable) return 0;
  int32_t n = 0;
  for (int32_t k = 0; k < b->count; ++k) {
    if (b->usable[k]) usable[n++] = b->pointers[k];
  }
  int32_t best = 0;
  if (n > 0) {
    FACE_ITEM_GROUP view = {usable, n};
    best = BestSingleFaceScore(a, &view);
  }
  MMemFree(memory, usable);
  return best;
}

// Matches against group g of the last CreateGroups, so it returns 0 before a build or after
// DestroyGroups.
int32_t CFaceRecognition::GroupMatchingEx(const CFaceGroup* a, int32_t g) {
  if (!engine || !a || !groups || g < 0 || g >= groups->count || a->count < 1) return 0;
  return BestSingleFaceScore(a, groups->groups[g]);
}

// Wraps the bare record in a one-face view on the stack, valid just for this call. The caller's
// buffer must hold KFTAG_FEATURE_BYTES bytes, since no length comes with it.
int32_t CFaceRecognition::FaceGroupMatch(const int16_t* feature_data, const CFaceGroup* group) {
  if (!engine || !feature_data || !group || !group->pointers || group->count < 1) return 0;
  FACE_ITEM item = {};
  item.feature = {const_cast<int16_t*>(feature_data), KFTAG_FEATURE_BYTES};
  FACE_ITEM* pointer = &item;
  FACE_ITEM_GROUP view = {&pointer, 1};
  return BestSingleFaceScore(group, &view);
}

}  // namespace portrix::face
