/* The image toolkit: file type detection and image information, codec sessions, load and save
 * pipelines, crop and resample, and the conversion handle pool.
 *
 * The toolkit finds its codecs in the component manager passed first, and a new manager
 * (KMCM_Create) holds none: register the decoders and the JPEG encoder of portrix/codec.h with
 * KMCM_RegisterEx (sub-type GetCodecSubType of the file type) before the first load or save,
 * or they answer 2.
 *
 * Results are 32-bit codes, 0 for success; each public operation passes its result through its
 * allowed-code table, so any code not listed for it reaches the caller as 2 (a missing codec,
 * 0x80000, among them). A one-call load or information query leaves the stream where it found
 * it. A bitmap's colour id must be set before a load (0 gives 2). A bitmap with a NULL first
 * plane is allocated by a load and belongs to the caller after success; a width or height of 0
 * or less asks for the image's own size, any other size is the size the image is resampled
 * to. A file type of 0 (MD_FILE_UNKNOWN) asks for the type to be detected from the file.
 *
 * The calls that take a destination path write the new file beside it and rename it over the
 * destination only once every byte reached storage: success means the whole file is there,
 * and any failure (refused, out of memory, a full disk) leaves an existing file as it was and
 * no new file behind. A failed write is 0x1007 (0 for MdUtilsSaveAsBmp). */
#ifndef PORTRIX_TOOLKIT_H
#define PORTRIX_TOOLKIT_H

#include <stdint.h>

#include "portrix/bitmap.h"
#include "portrix/codec.h"
#include "portrix/component_manager.h"
#include "portrix/export.h"
#include "portrix/mpp.h"
#include "portrix/stream.h"

PORTRIX_BEGIN_DECLS

/* Image file types. */
#define MD_FILE_UNKNOWN 0u
#define MD_FILE_BMP 1u
#define MD_FILE_JPEG 2u
#define MD_FILE_GIF 4u
#define MD_FILE_PNG 8u
#define MD_FILE_WBMP 32u
#define MD_FILE_SWF 128u
#define MD_FILE_SVG 256u
#define MD_FILE_TIFF 1024u
#define MD_FILE_ICO 2048u
#define MD_FILE_MBITMAP 4096u
#define MD_FILE_BY_COMPONENT 0xFFFFFFFFu

/* What the toolkit reports about an image file before loading it. */
typedef struct IMG_FILE_INFO {
  uint32_t fileType;
  /* JPEG 4 baseline, 5 progressive, 1 other frames; GIF 2 one frame, 3 several, 1 unknown;
   * 0 for other formats. */
  uint32_t kind;
  uint32_t width;
  uint32_t height;
  uint32_t bitsPerPixel;
} IMG_FILE_INFO;
PORTRIX_ASSERT_SIZE(IMG_FILE_INFO, 20);

/* ---- File type detection (the stream position is restored) ---- */

/* The sniffed type only. 0, 2, 4, 0x1005, 0x1006. */
PORTRIX_API uint32_t MdGetImgFileFormat(KMCM_MANAGER* cm, MSTREAM_HANDLE stream, uint32_t* type);
/* Sniffs the type from the first bytes and reads size (width, height), kind and bits from the
 * header; any output but type may be NULL. Unfiltered: 2, 3, 4, 0x1005, 0x1006. The type
 * output keeps the sniffed type even when the header cannot be read. */
PORTRIX_API uint32_t MdUtilsGetImgInfoEx(MSTREAM_HANDLE stream, uint32_t* type, uint32_t* size,
                                         uint32_t* kind, uint32_t* bits);
PORTRIX_API uint32_t MdUtilsGetImgInfo(MSTREAM_HANDLE stream, uint32_t* type, uint32_t* size,
                                       uint32_t* bits);
/* The same for the thumbnail JPEG inside a JPEG's Exif block; 2 when there is none. */
PORTRIX_API uint32_t MdUtilsGetThumbImgInfoEx(MSTREAM_HANDLE stream, uint32_t* type, uint32_t* size,
                                              uint32_t* kind, uint32_t* bits);
/* The type from a file name's extension; 0 when not recognised. */
PORTRIX_API uint32_t MdUtilsGetFileType(const char* fileName);
/* 1 for the types the codec road loads (BMP, JPEG, GIF, PNG, WBMP, TIFF, ICO), else 0. */
PORTRIX_API int32_t MdUtils_bSupportedFileFormat(int32_t fileType);

/* ---- Image information through codec components ---- */

/* Zeroes info and fills it; counts GIF frames through a decoder. 0, 2, 3, 4, 0x1005, 0x1006. */
PORTRIX_API uint32_t MdGetImgFileInfo(KMCM_MANAGER* cm, MSTREAM_HANDLE stream, IMG_FILE_INFO* info);

/* The sniffer, confirmed by the file name for WBMP, falling back on the codec components for
 * what it cannot name; counts GIF frames. Unfiltered. */
PORTRIX_API uint32_t MImgGetFileInfoWithFileName(KMCM_MANAGER* cm, MSTREAM_HANDLE stream,
                                                 const char* fileName, uint32_t* type,
                                                 uint32_t* size, uint32_t* kind, uint32_t* bits);
