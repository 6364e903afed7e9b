// The cascade: eight families in a fixed order, then the generic path.
#include "image/convert/kernel_families.h"

namespace portrix::mpp {

int32_t Dispatch(const KernelRow* rows, int32_t count, const ConvertContext& c, const MRECT& rect,
                 const char** chosen) {
  for (int32_t i = 0; i < count; ++i) {
    if (!rows[i].when(c)) continue;
    if (rows[i].run == nullptr) return kUnsupported;
    *chosen = rows[i].name;
    return rows[i].run(c, rect);
  }
  return kUnsupported;
}

int32_t WalkWithTone(const ConvertContext& c, const MRECT& r) {
  return ANY_ANY_C_SLOW(c, r, WalkOptions{true, false});
}

int32_t WalkWithoutTone(const ConvertContext& c, const MRECT& r) {
  return ANY_ANY_C_SLOW(c, r, WalkOptions{false, false});
}

int32_t ConvertWithCascade(const ConvertContext& c, const MRECT& dstRect, const char** chosen) {
  using Family = int32_t (*)(const ConvertContext&, const MRECT&, const char**);
  static constexpr Family kFamilies[] = {
      I420_To_I422_Fast,
  };
  for (const Family family : kFamilies) {
    if (c.genericOnly) break;
    const int32_t result = family(c, dstRect, chosen);
    if (result != kUnsupported) return result;
  }
  *chosen = "ANY_ANY_C_SLOW";
  return WalkWithTone(c, dstRect);
}

int32_t ANY_ANY_Bilinear_No_Table(const ConvertContext& c, const MRECT& dstRect) {
  const char* chosen = nullptr;
  return ConvertWithCascade(c, dstRect, &chosen);
}

}  // namespace portrix::mpp
