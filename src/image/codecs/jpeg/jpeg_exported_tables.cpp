// The codec's constant tables under their C names. Each is the compile-time table that the
// codec itself reads, or the fixed values of its header; an std::array has the layout of the
// C array the header declares.
#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "image/codecs/jpeg/jpeg_tables.h"
#include "portrix/export.h"

namespace portrix::jpeg {
namespace {

template <typename T, size_t N, size_t... I>
constexpr std::array<T, N> ToArray(const T (&values)[N], std::index_sequence<I...>) {
  return {{values[I]...}};
}
template <typename T, size_t N>
constexpr std::array<T, N> ToArray(const T (&values)[N]) {
  return ToArray(values, std::make_index_sequence<N>());
}

constexpr std::array<int32_t, 16> MakeExtend() {
  std::array<int32_t, 16> t{};
  for (int k = 1; k < 16; ++k) t[k] = 1 - (int32_t{1} << k);
  return t;
}

constexpr std::array<std::array<uint8_t, 3>, 24> MakeYccRun() {
  std::array<std::array<uint8_t, 3>, 24> t{};
  for (int id = 0; id < 24; ++id) {
    uint8_t y = 1, c = 1;
    if (id == 6 || id == 17) y = c = 8;
    if (id >= 7 && id <= 10) y = 2, c = 4;
    if (id >= 11 && id <= 14) y = c = 2;
    if (id == 15) y = c = 3;
    if (id == 21 || id == 22) c = 2;
    t[id] = {y, c, c};
  }
  return t;
}

constexpr std::array<uint32_t, 4> MakeScaleCutoff() {
  return {kScaleCutoff[0], kScaleCutoff[1], kScaleCutoff[2], kScaleCutoff[3]};
}

static_assert(sizeof(std::array<std::array<int16_t, 64>, 4>) == 4 * 64 * sizeof(int16_t));
static_assert(sizeof(std::array<std::array<uint8_t, 3>, 24>) == 24 * 3);

}  // namespace
}  // namespace portrix::jpeg

using namespace portrix::jpeg;

template <size_t N>
using Bytes = std::array<uint8_t, N>;
template <size_t N>
using Words = std::array<uint32_t, N>;
template <size_t R, size_t C, typename T>
using Rows = std::array<std::array<T, C>, R>;

// extern "C" on the declaration itself gives the const objects external linkage.
#define PORTRIX_JPEG_TABLE extern "C" PORTRIX_API constinit const

// Scan orders.
PORTRIX_JPEG_TABLE Bytes<64> jpg_zigzag_tbl = kZigzag;
PORTRIX_JPEG_TABLE Bytes<80> jpg_natural_order = kNaturalOrder;

// The standard DC Huffman tables.
PORTRIX_JPEG_TABLE Bytes<17> jpg_bits_dc_luminance = ToArray(kBitsDcLuminance);
PORTRIX_JPEG_TABLE Bytes<12> jpg_val_dc_luminance = ToArray(kValDcLuminance);
PORTRIX_JPEG_TABLE Bytes<17> jpg_bits_dc_chrominance = ToArray(kBitsDcChrominance);
PORTRIX_JPEG_TABLE Bytes<12> jpg_val_dc_chrominance = ToArray(kValDcChrominance);

// The standard AC Huffman tables.
PORTRIX_JPEG_TABLE Bytes<17> jpg_bits_ac_luminance = ToArray(kBitsAcLuminance);
PORTRIX_JPEG_TABLE Bytes<162> jpg_val_ac_luminance = ToArray(kValAcLuminance);
PORTRIX_JPEG_TABLE Bytes<17> jpg_bits_ac_chrominance = ToArray(kBitsAcChrominance);
PORTRIX_JPEG_TABLE Bytes<162> jpg_val_ac_chrominance = ToArray(kValAcChrominance);

// The reduced AC Huffman tables.
PORTRIX_JPEG_TABLE Bytes<17> jpg_bits_ac_luminance_clip = ToArray(kBitsAcLuminanceClip);
PORTRIX_JPEG_TABLE Bytes<41> jpg_val_ac_luminance_clip = ToArray(kValAcLuminanceClip);
PORTRIX_JPEG_TABLE Bytes<17> jpg_bits_ac_chrominance_clip = ToArray(kBitsAcChrominanceClip);
PORTRIX_JPEG_TABLE Bytes<41> jpg_val_ac_chrominance_clip = ToArray(kValAcChrominanceClip);

// Quantisation and the scaling of both transforms.
PORTRIX_JPEG_TABLE Bytes<64> jpg_std_luminance_quant_tbl = ToArray(kStdLuminanceQuant);
PORTRIX_JPEG_TABLE Bytes<64> jpg_std_chrominance_quant_tbl = ToArray(kStdChrominanceQuant);
PORTRIX_JPEG_TABLE std::array<uint16_t, 256> jpg_invquant_tbl = kInverseQuant;
PORTRIX_JPEG_TABLE std::array<uint16_t, 64> jpg_aanscale_tbl = kAanScale;
PORTRIX_JPEG_TABLE Rows<4, 64, int16_t> jpg_idct_scale_tbl = kIdctScale;

// By encoder colour format id.
PORTRIX_JPEG_TABLE Words<24> jpg_layer_tbl = {
    {2, 2, 2, 2, 2, 3, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 3, 0, 2, 4, 5, 2, 2, 3}};
PORTRIX_JPEG_TABLE Words<24> jpg_yuv_tbl = {
    {4, 0, 1, 2, 3, 6, 6, 1, 1, 1, 1, 2, 2, 2, 2, 3, 6, 6, 5, 6, 6, 0, 0, 6}};
PORTRIX_JPEG_TABLE Rows<24, 3, uint8_t> jpg_yccrun_tbl = MakeYccRun();

// Block edges, sampling and entropy coding.
PORTRIX_JPEG_TABLE Words<9> jpg_mcumode_tbl = {{0, 1, 4, 2, 3, 4, 4, 4, 4}};
PORTRIX_JPEG_TABLE Bytes<32> jpg_valbits_tbl = kValueBits;
PORTRIX_JPEG_TABLE Words<5> jpg_yccsubsample_tbl = {{3, 2, 1, 0, 4}};
PORTRIX_JPEG_TABLE Words<9> jpg_yuvsample_tbl = {{6, 6, 6, 6, 3, 1, 6, 2, 0}};

// The decoder's value extension and scale cut-offs, and the encoder's colour products.
PORTRIX_JPEG_TABLE std::array<int32_t, 16> jpg_extend_tbl = MakeExtend();
PORTRIX_JPEG_TABLE Words<4> jpg_scalese_tbl = MakeScaleCutoff();
PORTRIX_JPEG_TABLE Rows<8, 256, int32_t> jpg_rgb2ycc_tbl = kRgbToYcc;
