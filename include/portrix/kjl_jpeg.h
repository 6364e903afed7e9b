/* The JPEG codec: a decoder for baseline, extended sequential and progressive Huffman JPEG
 * (one to three components, output at 1/1, 1/2, 1/4 or 1/8 size, regions by MCU), and the
 * results, callbacks and records that it shares with the encoder.
 *
 * The decoder never holds the whole image: a single-scan image is decoded from the stream MCU
 * row by MCU row; a progressive or multi-scan image keeps one MCU row of coefficients and reads
 * all its scans in step. Stream positions count from offset 0 of the stream, where the JPEG data
 * must begin. Every function returns a JpgResult. */
#ifndef PORTRIX_KJL_JPEG_H
#define PORTRIX_KJL_JPEG_H

#include <stdint.h>

#include "portrix/export.h"

PORTRIX_BEGIN_DECLS

typedef uint32_t JpgResult;
#define JPG_OK 0u
#define JPG_ERR_ARGUMENT 0x8001u    /* null pointer, wrong value size, value out of range */
#define JPG_ERR_MEMORY 0x8002u      /* out of memory */
#define JPG_ERR_ENTROPY 0x8004u     /* encoder: a value that baseline Huffman coding cannot code */
#define JPG_ERR_UNSUPPORTED 0x8008u /* unsupported process, marker, layout or mode */
#define JPG_ERR_DATA 0x8010u        /* corrupt, truncated or inconsistent data; failed seek */
#define JPG_ERR_WRITE 0x8020u       /* short stream write */
#define JPG_ERR_NOT_READY 0x8040u   /* an index that is not complete yet */
#define JPG_ERR_STOPPED 0x8FFFu     /* the progress callback asked to stop */

/* The caller's stream I/O, replacing the platform stream calls: op 0 read {void* buffer,
 * uint32_t length} -> bytes read; 1 write {const void* buffer, uint32_t length} -> bytes
 * written; 2 flush (args null); 3 seek {int32_t origin, int32_t offset} -> 0 on success (origin
 * 0 begin, 1 end, 2 current); 4 tell (args null) -> position. */
typedef uint32_t (*JpgStreamIoFn)(uint32_t op, void* stream, void* args);
typedef struct JpgStreamIoBuffer {
  void* buffer;
  uint32_t length;
} JpgStreamIoBuffer;
typedef struct JpgStreamIoSeek {
  int32_t origin;
  int32_t offset;
} JpgStreamIoSeek;

/* The caller's allocator pair; user is the create parameters' user word. */
typedef void* (*JpgAllocFn)(uint32_t size, uint32_t user);
typedef void (*JpgFreeFn)(void* rawBlock, uint32_t user);
/* Progress: (percent of the call's MCU rows, user value) -> non-zero stops the decode. */
typedef uint32_t (*JpgProgressFn)(uint32_t percent, uint32_t user);

typedef void* JPG_DECODER;

/* Create parameters of the decoder. */
typedef struct JpgDecCreateParam {
  void* stream;           /* MSTREAM_HANDLE, or the caller's token with ioFn */
  uint32_t indexInterval; /* MCUs between index entries, 0 none; written back 0 when unused */
  uint32_t bufferSize;    /* bytes of the input window; 0 means 4096 */
  uint32_t reserved;
  uint32_t copied;
  uint32_t user;
  JpgAllocFn alloc;
  JpgFreeFn free;
  JpgStreamIoFn ioFn;
} JpgDecCreateParam;

/* Random access by MCU. Mode 0 positions only, 1 coefficients (64 int16_t a block in natural
 * order, blocks of an MCU in frame order, pitch in coefficients), 2 planar YUV (planes in SOF
 * order, each at its own sampling), 3 RGB (unsupported). */
typedef struct JpgReadMCUBuffers {
  uint8_t** planes;
  int32_t* pitches;
} JpgReadMCUBuffers;
typedef struct JpgReadMCURequest {
  uint32_t mode;
  int32_t count; /* MCUs to deliver, clipped to the MCUs left in the image */
  uint32_t column;
  uint32_t row;
  JpgReadMCUBuffers* buffers;
} JpgReadMCURequest;

