// File type detection from a stream's first bytes or a name's extension, and the width,
// height, kind and depth that each format's header states, read without decoding.
#include <cstdint>

#include "image/common/result_codes.h"
#include "image/toolkit/stream_io.h"
#include "portrix/memory.h"
#include "portrix/strings.h"
#include "portrix/toolkit.h"

namespace portrix {
namespace {

// Names the format of an image stream from its first bytes and reads width, height, kind and depth
// from the matching header. SniffAndRead drives this: it takes up to ten bytes, lets
// TypeFromSignature choose a type, sends that type through ReadHeader to one reader per format,
// and copies the resulting HeaderInfo to the pointers the caller gave. The thumbnail query instead
// walks the Exif data of a JPEG and runs the same JPEG frame reader from the place it finds.
// Stream queries move the position freely and rely on StreamPositionGuard to put it back. The
// extension lookup stands apart and does not look at any content.
constexpr uint32_t kInvalid = 2;
constexpr uint32_t kUnsupported = 3;
constexpr uint32_t kNoMemory = 4;

// Only the JPEG reader sets kind to something other than 0.
struct HeaderInfo {
  uint32_t width = 0, height = 0, kind = 0, bits = 0;
};

// Stops at the first difference, so head needs no more bytes than the text has. The cast keeps
// bytes above 0x7F from comparing as negative chars.
bool StartsWith(const uint8_t* head, const char* text) {
  for (int i = 0; text[i]; ++i) {
    if (head[i] != static_cast<uint8_t>(text[i])) return false;
  }
  return true;
}

// Looks for "<svg" in 256-byte blocks from the start; a match across two blocks is not seen.
bool ContainsSvgTag(MSTREAM_HANDLE stream) {
  constexpr uint32_t kBlock = 256;
  auto* block = static_cast<uint8_t*>(MMemAlloc(nullptr, kBlock));
  // Out of memory counts as no tag, so the caller reports the stream as unsupported.
  if (!block) return false;
  bool found = false;
  if (MStreamSeek(stream, MSTREAM_SEEK_BEGIN, 0) == 0) {
    for (;;) {
      const int32_t got = MStreamRead(stream, block, kBlock);
      // The bound i + 4 <= got keeps the test inside the bytes just read; a read of 0 or below
      // skips the loop.
      for (int32_t i = 0; i + 4 <= got && !found; ++i) {
        found =
            block[i] == '<' && block[i + 1] == 's' && block[i + 2] == 'v' && block[i + 3] == 'g';
      }
      // A short block marks the end. A stream of exactly 512 bytes needs a third read, which
      // brings nothing and stops the loop.
      if (found || got < static_cast<int32_t>(kBlock)) break;
    }
  }
  MMemFree(nullptr, block);
  return found;
}

// The type that the first bytes name, or 0 for an unsupported start.
uint32_t TypeFromSignature(const uint8_t* head, MSTREAM_HANDLE stream) {
  // The order matters, because several formats share their leading zero bytes: the narrow tests
  // must come before the two-byte WBMP test. Ten bytes must be readable at head; SniffAndRead pads
  // a shorter stream with zeros.
  if (head[0] == 0xFF && head[1] == 0xD8) return MD_FILE_JPEG;
  if (StartsWith(head, "GIF")) return MD_FILE_GIF;
  if (StartsWith(head, "BM")) return MD_FILE_BMP;
  if (head[0] == 0x89 && StartsWith(head + 1, "PNG")) return MD_FILE_PNG;
  if (StartsWith(head, "II") || StartsWith(head, "MM")) return MD_FILE_TIFF;
  if (head[0] == 0 && head[1] == 0 && (head[2] == 1 || head[2] == 2) && head[3] == 0) {
    return MD_FILE_ICO;
  }
  // Rules out files with "ft" at bytes 4 and 5, which the next line would otherwise take for WBMP.
  if (head[0] == 0 && head[1] == 0 && head[2] == 0 && head[4] == 0x66 && head[5] == 0x74) return 0;
  if (head[0] == 0 && head[1] == 0) return MD_FILE_WBMP;
  if (StartsWith(head, "FWS")) return MD_FILE_SWF;
  // XML alone is not enough, so the stream is searched for the tag. This moves its position, and
  // callers must seek again before reading.
  if (StartsWith(head, "<?xml")) return ContainsSvgTag(stream) ? MD_FILE_SVG : 0;
  // A gzip stream is taken for compressed SVG without unpacking it.
  if (head[0] == 0x1F && head[1] == 0x8B && head[2] == 0x08) return MD_FILE_SVG;
  return 0;
}

uint32_t ReadPngHeader(StreamReader& in, HeaderInfo* out) {
  uint8_t sig[4] = {};
  // The fields used end at byte 26: 14 bytes read from offset 12.
  if (in.Size() <= 25) return kUnsupported;
  if (uint32_t r = in.SeekTo(0)) return r;
  if (uint32_t r = in.Read(sig, 4)) return r;
  if (sig[0] != 0x89 || !StartsWith(sig + 1, "PNG")) return kUnsupported;
  // Skips the 8-byte signature and the 4-byte chunk length, to land on the chunk's type.
  if (uint32_t r = in.SeekTo(12)) return r;
  uint8_t chunk[14] = {};
  if (uint32_t r = in.Read(chunk, 14)) return r;
  // The header chunk must come first: without it these bytes are no size the decoder reads.
  if (!StartsWith(chunk, "IHDR")) return kUnsupported;
  const uint8_t* ihdr = chunk + 4;
  const uint32_t width = BigEndian32(ihdr), height = BigEndian32(ihdr + 4);
  // Sizes beyond the signed range would turn negative in every later computation.
  if (width > INT32_MAX || height > INT32_MAX) return kUnsupported;
  const uint32_t depth = ihdr[8], colourType = ihdr[9];
  // Samples per pixel by colour type; palette images have one, the index. Type 6 at depth 8 gives
  // 32 bits, type 3 at depth 4 gives 4.
  const uint32_t channels = colourType == 0 || colourType == 3 ? 1
                            : colourType == 4                  ? 2
                            : colourType == 6                  ? 4
                                                               : 3;
  *out = {width, height, 0, channels * depth};
  return 0;
}

// The three values left out lie in the same range but mark tables or are reserved, and carry no
// image size.
bool IsStartOfFrame(uint32_t marker) {
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Walks the markers of a JPEG stream from its start of image to the frame header.
uint32_t ReadJpegFrame(StreamReader& in, HeaderInfo* out) {
  uint32_t word = 0;
  if (uint32_t r = in.U16BigEndian(&word)) return r;
  if (word != 0xFFD8) return kUnsupported;
  for (;;) {
    uint32_t byte = 0;
    do {
      if (uint32_t r = in.U8(&byte)) return r;
    } while (byte != 0xFF);
    // Any number of FF fill bytes may stand before a marker code.
    do {
      if (uint32_t r = in.U8(&byte)) return r;
    } while (byte == 0xFF);
    const uint32_t marker = byte;
    if (IsStartOfFrame(marker)) {
      // Baseline frames give 4, the progressive ones 5, any other frame type 1.
      out->kind = marker == 0xC0 ? 4 : (marker == 0xC2 || marker == 0xC6 || marker == 0xCA) ? 5 : 1;
      // Passes the segment length and the sample precision. Height comes before width in the frame
      // header.
      if (uint32_t r = in.Skip(3)) return r;
      uint32_t height = 0, width = 0, components = 0;
      if (uint32_t r = in.U16BigEndian(&height)) return r;
      if (uint32_t r = in.U16BigEndian(&width)) return r;
      if (uint32_t r = in.U8(&components)) return r;
      out->width = width;
      out->height = height;
      // Four components are reported as 24 bits, the same as three; one component gives 8.
      out->bits = components == 4 ? 24 : 8 * components;
      return 0;
    }
    // End of image or start of scan before any frame header: no size is to be found.
    if (marker == 0xD9 || marker == 0xDA) return kUnsupported;
    uint32_t length = 0;
    if (uint32_t r = in.U16BigEndian(&length)) return r;
    // A length below 2 would step backwards and could loop for ever.
    if (length < 2) return kUnsupported;
    // The length counts its own two bytes, which have been read already.
    if (uint32_t r = in.Skip(length - 2)) return r;
  }
}

uint32_t ReadGifHeader(StreamReader& in, HeaderInfo* out) {
  if (in.Size() < 13) return kUnsupported;
  uint8_t h[13] = {};
  if (uint32_t r = in.SeekTo(0)) return r;
  if (uint32_t r = in.Read(h, 13)) return r;
  *out = {LittleEndian16(h + 6), LittleEndian16(h + 8), 0, (h[10] & 7u) + 1};
  return 0;
}

uint32_t ReadBmpHeader(StreamReader& in, HeaderInfo* out) {
  uint8_t h[40] = {};
  if (in.SeekTo(14) != 0 || in.Read(h, 4) != 0) return kInvalid;
  const uint32_t headerSize = LittleEndian32(h);
  // These headers share their first 40 bytes, with 32-bit signed sides and the bit count at offset
  // 14.
  if (headerSize == 40 || headerSize == 56 || headerSize == 108 || headerSize == 124) {
    if (uint32_t r = in.SeekTo(14)) return r;
    if (uint32_t r = in.Read(h, 40)) return r;
    const int32_t width = static_cast<int32_t>(LittleEndian32(h + 4));
    const int32_t height = static_cast<int32_t>(LittleEndian32(h + 8));
    // A negative height means rows stored top down and is reported as positive. INT32_MIN has no
    // positive counterpart and must be refused before the negation below.
    if (width < 0 || height == INT32_MIN) return kUnsupported;
    *out = {static_cast<uint32_t>(width), static_cast<uint32_t>(height < 0 ? -height : height), 0,
            LittleEndian16(h + 14)};
    return 0;
  }
  if (uint32_t r = in.SeekTo(14)) return r;
  // The 12-byte header has 16-bit sides at 4 and 6 and the bit count at 10.
  if (uint32_t r = in.Read(h, 12)) return r;
  *out = {LittleEndian16(h + 4), LittleEndian16(h + 6), 0, LittleEndian16(h + 10)};
  return 0;
}

// A WBMP multi-byte integer: 7 bits a byte, most significant first, at most three bytes.
uint32_t ReadWbmpDimension(StreamReader& in, uint32_t* value) {
  uint32_t v = 0;
  for (int i = 0; i < 3; ++i) {
    uint32_t byte = 0;
    if (uint32_t r = in.U8(&byte)) return r;
    // Bytes 81 48 give 1, then 1 * 128 + 72 = 200; the clear top bit of 48 ends the number. The
    // mask keeps 16 of the 21 bits that three bytes can carry.
    v = ((v << 7) | (byte & 0x7F)) & 0xFFFF;
    if (!(byte & 0x80)) break;
  }
  *value = v;
  return 0;
}

uint32_t ReadWbmpHeader(StreamReader& in, HeaderInfo* out) {
  uint8_t h[2] = {};
  if (uint32_t r = in.SeekTo(0)) return r;
  if (uint32_t r = in.Read(h, 2)) return r;
  if (h[0] != 0 || h[1] != 0) return kUnsupported;
  uint32_t width = 0, height = 0;
  if (uint32_t r = ReadWbmpDimension(in, &width)) return r;
  if (uint32_t r = ReadWbmpDimension(in, &height)) return r;
  // Two zero bytes are a weak signature, so a zero side is refused here.
  if (width == 0 || height == 0) return kUnsupported;
  *out = {width, height, 0, 1};
  return 0;
}

struct TiffEntry {
  uint32_t tag, type, count, value;
};

// Reads the first directory only. Values are gathered in one pass and judged afterwards, because
// the sample count has a higher tag number than the bit depth and normally follows it.
uint32_t ReadTiffHeader(StreamReader& in, HeaderInfo* out) {
  uint8_t h[8] = {};
  if (uint32_t r = in.SeekTo(0)) return r;
  if (uint32_t r = in.Read(h, 8)) return r;
  bool big;
  if (StartsWith(h, "MM")) {
    big = true;
  } else if (StartsWith(h, "II")) {
    big = false;
  } else {
    return kUnsupported;
  }
  const uint32_t magic = big ? (uint32_t{h[2]} << 8 | h[3]) : LittleEndian16(h + 2);
  if (magic != 42) return kUnsupported;
  const uint32_t ifd = big ? BigEndian32(h + 4) : LittleEndian32(h + 4);
  if (in.SeekTo(ifd) != 0) return kSeekFailed;
  uint32_t count = 0;
  if (uint32_t r = in.U16(big, &count)) return r;
  if (count == 0) return kUnsupported;
  // The count comes from 16 bits, so the product is at most 786420 and cannot overflow.
  auto* raw = static_cast<uint8_t*>(MMemAlloc(nullptr, count * 12));
  if (!raw) return kNoMemory;
  uint32_t result = in.Read(raw, count * 12);
  uint32_t samples = 1, width = 0, height = 0;
  bool haveWidth = false, haveHeight = false;
  TiffEntry bitsEntry{};
  bool haveBits = false;
  for (uint32_t i = 0; result == 0 && i < count; ++i) {
    const uint8_t* e = raw + 12 * i;
    TiffEntry t{};
    if (big) {
      t = {uint32_t{e[0]} << 8 | e[1], uint32_t{e[2]} << 8 | e[3], BigEndian32(e + 4),
           BigEndian32(e + 8)};
      // A 16-bit value fills the first two of the four value bytes. Read as one big-endian word,
      // 00 08 00 00 would give 524288, not 8.
      if (t.type == 3) t.value = uint32_t{e[8]} << 8 | e[9];
    } else {
      t = {LittleEndian16(e), LittleEndian16(e + 2), LittleEndian32(e + 4), LittleEndian32(e + 8)};
      if (t.type == 3) t.value = LittleEndian16(e + 8);
    }
    if (t.tag == 0x115) samples = t.value;
    if (t.tag == 0x100) width = t.value, haveWidth = true;
    if (t.tag == 0x101) height = t.value, haveHeight = true;
    if (t.tag == 0x102) bitsEntry = t, haveBits = true;
  }
  // Freed ahead of the result check, so a failed read does not leak the entries.
  MMemFree(nullptr, raw);
  if (result != 0) return result;
  if (!haveWidth || !haveHeight || width == 0 || height == 0) return kUnsupported;
  uint32_t bits = 0;
  // Without a depth entry the bits stay 0 and the read still succeeds.
  if (haveBits) {
    if (bitsEntry.count < samples) return kUnsupported;
    if (bitsEntry.count == 1) {
      bits = bitsEntry.value;
    } else {
      // For three samples the field holds an offset to the list of depths. Only the first is read,
      // so 8, 8, 8 is reported as 8, not 24.
      if (in.SeekTo(bitsEntry.value) != 0) return kSeekFailed;
      if (bitsEntry.type == 4) {
        if (uint32_t r = in.U32(big, &bits)) return r;
      } else {
        if (uint32_t r = in.U16(big, &bits)) return r;
      }
    }
  }
  *out = {width, height, 0, bits};
  return 0;
}

uint32_t ReadIcoHeader(StreamReader& in, HeaderInfo* out) {
  uint8_t dir[6] = {}, entry[16] = {}, info[40] = {};
  if (uint32_t r = in.SeekTo(0)) return r;
  if (uint32_t r = in.Read(dir, 6)) return r;
  if (LittleEndian16(dir + 4) == 0) return kUnsupported;
  if (uint32_t r = in.Read(entry, 16)) return r;
  // Follows the first directory entry to its bitmap header; further images in the icon are not
  // looked at.
  if (uint32_t r = in.SeekTo(LittleEndian32(entry + 12))) return r;
  if (uint32_t r = in.Read(info, 40)) return r;
  const int32_t width = static_cast<int32_t>(LittleEndian32(info + 4));
  const int32_t height = static_cast<int32_t>(LittleEndian32(info + 8));
  if (width < 0 || height < 0) return kUnsupported;
  *out = {static_cast<uint32_t>(width), static_cast<uint32_t>(height) / 2, 0,
          LittleEndian16(info + 14)};
  return 0;
}

uint32_t ReadHeader(StreamReader& in, uint32_t type, HeaderInfo* out) {
  switch (type) {
    case MD_FILE_PNG:
      return ReadPngHeader(in, out);
    case MD_FILE_JPEG:
      return ReadJpegFrame(in, out);
    case MD_FILE_GIF:
      return ReadGifHeader(in, out);
    case MD_FILE_BMP:
      return ReadBmpHeader(in, out);
    case MD_FILE_WBMP:
      return ReadWbmpHeader(in, out);
    case MD_FILE_TIFF:
      return ReadTiffHeader(in, out);
    case MD_FILE_ICO:
      return ReadIcoHeader(in, out);
    case MD_FILE_SVG:
      return 0;
    // SWF lands here: it is recognised by its signature, but asking for its size fails.
    default:
      return kUnsupported;
  }
}

void StoreHeader(const HeaderInfo& h, uint32_t type, uint32_t* size, uint32_t* kind,
                 uint32_t* bits) {
  // SVG states no size that is read here, so the caller's size and bits keep their old values.
  if (type == MD_FILE_SVG) return;
  if (size) size[0] = h.width, size[1] = h.height;
  if (kind) *kind = h.kind;
  if (bits) *bits = h.bits;
}

// Sniffs the stream's type and, when asked, reads its header; the stream position is kept.
uint32_t SniffAndRead(MSTREAM_HANDLE stream, uint32_t* type, uint32_t* size, uint32_t* kind,
                      uint32_t* bits) {
  if (!stream || !type) return kInvalid;
  *type = 0;
  if (kind) *kind = 0;
  // Restores the position on each return below, errors included.
  StreamPositionGuard keep(stream);
  StreamReader in(stream);
  uint8_t head[10] = {};
  const int32_t streamSize = in.Size();
  // A stream of 6 bytes reads 6 and leaves the other 4 of head at zero.
  const uint32_t n = streamSize < 10 ? (streamSize < 0 ? 0 : streamSize) : 10;
  if (uint32_t r = in.SeekTo(0)) return r;
  if (uint32_t r = in.Read(head, n)) return r;
  const uint32_t sniffed = TypeFromSignature(head, stream);
  if (sniffed == 0) return kUnsupported;
  *type = sniffed;
  // A caller that wants just the type is done, and succeeds even for a type whose header cannot be
  // read.
  if (!size && !kind && !bits) return 0;
  // Needed for the JPEG reader, which starts wherever the stream stands. From here on *type stays
  // set even if the header read fails.
  if (uint32_t r = in.SeekTo(0)) return r;
  HeaderInfo h;
  if (uint32_t r = ReadHeader(in, sniffed, &h)) return r;
  StoreHeader(h, sniffed, size, kind, bits);
  return 0;
}

// Finds the Exif thumbnail of a JPEG stream and leaves the stream at its first byte.
uint32_t SeekExifThumbnail(StreamReader& in) {
  uint8_t soi[3] = {};
  if (in.SeekTo(0) != 0 || in.Read(soi, 3) != 0) return kInvalid;
  if (soi[0] != 0xFF || soi[1] != 0xD8 || soi[2] != 0xFF) return kInvalid;
  uint32_t marker = 0;
  if (in.U8(&marker) != 0) return kInvalid;
  // Skips application segments until the first E1. Any marker outside E0 to EF ends the search,
  // and so does an E1 segment that does not begin with the Exif signature.
  while (marker != 0xE1) {
    if (marker < 0xE0 || marker > 0xEF) return kInvalid;
    uint32_t length = 0, byte = 0;
    if (in.U16BigEndian(&length) != 0 || length < 2 || in.Skip(length - 2) != 0) return kInvalid;
    if (in.U8(&byte) != 0 || byte != 0xFF) return kInvalid;
    do {
      if (in.U8(&byte) != 0) return kInvalid;
    } while (byte == 0xFF);
    marker = byte;
  }
  uint32_t app1Length = 0;
  uint8_t exif[6] = {};
  if (in.U16BigEndian(&app1Length) != 0 || app1Length < 2 || in.Read(exif, 6) != 0) {
    return kInvalid;
  }
  if (!StartsWith(exif, "Exif") || exif[4] != 0 || exif[5] != 0) return kInvalid;
  // Offsets inside the Exif data count from this point, the start of its TIFF header.
  const int32_t base = in.Tell();
  uint8_t tiff[8] = {};
  if (base < 0 || in.Read(tiff, 8) != 0) return kInvalid;
  const bool big = !StartsWith(tiff, "II");
  const uint32_t first = big ? BigEndian32(tiff + 4) : LittleEndian32(tiff + 4);
  uint32_t count = 0, next = 0;
  if (in.SeekTo(int64_t{base} + first) != 0 || in.U16(big, &count) != 0) return kInvalid;
  // The link to the second directory, which describes the thumbnail, follows the 12-byte entries
  // of the first.
  if (in.Skip(int64_t{count} * 12) != 0 || in.U32(big, &next) != 0) return kInvalid;
  // Zero means there is no second directory. The 8 stands for the length field and Exif signature
  // ahead of base: with a segment length of 1000, an offset of 991 passes and 992 does not. The
  // 64-bit sum cannot wrap.
  if (next == 0 || uint64_t{next} + 8 >= app1Length) return kInvalid;
  if (in.SeekTo(int64_t{base} + next) != 0 || in.U16(big, &count) != 0) return kInvalid;
  int64_t position = -1;
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t e[12] = {};
    if (in.Read(e, 12) != 0) return kInvalid;
    const uint32_t tag = big ? (uint32_t{e[0]} << 8 | e[1]) : LittleEndian16(e);
    const uint32_t value = big ? BigEndian32(e + 8) : LittleEndian32(e + 8);
    // Tag 0x201 gives the thumbnail's offset and 0x202 its length. A length of 0 cancels the
    // position, which relies on the entries standing in ascending tag order.
    if (tag == 0x201) position = int64_t{base} + value;
    if (tag == 0x202 && value == 0) position = -1;
  }
  if (position < 0 || in.SeekTo(position) != 0) return kInvalid;
  return 0;
}

}  // namespace
}  // namespace portrix

