// Small JPEG files that declare far larger sides than their data covers: each scan's
// entropy-coded data ends after a few dozen blocks, as in a cut file, whatever the frame says.
// Header-only, for the tests and the benchmarks.
#pragma once

#include <cstdint>
#include <vector>

namespace portrix::test {

enum class HugeJpegKind { kGrey, kColour420, kProgressive420 };

namespace huge_jpeg {

class Writer {
 public:
  std::vector<uint8_t> bytes;
  void Byte(uint8_t b) { bytes.push_back(b); }
  void Word(uint32_t w) { Byte(uint8_t(w >> 8)), Byte(uint8_t(w)); }
  void Marker(uint8_t code, uint32_t length) { Byte(0xFF), Byte(code), Word(length); }
  // Entropy bits, most significant first, with FF stuffing; Flush pads with ones.
  void Bits(uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i) {
      acc_ = acc_ << 1 | ((value >> i) & 1);
      if (++held_ == 8) Put();
    }
  }
  void Flush() {
    while (held_) Bits(1, 1);
  }

 private:
  void Put() {
    Byte(uint8_t(acc_));
    if (uint8_t(acc_) == 0xFF) Byte(0);
    acc_ = 0, held_ = 0;
  }
  uint32_t acc_ = 0;
  int held_ = 0;
};

// Both tables hold three codes of two bits: DC sizes 0, 3 and 5; AC symbols end of block,
// run 0 / size 2 and, for progressive first scans, an end-of-block run of 4 to 7 blocks.
constexpr uint8_t kDcSymbols[3] = {0x00, 0x03, 0x05};
constexpr uint8_t kAcSymbols[3] = {0x00, 0x02, 0x20};

inline void Tables(Writer* w) {
  w->Marker(0xDB, 67);
  w->Byte(0);
  for (int i = 0; i < 64; ++i) w->Byte(uint8_t(i < 10 ? 4 : 12));
  for (int table = 0; table < 2; ++table) {
    w->Marker(0xC4, 2 + 17 + 3);
    w->Byte(uint8_t(table << 4));
    for (int length = 1; length <= 16; ++length) w->Byte(length == 2 ? 3 : 0);
    for (int k = 0; k < 3; ++k) w->Byte(table ? kAcSymbols[k] : kDcSymbols[k]);
  }
}

inline void Scan(Writer* w, int components, int ss, int se, int ah, int al) {
  w->Marker(0xDA, uint32_t(6 + 2 * components));
  w->Byte(uint8_t(components));
  for (int k = 0; k < components; ++k) w->Byte(uint8_t(k + 1)), w->Byte(0x00);
  w->Byte(uint8_t(ss)), w->Byte(uint8_t(se)), w->Byte(uint8_t(ah << 4 | al));
}

// A pseudo-random DC difference: size 0, 3 or 5 and its bits.
inline void Dc(Writer* w, uint32_t* seed) {
  *seed = *seed * 1103515245u + 12345u;
  const uint32_t pick = (*seed >> 16) % 3;
  w->Bits(pick, 2);
  if (pick) w->Bits(*seed >> 4, pick == 1 ? 3 : 5);
}

// A few AC terms of size 2, then the end of the block.
inline void Ac(Writer* w, uint32_t* seed) {
  *seed = *seed * 1103515245u + 12345u;
  for (uint32_t n = (*seed >> 20) % 4; n > 0; --n) w->Bits(1, 2), w->Bits(n, 2);
  w->Bits(0, 2);
}

}  // namespace huge_jpeg

// `blocks` blocks of data in each scan, then nothing: the rest of the frame is unwritten. With
// a restart interval (in MCUs), each scan holds `intervals` intervals that each begin with
// `blocks` blocks of data and end at once with their restart marker.
inline std::vector<uint8_t> MakeHugeJpeg(HugeJpegKind kind, uint16_t width = 65535,
                                         uint16_t height = 65535, int blocks = 48,
                                         uint16_t restartInterval = 0, int intervalCount = 4) {
  using huge_jpeg::Writer;
  Writer w;
  w.Byte(0xFF), w.Byte(0xD8);
  huge_jpeg::Tables(&w);
  const int intervals = restartInterval ? intervalCount : 1;
  if (restartInterval) w.Marker(0xDD, 4), w.Word(restartInterval);
  // Ends one interval's data, with its marker when there are restarts.
  const auto end = [&](int interval) {
    w.Flush();
    if (restartInterval && interval + 1 < intervals)
      w.Byte(0xFF), w.Byte(uint8_t(0xD0 + (interval & 7)));
  };
  const int components = kind == HugeJpegKind::kGrey ? 1 : 3;
  w.Marker(kind == HugeJpegKind::kProgressive420 ? 0xC2 : 0xC0, uint32_t(8 + 3 * components));
  w.Byte(8), w.Word(height), w.Word(width), w.Byte(uint8_t(components));
  for (int k = 0; k < components; ++k) {
    w.Byte(uint8_t(k + 1)), w.Byte(k == 0 && components == 3 ? 0x22 : 0x11), w.Byte(0);
  }
  uint32_t seed = 7;
  if (kind != HugeJpegKind::kProgressive420) {
    huge_jpeg::Scan(&w, components, 0, 63, 0, 0);
    for (int i = 0; i < intervals; ++i) {
      for (int b = 0; b < blocks; ++b) huge_jpeg::Dc(&w, &seed), huge_jpeg::Ac(&w, &seed);
      end(i);
    }
  } else {
    // DC of all three, then the luma's AC in two halves of precision, then each chroma's AC.
    huge_jpeg::Scan(&w, 3, 0, 0, 0, 0);
    for (int i = 0; i < intervals; ++i) {
      for (int b = 0; b < blocks; ++b) huge_jpeg::Dc(&w, &seed);
      end(i);
    }
    huge_jpeg::Scan(&w, 1, 1, 63, 0, 1);
    for (int i = 0; i < intervals; ++i) {
      for (int b = 0; b < blocks; ++b) huge_jpeg::Ac(&w, &seed);
      w.Bits(2, 2), w.Bits(1, 2);  // an end-of-block run of 5
      end(i);
    }
    huge_jpeg::Scan(&w, 1, 1, 63, 1, 0);
    for (int i = 0; i < intervals; ++i) {
      for (int b = 0; b < blocks; ++b) w.Bits(0, 2), w.Bits(b & 1, 1);
      end(i);
    }
    for (int k = 2; k <= 3; ++k) {
      w.Marker(0xDA, 8);
      w.Byte(1), w.Byte(uint8_t(k)), w.Byte(0x00), w.Byte(1), w.Byte(63), w.Byte(0);
      for (int i = 0; i < intervals; ++i) {
        for (int b = 0; b < blocks; ++b) huge_jpeg::Ac(&w, &seed);
        end(i);
      }
    }
  }
  w.Byte(0xFF), w.Byte(0xD9);
  return w.bytes;
}

}  // namespace portrix::test
