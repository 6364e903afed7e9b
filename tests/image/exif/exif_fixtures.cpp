/*
 * Builds the input files for the Exif tests in memory, from the inside out. BuildTiff lays out
 * directories and their values in one byte order, ExifSegment wraps the result in an APP1 through
 * MarkerSegment, and JpegWith or Photo joins such segments into a file. JpegWith adds no frame
 * header or scan, while Photo gets both from ImageData. MemoryFile then holds a file as a stream
 * that the code under test can rewrite.
 */
#include "exif_fixtures.h"

#include <algorithm>

namespace portrix::test {
namespace {

uint32_t TypeSize(uint16_t type) {
  switch (type) {
    case 3:
      return 2;
    case 4:
    case 9:
      return 4;
    case 5:
    case 10:
      return 8;
    default:
      return 1;
  }
}

class Writer {
 public:
  explicit Writer(bool big_endian) : big_(big_endian) {}
  void U16(Bytes& out, uint32_t v) const {
    if (big_) {
      out.push_back(uint8_t(v >> 8));
      out.push_back(uint8_t(v));
    } else {
      out.push_back(uint8_t(v));
      out.push_back(uint8_t(v >> 8));
    }
  }
  void U32(Bytes& out, uint32_t v) const {
    if (big_) {
      for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(v >> s));
    } else {
      for (int s = 0; s <= 24; s += 8) out.push_back(uint8_t(v >> s));
    }
  }

 private:
  bool big_;
};

}  // namespace

Bytes BuildTiff(bool big_endian, const std::vector<TiffDirectory>& directories, const Bytes& tail) {
  const Writer w(big_endian);
  std::vector<uint32_t> at;
  uint32_t offset = 8;
  // Offsets are worked out before anything is written, so an entry can point to a later directory.
  // With one entry in directory 0 and two in directory 1, they start at 8 and 26, and offset ends
  // at 56.
  for (const TiffDirectory& d : directories) {
    at.push_back(offset);
    offset += 2 + 12 * uint32_t(d.entries.size()) + 4;
  }
  Bytes head;
  head.reserve(offset);
  head.insert(head.end(), 2, uint8_t(big_endian ? 'M' : 'I'));
  w.U16(head, 42);
  w.U32(head, 8);
  Bytes values;
  for (size_t i = 0; i < directories.size(); ++i) {
    const TiffDirectory& d = directories[i];
    w.U16(head, uint32_t(d.entries.size()));
    for (const TiffEntry& e : d.entries) {
      Bytes value;
      if (e.type == 1 || e.type == 2 || e.type == 7) {
        value.assign(e.bytes.begin(), e.bytes.end());
      } else {
        const uint32_t pointer = e.directory >= 0 ? at[e.directory] : 0;
        for (uint32_t n : e.directory >= 0 ? std::vector<uint32_t>{pointer} : e.numbers) {
          if (e.type == 3)
            w.U16(value, n);
          else
            w.U32(value, n);
        }
      }
      // Type 5 with numbers {72, 1} gives 8 bytes and so count 1. A Raw entry with count 0 also
      // comes here, and its empty value keeps the count at 0.
      const uint32_t count = e.count != 0 ? e.count : uint32_t(value.size()) / TypeSize(e.type);
      w.U16(head, e.tag);
      w.U16(head, e.type);
      w.U32(head, count);
      if (e.offset >= 0) {
        w.U32(head, uint32_t(e.offset));
      } else if (value.size() <= 4) {
        // Short values sit at the front of the field in both byte orders: a big-endian 16-bit 6
        // becomes 0, 6, 0, 0.
        for (size_t b = 0; b < 4; ++b) head.push_back(b < value.size() ? value[b] : 0);
      } else {
        // offset is now the end of the last directory, where the values block will start. The size
        // must be taken before this value is appended.
        w.U32(head, offset + uint32_t(values.size()));
        values.insert(values.end(), value.begin(), value.end());
      }
    }
    w.U32(head, d.next >= 0 ? at[d.next] : 0);
  }
  head.insert(head.end(), values.begin(), values.end());
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

Bytes MarkerSegment(uint8_t marker, const Bytes& content) {
  // The length counts its own two bytes but not the marker, so 14 content bytes give 16. Content
  // may be at most 65533 bytes to fit the 16-bit field.
  const size_t length = content.size() + 2;
  Bytes out(4 + content.size());
  out[0] = 0xFF;
  out[1] = marker;
  out[2] = uint8_t(length >> 8);
  out[3] = uint8_t(length);
  std::copy(content.begin(), content.end(), out.begin() + 4);
  return out;
}

Bytes ExifSegment(const Bytes& payload) {
  Bytes content = {'E', 'x', 'i', 'f', 0, 0};
  content.insert(content.end(), payload.begin(), payload.end());
  return MarkerSegment(0xE1, content);
}

Bytes JpegWith(const std::vector<Bytes>& segments) {
  Bytes out = {0xFF, 0xD8};
  for (const Bytes& s : segments) out.insert(out.end(), s.begin(), s.end());
  Bytes dqt(65, 1);
  dqt[0] = 0;
  const Bytes table = MarkerSegment(0xDB, dqt);
  out.insert(out.end(), table.begin(), table.end());
  out.push_back(0xFF);
  out.push_back(0xD9);
  return out;
}

Bytes Join(const std::vector<Bytes>& parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes ImageData() {
  Bytes dqt(65, 1);
  dqt[0] = 0;
  Bytes scan = MarkerSegment(0xDA, Bytes{1, 1, 0, 0, 63, 0});
  for (int i = 0; i < 300; ++i) scan.push_back(uint8_t(i * 13));
  // The frame header stores height before width: 0, 240 and then 1, 64, which is 320.
  return Join({MarkerSegment(0xDB, dqt),
               MarkerSegment(0xC0, Bytes{8, 0, 240, 1, 64, 1, 1, 0x11, 0}),
               MarkerSegment(0xC4, Bytes(20, 0)), scan, Bytes{0xFF, 0xD9}});
}

Bytes Photo(const std::vector<Bytes>& segments) {
  return Join({Bytes{0xFF, 0xD8}, Join(segments), ImageData()});
}

MemoryFile::MemoryFile(const Bytes& bytes) : stream(MStreamOpenFromMemoryBlock(nullptr, 0)) {
  MStreamWrite(stream, bytes.data(), uint32_t(bytes.size()));
  MStreamSeek(stream, MSTREAM_SEEK_BEGIN, 0);
}

MemoryFile::~MemoryFile() { MStreamClose(stream); }

Bytes MemoryFile::Contents() const {
  Bytes out(uint32_t(MStreamGetSize(stream)));
  // Reading starts at the beginning and leaves the stream at its end, even though the method is
  // const.
  MStreamSeek(stream, MSTREAM_SEEK_BEGIN, 0);
  MStreamRead(stream, out.data(), uint32_t(out.size()));
  return out;
}

}  // namespace portrix::test
