#include "face/fr_manager.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "face/face_geometry.h"
#include "face/face_records.h"
#include "image/common/result_codes.h"
#include "image/toolkit/bitmap_load.h"
#include "platform/file_save.h"
#include "platform/regular_file_stream.h"
#include "portrix/codec.h"
#include "portrix/face_service.h"
#include "portrix/memory.h"
#include "portrix/stream.h"

namespace portrix::face {
namespace {

// The engines' working format. Its planes hold full-range YCbCr, a JPEG's own samples as the
// decoder writes them: the toolkit reads and writes them under the full-range id below.
constexpr uint32_t kPlanarYuv420 = 0x50000811;
// The same planes, named as full range for the toolkit's loads, conversions and saves.
constexpr uint32_t kPlanarYuv420Full = 0x50001811;
constexpr uint32_t kRgb888 = 0x16000777;
constexpr uint32_t kCategoryDecoder = 0x01000000;
constexpr uint32_t kCategoryEncoder = 0x02000000;
constexpr uint32_t kCodecPriority = 3;
constexpr MInt32 kMaxPhotoBytes = 100000000;
// The JPEG decoder's index by memory budget (a decoder component property). In 64 KB a
// 12-megapixel 4:2:0 photo has an entry every 7 MCUs of a row, so a region's decoding starts
// at most six MCUs to the left of its own.
constexpr uint32_t kPropJpegIndexBudget = 0x1607;
constexpr uint32_t kJpegIndexBudget = 65536;

enum FileType : uint32_t { kBmp = 1, kJpeg = 2, kGif = 4, kPng = 8 };
constexpr uint32_t kGifAnimated = 3;

// The set keeps room for this many items beyond its maximum.
constexpr int32_t kUngroupedSpare = 20;

struct Codec {
  uint32_t id, category, sub_type;
  KMCM_CREATE_FN create;
};
constexpr Codec kCodecs[] = {
    {MCODEC_ID_JPEG_DECODER, kCategoryDecoder, 2, MDecoder_KJL2Create},
    {MCODEC_ID_JPEG_ENCODER, kCategoryEncoder, 2, MEncoder_KJL2Create},
    {MCODEC_ID_BMP_DECODER, kCategoryDecoder, 1, MDecoder_BMPCreate},
    {MCODEC_ID_PNG_DECODER, kCategoryDecoder, 4, MDecoder_PNGCreate},
    {MCODEC_ID_GIF_DECODER, kCategoryDecoder, 3, MDecoder_GIFCreate},
};

// Closes a stream on every path but the one that keeps it.
class StreamCloser {
 public:
  explicit StreamCloser(MSTREAM_HANDLE stream) : stream_(stream) {}
  ~StreamCloser() {
    if (stream_) MStreamClose(stream_);
  }
  StreamCloser(const StreamCloser&) = delete;
  StreamCloser& operator=(const StreamCloser&) = delete;
  MSTREAM_HANDLE Keep() {
    MSTREAM_HANDLE kept = stream_;
    stream_ = nullptr;
    return kept;
  }

