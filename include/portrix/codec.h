/* Codec components: the operation table every codec offers the toolkit, the header of every
 * component record, the codec type ids, classes and sub-types, the property ids that several
 * components answer, and the creators of the components.
 *
 * A component is a record made by its creator (usually through the component manager); its
 * first field points to an MCODEC_FUNCS table held inside the same record. The toolkit drives a
 * component through that table alone: Init once with its source, then properties and scanline
 * calls, then Destroy, which frees the record. */
#ifndef PORTRIX_CODEC_H
#define PORTRIX_CODEC_H

#include <stdint.h>

#include "portrix/component_manager.h"
#include "portrix/export.h"
#include "portrix/types.h"

PORTRIX_BEGIN_DECLS

/* Codec type ids: the answer of GetTypeID and the id a component is registered under. */
#define MCODEC_ID_BMP_DECODER 0x81001001u
#define MCODEC_ID_GIF_DECODER 0x81001003u
#define MCODEC_ID_PNG_DECODER 0x81001004u
#define MCODEC_ID_BITMAP_SOURCE 0x81001008u
#define MCODEC_ID_JPEG_DECODER 0x81001202u
#define MCODEC_ID_JPEG_ENCODER 0x81002202u
/* Any decoder that opens by stream and file name; its table is an MCODEC_FUNCS_EX. */
#define MCODEC_ID_FILE_DECODER 0x81001fffu

/* Component classes (the registry's category) and codec sub-types. */
#define MCODEC_CLASS_DECODER 0x01000000u
#define MCODEC_CLASS_ENCODER 0x02000000u
#define MCODEC_SUBTYPE_BMP 1u
#define MCODEC_SUBTYPE_JPEG 2u
#define MCODEC_SUBTYPE_GIF 3u
#define MCODEC_SUBTYPE_PNG 4u
#define MCODEC_SUBTYPE_BITMAP 10u
/* Every codec component is registered with this priority. */
#define MCODEC_PRIORITY 3u

/* Component manager global data read by the components: a 4-byte memory handle for their
 * allocations (absent: the process heap) and a 4-byte flag for their memory managers. */
#define MCODEC_GD_MEM_HANDLE 0x80000001u
#define MCODEC_GD_IRAM_FLAG 0x92000001u

/* Property ids that several components answer; sizes in bytes. */
#define MCODEC_PROP_ACCESS_CLASS 0x0001u   /* 4, get: 1, 2 or 4 (4: regions may be set) */
#define MCODEC_PROP_IMAGE_SIZE 0x0002u     /* 8, get: width, height as int32_t */
#define MCODEC_PROP_PALETTE_SIZE 0x1000u   /* 4, get: palette bytes, entries x 4 */
#define MCODEC_PROP_PALETTE 0x1001u        /* palette size, get: 4 bytes an entry */
#define MCODEC_PROP_PROGRESS 0x1002u       /* 8: the JPEG decoder's progress callback pair */
#define MCODEC_PROP_BITS_PER_PIXEL 0x1005u /* 4, get: bits per pixel of the native output */
#define MCODEC_PROP_REGION 0x1006u         /* 16: decode region as an MRECT */
#define MCODEC_PROP_OUTPUT_SIZE 0x1007u    /* 8: output width, height (set: scaling) */
#define MCODEC_PROP_COLOR_ID 0x1008u       /* 4, get: native old colour id */
#define MCODEC_PROP_ONE 0x1009u            /* 4, get: always 1 */
#define MCODEC_PROP_ALPHA 0x100Eu          /* 4, get: alpha present, 0 or 1 */
#define MCODEC_PROP_STRIPS 0x1901u /* n x sizeof(MBITMAP), set: the bitmap source's strips */

/* The operation table, in slot order. Every operation returns a result code, 0 for success.
 * Init's source is the MSTREAM_HANDLE of the image (decoders), an MBITMAP* (bitmap source) or an
 * MCODEC_ENCODE_INFO* (encoder). Scanline calls pass three plane pointers and three pitches;
 * decoders report the output row index of the first row written and, in rowCount, the rows
 * delivered; the encoder takes rowCount rows. SetProp's value is writable: some components
 * write an answer back into it. */
