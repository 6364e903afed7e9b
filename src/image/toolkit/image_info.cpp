// Image information queries that combine the header reader with the codec components: the
// face service's file information, the codec fallback for unnamed formats, and transparency.
#include <cstdint>

#include "image/common/result_codes.h"
#include "image/toolkit/stream_io.h"
#include "portrix/codec.h"
#include "portrix/memory.h"
#include "portrix/strings.h"
#include "portrix/toolkit.h"

namespace portrix {
namespace {

// Skips a run of data sub-blocks, each a size byte then that many bytes, ended by size 0.
uint32_t SkipSubBlocks(StreamReader& in) {
  for (;;) {
    uint32_t n = 0;
    if (uint32_t r = in.U8(&n)) return r;
    if (n == 0) return 0;
    if (in.Skip(n) != 0) return 5;
  }
}

// Counts the images of a GIF up to two: kind 2 for one, 3 for several.
uint32_t CountGifFrames(MSTREAM_HANDLE stream, uint32_t* kind) {
  StreamReader in(stream);
  uint8_t head[6] = {};
  if (in.SeekTo(0) != 0 || in.Read(head, 6) != 0) return kShortRead;
  if (head[0] != 'G' || head[1] != 'I' || head[2] != 'F') return 5;
  uint8_t screen[7] = {};
  if (in.Read(screen, 7) != 0) return 2;
  if (screen[4] & 0x80) {
    if (in.Skip(3 * (int64_t{1} << ((screen[4] & 7) + 1))) != 0) return 5;
  }
  int frames = 0;
  for (;;) {
    uint8_t byte = 0;
    if (MStreamRead(stream, &byte, 1) != 1) break;
    if (byte == ',') {
      uint8_t desc[9] = {};
      if (in.Read(desc, 9) != 0) return kShortRead;
      if (desc[8] & 0x80) {
        if (in.Skip(3 * (int64_t{1} << ((desc[8] & 7) + 1))) != 0) return 5;
      }
      uint32_t codeSize = 0;
      if (uint32_t r = in.U8(&codeSize)) return r;
      if (uint32_t r = SkipSubBlocks(in)) return r;
      if (++frames == 2) {
        *kind = 3;
        return 0;
      }
    } else if (byte == '!') {
      uint32_t label = 0;
      if (uint32_t r = in.U8(&label)) return r;
      if (uint32_t r = SkipSubBlocks(in)) return r;
    } else {
      break;
    }
  }
  *kind = 2;
  return 0;
}

uint32_t FileInfoWithName(KMCM_MANAGER* cm, MSTREAM_HANDLE stream, const char* fileName,
                          uint32_t* type, uint32_t* size, uint32_t* kind, uint32_t* bits) {
  if (!stream || !type) return 2;
  StreamPositionGuard keep(stream);
  uint32_t r = MdUtilsGetImgInfoEx(stream, type, size, kind, bits);
  if (*type == MD_FILE_WBMP && fileName) {
    const char* dot = MSCsRChr(fileName, '.');
    if (dot && MSCsICmp(dot, ".WBMP") != 0) {
      *type = 0;
      r = 3;
    }
  }
  if (cm && (*type == 0 || (*type == MD_FILE_SVG && r == 0))) {
    const uint32_t asked = *type;
    if (kind) *kind = 0;
    MStreamSeek(stream, MSTREAM_SEEK_BEGIN, 0);
    MCODEC_HANDLE* session = nullptr;
    r = asked == MD_FILE_SVG
            ? MCodec_CreateDecoderEx(cm, stream, MD_FILE_SVG, 0, nullptr, 0, &session)
            : MCodec_CreateDecoderExWithFileName(cm, stream, fileName, 0, 0, nullptr, 0, &session);
    if (r != 0) {
      *type = asked;
      return r;
    }
    *type = asked == MD_FILE_SVG ? MD_FILE_SVG : MD_FILE_BY_COMPONENT;
    int32_t wh[2] = {};
    r = MCodec_GetProp(session, MCODEC_PROP_IMAGE_SIZE, wh, 8);
    if (size) size[0] = static_cast<uint32_t>(wh[0]), size[1] = static_cast<uint32_t>(wh[1]);
    if (kind) *kind = 1;
    uint32_t native = 0;
    if (r == 0 && MCodec_GetProp(session, MCODEC_PROP_COLOR_ID, &native, 4) == 0) {
      uint32_t b = 0;
      MdUtilsFormatOldColorID(native, nullptr, nullptr, &b, nullptr);
      if (bits) *bits = b;
    }
    MCodec_Destroy(session);
    return r;
  }
  if (r == 0 && *type == MD_FILE_GIF && kind) r = CountGifFrames(stream, kind);
  return r;
}

}  // namespace
}  // namespace portrix

