// The whole road of a photo from a stranger's file: decode, detect, cut the thumbnail and the
// record of every face, and save them, through one face manager that lives for the run.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "face/face_data_cache.h"
#include "face/fr_manager.h"

namespace {

using portrix::face::CFrManager;
using portrix::face::FACEDATA_CACHE_MGR;

struct Road {
  std::string directory;
  std::string photo;
  FACEDATA_CACHE_MGR* cache = nullptr;
  CFrManager* manager = nullptr;
};

Road* MakeRoad() {
  auto* road = new Road;
  char pattern[] = "/tmp/portrix-fuzz-road-XXXXXX";
  if (!mkdtemp(pattern)) return road;
  road->directory = pattern;
  road->photo = road->directory + "/photo";
  road->cache = portrix::face::CreateFaceDataCache(pattern, pattern);
  road->manager = CFrManager::Create(road->cache, portrix::face::FR_MODE_SCAN, 0, nullptr);
  return road;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Road* road = MakeRoad();
  if (!road->manager) return 0;
  FILE* file = std::fopen(road->photo.c_str(), "wb");
  if (!file) return 0;
  std::fwrite(data, 1, size, file);
  std::fclose(file);

  const int32_t faces = road->manager->FaceDetect(road->photo.c_str());
  for (int32_t i = 0; i < faces; ++i) {
    if (road->manager->GenerateFaceData(i)) road->manager->SaveFace(i + 1);
  }
  road->manager->FaceDetectRelease();
  return 0;
}