typedef MSTATUS (*MCODEC_DEC_SCANLINES)(void* object, uint8_t* planes[3], int32_t pitches[3],
                                        uint32_t* firstRow, uint32_t* rowCount);
typedef MSTATUS (*MCODEC_ENC_SCANLINES)(void* object, uint8_t* planes[3], int32_t pitches[3],
                                        uint32_t* rowCount);

typedef struct MCODEC_FUNCS {
  MSTATUS (*Init)(void* object, void* source);
  MSTATUS (*Destroy)(void* object);
  MSTATUS (*GetTypeID)(void* object, uint32_t* typeId);
  MSTATUS(*GetVersionInfo)
  (void* object, uint32_t* major, uint32_t* minor, uint32_t* build, char* text,
   uint32_t textCapacity);
  MSTATUS (*GetProp)(void* object, uint32_t propId, void* value, uint32_t valueSize);
  MSTATUS (*SetProp)(void* object, uint32_t propId, void* value, uint32_t valueSize);
  union {
    MCODEC_DEC_SCANLINES DecScanlines;
    MCODEC_ENC_SCANLINES EncScanlines;
  };
} MCODEC_FUNCS;

/* The table of a component registered as MCODEC_ID_FILE_DECODER: an unused eighth slot, then
 * InitEx, which replaces Init. */
typedef struct MCODEC_FUNCS_EX {
  MCODEC_FUNCS base;
  void* reserved;
  MSTATUS (*InitEx)(void* object, void* stream, const char* fileName, uint32_t fileType);
} MCODEC_FUNCS_EX;

/* The header of every component record. The component's own fields follow it. */
typedef struct MDECODER {
  const MCODEC_FUNCS* funcs;
  KMCM_MANAGER* componentManager; /* as given to the creator */
  void* core;                     /* the codec core's context; the bitmap source: its MBITMAP* */
} MDECODER;

/* The record given to the encoder's Init: stream, image width and height (not 0), old colour id
 * of the caller's pixels (on return, the colour the encoder asked for), and two words that the
 * JPEG encoder does not read. */
typedef struct MCODEC_ENCODE_INFO {
  void* stream;
  uint32_t width;
  uint32_t height;
  uint32_t colorId;
  uint32_t reserved[2];
} MCODEC_ENCODE_INFO;

#if defined(__i386__)
PORTRIX_ASSERT_SIZE(MCODEC_FUNCS, 28);
PORTRIX_ASSERT_SIZE(MCODEC_FUNCS_EX, 36);
PORTRIX_ASSERT_SIZE(MDECODER, 12);
PORTRIX_ASSERT_SIZE(MCODEC_ENCODE_INFO, 24);
#endif

/* A component creator: (component manager, out object) -> 0; 2 for a null argument, 4 when the
 * record cannot be allocated. The record comes from the memory handle of the manager's global
 * data MCODEC_GD_MEM_HANDLE and is freed by its own Destroy. */
typedef KMCM_CREATE_FN MCODEC_CREATOR;

/* The creators of the library's codecs. The toolkit reaches a codec only once it is registered
 * in the component manager: KMCM_RegisterEx (manager, MCODEC_ID_..._DECODER or _ENCODER,
 * KMCM_CATEGORY_DECODER or KMCM_CATEGORY_ENCODER, GetCodecSubType of the file type, a priority,
 * the creator). */
PORTRIX_API MSTATUS MDecoder_BMPCreate(KMCM_MANAGER* componentManager, void** object);
PORTRIX_API MSTATUS MDecoder_GIFCreate(KMCM_MANAGER* componentManager, void** object);
PORTRIX_API MSTATUS MDecoder_PNGCreate(KMCM_MANAGER* componentManager, void** object);
PORTRIX_API MSTATUS MDecoder_KJL2Create(KMCM_MANAGER* componentManager, void** object);
PORTRIX_API MSTATUS MEncoder_KJL2Create(KMCM_MANAGER* componentManager, void** object);
PORTRIX_API MSTATUS MDecoder_MBitmapCreate(KMCM_MANAGER* componentManager, void** object);

PORTRIX_END_DECLS

#endif /* PORTRIX_CODEC_H */