PORTRIX_API uint32_t MImgGetFileInfo(KMCM_MANAGER* cm, MSTREAM_HANDLE stream, uint32_t* type,
                                     uint32_t* size, uint32_t* kind, uint32_t* bits);
PORTRIX_API uint32_t MdUtilsImgGetFileInfo(KMCM_MANAGER* cm, MSTREAM_HANDLE stream, uint32_t* type,
                                           uint32_t* size, uint32_t* kind, uint32_t* bits);
/* *transparent = 1 when the image can carry transparency. Unfiltered. */
PORTRIX_API uint32_t MdUtilsImgIsTransparent(KMCM_MANAGER* cm, MSTREAM_HANDLE stream,
                                             uint32_t* transparent);

/* ---- Codec components ---- */

/* The codec sub-type of an image file type; 0 for a type without one. */
PORTRIX_API uint32_t GetCodecSubType(uint32_t fileType);
/* The ids of the registered components of a category (bits 24-31 of query) and sub-type (bits
 * 0-15), highest priority first, at most capacity of them. 0; 2 NULL manager; 0x80000 none. */
PORTRIX_API uint32_t MdUtilsFindCodecComponents(KMCM_MANAGER* cm, uint32_t query, uint32_t* ids,
                                                int32_t capacity);

/* ---- Decode sessions ---- */

typedef struct MCODEC_HANDLE MCODEC_HANDLE;

/* Session properties beyond the component's own. */
#define MCODEC_PROP_OUTPUT_COLOR 3u /* 4: old colour id the caller receives */
#define MCODEC_PROP_TRANS_COLOR 4u  /* exactly 1: transparent colour value */
/* 4: 0, 0x1000, 0x2000, 0x3000, the standard of the caller's YUV or grey samples (a decoder's
 * output, an encoder's input); the component's side keeps the range of its own samples. */
#define MCODEC_PROP_YUV_STANDARD 5u
#define MCODEC_PROP_BACKGROUND 6u       /* exactly 4: background colour */
#define MCODEC_PROP_ZOOM_REGION 0x100Au /* 16: region of the output image (JPEG region mode) */
#define MCODEC_PROP_RESIZE 0x100Bu      /* 4: 1 nearest, 2 bilinear, 8 automatic */
#define MCODEC_PROP_PNG_PASSES 0x1401u  /* 4: decode passes of a PNG */
#define MCODEC_PROP_PNG_ALPHA 0x1402u   /* 4: 1 when a PNG carries transparency */
#define MCODEC_PROP_GIF_SCREEN 0x1302u
#define MCODEC_PROP_GIF_FRAME 0x1305u  /* 32: the current frame's record */
#define MCODEC_PROP_GIF_FRAMES 0x1306u /* 4: frame count */
#define MCODEC_PROP_BMP_ROW_ORDER 0x1203u
#define MCODEC_PROP_ALPHA_VALUE 0x1803u /* exactly 4 */

/* Creates a session over the first component that accepts the stream; componentId 0 searches
 * by the sniffed type. */
PORTRIX_API uint32_t MCodec_DecodeCreate(KMCM_MANAGER* cm, MSTREAM_HANDLE stream,
                                         uint32_t componentId, MCODEC_HANDLE** out);
PORTRIX_API uint32_t MCodec_CreateDecoderEx(KMCM_MANAGER* cm, MSTREAM_HANDLE stream,
                                            uint32_t fileType, uint32_t creationParam,
                                            const uint32_t* excludedIds, int32_t excludedCount,
                                            MCODEC_HANDLE** out);
PORTRIX_API uint32_t MCodec_CreateDecoderExWithFileName(KMCM_MANAGER* cm, MSTREAM_HANDLE stream,
                                                        const char* fileName, uint32_t fileType,
                                                        uint32_t creationParam,
                                                        const uint32_t* excludedIds,
                                                        int32_t excludedCount, MCODEC_HANDLE** out);
PORTRIX_API uint32_t MCodec_SetProp(MCODEC_HANDLE* handle, uint32_t id, const void* buffer,
                                    int32_t size);
PORTRIX_API uint32_t MCodec_GetProp(MCODEC_HANDLE* handle, uint32_t id, void* buffer,
                                    uint32_t size);
/* Decodes up to *lineCount lines into the planes; *startLine is the first line delivered and
 * *lineCount the lines delivered. In region mode one call produces the whole region. */
PORTRIX_API uint32_t MCodec_DecodeScanlines(MCODEC_HANDLE* handle, uint8_t* planes[3],
                                            int32_t pitches[3], uint32_t* startLine,
                                            uint32_t* lineCount);
PORTRIX_API uint32_t MCodec_Destroy(MCODEC_HANDLE* handle);
/* One zoomed decode of rect (NULL: the whole image, in image pixels) into one packed plane in
 * the session's output colour. 5 without a component, on an encode session or for a zoom
 * above 1; 2 for a zoom of 0 or less or a rectangle outside the image. */
