// The Vantrim settings: 17 photo-edit values kept in a JPEG file as an XMP packet of one fixed
// form, written over the file's XMP APP1 and read back only from that form.
#include <string_view>

#include "image/exif/heap_block.h"
#include "image/exif/jpeg_segments.h"
#include "image/exif/segment_replace.h"
#include "portrix/exif.h"
#include "portrix/mexif.h"

namespace portrix::exif {
namespace {

// Result when no XMP APP1 was found or its text departs from the form the writer produces.
constexpr uint32_t kNoPacket = 12;

// The standard identifier of XMP APP1 segments, followed by a NUL.
constexpr std::string_view kXmpIdentifier = "http://ns.adobe.com/xap/1.0/";

// The reader compares this text byte for byte, so changing one character makes packets already in
// files read as kNoPacket. They would still give way to a new packet, because IsXmpApp1 looks at
// the identifier only.
constexpr std::string_view kHead =
    "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?> "
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" x:xmptk=\"Portrix metadata library 4.0.42, edit "
    "values\"> "
    "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"> "
    "<rdf:Description rdf:about=\"\" "
    "xmlns:aas=\"http://ns.adobe.com/xap/1.0/aas/\" xmlns:exif=\"http://ns.adobe.com/exif/1.0/\" "
    "xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\" "
    "xmlns:crs=\"http://ns.adobe.com/camera-raw-settings/1.0/\" "
    "xmlns:xap=\"http://ns.adobe.com/xap/1.0/\" "
    "aas:Curve0x=\"0.119111\" aas:Curve0y=\"0\" aas:Curve1x=\"0.41627\" aas:Curve1y=\"0.321927\" "
    "aas:Curve2x=\"0.686275\" aas:Curve2y=\"0.643853\" aas:Curve3x=\"0.839894\" "
    "aas:Curve3y=\"0.821927\" aas:Curve4x=\"1\" aas:Curve4y=\"1\"";

constexpr std::string_view kTail =
    " crs:AlreadyApplied=\"False\" xap:Rating=\"0\"> <crs:ToneCurve> <rdf:Seq> <rdf:li>30, "
    "0</rdf:li> <rdf:li>106, 82</rdf:li> <rdf:li>175, 164</rdf:li> <rdf:li>214, 210</rdf:li> "
    "<rdf:li>255, 255</rdf:li> </rdf:Seq> </crs:ToneCurve> </rdf:Description> </rdf:RDF> "
    "</x:xmpmeta> <?xpacket end=\"w\"?>";

// The 28 is also written out as a number in kHeader, FindPacket and the writer, and p[32] is the
// NUL only because 4 + 28 = 32.
static_assert(kXmpIdentifier.size() == 28);
static_assert(kHead.size() == 675);
static_assert(kTail.size() == 286);

// The attributes in record order.
constexpr std::string_view kNames[17] = {
    "RedHue",      "GreenHue",  "BlueHue", "Saturation", "Brightness",          "Contrast",
    "ContrastMin", "Sharpness", "Shadows", "FillLight",  "ColorNoiseReduction", "Zoom",
    "RotDegree",   "Cropleft",  "Croptop", "Cropright",  "Cropbottom"};

// Room for the longest attribute text: each of the 17 takes 8 fixed characters, its name and up to
// 11 for the value, so 17 * 19 + 151 = 474. Redo this sum when a name is added or changed.
constexpr uint32_t kAttributesMax = 500;
constexpr uint32_t kHeader = 4 + 28 + 1;  // marker, length, identifier, NUL

// The size test comes first because it keeps the identifier and p[32] within the segment. It also
// asks for at least one byte after the NUL, so a bare identifier of 33 bytes does not count.
bool IsXmpApp1(const uint8_t* p, uint32_t size) {
  return size > kHeader && p[1] == 0xE1 &&
         MMemCmp(p + 4, kXmpIdentifier.data(), kXmpIdentifier.size()) == 0 && p[32] == 0;
}

// Callback for ReplacePlan. Offset and context play no part, so each XMP APP1 before the scan
// gives way, whichever program wrote it.
bool ReplacesXmp(const uint8_t* p, uint32_t size, uint32_t, const void*) {
  return IsXmpApp1(p, size);
}

// Signed decimal of a value; the characters written.
uint32_t PutDecimal(char* out, int32_t value) {
  char digits[11];
  uint32_t count = 0;
  // Negating in unsigned arithmetic keeps the lowest value defined: -2147483648 gives 2147483648,
  // which int32_t cannot hold.
  uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  // The digits were gathered lowest first and are copied back to front: -45 is held as 5, 4 and
  // written as -45, with 3 returned. No NUL is added.
  uint32_t at = 0;
  if (value < 0) out[at++] = '-';
  while (count > 0) out[at++] = digits[--count];
  return at;
}

// The value of an attribute from just after its opening quote, within end: false for other
// characters, a value out of range, or no closing quote.
bool ReadValue(const char* text, const char* end, int32_t* value, uint32_t* consumed) {
  uint64_t magnitude = 0;
  bool negative = false;
  const char* p = text;
  for (; p < end && *p != '"'; ++p) {
    if (*p == '-') {
      negative = true;
    } else if (*p >= '0' && *p <= '9') {
      magnitude = magnitude * 10 + static_cast<uint32_t>(*p - '0');
      // Checked after each digit, so the multiplication never starts from more than 2147483648 and
      // cannot overflow 64 bits.
      if (magnitude > 2147483648u) return false;
    } else if (*p != '+') {
      return false;
    }
  }
  if (p == end) return false;
  // 2147483648 is in range only with a minus.
  if (!negative && magnitude > 2147483647u) return false;
  *value = negative ? static_cast<int32_t>(0u - static_cast<uint32_t>(magnitude))
                    : static_cast<int32_t>(magnitude);
  *consumed = static_cast<uint32_t>(p + 1 - text);
  return true;
}

// The content after the identifier of the file's first XMP APP1 (its NUL, then the packet),
// or nothing. *found tells whether a packet was there.
uint32_t FindPacket(MSTREAM_HANDLE stream, HeapBlock* packet, bool* found) {
  *found = false;
  SegmentWalker walker(stream);
  uint32_t result = walker.Start();
  if (result == MEXIF_NOT_EXIF) return kMalformed;
  if (result != kOk) return result;
  // first holds only for the segment right after the SOI: a DQT there ends the search at once,
  // with no packet found and no error.
  for (bool first = true;; first = false) {
    Segment s;
    result = walker.Next(&s);
    if (result != kOk) return result == MEXIF_NOT_EXIF ? kMalformed : result;
    if (s.marker == kMarkerSos || s.marker == kMarkerEoi || (first && s.marker == kMarkerDqt))
      return kOk;
    uint8_t id[28];
    uint32_t consumed = 0;
    // More than 28 content bytes means that rest below is at least 1, so data()[0] exists.
    if (s.marker == kMarkerApp1 && s.length > 28) {
      if (MStreamRead(stream, id, 28) != 28) return kShortRead;
      consumed = 28;
      if (MMemCmp(id, kXmpIdentifier.data(), 28) == 0) {
        // The identifier must end with its NUL, as the writer's test for the old packet has it.
        const uint32_t rest = s.length - 28;
        if (!packet->Allocate(rest)) return kNoMemory;
        if (static_cast<uint32_t>(MStreamRead(stream, packet->data(), rest)) != rest)
          return kShortRead;
        if (packet->data()[0] == 0) {
          *found = true;
          return kOk;
        }
        // The whole content has been read by now, so Skip must be told that nothing is left to
        // pass; the search then goes on to later segments.
        consumed = s.length;
      }
    }
    if (walker.Skip(s, consumed) != kOk) return kSeekFailed;
  }
}

}  // namespace
}  // namespace portrix::exif

