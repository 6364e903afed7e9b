/* Loads a photo (JPEG, PNG, BMP or GIF), fits it into 800 x 800, turns it a quarter turn
 * clockwise and saves it as a JPEG at the quality asked for. When the photo is a JPEG with Exif
 * data, its capture date and GPS position are printed and its Exif data goes into the new
 * file without the GPS position.
 *
 *   edit_photo PHOTO OUT.jpg [QUALITY]
 *
 * Exit status 0 when the new file was written, 1 when a call failed (the call and its code
 * are printed), 2 for wrong arguments. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <portrix/bitmap.h>
#include <portrix/codec.h>
#include <portrix/component_manager.h>
#include <portrix/exif.h>
#include <portrix/stream.h>
#include <portrix/toolkit.h>

enum { kBox = 800, kDefaultQuality = 85 };

/* Exif tags: DateTimeOriginal, then the GPS directory's version, references and positions. */
enum { kTagDateTimeOriginal = 36867 };
enum { kGpsVersion = 0, kGpsLatitudeRef = 1, kGpsLatitude = 2, kGpsLongitudeRef = 3 };
enum { kGpsLongitude = 4, kGpsAltitudeRef = 5, kGpsAltitude = 6 };

static int Failed(const char* call, uint32_t code) {
  fprintf(stderr, "edit_photo: %s gave 0x%x\n", call, (unsigned)code);
  return 0;
}

/* The codec components the toolkit loads and saves with. A new manager holds none: without
 * them every load and save answers 2. */
static KMCM_MANAGER* NewManagerWithCodecs(void) {
  static const struct {
    uint32_t id, category, fileType;
    KMCM_CREATE_FN create;
  } codecs[] = {
      {MCODEC_ID_JPEG_DECODER, KMCM_CATEGORY_DECODER, MD_FILE_JPEG, MDecoder_KJL2Create},
      {MCODEC_ID_JPEG_ENCODER, KMCM_CATEGORY_ENCODER, MD_FILE_JPEG, MEncoder_KJL2Create},
      {MCODEC_ID_BMP_DECODER, KMCM_CATEGORY_DECODER, MD_FILE_BMP, MDecoder_BMPCreate},
      {MCODEC_ID_PNG_DECODER, KMCM_CATEGORY_DECODER, MD_FILE_PNG, MDecoder_PNGCreate},
      {MCODEC_ID_GIF_DECODER, KMCM_CATEGORY_DECODER, MD_FILE_GIF, MDecoder_GIFCreate},
  };
  KMCM_MANAGER* cm = NULL;
  MSTATUS r = KMCM_Create(NULL, &cm);
  if (r != 0) {
    Failed("KMCM_Create", (uint32_t)r);
    return NULL;
  }
  for (size_t i = 0; i < sizeof(codecs) / sizeof(codecs[0]); ++i) {
    r = KMCM_RegisterEx(cm, codecs[i].id, codecs[i].category, GetCodecSubType(codecs[i].fileType),
                        1, codecs[i].create);
    if (r != 0) {
      Failed("KMCM_RegisterEx", (uint32_t)r);
      KMCM_Destroy(cm);
      return NULL;
    }
  }
  return cm;
}

/* Loads the photo fitted into the box, as 24-bit RGB. */
static int LoadFitted(KMCM_MANAGER* cm, const char* path, MBITMAP* photo) {
  MSTREAM_HANDLE stream = MStreamOpenFromFileS(path, MSTREAM_MODE_READ);
  if (!stream) return Failed("MStreamOpenFromFileS", MERR_OPEN);
  IMG_FILE_INFO info;
  uint32_t r = MdGetImgFileInfo(cm, stream, &info);
  if (r != 0) {
    MStreamClose(stream);
    return Failed("MdGetImgFileInfo", r);
  }
  int32_t width = (int32_t)info.width, height = (int32_t)info.height;
  double scale = 1.0;
  MdUtilsCalcFitinSize(kBox, kBox, &width, &height, &scale); /* smaller photos keep their size */
  memset(photo, 0, sizeof(*photo));
  photo->colorId = MCOLOR_RGB888; /* must be set: 0 gives 2 */
  photo->width = width;           /* the load resamples to this size */
  photo->height = height;
  r = MdBitmapLoad(cm, stream, info.fileType, photo); /* allocates the planes: plane[0] is NULL */
  MStreamClose(stream);
  if (r != 0) return Failed("MdBitmapLoad", r);
  printf("loaded %u x %u, fitted to %d x %d\n", (unsigned)info.width, (unsigned)info.height, width,
         height);
  return 1;
}

/* A quarter turn clockwise into a bitmap with the sides swapped. */
static int TurnClockwise(KMCM_MANAGER* cm, MBITMAP* photo, MBITMAP* turned) {
  memset(turned, 0, sizeof(*turned));
  turned->colorId = photo->colorId;
  turned->width = photo->height;
  turned->height = photo->width;
  uint32_t r = MdBitmapAlloc(turned);
  if (r != 0) return Failed("MdBitmapAlloc", r);
  r = MdBitmapRotate(cm, photo, turned, 90);
  if (r != 0) {
    MdBitmapFree(turned);
    return Failed("MdBitmapRotate", r);
  }
  printf("turned to %d x %d\n", turned->width, turned->height);
  return 1;
}

/* Degrees, minutes and seconds of a GPS position: three rationals, each two u32 (numerator,
 * denominator) in the host's byte order. */
static void PrintPosition(const char* name, const uint32_t dms[6], char reference) {
  double value[3];
  for (int i = 0; i < 3; ++i) value[i] = dms[2 * i + 1] ? (double)dms[2 * i] / dms[2 * i + 1] : 0;
  printf("%s %.0f deg %.0f' %.2f\" %c\n", name, value[0], value[1], value[2], reference);
}

