// Finding codec components by category and sub-type in priority order, and trying them.
#include <cstdint>

#include "image/toolkit/codec_components.h"
#include "portrix/toolkit.h"

namespace portrix {
namespace {

// Turns a category and sub-type query into a list of component ids, highest priority first, and
// creates components from such a list until one accepts its input. MdUtilsFindCodecComponents
// fills the list and TryCandidates walks it up to a zero id or kMaxCandidates entries. The search
// writes no closing zero, so an array that may end up partly filled must be zeroed before the
// call.
void Swap(KMCM_COMPONENT_INFO& a, KMCM_COMPONENT_INFO& b) {
  const KMCM_COMPONENT_INFO t = a;
  a = b;
  b = t;
}

// Ascending by priority, in place. Not stable: the order it leaves among equal priorities is
// part of which component is tried first, so the steps are kept as they are.
void DoQuickSort(KMCM_COMPONENT_INFO* r, int32_t first, int32_t last) {
  while (first < last) {
    // The pivot value travels by swaps until i and j meet on it. Priorities 5, 8, 3 become 3, 8,
    // 5, then 3, 5, 8, and the 5 is in its final place.
    const uint32_t pivot = r[first].priority;
    int32_t i = first, j = last;
    for (;;) {
      while (j > i && !(r[j].priority < pivot)) --j;
      Swap(r[i], r[j]);
      if (j == i) break;
      bool rescan = false;
      for (;;) {
        if (pivot < r[i].priority) {
          Swap(r[i], r[j]);
          rescan = true;
          break;
        }
        if (++i == j) break;
      }
      if (!rescan) break;
    }
    DoQuickSort(r, first, i - 1);
    // The right part is sorted by the outer loop, so only the left part costs a recursion.
    first = i + 1;
  }
}

bool IsExcluded(const CandidateTrial& trial, uint32_t id) {
  if (!trial.excluded || trial.excludedCount <= 0) return false;
  for (int32_t i = 0; i < trial.excludedCount; ++i) {
    if (trial.excluded[i] == id) return true;
  }
  return false;
}

}  // namespace

uint32_t TryCandidates(KMCM_MANAGER* cm, const uint32_t* ids, const CandidateTrial& trial,
                       void** accepted, uint32_t* acceptedId) {
  uint32_t result = 2;
  for (int32_t n = 0; n < kMaxCandidates && ids[n] != 0; ++n) {
    const uint32_t id = ids[n];
    if (IsExcluded(trial, id)) continue;
    void* object = nullptr;
    if (uint32_t r = KMCM_CreateComponent(cm, id, &object)) return r;
    if (!object) {
      result = 2;
      continue;
    }
    // A candidate that refused the data may have read from the stream, so the next one must start
    // at the beginning again.
    if (trial.rewindStream && trial.stream) MStreamSeek(trial.stream, MSTREAM_SEEK_BEGIN, 0);
    uint32_t r;
    // This one component takes the stream, file name and type through InitEx, after property 1 is
    // set; the others get trial.source.
    if (id == kFileDecoderId) {
      uint32_t param = trial.creationParam;
      FuncsOf(object)->SetProp(object, 1, &param, 4);
      const auto* ex = reinterpret_cast<const MCODEC_FUNCS_EX*>(FuncsOf(object));
      r = ex->InitEx(object, trial.stream, trial.fileName, trial.fileType);
    } else {
      r = FuncsOf(object)->Init(object, trial.source);
    }
    if (r == 0) {
      *accepted = object;
      *acceptedId = id;
      return 0;
    }
    ComponentDestroy(object);
    result = r;
  }
  return result;
}

}  // namespace portrix

extern "C" {

// Accepts a single listed value only: 16, 64 or a combination such as 3 gives 0. The results do
// not follow numeric order, as 1024 gives 6 and 128 gives 7.
uint32_t GetCodecSubType(uint32_t fileType) {
  switch (fileType) {
    case 1:
      return 1;
    case 2:
      return 2;
    case 4:
      return 3;
    case 8:
      return 4;
    case 32:
      return 5;
    case 1024:
      return 6;
    case 128:
      return 7;
    case 256:
      return 8;
    case 2048:
      return 9;
    case 4096:
      return 10;
    default:
      return 0;
  }
}

uint32_t MdUtilsFindCodecComponents(KMCM_MANAGER* cm, uint32_t query, uint32_t* ids,
                                    int32_t capacity) {
  using portrix::kMaxCandidates;
  if (!cm) return 2;
  KMCM_COMPONENT_INFO kept[kMaxCandidates] = {};
  int32_t count = 0;
  KMCM_ENUM_CURSOR* cursor = nullptr;
  const MSTATUS start = KMCM_EnumComponentStart(cm, &cursor);
  if (start == 4) {
    // Out of memory is not "no component": the caller must be able to tell them apart.
    KMCM_EnumComponentEnd(cm, cursor);
    return 4;
  }
  if (start == 0) {
    while (count < kMaxCandidates) {
      // Each record is read into the next free slot, and the slot is kept only on a match, so a
      // mismatch is overwritten by the next read. The first ten matches fill the array; later ones
      // are not looked at, whatever their priority.
      if (KMCM_EnumComponentNext(cm, cursor, &kept[count]) != 0) break;
      const KMCM_COMPONENT_INFO& r = kept[count];
      const bool category = r.category == (query & 0xFF000000u);
      const bool subType = r.sub_type == 0xFFFF || r.sub_type == (query & 0xFFFF);
      if (category && subType) ++count;
    }
  }
  KMCM_EnumComponentEnd(cm, cursor);
  if (count == 0) return portrix::kNoCodec;
  portrix::DoQuickSort(kept, 0, count - 1);
  // Reads the ascending sort backwards: priorities 3, 5, 7 with a capacity of 2 give the ids of 7
  // and 5.
  for (int32_t i = 0; i < count && i < capacity; ++i) ids[i] = kept[count - 1 - i].id;
  return 0;
}

}  // extern "C"