 private:
  MSTREAM_HANDLE stream_;
};

void FreeBitmap(MBITMAP* bitmap) {
  if (bitmap->plane[0]) MdBitmapFree(bitmap);
  *bitmap = {};
}

// A zeroed planar 4:2:0 bitmap of width x height, as MdBitmapAlloc makes it, on the spare's
// block when the spare has that size.
MSTATUS AllocPlanar(MBITMAP* bitmap, MBITMAP* spare, int32_t width, int32_t height) {
  if (spare->plane[0] && spare->colorId == kPlanarYuv420 && spare->width == width &&
      spare->height == height) {
    *bitmap = *spare;
    *spare = {};
    // One block: the luma plane of 16-rounded rows, then both half-size chroma planes.
    const uint32_t rows = (static_cast<uint32_t>(height) + 15) & ~15u;
    MMemSet(bitmap->plane[0], 0, static_cast<uint32_t>(bitmap->pitch[0]) * rows / 2 * 3);
    return MOK;
  }
  FreeBitmap(spare);
  *bitmap = {};
  bitmap->colorId = kPlanarYuv420;
  bitmap->width = width;
  bitmap->height = height;
  return MdBitmapAlloc(bitmap);
}

// Keeps the bitmap's block as the spare, in place of the spare's.
void Retire(MBITMAP* bitmap, MBITMAP* spare) {
  if (!bitmap->plane[0]) return;
  FreeBitmap(spare);
  *spare = *bitmap;
  *bitmap = {};
}

}  // namespace

CFrManager* CFrManager::Create(FACEDATA_CACHE_MGR* cache, int32_t mode, int32_t max_ungrouped,
                               JNIEnv* env) {
  if (!cache || !cache->file1 || !cache->file2) return nullptr;
  auto* manager = static_cast<CFrManager*>(AllocZeroed(sizeof(CFrManager)));
  if (!manager) return nullptr;
  manager->scale = 1.0;
  manager->redecode_threshold = kDefaultRedecodeThreshold;
  manager->ungrouped.max = max_ungrouped;
  manager->env = env;
  manager->cache = cache;

  manager->recogniser = static_cast<CFaceRecognition*>(AllocZeroed(sizeof(CFaceRecognition)));
  if (!manager->recogniser) return Destroy(manager), nullptr;

  if (mode == FR_MODE_SCAN) {
    if (KMCM_Create(nullptr, &manager->components) != MOK) return Destroy(manager), nullptr;
    for (const Codec& codec : kCodecs) {
      KMCM_RegisterEx(manager->components, codec.id, codec.category, codec.sub_type, kCodecPriority,
                      codec.create);
    }
    if (manager->recogniser->Create(manager->components, cache, false) != MOK) {
      return Destroy(manager), nullptr;
    }
    manager->detector = static_cast<CFaceDetect*>(AllocZeroed(sizeof(CFaceDetect)));
    if (!manager->detector || manager->detector->Create(manager->components) != MOK) {
      return Destroy(manager), nullptr;
    }
  } else if (mode == FR_MODE_CLUSTER) {
    if (manager->recogniser->Create(nullptr, cache, true) != MOK) {
      return Destroy(manager), nullptr;
    }
    if (max_ungrouped > 0) {
      const uint64_t n = static_cast<uint64_t>(max_ungrouped) + kUngroupedSpare;
      const uint64_t bytes = n * FACEDATA_RECORD_SIZE;
      if (bytes > INT32_MAX) return Destroy(manager), nullptr;
      GROUP_INPUT_DATA& set = manager->ungrouped;
      set.data = static_cast<uint8_t*>(AllocZeroed(static_cast<uint32_t>(bytes)));
      set.pointers = static_cast<FACE_ITEM**>(AllocZeroed(n * sizeof(FACE_ITEM*)));
      set.items = static_cast<FACE_ITEM*>(AllocZeroed(n * sizeof(FACE_ITEM)));
      if (!set.data || !set.pointers || !set.items) return Destroy(manager), nullptr;
    }
  } else if (manager->recogniser->Create(nullptr, cache, false) != MOK) {
    return Destroy(manager), nullptr;
  }
  return manager;
}

void CFrManager::Destroy(CFrManager* manager) {
  if (!manager) return;
  if (manager->detector) {
    manager->detector->Destroy();
    MMemFree(nullptr, manager->detector);
  }
  if (manager->recogniser) {
    manager->recogniser->Destroy();
    MMemFree(nullptr, manager->recogniser);
  }
  manager->CloseJpegSession();
  FreeBitmap(&manager->photo);
  FreeBitmap(&manager->spare_photo);
  FreeBitmap(&manager->region_block);
  MMemFree(nullptr, manager->ungrouped.data);
  MMemFree(nullptr, manager->ungrouped.pointers);
  MMemFree(nullptr, manager->ungrouped.items);
  if (manager->components) KMCM_Destroy(manager->components);
  MMemFree(nullptr, manager);
}

void CFrManager::CloseJpegSession() {
  if (jpeg_session) MCodec_Destroy(jpeg_session);
  if (jpeg_stream) MStreamClose(jpeg_stream);
  jpeg_session = nullptr;
  jpeg_stream = nullptr;
}

MSTATUS CFrManager::DecodeFD() {
  Retire(&photo, &spare_photo);
  CloseJpegSession();
  // A gallery scans folders it does not control: a named pipe or a device among the photos
  // must neither hold the thread nor be read.
  MSTREAM_HANDLE stream = OpenRegularFileStream(photo_path);
  if (!stream) return MERR_OPEN;
  StreamCloser closer(stream);
  const MInt32 bytes = MStreamGetSize(stream);
  if (bytes < 1 || bytes > kMaxPhotoBytes) return MERR_OPEN;

  const MSTATUS typed = MdGetImgFileInfo(components, stream, &info);
  if (typed != MOK) return typed;

  const WorkingSize size = ComputeWorkingSize(info.width, info.height, kWorkingLongSide);
  scale = size.scale;
  const int32_t width = size.width, height = size.height;

  MSTATUS code = AllocPlanar(&photo, &spare_photo, width, height);
  if (code != MOK) return code;

  switch (info.fileType) {
    case kJpeg: {
      // The toolkit scales while decoding; the session stays for the faces' regions.
      MStreamSeek(stream, MSTREAM_SEEK_BEGIN, 0);
      code = MCodec_DecodeCreate(components, stream, 0, &jpeg_session);
      if (code == MOK) {
        uint32_t budget = kJpegIndexBudget;
        MCodec_SetProp(jpeg_session, kPropJpegIndexBudget, &budget, sizeof(budget));
        MBITMAP full = photo;
        full.colorId = kPlanarYuv420Full;
        code = LoadFromSession(components, jpeg_session, &full, false, 0);
      }
      if (code != MOK) {
        if (jpeg_session) MCodec_Destroy(jpeg_session);
        jpeg_session = nullptr;
        return FilterResult(code, kLoadReturn);
      }
      jpeg_stream = closer.Keep();
      return MOK;
    }
    case kPng:
    case kBmp:
    case kGif: {
      if (info.fileType == kGif && info.kind == kGifAnimated) return MOK;
      // Other photos reach the engines in the range and precision of the JPEG road: from 8
      // bits a channel into full-range YCbCr, so that grey stays neutral chroma. The detector's
      // colour test admits grey only at exactly 128; 5-6-5 pixels or video-range chroma land a
      // level or two off it, and a grey photo would show no face.
      MBITMAP rgb = {};
      rgb.colorId = kRgb888;
      rgb.width = width;
      rgb.height = height;
      code = MdBitmapAlloc(&rgb);
      if (code == MOK) code = MdBitmapLoad(components, stream, info.fileType, &rgb);
      if (code == MOK) {
        MBITMAP full = photo;
        full.colorId = kPlanarYuv420Full;
        code = MdBitmapColorConvert(components, &rgb, &full);
      }
      FreeBitmap(&rgb);
      return code;
    }
    default:
      // Nothing is loaded: the blank photo holds no faces.
      return MOK;
  }
}

int32_t CFrManager::FaceDetect(const char* path) {
  face_count = 0;
  faces = nullptr;
  orients = nullptr;
  if (!path || std::strlen(path) >= sizeof(photo_path) || !detector) return 0;
  std::memcpy(photo_path, path, std::strlen(path) + 1);
  if (DecodeFD() != MOK) return 0;
  int32_t found = 0;
  if (detector->FaceDetect(&photo, &faces, &found, &orients) != MOK) {
    faces = nullptr;
    orients = nullptr;
    return 0;
  }
  face_count = found;
  return face_count;
}

void CFrManager::FaceDetectRelease() {
  Retire(&photo, &spare_photo);
  CloseJpegSession();
  face_count = 0;
  faces = nullptr;
  orients = nullptr;
}

const MRECT* CFrManager::GetFacePos(int32_t i, float* scale_out) {
  if (i < 0 || i >= face_count || !scale_out || !faces) return nullptr;
  *scale_out = static_cast<float>(scale);
  result_rect = faces[i];
  return &result_rect;
}

bool CFrManager::GenerateFaceData(int32_t i) {
  if (!recogniser) return false;
  // Whatever happens below, the previous face's thumbnail and record are gone: they must
  // never be saved under this face's id.
  recogniser->FreeFaceData();
  if (i < 0 || i >= face_count || !faces) return false;
  const MRECT face = faces[i];
  const int32_t width = face.right - face.left;
  if (width < redecode_threshold && scale > 1.0 && info.fileType == kJpeg) {
    MBITMAP region = {};
    MRECT region_face = {};
    if (!DecodeFR(&region, &region_face, i)) return false;
    return recogniser->GenerateFaceData(&region, &region_face, orients[i], true);
  }
  return recogniser->GenerateFaceData(&photo, &face, orients[i], true);
}

bool CFrManager::DecodeFR(MBITMAP* region, MRECT* face_rect, int32_t i) {
  if (!region || !face_rect || i < 0 || i >= face_count) return false;
  const int32_t photo_width = static_cast<int32_t>(info.width);
  const int32_t photo_height = static_cast<int32_t>(info.height);
  Region decode = RedecodeRegion(faces[i], scale, photo_width, photo_height);
  MRECT& area = decode.area;
  if (info.fileType != kJpeg || !jpeg_session) return false;
  // A region with four odd corners moves one column left, as the cropped load moves it.
  if ((area.left & 1) && (area.top & 1) && (area.right & 1) && (area.bottom & 1)) {
    area.left &= ~1;
    area.right &= ~1;
  }
  // A region that starts inside a chroma sample is decoded from the sample's first pixel, its
  // chroma in the whole image's placement: the toolkit would decode that into a bitmap of its
  // own and copy the region out. Decoding it into the region block and pointing into it
  // gives the same pixels without a fresh block of megabytes for every face.
  const int32_t dx = area.left & 1, dy = area.top & 1;
  MRECT aligned = {area.left - dx, area.top - dy, area.right, area.bottom};
  MBITMAP block = {};
  MBITMAP full = {};
  if (AllocPlanar(&block, &region_block, aligned.right - aligned.left,
                  aligned.bottom - aligned.top) == MOK) {
    full = block;
    full.colorId = kPlanarYuv420Full;
  }
  if (!full.plane[0] || CropFromSession(components, jpeg_session, photo_width, photo_height,
                                        &aligned, &full) != MOK) {
    FreeBitmap(&block);
    return false;
  }
  Retire(&block, &region_block);
  *region = region_block;
  region->width = area.right - area.left;
  region->height = area.bottom - area.top;
  region->plane[0] += dy * region->pitch[0] + dx;
  const MRECT& face = decode.face;
  *face_rect = {face.left - area.left, face.top - area.top,
                face.left - area.left + (face.right - face.left),
                face.top - area.top + (face.bottom - face.top)};
  return true;
}

const int16_t* CFrManager::GetRawData() const {
  if (!recogniser || !recogniser->face.feature) return nullptr;
  return recogniser->face.feature->data;
}

void CFrManager::SaveFace(int32_t face_id) {
  // An id names both the thumbnail and the record's slot: one that has no slot in the
  // face-data file stores neither, so that no thumbnail is left without its record.
  if (!recogniser || face_id < kFirstFaceId || face_id > FACEDATA_MAX_ID) return;
  const FaceRecord& face = recogniser->face;
  if (face.thumbnail.plane[0]) {
    const int written =
        std::snprintf(thumbnail_path, sizeof(thumbnail_path), "%s/%d", cache->directory1, face_id);
    if (written > 0 && written < static_cast<int>(sizeof(thumbnail_path))) {
      // Written beside its name and put in place only when whole: a cut or empty thumbnail
      // is worse than the one saved before under this id.
      ReplacingFile file(thumbnail_path);
      MBITMAP thumbnail = face.thumbnail;
      thumbnail.colorId = kPlanarYuv420Full;
      if (file && MdBitmapSave(components, file.stream(), kJpeg, &thumbnail) == MOK) file.Commit();
    }
  }
  if (face.feature) {
    FDC_SaveFaceData(cache->file1, reinterpret_cast<const uint8_t*>(face.feature->data), face_id);
  }
}

void CFrManager::SetFaceThumbnaislSize(int32_t size) {
  const int32_t threshold = static_cast<int32_t>(size / (2 * FACE_EXTERN_X));
  if (threshold > 100 && recogniser) {
    redecode_threshold = threshold;
    recogniser->SetFaceThumbnaislSize(size);
  }
}

void CFrManager::PrepareUngroupedData(const int32_t* item_ids, const int32_t* record_ids,
                                      int32_t n) {
  GROUP_INPUT_DATA& set = ungrouped;
  set.count = 0;
  if (!set.data || !item_ids || !record_ids) return;
  const int32_t wanted = std::clamp(n, 0, set.max);
  // Records that cannot be read, or were never written, are left out: a zero record would
  // fail the whole clustering. So is an item without a label, which no group could name.
  for (int32_t k = 0; k < wanted; ++k) {
    uint8_t* slot = set.data + static_cast<size_t>(set.count) * FACEDATA_RECORD_SIZE;
    if (item_ids[k] == kNoItemId || FDC_GetFaceData(cache->file1, record_ids[k], slot) != MOK ||
        IsAllZero(slot, FACEDATA_RECORD_SIZE)) {
      continue;
    }
    FACE_ITEM& item = set.items[set.count];
    item = {};
    item.id = item_ids[k];
    item.feature = {reinterpret_cast<int16_t*>(slot), FACEDATA_RECORD_SIZE};
    set.pointers[set.count] = &item;
    ++set.count;
  }
}

int32_t CFrManager::AddFaceDataToUngrouped(int32_t item_id, const uint8_t* feature) {
  GROUP_INPUT_DATA& set = ungrouped;
  if (!set.data || !feature || item_id == kNoItemId) return 0;
  if (set.count >= set.max) return set.count;
  uint8_t* slot = set.data + static_cast<size_t>(set.count) * FACEDATA_RECORD_SIZE;
  MMemCpy(slot, feature, FACEDATA_RECORD_SIZE);
  FACE_ITEM& item = set.items[set.count];
  item = {};
  item.id = item_id;
  item.feature = {reinterpret_cast<int16_t*>(slot), FACEDATA_RECORD_SIZE};
  set.pointers[set.count] = &item;
  return ++set.count;
}

void CFrManager::CreateGroup() {
  if (recogniser && ungrouped.data && ungrouped.count >= 1) recogniser->CreateGroups(&ungrouped);
}

void CFrManager::DestoryGroup() {
  if (recogniser) recogniser->DestroyGroups();
  ungrouped.count = 0;
}

int32_t CFrManager::GetGroupCount() const { return recogniser ? recogniser->GetGroupCount() : 0; }

int32_t CFrManager::GetFaceCount(int32_t g) const {
  return recogniser ? recogniser->GetGroupFaceCount(g) : 0;
}

int32_t CFrManager::GetFaceId(int32_t g, int32_t f) const {
  return recogniser ? recogniser->GetGroupFaceId(g, f) : 0;
}

CFaceGroup* CFrManager::LoadFaceGroup(const int32_t* record_ids, int32_t count,
                                      bool from_second_file) {
  return CFaceGroup::LoadFaceGroup(from_second_file ? cache->file2 : cache->file1, record_ids,
                                   count);
}

void CFrManager::UnLoadFaceGroup(CFaceGroup* group) { CFaceGroup::UnLoadFaceGroup(group); }

int32_t CFrManager::GroupMatch(const CFaceGroup* a, const CFaceGroup* b) {
  return a && b && recogniser ? recogniser->GroupMatching(a, b) : 0;
}

int32_t CFrManager::GroupMatchEx(const CFaceGroup* group, int32_t g) {
  return group && recogniser ? recogniser->GroupMatchingEx(group, g) : 0;
}

int32_t CFrManager::FaceGroupMatch(const int16_t* feature, const CFaceGroup* group) {
  return feature && group && recogniser ? recogniser->FaceGroupMatch(feature, group) : 0;
}

void CFrManager::RotateRect(MRECT* out, const MRECT* in, int32_t degrees) const {
  const int32_t w = photo.width, h = photo.height;
  switch (degrees) {
    case 90:
      *out = {h - in->bottom, in->left, h - in->top, in->right};
      break;
    case 180:
      *out = {w - in->right, h - in->bottom, w - in->left, h - in->top};
      break;
    case 270:
      *out = {in->top, w - in->right, in->bottom, w - in->left};
      break;
    default:
      break;
  }
}

void CFrManager::GetOriginFaceRect(MRECT* out, const MRECT* in, int32_t exif_orientation) const {
  if (!out || !in) return;
  switch (exif_orientation) {
    case 6:
      RotateRect(out, in, 270);
      break;
    case 3:
      RotateRect(out, in, 180);
      break;
    case 8:
      RotateRect(out, in, 90);
      break;
    default:
      *out = *in;
      break;
  }
}

}  // namespace portrix::face