PORTRIX_API uint32_t MCodec_DecodeData(MCODEC_HANDLE* handle, double zoom, const MRECT* rect,
                                       uint8_t* destination, uint32_t destinationPitch);

/* ---- Encode sessions ---- */

/* An encode session over the first encoder of the type (componentId 0) or the given one; the
 * encoder may change info->colorId to the colour it takes. 0; 2; 3 for a type without encoder
 * sub-type; 0x80000 when none is registered; the encoder's refusal. */
PORTRIX_API uint32_t MCodec_EncodeCreate(KMCM_MANAGER* cm, MCODEC_ENCODE_INFO* info,
                                         uint32_t fileType, uint32_t componentId,
                                         MCODEC_HANDLE** out);
/* Encodes the next *lineCount lines, converted to the encoder's colour in 32-row chunks. */
PORTRIX_API uint32_t MCodec_EncodeScanlines(MCODEC_HANDLE* handle, uint8_t* planes[3],
                                            int32_t pitches[3], uint32_t* lineCount);
PORTRIX_API uint32_t MCodec_EncodeData(MCODEC_HANDLE* handle, uint8_t* data, int32_t pitch);

/* The exported encoder wrapper: quality 80 until property 0x2101 sets another. */
typedef struct MIENC_HANDLE MIENC_HANDLE;
PORTRIX_API uint32_t MIEnc_Create(KMCM_MANAGER* cm, MSTREAM_HANDLE stream, uint32_t fileType,
                                  uint32_t width, uint32_t height, uint32_t newColour,
                                  MIENC_HANDLE** out);
/* Always 3. */
PORTRIX_API uint32_t MIEnc_CreateEx(void);
PORTRIX_API uint32_t MIEnc_SetProp(MIENC_HANDLE* encoder, uint32_t id, void* buffer, int32_t size);
PORTRIX_API uint32_t MIEnc_GetProp(MIENC_HANDLE* encoder, uint32_t id, void* buffer, int32_t size);
PORTRIX_API uint32_t MIEnc_Scanlines(MIENC_HANDLE* encoder, uint8_t* planes[3], int32_t pitches[3],
                                     uint32_t* lineCount);
PORTRIX_API uint32_t MIEnc_Destroy(MIENC_HANDLE* encoder);

/* ---- Conversion handle pool ---- */

typedef struct MDPP_WRAPPER MDPP_WRAPPER;

/* A pooled (or, when the pool is busy, private) engine handle for the conversion; released with
 * MdPPWrapperDestroy. Rewrites param's mode, block level, alpha and resample words. 0; 2; 4;
 * the engine's code. */
PORTRIX_API uint32_t MdPPWrapperCreateEx(KMCM_MANAGER* cm, MDPP_WRAPPER** wrapper,
                                         MPP_FORMAT* dstFmt, MPP_FORMAT* srcFmt, MPP_PARAM* param,
                                         MPP_HANDLE** handle);
PORTRIX_API uint32_t MdPPWrapperDestroy(MDPP_WRAPPER* wrapper);
/* As MdPPWrapperCreateEx on copies of the formats, with the YUV standard override of the
 * manager's global data applied and the alpha word 255. */
PORTRIX_API uint32_t MdPPWrapperCreateEx_Plus(KMCM_MANAGER* cm, MDPP_WRAPPER** wrapper,
                                              MPP_FORMAT* dstFmt, MPP_FORMAT* srcFmt,
                                              MPP_PARAM* param, MPP_HANDLE** handle);
/* Reserves a pool slot for a handle the caller creates into MdPPWrapperGetPPAddress's slot. */
PORTRIX_API uint32_t MdPPWrapperCreate(KMCM_MANAGER* cm, MDPP_WRAPPER** wrapper);
PORTRIX_API uint32_t MdPPWrapperGetPPAddress(MDPP_WRAPPER* wrapper, void** out);
/* Sub-pool 0 or 1 of the manager's pool, made on first use; NULL for another index. */
PORTRIX_API void* MdInitHandlePool(KMCM_MANAGER* cm, void (*freeFunction)(void*), uint32_t index);
/* 0 with the slot to recycle left in the sub-pool's round-robin index, 0x80007 when all busy. */
PORTRIX_API uint32_t GetPPHandleIndex(void* subPool);
PORTRIX_API void* GetHandleFormType(void* pool, uint32_t index);
PORTRIX_API void fnPPHandle_Free(void* subPool);
PORTRIX_API void fnFreeDCodeHandle(void* pool);

/* ---- Crop, rotate, flip, resample and convert (0, 2, 3, 4) ---- */

PORTRIX_API uint32_t MdBitmapCropRotFlipResample(KMCM_MANAGER* cm, MBITMAP* src, MBITMAP* dst,
                                                 MRECT* srcRect, MRECT* dstRect, int32_t rotation,
                                                 uint8_t flip);
PORTRIX_API uint32_t MdBitmapCropRotFlipResampleEx_Dither(KMCM_MANAGER* cm, MBITMAP* src,
                                                          MBITMAP* dst, MRECT* srcRect,
                                                          MRECT* dstRect, int32_t rotation,
                                                          uint8_t flip, int32_t dither);