/* Prints the capture date and GPS position of an Exif record. */
static void PrintExif(MEXIF_INFO* exif) {
  char date[20]; /* "YYYY:MM:DD HH:MM:SS" and a NUL */
  uint32_t size = sizeof(date);
  if (MeGetExifFieldData(exif, kTagDateTimeOriginal, date, &size) == 0) {
    printf("capture date %s\n", date);
  } else {
    printf("no capture date\n");
  }
  uint32_t latitude[6], longitude[6];
  char latitudeRef = '?', longitudeRef = '?'; /* one byte each, 'N' or 'S', 'E' or 'W', no NUL */
  uint32_t size1 = sizeof(latitude), size2 = sizeof(longitude), size3 = 1, size4 = 1;
  if (MeGetExifFieldData(exif, kGpsLatitude, latitude, &size1) == 0 &&
      MeGetExifFieldData(exif, kGpsLongitude, longitude, &size2) == 0) {
    MeGetExifFieldData(exif, kGpsLatitudeRef, &latitudeRef, &size3);
    MeGetExifFieldData(exif, kGpsLongitudeRef, &longitudeRef, &size4);
    PrintPosition("latitude", latitude, latitudeRef);
    PrintPosition("longitude", longitude, longitudeRef);
  } else {
    printf("no GPS position\n");
  }
}

/* The Exif data of the photo, GPS directory deleted, as an APP1 segment in a new buffer (freed
 * with MeFreeExifData). 0 with a NULL buffer when the photo has no Exif data. */
static uint32_t ExifWithoutGps(const char* path, uint8_t** segment, uint32_t* size) {
  *segment = NULL;
  *size = 0;
  MSTREAM_HANDLE stream = MStreamOpenFromFileS(path, MSTREAM_MODE_READ);
  if (!stream) return MERR_OPEN;
  MEXIF_INFO* exif = NULL;
  uint32_t r = MeGetExifInfo(stream, &exif, MEXIF_KIND_FULL);
  MStreamClose(stream);
  if (r != 0) {
    printf("no Exif data\n");
    return 0;
  }
  PrintExif(exif);
  static const uint32_t gps[] = {kGpsVersion,   kGpsLatitudeRef, kGpsLatitude, kGpsLongitudeRef,
                                 kGpsLongitude, kGpsAltitudeRef, kGpsAltitude};
  for (size_t i = 0; i < sizeof(gps) / sizeof(gps[0]); ++i) MeSetDeleteTagFlag(exif, gps[i], 1);
  r = MeMakeExifData(exif, 0, segment, size);
  MeFreeExifInfo(exif);
  return r;
}

/* Saves the bitmap as a JPEG file with the Exif segment (when there is one) in it. */
static int SaveJpeg(KMCM_MANAGER* cm, const char* path, MBITMAP* bitmap, uint32_t quality,
                    const uint8_t* exif, uint32_t exifSize) {
  MSTREAM_HANDLE stream = MStreamOpenFromFileS(path, MSTREAM_MODE_WRITE_UPDATE);
  if (!stream) return Failed("MStreamOpenFromFileS", MERR_WRITE);
  /* Output colour 0: the file is written in 4:2:0 (MCOLOR_I444 for 4:4:4, MCOLOR_GREY8 grey). */
  uint32_t r = MdBitmapSaveEx(cm, stream, MD_FILE_JPEG, bitmap, quality, 0);
  const char* call = "MdBitmapSaveEx";
  if (r == 0 && exif) {
    r = MeAddExifToJpegFile(stream, exif, (MInt32)exifSize);
    call = "MeAddExifToJpegFile";
  }
  /* Flush and close give 1 when every byte reached the file. */
  if (MStreamFlush(stream) != 1 && r == 0) {
    r = MERR_WRITE;
    call = "MStreamFlush";
  }
  if (MStreamClose(stream) != 1 && r == 0) {
    r = MERR_WRITE;
    call = "MStreamClose";
  }
  if (r != 0) {
    MStreamFileDeleteS(path); /* a cut file is worse than none */
    return Failed(call, r);
  }
  printf("saved %s at quality %u%s\n", path, (unsigned)quality,
         exif ? ", with the Exif data but no GPS position" : "");
  return 1;
}

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    fprintf(stderr, "usage: edit_photo PHOTO OUT.jpg [QUALITY]\n");
    return 2;
  }
  const uint32_t quality = argc == 4 ? (uint32_t)strtoul(argv[3], NULL, 10) : kDefaultQuality;
  if (quality < 1 || quality > 100) {
    fprintf(stderr, "edit_photo: the quality runs from 1 to 100\n");
    return 2;
  }
  KMCM_MANAGER* cm = NewManagerWithCodecs();
  if (!cm) return 1;
  int ok = 0;
  MBITMAP photo = {0}, turned = {0};
  uint8_t* exif = NULL;
  uint32_t exifSize = 0;
  if (LoadFitted(cm, argv[1], &photo) && TurnClockwise(cm, &photo, &turned)) {
    const uint32_t r = ExifWithoutGps(argv[1], &exif, &exifSize);
    ok = r == 0 ? SaveJpeg(cm, argv[2], &turned, quality, exif, exifSize)
                : Failed("MeMakeExifData", r);
  }
  MeFreeExifData(exif);
  if (photo.plane[0]) MdBitmapFree(&photo);
  if (turned.plane[0]) MdBitmapFree(&turned);
  KMCM_Destroy(cm);
  return ok ? 0 : 1;
}