/* Decoder property ids; value sizes in bytes. */
#define JPG_DEC_IMAGE_SIZE 0x1001u  /* 8 get: width, height */
#define JPG_DEC_PRECISION 0x1002u   /* 4 get */
#define JPG_DEC_SCALE 0x1003u       /* 4 get/set: 1, 2, 4 or 8 */
#define JPG_DEC_COMPONENTS 0x1004u  /* 4 get */
#define JPG_DEC_PROGRESS 0x1005u    /* 8 set: JpgProgressFn, user value */
#define JPG_DEC_SCALED_SIZE 0x1006u /* 8 get: max(1, size >> shift) */
#define JPG_DEC_MCU_COUNT 0x1007u   /* 8 get: MCUs across, MCU rows */
#define JPG_DEC_MCU_SIZE 0x1008u    /* 8 get: MCU width, height in pixels */
#define JPG_DEC_MCU_BLOCKS 0x1009u  /* 4 get */
#define JPG_DEC_LAYOUT 0x100Au      /* 4 get: 0 4:2:0, 1 4:2:2, 2 4:4:0, 3 4:4:4, 4 grey, 5 other */
#define JPG_DEC_CHROMA_RATIO 0x100Bu /* 8 get: Hmax / H1, Vmax / V1 */
#define JPG_DEC_FILL_INDEX 0x100Du   /* any get: one pass without output that fills the index */
#define JPG_DEC_MODE 0x100Eu         /* 4 get: 0 single-scan, 1 progressive, 2 multi-scan */
#define JPG_DEC_RGB 0x100Fu          /* 4 get */
#define JPG_DEC_INDEX 0x1010u        /* 8 get/set: {uint32_t size, void* block} */
#define JPG_DEC_STREAM 0x1011u       /* 4 set: a new input stream */
#define JPG_DEC_INDEX_BUDGET 0x1012u /* 4 set: build an index within a memory budget */

PORTRIX_API JpgResult kjlJpgDecoderCreate(JPG_DECODER* handle, JpgDecCreateParam* param);
PORTRIX_API JpgResult kjlJpgDecoderDestroy(JPG_DECODER handle);
PORTRIX_API JpgResult kjlJpgDecoderSetProp(JPG_DECODER handle, uint32_t id, void* value,
                                           uint32_t size);
PORTRIX_API JpgResult kjlJpgDecoderGetProp(JPG_DECODER handle, uint32_t id, void* value,
                                           uint32_t size);
/* Decodes *rows more full-resolution rows (whole MCU rows) into planes from their start. */
PORTRIX_API JpgResult kjlJpgDecoderScanlines(JPG_DECODER handle, uint8_t* planes[3],
                                             int32_t pitches[3], uint32_t unused, uint32_t* rows);
PORTRIX_API JpgResult kjlJpgDecoderDefaultScanlines(JPG_DECODER handle, uint8_t* planes[3],
                                                    int32_t pitches[3], uint32_t unused,
                                                    uint32_t* rows, void* stream);
PORTRIX_API JpgResult kjlJpgDecoderReadMCUs(JPG_DECODER handle, JpgReadMCURequest* request);

/* ---- Encoder ---- */

typedef void* JPG_ENCODER;

/* Create parameters of the encoder. Colour format ids: 0 grey, 1 planar 4:2:0, 2 planar
 * 4:2:2, 3 planar 4:4:0, 4 planar 4:4:4 (Y, Cb, Cr planes, chroma at its own sampling), 6
 * quantised coefficients (one call for the whole image); in plane 0: 7 Y0 Cb Y1 Cr, 8 Cb Y0
 * Cr Y1, 9 Y0 Cr Y1 Cb, 10 Cr Y0 Cb Y1 (4:2:2, or 4:2:0 from every other row's chroma with
 * sampling mode 0), 11-14 packed 4:4:0 (even rows Y Cb / Y Cr / Cb Y / Cr Y, odd rows the
 * other chroma), 15 Y Cb Cr; 21 and 22 a Y plane and Cb, Cr addresses inside one interleaved
 * 4:2:0 chroma plane; RGB at the caller's sampling mode: 5 R, G, B planes (all at pitch 0), 16
 * packed R G B, 23 16-bit 5-6-5 pixels (red on top; sampling mode 0 only); 17, 19, 20 take MCU
 * requests only (kjlJpgEncoderScanlines answers JPG_ERR_UNSUPPORTED); 18 is refused with
 * JPG_ERR_ARGUMENT. Sampling modes: 0 4:2:0, 1 4:2:2, 2 4:4:0, 3 4:4:4, 4 grey; the sample
 * layouts choose their own. */
