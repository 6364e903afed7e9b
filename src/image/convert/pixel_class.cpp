// Colour ids to pixel classes and plane layouts.
#include "image/convert/pixel_class.h"

namespace portrix::mpp {
namespace {

// Decodes colour ids into the records that describe where samples lie. MMapPixel classifies the id
// first, then MFormatColorID_GetBPP copies the class into the layout and MInitConvertParam adds
// steps, offsets and plane count. MInitConvertData runs last, for each call, and depends on the
// class, offsets and plane count those two left in the layout. The YUV standard sits in two bits
// of the id that are masked off before layouts are compared.
constexpr uint32_t kStandardBits = 0x3000;

constexpr uint32_t StandardOf(uint32_t id) {
  // With both bits clear the id falls to the default, BT.601 video range. For example, 0x50001811
  // yields 0x1000 and so BT.601 full range, while its layout part 0x50000811 is still I420.
  switch (id & kStandardBits) {
    case 0x1000:
      return kBt601Full;
    case 0x2000:
      return kBt709Video;
    case 0x3000:
      return kBt709Full;
    default:
      return kBt601Video;
  }
}

struct YuvIdClass {
  uint32_t id;  // standard bits clear
  uint32_t cls;
};

// A row must equal the whole id once the standard bits are cleared, so a single other differing
// bit misses the table. The ids are distinct, which makes the row order irrelevant.
constexpr YuvIdClass kYuvClasses[] = {
    {0x50000000, kClassYuv444Packed},
    {0x50000010, kClassYuyv},
    {0x50000110, 529},
    {0x50000200, 577},
    {0x50000210, kClassYvyu},
    {0x50000310, kClassYvyuSwapped},
    {0x50000400, 578},
    {0x50000410, kClassUyvy},
    {0x50000510, 530},
    {0x50000600, 579},
    {0x50000610, kClassVyuy},
    {0x50000710, kClassVyuySwapped},
    {0x50000800, kClassI444},
    {0x50000801, kClassI440},
    {0x50000810, kClassI422},
    {0x50000811, kClassI420},
    {0x50000A00, kClassI444VFirst},
    {0x50000A01, kClassI440VFirst},
    {0x50000A10, kClassI422VFirst},
    {0x50000A11, kClassI420VFirst},
};

// Packed RGB: depth code, channel widths and order give the three masks.
int32_t MapRgb(PixelInfo* info, uint32_t id, bool spareField) {
  int32_t depth = 0;
  switch ((id >> 24) & 15) {
    case 5:
      depth = 16;
      break;
    case 6:
      depth = 24;
      break;
    case 7:
      depth = 32;
      break;
    default:
      return kUnsupported;
  }
  // Each nibble holds a width minus one, giving 1 to 16 bits: low digits 0x454 mean 5-6-5.
  const int32_t r = static_cast<int32_t>((id >> 8) & 15) + 1;
  const int32_t g = static_cast<int32_t>((id >> 4) & 15) + 1;
  const int32_t b = static_cast<int32_t>(id & 15) + 1;
  // Wider channels do not fit the 8-bit samples; a sum above the depth leaves no room.
  if (r > 8 || g > 8 || b > 8 || r + g + b > depth) return kUnsupported;
  // With spareField the unused bits lie below the channels: 8-8-8 in 32 bits gives a pad of 8 and
  // a lowest channel mask of 0xFF00. Otherwise the pad is 0 and the unused bits stay at the top.
  const int32_t pad = spareField ? depth - r - g - b : 0;
  const uint32_t rMask = (1u << r) - 1;
  const uint32_t gMask = (1u << g) - 1;
  const uint32_t bMask = (1u << b) - 1;
  uint32_t red, green, blue;
  // For RGB ids bit 12 selects the channel order; in YUV ids the same bit belongs to the standard.
  // Clear, a 5-6-5 pixel without pad gets blue 0x001F, green 0x07E0 and red 0xF800. The width
  // check above keeps every shift below 32.
  if ((id & 0x1000) == 0) {  // red in the highest field
    blue = bMask << pad;
    green = gMask << (b + pad);
    red = rMask << (b + g + pad);
  } else {
    red = rMask << pad;
    green = gMask << (r + pad);
    blue = bMask << (r + g + pad);
  }
  info->cls = kClassRgb;
  info->depth = static_cast<uint32_t>(depth);
  info->field[0] = blue;
  info->field[1] = green;
  info->field[2] = red;
  return kOk;
}

void SetSubsampling(PixelInfo* info, uint32_t x1, uint32_t y1) {
  info->field[0] = 1;
  info->field[1] = info->field[2] = x1;
  info->field2[0] = 1;
  info->field2[1] = info->field2[2] = y1;
}

}  // namespace

int32_t MMapPixel(PixelInfo* info, const MPP_FORMAT* format) {
  if (info == nullptr || format == nullptr) return kInvalid;
  *info = PixelInfo{};
  info->width = format->width;
  info->height = format->height;
  const uint32_t id = format->colorId;
  switch (id >> 28) {
    case 4:  // palette
      info->cls = kClassRgb;
      // Only the pointer is kept, so the palette must outlive the use of info.
      info->palette = format->palette;
      switch (id) {
        case 0x41000000:
          info->depth = 1;
          return kOk;
        case 0x43000000:
          info->depth = 4;
          return kOk;
        case 0x44000000:
          info->depth = 8;
          return kOk;
        default:
          return kUnsupported;
      }
    case 1:
      return MapRgb(info, id, false);
    case 3:
      return MapRgb(info, id, true);
    case 6:
      if (((id >> 24) & 15) != 4) return kUnsupported;
      info->cls = kClassGrey;
      info->depth = StandardOf(id);
      SetSubsampling(info, 1, 1);
      return kOk;
    case 7: {
      info->depth = StandardOf(id);
      // In this group the class codes are the ids themselves without the standard bits, so layout
      // can be stored as the class below.
      const uint32_t layout = id & ~kStandardBits;
      switch (layout) {
        case kClassSemiPlanar420A:
        case kClassSemiPlanar420B:
          SetSubsampling(info, 2, 2);
          break;
        case kClassSemiPlanar422A:
        case kClassSemiPlanar422B:
          SetSubsampling(info, 2, 1);
          break;
        case kClassPacked2Byte:
          SetSubsampling(info, 2, 1);
          break;
        case kClassPacked4Byte:
          SetSubsampling(info, 1, 1);
          break;
        default:
          return kUnsupported;
      }
      info->cls = layout;
      return kOk;
    }
    case 5: {
      info->depth = StandardOf(id);
      // The two low digits hold the subsampling factors minus one, horizontal then vertical:
      // 0x50000811 gives 2 and 2, 0x50000810 gives 2 and 1.
      SetSubsampling(info, ((id >> 4) & 15) + 1, (id & 15) + 1);
      const uint32_t layout = id & ~kStandardBits;
      for (const YuvIdClass& row : kYuvClasses) {
        if (row.id == layout) {
          info->cls = row.cls;
          return kOk;
        }
      }
      // Planar ids with other factors land here, after the table has had the chance to give the
      // common ones their own class. For example, 0x50000830 becomes kClassPlanar with chroma
      // factors 4 and 1, which MInitConvertParam later reads from info.
      if ((layout & 0x800) != 0 && (layout & 0x500) == 0) {
        info->cls = (layout & 0x200) != 0 ? kClassPlanarVFirst : kClassPlanar;
        return kOk;
      }
      return kUnsupported;
    }
    default:
      return kUnsupported;
  }
}

int32_t MFormatColorID_GetBPP(PixelInfo* info, PlaneLayout* layout) {
  const uint32_t cls = info->cls;
  layout->cls = cls;
  layout->packed = 0;
  layout->planar = 0;
  int32_t bits = 0;
  if (cls == kClassRgb) {
    bits = static_cast<int32_t>(info->depth);
  } else if ((cls >= kClassYvyu && cls <= kClassVyuy) ||
             (cls >= kClassYvyuSwapped && cls <= kClassVyuySwapped)) {
    bits = 16;
    layout->packed = 1;
  } else if (cls >= kClassYuv444Packed && cls <= kClassYuv444PackedLast) {
    bits = 24;
    layout->packed = 1;
  } else if (cls == kClassGrey || (cls >= kClassPlanarVFirst && cls <= kClassI444VFirst) ||
             (cls >= kClassPlanar && cls <= kClassI444) ||
             (cls >= kClassSemiPlanar420A && cls <= kClassSemiPlanar422B)) {
    // For planar and semi-planar classes this counts a luma sample alone; chroma is not included.
    bits = 8;
    layout->planar = 1;
  } else if (cls == kClassPacked2Byte) {
    bits = 16;
    layout->packed = 1;
  } else if (cls == kClassPacked4Byte) {
    bits = 8;
    layout->packed = 1;
  }
  layout->bits = bits;
  info->cls = cls;
  return bits;
}

namespace {

// Describes the classes first to last, both inclusive. A step runs to the next sample of the same
// channel, so packed 4:2:2 chroma has step 4 because one sample serves two pixels.
struct LayoutRule {
  uint32_t first, last;  // classes
  int32_t step[3];
  int32_t planes;
  int32_t offset[3];
  int32_t subX[3];  // 0: from the pixel info
  int32_t subY[3];
};

// Classes 528 to 531 repeat the offsets of 512 to 515, since the exchanged luma pair is not
// expressed here; MSwapY0Y1 reports it. In row 513 luma lies at bytes 0 and 2, U at 1 and V at 3.
constexpr LayoutRule kLayoutRules[] = {
    {513, 513, {2, 4, 4}, 1, {0, 1, 3}, {1, 2, 2}, {1, 1, 1}},
    {529, 529, {2, 4, 4}, 1, {0, 1, 3}, {1, 2, 2}, {1, 1, 1}},
    {512, 512, {2, 4, 4}, 1, {0, 3, 1}, {1, 2, 2}, {1, 1, 1}},
    {528, 528, {2, 4, 4}, 1, {0, 3, 1}, {1, 2, 2}, {1, 1, 1}},
    {514, 514, {2, 4, 4}, 1, {1, 0, 2}, {1, 2, 2}, {1, 1, 1}},
    {530, 530, {2, 4, 4}, 1, {1, 0, 2}, {1, 2, 2}, {1, 1, 1}},
    {515, 515, {2, 4, 4}, 1, {1, 2, 0}, {1, 2, 2}, {1, 1, 1}},
    {531, 531, {2, 4, 4}, 1, {1, 2, 0}, {1, 2, 2}, {1, 1, 1}},
    {576, 576, {3, 3, 3}, 1, {0, 1, 2}, {1, 1, 1}, {1, 1, 1}},
    {577, 577, {3, 3, 3}, 1, {0, 2, 1}, {1, 1, 1}, {1, 1, 1}},
    {578, 578, {3, 3, 3}, 1, {2, 0, 1}, {1, 1, 1}, {1, 1, 1}},
    {579, 579, {3, 3, 3}, 1, {2, 1, 0}, {1, 1, 1}, {1, 1, 1}},
    {580, 580, {3, 3, 3}, 1, {1, 0, 2}, {1, 1, 1}, {1, 1, 1}},
    {581, 581, {3, 3, 3}, 1, {1, 2, 0}, {1, 1, 1}, {1, 1, 1}},
    {640, 640, {1, 1, 1}, 1, {0, 0, 0}, {1, 1, 1}, {1, 1, 1}},
    {769, 769, {1, 1, 1}, 3, {0, 0, 0}, {1, 2, 2}, {1, 2, 2}},
    {1025, 1025, {1, 1, 1}, 3, {0, 0, 0}, {1, 2, 2}, {1, 2, 2}},
    {770, 770, {1, 1, 1}, 3, {0, 0, 0}, {1, 1, 1}, {1, 2, 2}},
    {1026, 1026, {1, 1, 1}, 3, {0, 0, 0}, {1, 1, 1}, {1, 2, 2}},
    {771, 771, {1, 1, 1}, 3, {0, 0, 0}, {1, 2, 2}, {1, 1, 1}},
    {1027, 1027, {1, 1, 1}, 3, {0, 0, 0}, {1, 2, 2}, {1, 1, 1}},
    {772, 772, {1, 1, 1}, 3, {0, 0, 0}, {1, 1, 1}, {1, 1, 1}},
    {1028, 1028, {1, 1, 1}, 3, {0, 0, 0}, {1, 1, 1}, {1, 1, 1}},
    {768, 768, {1, 1, 1}, 3, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
    {1024, 1024, {1, 1, 1}, 3, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
    {kClassSemiPlanar420A, kClassSemiPlanar420B, {1, 2, 2}, 3, {0, 0, 0}, {1, 2, 2}, {1, 2, 2}},
    {kClassSemiPlanar422A, kClassSemiPlanar422B, {1, 2, 2}, 3, {0, 0, 0}, {1, 2, 2}, {1, 1, 1}},
    {kClassPacked2Byte, kClassPacked2Byte, {2, 4, 4}, 1, {0, 2, 3}, {1, 2, 2}, {1, 1, 1}},
    {kClassPacked4Byte, kClassPacked4Byte, {4, 4, 4}, 1, {0, 1, 2}, {1, 1, 1}, {1, 1, 1}},
};

}  // namespace

int32_t MInitConvertParam(const PixelInfo* info, PlaneLayout* layout, int32_t sub[6]) {
  const uint32_t cls = info->cls;
  if (cls == kClassRgb) {
    // Rounds up to whole bytes: 24 bits give 3, while 1- and 4-bit palette indexes give 1, which
    // is then not the distance between their pixels.
    const int32_t bytes = (static_cast<int32_t>(info->depth) + 7) / 8;
    for (int c = 0; c < 3; ++c) {
      layout->step[c] = bytes;
      // All three channels start at the same pixel address; the masks tell them apart, not byte
      // offsets.
      layout->offset[c] = 0;
      sub[c] = sub[3 + c] = 1;
    }
    layout->planes = 1;
    return kOk;
  }
  for (const LayoutRule& rule : kLayoutRules) {
    if (cls < rule.first || cls > rule.last) continue;
    for (int c = 0; c < 3; ++c) {
      layout->step[c] = rule.step[c];
      layout->offset[c] = rule.offset[c];
      // Classes 768 and 1024 take plane 0's factor for luma and plane 2's for both chroma.
      const int from = c == 0 ? 0 : 2;
      // A zero in the rule means the factor comes from the id. With chroma factors 4 and 1, sub
      // becomes 1, 4, 4, 1, 1, 1.
      sub[c] = rule.subX[c] != 0 ? rule.subX[c] : static_cast<int32_t>(info->field[from]);
      sub[3 + c] = rule.subY[c] != 0 ? rule.subY[c] : static_cast<int32_t>(info->field2[from]);
    }
    layout->planes = rule.planes;
    return kOk;
  }
  return kUnsupported;
}

void MInitConvertData(PlaneLayout* layout, uint8_t* const planes[3], const int32_t pitches[3]) {
  if (layout->planes == 3) {
    // Callers pass planes in the order of the format, so V-first classes are exchanged here and
    // channel 1 is U for both planar orders. Semi-planar classes also count three planes but lie
    // outside this range, so their two chroma pointers are taken in the order given.
    const bool vFirst = layout->cls >= kClassPlanarVFirst && layout->cls <= kClassI444VFirst;
    const int second = vFirst ? 2 : 1;
    const int third = vFirst ? 1 : 2;
    layout->base[0] = planes[0];
    layout->pitch[0] = pitches[0];
    layout->base[1] = planes[second];
    layout->pitch[1] = pitches[second];
    layout->base[2] = planes[third];
    layout->pitch[2] = pitches[third];
  } else if (layout->planes == 1) {
    for (int c = 0; c < 3; ++c) {
      // A packed group has one pitch, and each base is moved to its channel's first byte;
      // planes[1] and planes[2] are not read. For kClassUyvy the bases are planes[0] plus 1, 0 and
      // 2.
      layout->pitch[c] = pitches[0];
      layout->base[c] = planes[0] + layout->offset[c];
    }
  }
}

}  // namespace portrix::mpp