PORTRIX_API uint32_t MdBitmapCropRotFlipResampleEx(KMCM_MANAGER* cm, MBITMAP* src, MBITMAP* dst,
                                                   MRECT* srcRect, MRECT* dstRect, int32_t rotation,
                                                   uint32_t flip, int32_t dither);
PORTRIX_API uint32_t MdBitmapCropResample(KMCM_MANAGER* cm, MBITMAP* src, MBITMAP* dst,
                                          MRECT* srcRect, MRECT* dstRect);
PORTRIX_API uint32_t MdBitmapFlip(KMCM_MANAGER* cm, MBITMAP* src, MBITMAP* dst, uint32_t flip);
/* Turns src clockwise by rotation degrees (0, 90, 180 or 270; another value gives 2) into dst,
 * which the caller allocates, with width and height swapped for 90 and 270: dst's size is the
 * size the turned image is resampled to. */
PORTRIX_API uint32_t MdBitmapRotate(KMCM_MANAGER* cm, MBITMAP* src, MBITMAP* dst, int32_t rotation);
PORTRIX_API uint32_t MdBitmapCrop(KMCM_MANAGER* cm, MBITMAP* src, MBITMAP* dst, MRECT* rect);
PORTRIX_API uint32_t MdBitmapResample(KMCM_MANAGER* cm, MBITMAP* src, MBITMAP* dst);
PORTRIX_API uint32_t MdBitmapResampleEx(KMCM_MANAGER* cm, MBITMAP* src, MBITMAP* dst,
                                        int32_t dither);
PORTRIX_API uint32_t MdBitmapColorConvert(KMCM_MANAGER* cm, MBITMAP* src, MBITMAP* dst);
PORTRIX_API uint32_t MdBitmapColorConvertEx(KMCM_MANAGER* cm, MBITMAP* src, MBITMAP* dst,
                                            int32_t dither);
/* Fills the engine's three records for a conversion of srcRect into dstRect: 0, or 2 for
 * heights of zero or of different signs. */
PORTRIX_API uint32_t MdUtilInitPPPara(MBITMAP* src, MBITMAP* dst, MRECT* srcRect, MRECT* dstRect,
                                      MPP_PARAM* param, MPP_FORMAT* srcFmt, MPP_FORMAT* dstFmt);
PORTRIX_API void MdUtilFlipUpDownRect(int32_t height, MRECT* rect);

/* Builds an 8-bit grey mask from a 24-bit bitmap: 255 where a pixel is colour B, 0 where it is
 * colour A, graded between by the first channel in which the colours differ. 0, 2, 3. */
PORTRIX_API uint32_t MdGetMaskBuffer(MBITMAP* src, uint32_t colourA, uint32_t colourB,
                                     MBITMAP* mask);
/* One colour (c1 the top channel of 0x00RRGGBB order, c3 the bottom) in BT.601 video-range
 * YUV or full-range YCbCr through the engine. Unfiltered. */
PORTRIX_API uint32_t MdUtilRGB2YUV(KMCM_MANAGER* cm, uint32_t c1, uint32_t c2, uint32_t c3,
                                   uint32_t* y, uint32_t* u, uint32_t* v);
PORTRIX_API uint32_t MdUtilRGB2YUV_YCbCr(KMCM_MANAGER* cm, uint32_t c1, uint32_t c2, uint32_t c3,
                                         uint32_t* y, uint32_t* u, uint32_t* v);

/* ---- Fill, mark, sizes and stream utilities ---- */

/* Fills rect (clipped to the bitmap) with a 0x00BBGGRR colour (blue in bits 16-23, red in bits
 * 0-7, whatever the bitmap's channel order) at an opacity of 0 to 100, through a grey mask (255
 * keeps the pixel) when given. RGB565, 24-bit, 32-bit RGB and planar 4:2:0 bitmaps. 0, 2, 3, 4. */
PORTRIX_API uint32_t MdBitmapFillColor(KMCM_MANAGER* cm, MBITMAP* bmp, uint32_t colour, MRECT* rect,
                                       MBITMAP* mask, int32_t opacity);
/* An opaque fill of a rectangle inside the bitmap: 0, 2 outside or for NULL, 3 other ids. */
PORTRIX_API uint32_t FillColorFast(MBITMAP* bmp, uint8_t b0, uint8_t b1, uint8_t b2, MRECT* rect);
/* Stamps the toolkit's 60 x 18 mark with its corner at (x, y), moved inside the bitmap. */
PORTRIX_API uint32_t MdUtilsAddLogo(MBITMAP* bmp, int32_t x, int32_t y);
PORTRIX_API uint32_t MdUtilsGetLogoSize(uint32_t* width, uint32_t* height);
PORTRIX_API uint32_t MdUtilAddLogoEx(MBITMAP* bmp);
/* Scales w x h to fit inside (fit-in) or to cover (fit-out) the box, no side below 1; scale as
 * new / old of the side that follows the box's ratio, or of the fitted side when the other is
 * held at one pixel. */