typedef struct JpgEncCreateParam {
  void* stream;
  uint32_t width;
  uint32_t height;     /* 0: counted from the rows given, written into the frame at the end */
  uint32_t bufferSize; /* output buffer; 0 means 4096 */
  uint32_t colorFormat;
  uint32_t samplingMode;
  uint32_t headerAtCreate; /* non-zero: SOI to SOS with the tables are written at creation;
                              each image then carries only its frame and scan headers and
                              ends through kjlJpgEncoderDefaultScanlines */
  uint32_t user;
  JpgAllocFn alloc;
  JpgFreeFn free;
  JpgStreamIoFn ioFn;
} JpgEncCreateParam;

/* MCUs on request: mode 0 the blocks of a source decoder (its handle in place of the buffers),
 * 1 quantised coefficients, 2 planes of colour formats 0-4, 7, 11, 21, 22, 3 5-6-5 pixels of
 * format 23; column and row must be
 * the encoder's current position. */
typedef JpgReadMCURequest JpgWriteMCURequest;

/* Encoder property ids; value sizes in bytes. Settings that shape the header are refused with
 * JPG_ERR_ARGUMENT once the header is written. */
#define JPG_ENC_QUALITY 0x2001u /* 4 set/get; default 85 */
#define JPG_ENC_HEADER_BYTES                                                               \
  0x2002u                        /* any set: bytes written after SOI instead of JFIF APP0; \
                                    borrowed until the header is written */
#define JPG_ENC_PROGRESS 0x2003u /* 8 set: JpgProgressFn, user word */
/* Thumbnail decoded from the coded blocks while rows are coded: scale 1, 2, 4, 8 or 0 (off),
 * before the first row; its size (the MCU-aligned image at that scale); its planes {address of
 * three plane addresses, address of three pitches}, laid out as the input rows (same planes,
 * byte offsets and steps), set after the scale. Planar and packed YUV input only. */
#define JPG_ENC_THUMBNAIL_SCALE 0x2004u  /* 4 set */
#define JPG_ENC_THUMBNAIL_SIZE 0x2005u   /* 8 get: width, height; untouched while off */
#define JPG_ENC_THUMBNAIL_PLANES 0x2006u /* 8 set */
#define JPG_ENC_IMAGE_SIZE 0x2007u       /* 8 set: width, height */
#define JPG_ENC_RESTART 0x2008u          /* 4 set: restart interval in MCUs */
#define JPG_ENC_SAMPLING 0x2009u         /* 4 set: sampling mode of the same component count */
#define JPG_ENC_BUFFER 0x200Au           /* 4 set: output buffer capacity */
#define JPG_ENC_ROTATE 0x200Bu           /* 4 set: 0, 90, 180, 270 (90, 270 transpose the tables) */
#define JPG_ENC_DCT_MODE 0x200Cu         /* 4 set/get: 0 fast, 1 rounding */
#define JPG_ENC_INDEX_INTERVAL 0x200Du   /* 4 set: index entry every n MCUs of a row */
#define JPG_ENC_INDEX 0x200Eu            /* 8 get: {uint32_t size, block} once complete */
#define JPG_ENC_INDEX_BUDGET 0x200Fu     /* 4 set: index within a memory budget in bytes */
#define JPG_ENC_ATTACHER 0x2010u         /* 4 set: non-zero ends the stream with a join state */
#define JPG_ENC_REWRITE_SIZE 0x2011u     /* 8 set: rewrite width, height in the frame header */
#define JPG_ENC_FINISH 0x2012u           /* 4 get: write the trailer, answer the bytes written */

