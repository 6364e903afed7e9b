// Constant tables of the JPEG codec, shared by encoder and decoder. Tables that follow a rule
// are computed at compile time; the rest are the tables of the JPEG standard (ITU-T T.81).
#pragma once

#include <array>
#include <cstdint>

namespace portrix::jpeg {

// Natural (row-major) index of each zig-zag position, followed by 16 guard entries of 63 so
// that a run that overshoots position 63 still lands inside the block.
constexpr std::array<uint8_t, 80> MakeNaturalOrder() {
  std::array<uint8_t, 80> order{};
  int row = 0, column = 0;
  for (int k = 0; k < 64; ++k) {
    order[k] = static_cast<uint8_t>(row * 8 + column);
    if ((row + column) % 2 == 0) {  // moving up and right
      if (column == 7)
        ++row;
      else if (row == 0)
        ++column;
      else
        --row, ++column;
    } else {  // moving down and left
      if (row == 7)
        ++column;
      else if (column == 0)
        ++row;
      else
        ++row, --column;
    }
  }
  for (int k = 64; k < 80; ++k) order[k] = 63;
  return order;
}
inline constexpr std::array<uint8_t, 80> kNaturalOrder = MakeNaturalOrder();

constexpr std::array<uint8_t, 64> MakeZigzag() {
  std::array<uint8_t, 64> zigzag{};
  for (int k = 0; k < 64; ++k) zigzag[kNaturalOrder[k]] = static_cast<uint8_t>(k);
  return zigzag;
}
inline constexpr std::array<uint8_t, 64> kZigzag = MakeZigzag();

// T.81 Tables K.1 and K.2, natural order.
inline constexpr uint8_t kStdLuminanceQuant[64] = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
inline constexpr uint8_t kStdChrominanceQuant[64] = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99,
    99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// Huffman tables: the first byte is 0, then the number of codes of each length 1 to 16.
// T.81 Tables K.3 to K.6.
inline constexpr uint8_t kBitsDcLuminance[17] = {0, 0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
inline constexpr uint8_t kValDcLuminance[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
inline constexpr uint8_t kBitsDcChrominance[17] = {0, 0, 3, 1, 1, 1, 1, 1, 1,
                                                   1, 1, 1, 0, 0, 0, 0, 0};
inline constexpr uint8_t kValDcChrominance[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
inline constexpr uint8_t kBitsAcLuminance[17] = {0, 0, 2, 1, 3, 3, 2, 4,   3,
                                                 5, 5, 4, 4, 0, 0, 1, 0x7d};
inline constexpr uint8_t kValAcLuminance[162] = {
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61,
    0x07, 0x22, 0x71, 0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52,
    0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72, 0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25,
    0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45,
    0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64,
    0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83,
    0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99,
    0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6,
    0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3,
    0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8,
    0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};
inline constexpr uint8_t kBitsAcChrominance[17] = {0, 0, 2, 1, 2, 4, 4, 3,   4,
                                                   7, 5, 4, 4, 0, 1, 2, 0x77};
inline constexpr uint8_t kValAcChrominance[162] = {
    0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61,
    0x71, 0x13, 0x22, 0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33,
    0x52, 0xf0, 0x15, 0x62, 0x72, 0xd1, 0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18,
    0x19, 0x1a, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44,
    0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63,
    0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a,
    0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97,
    0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4,
    0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca,
    0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7,
    0xe8, 0xe9, 0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};

// Reduced AC tables: run 0-3 with size 1-10, and end-of-block; no zero-run symbol.
inline constexpr uint8_t kBitsAcLuminanceClip[17] = {0, 0, 2, 1, 3, 3, 2, 4, 3,
                                                     5, 5, 4, 4, 0, 0, 1, 4};
inline constexpr uint8_t kValAcLuminanceClip[41] = {
    0x00, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01, 0x16, 0x15, 0x07, 0x08, 0x14, 0x26, 0x09,
    0x0A, 0x25, 0x13, 0x24, 0x34, 0x33, 0x12, 0x23, 0x32, 0x11, 0x17, 0x18, 0x19, 0x1A,
    0x22, 0x21, 0x27, 0x28, 0x29, 0x2A, 0x31, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A};
inline constexpr uint8_t kBitsAcChrominanceClip[17] = {0, 0, 2, 1, 2, 4, 4, 3, 4,
                                                       7, 5, 4, 4, 0, 1, 0, 0};
inline constexpr uint8_t kValAcChrominanceClip[41] = {
    0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x07, 0x13, 0x22,
    0x32, 0x08, 0x14, 0x09, 0x23, 0x33, 0x15, 0x0A, 0x16, 0x24, 0x34, 0x25, 0x17, 0x18,
    0x19, 0x1A, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A};

// Compile-time cosine and square root, precise to double rounding for the small arguments
// used here (0 to pi/2).
constexpr double kPi = 3.14159265358979323846;
constexpr double ConstCos(double x) {
  double term = 1.0, sum = 1.0;
  for (int n = 1; n < 30; ++n) {
    term *= -x * x / ((2 * n - 1) * (2 * n));
    sum += term;
  }
  return sum;
}
constexpr double ConstSqrt(double x) {
  double r = x > 1 ? x : 1.0;
  for (int i = 0; i < 100; ++i) r = 0.5 * (r + x / r);
  return r;
}
// AAN scale factor s(k) = sqrt(2) cos(k pi / 16), s(0) = 1.
constexpr double AanScale(int k) { return k == 0 ? 1.0 : ConstSqrt(2.0) * ConstCos(k * kPi / 16); }

// Encoder: 32768 / (8 s(r) s(c)), rounded to nearest.
constexpr std::array<uint16_t, 64> MakeAanScaleTable() {
  std::array<uint16_t, 64> table{};
  for (int i = 0; i < 64; ++i)
    table[i] = static_cast<uint16_t>(32768.0 / (8.0 * AanScale(i / 8) * AanScale(i % 8)) + 0.5);
  return table;
}
inline constexpr std::array<uint16_t, 64> kAanScale = MakeAanScaleTable();

// Encoder: floor(32768 / q + 1/2); entry 0 is 32768.
constexpr std::array<uint16_t, 256> MakeInverseQuant() {
  std::array<uint16_t, 256> table{};
  table[0] = 32768;
  for (int q = 1; q < 256; ++q) table[q] = static_cast<uint16_t>((32768 + q / 2) / q);
  return table;
}
inline constexpr std::array<uint16_t, 256> kInverseQuant = MakeInverseQuant();

// Dequantisation factors of the decoder's IDCTs for output at 1/1, 1/2, 1/4 and 1/8 size:
// 16384 a(r) a(c), a(k) = s(k) w(k), with the weights w of each output size folding the
// smaller transforms into the AAN scaling. Section 3 keeps only the DC term (64).
constexpr double IdctWeight(int section, int k) {
  const double c1 = ConstCos(kPi / 8), c2 = ConstCos(kPi / 4), c3 = ConstCos(3 * kPi / 8);
  const double r2 = ConstSqrt(2.0);
  if (section == 0) return 1.0;
  if (section == 1) {
    const double w[8] = {1, c1, c2, c3, 0, c1, -c2, -c3};
    return w[k];
  }
  const double w[8] = {1, c1 / r2, 0, -c3 / r2, 0, c3 / r2, 0, -c1 / r2};
  return w[k];
}
constexpr std::array<std::array<int16_t, 64>, 4> MakeIdctScale() {
  std::array<std::array<int16_t, 64>, 4> table{};
  for (int section = 0; section < 3; ++section) {
    for (int i = 0; i < 64; ++i) {
      const double a = AanScale(i / 8) * IdctWeight(section, i / 8) * AanScale(i % 8) *
                       IdctWeight(section, i % 8);
      table[section][i] = static_cast<int16_t>(16384.0 * a + 0.5);  // truncates toward zero
    }
  }
  table[3][0] = 64;
  return table;
}
inline constexpr std::array<std::array<int16_t, 64>, 4> kIdctScale = MakeIdctScale();

// Last zig-zag index decoded at output scale 1/1, 1/2, 1/4, 1/8.
inline constexpr uint8_t kScaleCutoff[4] = {63, 24, 4, 0};

// RGB to YCbCr, BT.601 full range in 16.16 fixed point; see the encoder's converter.
constexpr std::array<std::array<int32_t, 256>, 8> MakeRgbToYcc() {
  std::array<std::array<int32_t, 256>, 8> t{};
  for (int i = 0; i < 256; ++i) {
    t[0][i] = 19595 * i;
    t[1][i] = 38470 * i;
    t[2][i] = 7471 * i + 32768;
    t[3][i] = -11059 * i;
    t[4][i] = -21709 * i;
    t[5][i] = 32768 * i + (128 << 16) + 32767;
    t[6][i] = -27439 * i;
    t[7][i] = -5329 * i;
  }
  return t;
}
inline constexpr std::array<std::array<int32_t, 256>, 8> kRgbToYcc = MakeRgbToYcc();

// Number of significant bits of 0 to 31.
constexpr std::array<uint8_t, 32> MakeValueBits() {
  std::array<uint8_t, 32> t{};
  for (int i = 1; i < 32; ++i) t[i] = static_cast<uint8_t>(t[i / 2] + 1);
  return t;
}
inline constexpr std::array<uint8_t, 32> kValueBits = MakeValueBits();

}  // namespace portrix::jpeg