using namespace portrix;

extern "C" {

uint32_t MImgGetFileInfoWithFileName(KMCM_MANAGER* cm, MSTREAM_HANDLE stream, const char* fileName,
                                     uint32_t* type, uint32_t* size, uint32_t* kind,
                                     uint32_t* bits) {
  return FileInfoWithName(cm, stream, fileName, type, size, kind, bits);
}

uint32_t MImgGetFileInfo(KMCM_MANAGER* cm, MSTREAM_HANDLE stream, uint32_t* type, uint32_t* size,
                         uint32_t* kind, uint32_t* bits) {
  return FileInfoWithName(cm, stream, nullptr, type, size, kind, bits);
}

uint32_t MdUtilsImgGetFileInfo(KMCM_MANAGER* cm, MSTREAM_HANDLE stream, uint32_t* type,
                               uint32_t* size, uint32_t* kind, uint32_t* bits) {
  return FileInfoWithName(cm, stream, nullptr, type, size, kind, bits);
}

uint32_t MdGetImgFileInfo(KMCM_MANAGER* cm, MSTREAM_HANDLE stream, IMG_FILE_INFO* info) {
  if (!info) return 2;
  *info = IMG_FILE_INFO{};
  if (!stream) return 2;
  StreamPositionGuard keep(stream);
  MStreamSeek(stream, MSTREAM_SEEK_BEGIN, 0);
  uint32_t type = 0, size[2] = {}, kind = 0, bits = 0;
  uint32_t r = MdUtilsGetImgInfoEx(stream, &type, size, &kind, &bits);
  if (r == 0) {
    if (type == MD_FILE_SVG) r = MImgGetFileInfo(cm, stream, &type, size, &kind, &bits);
    info->fileType = type;
    info->width = size[0];
    info->height = size[1];
    info->bitsPerPixel = bits;
    info->kind = kind;
    if (type == MD_FILE_GIF) {
      info->kind = 1;
      MCODEC_HANDLE* session = nullptr;
      MStreamSeek(stream, MSTREAM_SEEK_BEGIN, 0);
      r = MCodec_DecodeCreate(cm, stream, 0, &session);
      if (r == 0) {
        uint32_t frames = 0;
        r = MCodec_GetProp(session, MCODEC_PROP_GIF_FRAMES, &frames, 4);
        if (r == 0) info->kind = frames < 2 ? 2 : 3;
      }
      MCodec_Destroy(session);
    }
  }
  return FilterResult(r, kFileInfoReturn);
}

uint32_t MdUtilsImgIsTransparent(KMCM_MANAGER* cm, MSTREAM_HANDLE stream, uint32_t* transparent) {
  if (!cm || !stream || !transparent) return 2;
  *transparent = 0;
  uint32_t type = 0, bits = 0;
  uint32_t r = MImgGetFileInfo(cm, stream, &type, nullptr, nullptr, &bits);
  if (r != 0) return r;
  if (bits == 32 || type == MD_FILE_ICO) {
    *transparent = 1;
    return 0;
  }
  if (type != MD_FILE_PNG && type != MD_FILE_GIF) return 0;
  StreamPositionGuard keep(stream);
  MStreamSeek(stream, MSTREAM_SEEK_BEGIN, 0);
  MCODEC_HANDLE* session = nullptr;
  r = MCodec_DecodeCreate(cm, stream, 0, &session);
  if (r == 0) {
    if (type == MD_FILE_PNG) {
      r = MCodec_GetProp(session, MCODEC_PROP_PNG_ALPHA, transparent, 4);
    } else {
      uint32_t frame[8] = {};
      r = MCodec_GetProp(session, MCODEC_PROP_GIF_FRAME, frame, sizeof(frame));
      if (r == 0) *transparent = frame[6];
    }
  }
  MCodec_Destroy(session);
  return r;
}

}  // extern "C"