PORTRIX_API JpgResult kjlJpgEncoderCreate(JPG_ENCODER* handle, const JpgEncCreateParam* param);
/* An encoder that codes a decoder's quantised blocks again (kjlJpgEncoderWriteMCUs mode 0):
 * the decoder's size, sampling, quantisation tables and restart interval. huffmanMode 0 takes
 * the standard Huffman tables, 2 the reduced AC tables, any other the decoder's own. */
PORTRIX_API JpgResult kjlJpgEncoderCreateFromDecoder(JPG_ENCODER* handle, JPG_DECODER decoder,
                                                     void* stream, uint32_t huffmanMode);
/* An encoder made like `source`: size, colour format, sampling, quantisation tables, quality,
 * transform mode and restart interval; Huffman tables by huffmanMode as above, any other value
 * copying the source's. */
PORTRIX_API JpgResult kjlJpgEncoderCreateFromEncoder(JPG_ENCODER* handle, JPG_ENCODER source,
                                                     void* stream, uint32_t huffmanMode);
/* Writes the trailer when it is still due and returns its result. */
PORTRIX_API JpgResult kjlJpgEncoderDestroy(JPG_ENCODER handle);
PORTRIX_API JpgResult kjlJpgEncoderSetProp(JPG_ENCODER handle, uint32_t id, const void* value,
                                           uint32_t size);
PORTRIX_API JpgResult kjlJpgEncoderGetProp(JPG_ENCODER handle, uint32_t id, void* value,
                                           uint32_t size);
/* Encodes *rows rows from row *firstRow of the planes; every call but the last covers whole MCU
 * rows. The trailer is written once the declared height is coded. */
PORTRIX_API JpgResult kjlJpgEncoderScanlines(JPG_ENCODER handle, uint8_t* planes[3],
                                             int32_t pitches[3], uint32_t* firstRow, int32_t* rows);
/* One image into its own stream: the writer moves to `stream`, the position, restarts and
 * predictors start afresh, the rows are coded as by kjlJpgEncoderScanlines (after a whole
 * header, or with the header-at-create flag a frame and a scan header) and the trailer ends
 * the image. */
PORTRIX_API JpgResult kjlJpgEncoderDefaultScanlines(JPG_ENCODER handle, uint8_t* planes[3],
                                                    int32_t pitches[3], uint32_t* firstRow,
                                                    int32_t* rows, void* stream);
/* Joins `second` onto `first` in place, both encoded with the attacher on by encoders of the
 * same size, sampling and tables: first must have room for *firstSize + secondSize bytes; on
 * success *firstSize is the joined length. A non-zero `attach` ends the joined stream with a
 * join state again, so that a further encoding can be joined on. */
PORTRIX_API JpgResult kjlJpgEncoderAttachStream(uint8_t* first, uint32_t* firstSize,
                                                uint32_t attach, const uint8_t* second,
                                                uint32_t secondSize);
/* Codes the first MCU of `second` (an encoding made with the attacher on, by an encoder of this
 * one's shape and tables) from the predictors in hand and appends the rest of its coded data to
 * this encoder's output; stateOffset is where second's join state starts, behind its EOI. A
 * header not yet written comes first. JPG_ERR_ARGUMENT for NULL; JPG_ERR_DATA for a join state
 * that does not fit this encoder. */
PORTRIX_API JpgResult kjlJpgEncoderAttachStreamInternal(JPG_ENCODER handle, const uint8_t* second,
                                                        uint32_t stateOffset);
/* The codec's version: 4, 2, 0, and with a text buffer of at least 9 bytes "09172010". */
PORTRIX_API JpgResult kjlJpgGetVersionInfo(uint32_t* major, uint32_t* minor, uint32_t* build,
                                           char* text, uint32_t textLength);
PORTRIX_API JpgResult kjlJpgEncoderWriteMCUs(JPG_ENCODER handle, JpgWriteMCURequest* request);

PORTRIX_END_DECLS

#endif /* PORTRIX_KJL_JPEG_H */
