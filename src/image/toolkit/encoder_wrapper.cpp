// MIEnc: the exported encoder wrapper over an encode session, with its own property record.
#include <cstdint>

#include "image/toolkit/decode_session.h"
#include "portrix/memory.h"

// Wraps an encode session in a handle that remembers the settings in new colour ids and answers
// most of its own properties from that record. MIEnc_Create opens the session and matches its
// input to the caller's YUV standard; MIEnc_SetProp updates the record and forwards what the
// session must know. Rows pass straight through MIEnc_Scanlines, and MIEnc_Destroy ends the
// session before freeing the handle.
struct MIENC_HANDLE {
  KMCM_MANAGER* cm;
  MMEM_HANDLE memory;
  MSTREAM_HANDLE stream;
  uint32_t fileType;
  uint32_t width, height;
  uint32_t inputColour;  // new id, property 0x1008
  uint32_t colour;       // new id, property 3
  uint32_t quality;
  void* buffer;
  uint32_t bufferSize;
  uint32_t yuvStandard;
  MCODEC_HANDLE* session;
};

namespace {

constexpr uint32_t kPropQuality = 0x2101;
constexpr uint32_t kPropOutputBuffer = 0x2102;

}  // namespace

extern "C" {

uint32_t MIEnc_Destroy(MIENC_HANDLE* e) {
  if (!e) return 2;
  MCodec_Destroy(e->session);
  MMemFree(e->memory, e);
  return 0;
}

uint32_t MIEnc_Create(KMCM_MANAGER* cm, MSTREAM_HANDLE stream, uint32_t fileType, uint32_t width,
                      uint32_t height, uint32_t newColour, MIENC_HANDLE** out) {
  if (!cm || !out) return 2;
  *out = nullptr;
  MMEM_HANDLE memory = nullptr;
  KMCM_GetGlobalData(cm, MCODEC_GD_MEM_HANDLE, &memory, sizeof(memory));
  auto* e = static_cast<MIENC_HANDLE*>(MMemAlloc(memory, sizeof(MIENC_HANDLE)));
  if (!e) return 4;
  // The session pointer is null from here on, until MCodec_EncodeCreate fills it. Quality is
  // recorded as 80, but property 0x2101 is not sent to the session at creation.
  MMemSet(e, 0, sizeof(*e));
  *e = {cm,        memory, stream,  fileType, width, height, newColour,
        newColour, 80,     nullptr, 0,        0,     nullptr};
  MCODEC_ENCODE_INFO info = {stream, width, height, MdUtilsNewColorID2Old(newColour), {100, 100}};
  // Component id 0 lets the session choose the encoder from the file type.
  uint32_t r = MCodec_EncodeCreate(cm, &info, fileType, 0, &e->session);
  // The caller's samples in the range their id says.
  if (r == 0 && portrix::HasYuvStandard(newColour)) {
    r = portrix::SetCallerColour(e->session, newColour);
  }
  if (r != 0) {
    MIEnc_Destroy(e);
    return r;
  }
  *out = e;
  return 0;
}

uint32_t MIEnc_CreateEx(void) { return 3; }

// One-word properties must be exactly 4 bytes long, otherwise 2 is returned. Ids without a case
// here go to the session unchanged.
uint32_t MIEnc_SetProp(MIENC_HANDLE* e, uint32_t id, void* buffer, int32_t size) {
  if (!e || !e->session || !buffer) return 2;
  uint32_t v = 0;
  switch (id) {
    case 2:
      if (size != 8) return 2;
      // Width and height change in this record alone; the session is not told.
      MMemCpy(&e->width, buffer, 4);
      MMemCpy(&e->height, static_cast<uint8_t*>(buffer) + 4, 4);
      return 0;
    case 3: {
      if (uint32_t r = portrix::ReadWord(buffer, size, &v, true)) return r;
      e->colour = v;
      if (uint32_t r = portrix::SetCallerColour(e->session, v)) return r;
      // The caller's buffer is overwritten with the id after a trip through the old ids, so it
      // must be writable and may come back different from what was passed in.
      const uint32_t back = MdUtilsOldColorID2New(MdUtilsNewColorID2Old(v));
      MMemCpy(buffer, &back, 4);
      return 0;
    }
    case 5: {
      if (uint32_t r = portrix::ReadWord(buffer, size, &v, true)) return r;
      e->yuvStandard = v;
      if (v != 0 && v != 0x1000 && v != 0x2000 && v != 0x3000) return 2;
      if (MCOLOR_FAMILY(e->inputColour) == MCOLOR_FAMILY_YUV) {
        // Swaps the standard bits and keeps the rest of the id: with v = 0x2000, a standard of
        // 0x1000 in the id becomes 0x2000.
        e->inputColour = (e->inputColour & ~MCOLOR_YUV_STANDARD_MASK) | v;
      }
      // The standard of the caller's samples; the encoder's input keeps the range it codes.
      return MCodec_SetProp(e->session, MCODEC_PROP_YUV_STANDARD, &v, 4);
    }
    case 0x1008:
      return portrix::ReadWord(buffer, size, &e->inputColour, true);
    case kPropQuality:
      if (uint32_t r = portrix::ReadWord(buffer, size, &e->quality, true)) return r;
      return MCodec_SetProp(e->session, kPropQuality, buffer, 4);
    case kPropOutputBuffer:
      if (size < 1 || size > 65535) return 2;
      // The record keeps the caller's address and not a copy of the bytes.
      e->buffer = buffer;
      e->bufferSize = static_cast<uint32_t>(size);
      return MCodec_SetProp(e->session, kPropOutputBuffer, buffer, size);
    default:
      return portrix::OldSetProp(e->session, id, buffer, size);
  }
}

// The record's own values are collected first and copied out after one size check: 8 bytes for
// property 2, 4 for the others handled here. Property 5 has no case, so the session answers it.
uint32_t MIEnc_GetProp(MIENC_HANDLE* e, uint32_t id, void* buffer, int32_t size) {
  if (!e || !buffer) return 2;
  uint32_t words[2] = {};
  int32_t bytes = 4;
  switch (id) {
    case 2:
      words[0] = e->width, words[1] = e->height, bytes = 8;
      break;
    case 3:
      words[0] = e->colour;
      break;
    case 0x1008:
      words[0] = e->inputColour;
      break;
    case kPropQuality:
      words[0] = e->quality;
      break;
    default:
      return e->session ? portrix::OldGetProp(e->session, id, buffer, static_cast<uint32_t>(size))
                        : 2;
  }
  if (size != bytes) return 2;
  MMemCpy(buffer, words, static_cast<uint32_t>(bytes));
  return 0;
}

// A null session is turned away by MCodec_EncodeScanlines with 2.
uint32_t MIEnc_Scanlines(MIENC_HANDLE* e, uint8_t* planes[3], int32_t pitches[3],
                         uint32_t* lineCount) {
  if (!e) return 2;
  return MCodec_EncodeScanlines(e->session, planes, pitches, lineCount);
}

}  // extern "C"