PORTRIX_API void MdUtilsCalcFitinSize(int32_t maxW, int32_t maxH, int32_t* w, int32_t* h,
                                      double* scale);
PORTRIX_API void MdUtilsCalcFitoutSize(int32_t maxW, int32_t maxH, int32_t* w, int32_t* h,
                                       double* scale);
PORTRIX_API void MdUtilsCalcZoomSize(int32_t* w, int32_t* h, double zoom);
PORTRIX_API void MdUtilsCalcZoomRegion(MRECT* rect, double zoom);
/* Copies the whole source from its start into the destination. 0 (also for an empty source or
 * no destination); 2; 4; 0x1005; 0x1006 short source; 0x1007 full destination. */
PORTRIX_API uint32_t MdUtilCopyStream(MSTREAM_HANDLE source, MSTREAM_HANDLE destination);
/* Writes raw bottom-up rows as a BMP file: 1 written, 0 otherwise. */
PORTRIX_API int32_t MdUtilsSaveAsBmp(const char* path, const void* pixels, int32_t width,
                                     int32_t height, int32_t bits);
PORTRIX_API void Label_mdutils_4_0_48_05122011(void);
PORTRIX_API void Label_kmimgcodec_4_0_42_02162011(void);

/* ---- Load and save ---- */

/* Decodes the image file (type 0: detected) into the bitmap, in its colour id and at its size
 * (0 or less: the image's own, the planes allocated when plane[0] is NULL). 0, 2, 3, 4, 0x1005,
 * 0x1006, 0x1008. */
PORTRIX_API uint32_t MdBitmapLoad(KMCM_MANAGER* cm, MSTREAM_HANDLE stream, uint32_t fileType,
                                  MBITMAP* bitmap);
PORTRIX_API uint32_t MdBitmapLoad2(KMCM_MANAGER* cm, const char* path, uint32_t fileType,
                                   MBITMAP* bitmap);

/* The staged load of a JPEG, 16 output lines per step; the bitmap must hold planes. A failed
 * step ends the load itself; a step after the last gives 5. */
typedef struct MD_STAGED_LOAD MD_STAGED_LOAD;
PORTRIX_API uint32_t MdBitmapLoadStart(KMCM_MANAGER* cm, MSTREAM_HANDLE stream, uint32_t type,
                                       MBITMAP* bmp, uint32_t scale, uint32_t resize,
                                       MD_STAGED_LOAD** out, uint32_t* steps);
PORTRIX_API uint32_t MdBitmapLoadStartEx(KMCM_MANAGER* cm, MSTREAM_HANDLE stream, uint32_t type,
                                         MBITMAP* bmp, uint32_t scale, uint32_t resize,
                                         MD_STAGED_LOAD** out, uint32_t* steps, int32_t yuvBand);
/* As MdBitmapLoadStartEx; with the YUV band, each band's U and V samples are moved by uTable and
 * vTable (256 signed offsets each, indexed by the luma sample under them; NULL for none). */
PORTRIX_API uint32_t MdBitmapLoadStartExWithUVOffsetTable(KMCM_MANAGER* cm, MSTREAM_HANDLE stream,
                                                          uint32_t type, MBITMAP* bmp,
                                                          uint32_t scale, uint32_t resize,
                                                          MD_STAGED_LOAD** out, uint32_t* steps,
                                                          int32_t yuvBand, const int32_t* uTable,
                                                          const int32_t* vTable);
PORTRIX_API uint32_t MdBitmapLoadDoStep(MD_STAGED_LOAD* handle);
/* Delivers the private copy or the intermediate image; the resample's failure is returned. */
PORTRIX_API uint32_t MdBitmapLoadEnd(MD_STAGED_LOAD* handle);
/* MdBitmapLoad, or for a JPEG into RGB565 with dither set, a dithered staged load. */
PORTRIX_API uint32_t MdBitmapLoadEx(KMCM_MANAGER* cm, MSTREAM_HANDLE stream, uint32_t type,
                                    MBITMAP* bmp, uint32_t dither);
PORTRIX_API uint32_t MdBitmapLoadEx2(KMCM_MANAGER* cm, const char* path, uint32_t type,
                                     MBITMAP* bmp, uint32_t dither);

/* Draws the image over what the bitmap holds: transparent pixels keep the bitmap's, opaque ones
 * replace them, partly transparent ones blend (PNG with transparency, GIF frames with a
 * transparent colour, ICO; onto RGB565 or 24-bit RGB; alpha bitmaps take the RGBA output). */
PORTRIX_API uint32_t MdBitmapLoadWithTransColor(KMCM_MANAGER* cm, MSTREAM_HANDLE stream,
                                                uint32_t fileType, MBITMAP* bitmap);
PORTRIX_API uint32_t MdBitmapLoadWithTransColor2(KMCM_MANAGER* cm, const char* path,
                                                 uint32_t fileType, MBITMAP* bitmap);
/* MdBitmapLoad with the alpha value written into RGBA output (the path form takes 0 or 255). */
PORTRIX_API uint32_t MdBitmapLoadWithAlphaTrans(KMCM_MANAGER* cm, MSTREAM_HANDLE stream,
                                                uint32_t fileType, MBITMAP* bitmap, uint32_t alpha);