using namespace portrix;

extern "C" {

uint32_t MdUtilsGetImgInfoEx(MSTREAM_HANDLE stream, uint32_t* type, uint32_t* size, uint32_t* kind,
                             uint32_t* bits) {
  return SniffAndRead(stream, type, size, kind, bits);
}

uint32_t MdUtilsGetImgInfo(MSTREAM_HANDLE stream, uint32_t* type, uint32_t* size, uint32_t* bits) {
  return SniffAndRead(stream, type, size, nullptr, bits);
}

uint32_t MdUtilsGetThumbImgInfoEx(MSTREAM_HANDLE stream, uint32_t* type, uint32_t* size,
                                  uint32_t* kind, uint32_t* bits) {
  if (!stream || !type) return kInvalid;
  *type = 0;
  if (kind) *kind = 0;
  StreamPositionGuard keep(stream);
  StreamReader in(stream);
  if (uint32_t r = SeekExifThumbnail(in)) return r;
  // The thumbnail is read as a JPEG stream of its own, starting here.
  uint8_t head[2] = {};
  const int32_t start = in.Tell();
  if (in.Read(head, 2) != 0) return kShortRead;
  if (head[0] != 0xFF || head[1] != 0xD8) return kUnsupported;
  *type = MD_FILE_JPEG;
  if (!size && !kind && !bits) return 0;
  // The two bytes just checked must be read again, as ReadJpegFrame expects them first.
  if (in.SeekTo(start) != 0) return kSeekFailed;
  HeaderInfo h;
  if (uint32_t r = ReadJpegFrame(in, &h)) return r;
  StoreHeader(h, MD_FILE_JPEG, size, kind, bits);
  return 0;
}

uint32_t MdGetImgFileFormat(KMCM_MANAGER* cm, MSTREAM_HANDLE stream, uint32_t* type) {
  if (!type) return kInvalid;
  return FilterResult(SniffAndRead(stream, type, nullptr, nullptr, nullptr), kFileFormatReturn);
}

uint32_t MdUtilsGetFileType(const char* fileName) {
  if (!fileName) return 0;
  const char* dot = MSCsRChr(fileName, '.');
  // A name without a dot, or whose only dot is its first character, as in ".png", has no
  // extension. The last dot counts, so "a.gif.png" is PNG.
  if (!dot || dot == fileName) return 0;
  struct Extension {
    const char* text;
    uint32_t type;
  };
  constexpr Extension kExtensions[] = {
      {"bmp", MD_FILE_BMP},   {"gif", MD_FILE_GIF},   {"ico", MD_FILE_ICO},  {"icon", MD_FILE_ICO},
      {"jpg", MD_FILE_JPEG},  {"jpeg", MD_FILE_JPEG}, {"png", MD_FILE_PNG},  {"swf", MD_FILE_SWF},
      {"svg", MD_FILE_SVG},   {"svgz", MD_FILE_SVG},  {"tif", MD_FILE_TIFF}, {"tiff", MD_FILE_TIFF},
      {"wbmp", MD_FILE_WBMP},
  };
  for (const Extension& e : kExtensions) {
    if (MSCsICmp(dot + 1, e.text) == 0) return e.type;
  }
  return 0;
}

// Takes a single type value, not a set of flags: 1 and 2 each return 1, but their sum 3 returns 0.
int32_t MdUtils_bSupportedFileFormat(int32_t fileType) {
  switch (fileType) {
    case 1:
    case 2:
    case 4:
    case 8:
    case 32:
    case 1024:
    case 2048:
      return 1;
    default:
      return 0;
  }
}

}  // extern "C"