using namespace portrix::exif;

extern "C" {

PORTRIX_API MUInt32 MeAddVantrimInfoToJpegFile(MSTREAM_HANDLE stream, const MUInt8* segment,
                                               MInt32 size) {
  if (stream == nullptr || segment == nullptr || size < 1) return kInvalid;
  const int32_t position = MStreamTell(stream);
  // The packet gives way to the new one; a shorter one is padded with spaces inside it.
  const ReplacePlan plan{ReplacesXmp, nullptr, true, 0xE1, ' ', true, false, false};
  // With append set, a file without XMP gets the run behind its leading metadata. With
  // pad_required set, a shorter run that holds no APP1 to pad is refused. The run is checked for
  // being well-formed segments, not for holding a packet of this form.
  const uint32_t result = ReplaceSegments(stream, segment, static_cast<uint32_t>(size), plan);
  // Restored after a failure too. It is a byte offset, so if the file grew in front of it, it now
  // falls on other data.
  if (position >= 0) MStreamSeek(stream, MSTREAM_SEEK_BEGIN, position);
  return result;
}

PORTRIX_API MUInt32 MeGetVantrimInfoFromExif(MSTREAM_HANDLE stream, MUInt8** out, MUInt32* size) {
  if (out == nullptr || size == nullptr) return kInvalid;
  *out = nullptr;
  *size = 0;
  if (stream == nullptr) return kInvalid;
  HeapBlock packet;
  bool found = false;
  const uint32_t result = FindPacket(stream, &packet, &found);
  // A file without a packet is no error here: the result is kOk with out null and size 0.
  if (result != kOk || !found) return result;
  *size = packet.size();
  *out = packet.Release();
  // The caller now owns the block, which starts with the identifier's NUL and not with the packet
  // text.
  return kOk;
}

PORTRIX_API MUInt32 MExif_AddVantrimInfoToJpegFile(MSTREAM_HANDLE stream,
                                                   const MEXIF_VANTRIM_INFO* info) {
  if (stream == nullptr || info == nullptr) return kInvalid;
  char attributes[kAttributesMax] = {};
  uint32_t length = 0;
  for (uint32_t i = 0; i < 17; ++i) {
    const std::string_view name = kNames[i];
    attributes[length++] = ' ';
    MMemCpy(attributes + length, "crs:", 4);
    length += 4;
    MMemCpy(attributes + length, name.data(), static_cast<uint32_t>(name.size()));
    length += static_cast<uint32_t>(name.size());
    attributes[length++] = '=';
    attributes[length++] = '"';
    length += PutDecimal(attributes + length, info->values[i]);
    attributes[length++] = '"';
  }
  const uint32_t total =
      kHeader + static_cast<uint32_t>(kHead.size()) + length + static_cast<uint32_t>(kTail.size());
  HeapBlock segment(total);
  if (!segment) return kNoMemory;
  uint8_t* p = segment.data();
  p[0] = 0xFF;
  p[1] = 0xE1;
  // The length field counts itself but not the two marker bytes. With all values 0 the attributes
  // take 304 characters, total is 33 + 675 + 304 + 286 = 1298 and the field holds 1296.
  PutBe16(p + 2, total - 2);
  MMemCpy(p + 4, kXmpIdentifier.data(), 28);
  p[32] = 0;
  MMemCpy(p + kHeader, kHead.data(), static_cast<uint32_t>(kHead.size()));
  MMemCpy(p + kHeader + kHead.size(), attributes, length);
  MMemCpy(p + kHeader + kHead.size() + length, kTail.data(), static_cast<uint32_t>(kTail.size()));
  return MeAddVantrimInfoToJpegFile(stream, segment.data(), static_cast<MInt32>(total));
}

PORTRIX_API MUInt32 MExif_GetVantrimInfoFromJpegFile(MSTREAM_HANDLE stream,
                                                     MEXIF_VANTRIM_INFO* info) {
  if (stream == nullptr || info == nullptr) return kInvalid;
  HeapBlock content;
  bool found = false;
  const uint32_t result = FindPacket(stream, &content, &found);
  if (!found) return kNoPacket;
  if (result != kOk) return result;
  // The packet follows the NUL; it must hold the fixed head and tail.
  const char* text = reinterpret_cast<const char*>(content.data()) + 1;
  const uint32_t size = content.size() - 1;
  // At least 675 + 286 = 961 characters must follow the NUL. More is normal, since ReplaceSegments
  // may have added spaces behind the tail.
  if (content.size() < 1 || size < kHead.size() + kTail.size() ||
      MMemCmp(text, kHead.data(), static_cast<uint32_t>(kHead.size())) != 0)
    return kNoPacket;
  // Before this point a refusal leaves info untouched; after it, a bad attribute leaves the values
  // read so far and zeros.
  MMemSet(info, 0, sizeof(MEXIF_VANTRIM_INFO));
  const char* end = text + size;
  const char* p = text + kHead.size();
  for (uint32_t i = 0; i < 17; ++i) {
    const std::string_view name = kNames[i];
    const uint32_t need = 5 + static_cast<uint32_t>(name.size()) + 2;
    // The length is tested first so that the comparisons stay inside the packet. Order and spacing
    // must be exactly the writer's; for RedHue, need is 5 + 6 + 2 = 13.
    if (static_cast<uint32_t>(end - p) < need || MMemCmp(p, " crs:", 5) != 0 ||
        MMemCmp(p + 5, name.data(), static_cast<uint32_t>(name.size())) != 0 ||
        MMemCmp(p + 5 + name.size(), "=\"", 2) != 0)
      return kNoPacket;
    p += need;
    uint32_t consumed = 0;
    if (!ReadValue(p, end, &info->values[i], &consumed)) return kNoPacket;
    p += consumed;
  }
  return kOk;
}

}  // extern "C"