PORTRIX_API uint32_t MdBitmapLoad2WithAlphaTrans(KMCM_MANAGER* cm, const char* path,
                                                 uint32_t fileType, MBITMAP* bitmap,
                                                 uint32_t alpha);

/* Encodes the bitmap into the stream as an image file of the type: JPEG at quality 90. 0, 2, 3,
 * 4, 0x1007 (a failed write, also at the end of the output), 0x1004. */
PORTRIX_API uint32_t MdBitmapSave(KMCM_MANAGER* cm, MSTREAM_HANDLE stream, uint32_t fileType,
                                  MBITMAP* bitmap);
PORTRIX_API uint32_t MdBitmapSave2(KMCM_MANAGER* cm, const char* path, uint32_t fileType,
                                   MBITMAP* bitmap);
/* With a JPEG quality of 1 to 100 (above 100 gives 2; below 3 is taken as 3) and the colour
 * the file is written in, which chooses a JPEG's sampling: MCOLOR_GREY8 grey, MCOLOR_I444
 * 4:4:4, MCOLOR_I422 4:2:2, MCOLOR_I440 4:4:0, any other id (0 included) 4:2:0. */
PORTRIX_API uint32_t MdBitmapSaveEx(KMCM_MANAGER* cm, MSTREAM_HANDLE stream, uint32_t fileType,
                                    MBITMAP* bitmap, uint32_t quality, uint32_t outputColour);
PORTRIX_API uint32_t MdBitmapSaveEx2(KMCM_MANAGER* cm, const char* path, uint32_t fileType,
                                     MBITMAP* bitmap, uint32_t quality, uint32_t outputColour);

/* Decodes only rect of the image, given in a reference frame of refW x refH that stands for the
 * whole image, into the bitmap at the bitmap's size. A JPEG rectangle whose four coordinates
 * are all odd moves one column left (written back); for other formats the rectangle comes back
 * as the whole bitmap. 0, 2, 3, 4, 0x1005, 0x1006, 0x1008. */
PORTRIX_API uint32_t MdBitmapLoadFilewithCrop(KMCM_MANAGER* cm, MSTREAM_HANDLE stream, int32_t refW,
                                              int32_t refH, MRECT* rect, MBITMAP* bitmap);
PORTRIX_API uint32_t MdBitmapLoadFilewithCropEx(KMCM_MANAGER* cm, MSTREAM_HANDLE stream,
                                                int32_t refW, int32_t refH, MRECT* rect,
                                                MBITMAP* bitmap);
PORTRIX_API uint32_t MdBitmapLoadFilewithCrop2(KMCM_MANAGER* cm, const char* path, int32_t refW,
                                               int32_t refH, MRECT* rect, MBITMAP* bitmap);

/* ---- Banded coding ---- */

typedef struct MD_ENCODER MD_ENCODER;
typedef struct MD_DECODER MD_DECODER;
typedef struct MD_STRIP_ENCODER MD_STRIP_ENCODER;

/* A JPEG encoder (quality 85) taking the image in bands of a multiple of 16 lines, the last
 * band excepted. size is width, height. */
PORTRIX_API uint32_t MdEncoder_Create(KMCM_MANAGER* cm, MSTREAM_HANDLE stream, uint32_t fileType,
                                      const int32_t size[2], uint32_t colorId, MD_ENCODER** out);
PORTRIX_API uint32_t MdEncoder_Scanlines(MD_ENCODER* encoder, MBITMAP* band);
/* Also reports a write that failed at the end of the output. */
PORTRIX_API uint32_t MdEncoder_Destroy(MD_ENCODER* encoder);
/* A JPEG decoder handing out bands of an output of size (NULL: the image's own size). */
PORTRIX_API uint32_t MdDecoder_Create(KMCM_MANAGER* cm, MSTREAM_HANDLE stream, uint32_t fileType,
                                      const int32_t* size, uint32_t colorId, MD_DECODER** out);
PORTRIX_API uint32_t MdDecoder_Scanlines(MD_DECODER* decoder, MBITMAP* band);
PORTRIX_API uint32_t MdDecoder_Destroy(MD_DECODER* decoder);
/* Strips of one image encoded apart and joined into one JPEG file. */
PORTRIX_API uint32_t MdMultiThread_CreateEncoder(uint32_t width, uint32_t height, uint32_t fileType,
                                                 uint32_t quality, MD_STRIP_ENCODER** out);
PORTRIX_API uint32_t MdMultiThread_Encode(KMCM_MANAGER* cm, MD_STRIP_ENCODER* encoder,
                                          MSTREAM_HANDLE stream, MBITMAP* image, uint32_t* firstRow,
                                          uint32_t* rowCount);
PORTRIX_API uint32_t MdMultiThread_AttachStream(MD_STRIP_ENCODER* encoder, MSTREAM_HANDLE output,
                                                MSTREAM_HANDLE first, MSTREAM_HANDLE second);
PORTRIX_API uint32_t MdMultiThread_DestoryEncoder(MD_STRIP_ENCODER* encoder);
/* Joins two JPEG encodings made for joining, in place. */
PORTRIX_API uint32_t MdUtilsJpgAttachStream(uint8_t* first, uint32_t* firstSize, uint32_t attach,
                                            const uint8_t* second, uint32_t secondSize);
PORTRIX_API uint32_t MdUtilsJpgEncoderAttachStream(uint8_t* first, uint32_t* firstSize,
                                                   uint32_t attach, const uint8_t* second,
                                                   uint32_t secondSize);
/* Writes rect of a JPEG (in a refW x refH frame) into a new BMP, JPEG or PNG file, 16 lines at
 * a time. 0, 2, 3, 4, 0x1005, 0x1006, 0x1008. */
PORTRIX_API uint32_t MdBitmapJpgFileCrop(KMCM_MANAGER* cm, MSTREAM_HANDLE source, int32_t refW,
                                         int32_t refH, MRECT* rect, int32_t outputType,
                                         MSTREAM_HANDLE destination);
/* 2 also when both paths are the same file. */
PORTRIX_API uint32_t MdBitmapJpgFileCrop2(KMCM_MANAGER* cm, const char* sourcePath, int32_t refW,
                                          int32_t refH, MRECT* rect, int32_t outputType,
                                          const char* destinationPath);

/* Re-encodes a JPEG at width x height with the highest quality (40 to 90) whose file fits in
 * limit bytes (0 or less: no limit, quality 90). 2 when none fits, also for the same path. */
PORTRIX_API uint32_t MdFileResize(KMCM_MANAGER* cm, const char* sourcePath, int32_t width,
                                  int32_t height, int32_t limit, const char* destinationPath);
PORTRIX_API uint32_t MdFileResizeStream(KMCM_MANAGER* cm, MSTREAM_HANDLE source, int32_t width,
                                        int32_t height, int32_t limit, MSTREAM_HANDLE destination);

/* ---- MIDec sessions ---- */

/* An output of a chosen size and colour (new ids), a rectangle of it per call, turned by
 * property 0x100C (0, 90, 180, 270) and mirrored by 0x100D (1 left-right, 2 up-down). For the
 * in-memory source the stream is an MBITMAP* and the type MD_FILE_MBITMAP. */
typedef struct MIDEC_HANDLE MIDEC_HANDLE;

/* MIDec property 0x1306 of a GIF session: each decoded row of 8-bit palette indices is also
 * written, in the destination colour, into row startLine of this canvas. */
typedef struct MIDEC_COMPOSITION {
  uint32_t colorId; /* new colour id of the canvas: 16, 24 or 32 bits */
  int32_t width;
  int32_t height;
  int32_t pitch;
  uint32_t unused[2];
  uint8_t* buffer;
} MIDEC_COMPOSITION;
#if defined(__i386__)
PORTRIX_ASSERT_SIZE(MIDEC_COMPOSITION, 28);
#endif
#define MIDEC_PROP_ROTATION 0x100Cu    /* 4: 0, 90, 180, 270; turns the output and region */
#define MIDEC_PROP_FLIP 0x100Du        /* 4: 0, 1 left-right, 2 up-down */
#define MIDEC_PROP_COMPOSITION 0x1306u /* sizeof(MIDEC_COMPOSITION) */
#define MIDEC_PROP_FRAME_DELAY 0x4001u /* 4: the current GIF frame's delay */
#define MIDEC_PROP_DISPOSAL 0x4002u    /* 4: the current GIF frame's disposal */
PORTRIX_API uint32_t MIDec_Create(KMCM_MANAGER* cm, MSTREAM_HANDLE stream, uint32_t type,
                                  MIDEC_HANDLE** out);
PORTRIX_API uint32_t MIDec_CreateEx(KMCM_MANAGER* cm, MSTREAM_HANDLE stream, uint32_t type,
                                    uint32_t param, const uint32_t* excluded, int32_t excludedCount,
                                    MIDEC_HANDLE** out);
PORTRIX_API uint32_t MIDec_CreateWithFileName(KMCM_MANAGER* cm, MSTREAM_HANDLE stream,
                                              const char* fileName, uint32_t type,
                                              MIDEC_HANDLE** out);
PORTRIX_API uint32_t MIDec_CreateExWithFileName(KMCM_MANAGER* cm, MSTREAM_HANDLE stream,
                                                const char* fileName, uint32_t type, uint32_t param,
                                                const uint32_t* excluded, int32_t excludedCount,
                                                MIDEC_HANDLE** out);
/* A session over a decoder component that the caller made and initialised over its source: the
 * session uses it and leaves it to the caller, who destroys it after MIDec_Destroy. `type` is
 * the source's image file type, as the other creators take it. */
PORTRIX_API uint32_t MIDec_CreateWithCodec(KMCM_MANAGER* cm, uint32_t type, void* component,
                                           MIDEC_HANDLE** out);
PORTRIX_API uint32_t MIDec_SetProp(MIDEC_HANDLE* dec, int32_t id, const void* buffer, int32_t size);
PORTRIX_API uint32_t MIDec_GetProp(MIDEC_HANDLE* dec, int32_t id, void* buffer, int32_t size);
/* Rows startLine.. of the output region into the planes; 5 for a region outside the output. */
PORTRIX_API uint32_t MIDec_Scanlines(MIDEC_HANDLE* dec, uint8_t* planes[3], int32_t pitches[3],
                                     uint32_t* startLine, uint32_t* lineCount);
PORTRIX_API uint32_t MIDec_Destroy(MIDEC_HANDLE* dec);

/* MdBitmapLoad for the codec road's types, an MIDec session for SVG and SWF. */
PORTRIX_API uint32_t MdUtilsLoad(KMCM_MANAGER* cm, MSTREAM_HANDLE stream, uint32_t type,
                                 MBITMAP* bmp);
PORTRIX_API uint32_t MdUtilsLoad2(KMCM_MANAGER* cm, const char* path, uint32_t type, MBITMAP* bmp);
/* Told the progress (event 1, lines done) and a failure (event 2, the code before the filter,
 * once and last; arguments refused up front are only returned); a non-zero answer or *stop set
 * ends the load with the answer. */
typedef uint32_t (*MD_LOAD_CALLBACK)(uint32_t event, uint32_t value, uint32_t user, uint32_t* stop);
PORTRIX_API uint32_t MdUtilsLoadWithCallBack(KMCM_MANAGER* cm, MSTREAM_HANDLE stream, uint32_t type,
                                             MBITMAP* bmp, MD_LOAD_CALLBACK callback,
                                             uint32_t user);
PORTRIX_API uint32_t MdUtilsLoad2WithCallBack(KMCM_MANAGER* cm, const char* path, uint32_t type,
                                              MBITMAP* bmp, MD_LOAD_CALLBACK callback,
                                              uint32_t user);

/* ---- Block store ---- */

/* Blocks kept under a memory budget; while unlocked they may be written to temporary files
 * in the storage directory and their memory released. Spill files are the store's own: made
 * new (never over an existing file or through a link), readable by the owner only. */
typedef struct VMM_HANDLE VMM_HANDLE;
typedef struct VMM_BLOCK VMM_BLOCK;
/* Asked for bytesNeeded more bytes when spilling cannot make room; non-zero ends the lock. */
typedef MSTATUS (*VMM_NOTIFY)(uint32_t zero, uint32_t bytesNeeded, void* user);

PORTRIX_API uint32_t VMM_Create(MMEM_HANDLE memory, VMM_HANDLE** out);
PORTRIX_API void VMM_Destroy(VMM_HANDLE* store);
/* 0; 2; 4; 5 when a path is set already; 0x1006, 0x1007, 0x1008 when the directory fails a
 * write test. */
PORTRIX_API uint32_t VMM_SetStoragePath(VMM_HANDLE* store, const char* path);
PORTRIX_API uint32_t VMM_SetStorageSpace(VMM_HANDLE* store, uint32_t bytes);
PORTRIX_API uint32_t VMM_IsSetStorageSpace(VMM_HANDLE* store);
PORTRIX_API uint32_t VMM_SetMaxMem(VMM_HANDLE* store, uint32_t bytes);
PORTRIX_API uint32_t VMM_SetNotify(VMM_HANDLE* store, VMM_NOTIFY notify, void* user);
/* An unlocked block without memory: 0; 2; 4 beyond the budgets or out of memory. */
PORTRIX_API uint32_t VMM_Alloc(VMM_HANDLE* store, uint32_t size, uint32_t priority,
                               VMM_BLOCK** out);
/* Locks a block in memory, reading a spilled block back (VMM_Lock2: fresh memory). */
PORTRIX_API uint32_t VMM_Lock(VMM_HANDLE* store, VMM_BLOCK* block, void** memory);
PORTRIX_API uint32_t VMM_Lock2(VMM_HANDLE* store, VMM_BLOCK* block, void** memory);
/* Modified: the file copy is stale and deleted. */
PORTRIX_API uint32_t VMM_Unlock(VMM_HANDLE* store, VMM_BLOCK* block, int32_t modified);
PORTRIX_API uint32_t VMM_Free(VMM_HANDLE* store, VMM_BLOCK* block);
PORTRIX_API uint32_t VMM_SetPriority(VMM_HANDLE* store, VMM_BLOCK* block, uint32_t priority);
/* Maximum memory, storage space, bytes in memory, bytes in files, bytes locked in memory. */
PORTRIX_API uint32_t VMM_GetInfo(VMM_HANDLE* store, uint32_t info[5]);
PORTRIX_API uint32_t VMM_ReadWriteReset(VMM_HANDLE* store);
PORTRIX_API uint32_t VMM_ReadWriteGetBytes(VMM_HANDLE* store, uint32_t* read, uint32_t* written);
PORTRIX_API uint32_t VMM_ReadWriteGetTotalBytes(VMM_HANDLE* store, uint32_t* read,
                                                uint32_t* written);

PORTRIX_END_DECLS

#endif /* PORTRIX_TOOLKIT_H */
