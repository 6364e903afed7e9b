/* Exif data of JPEG photos: the in-memory record, its fields addressed by tag, and the reader
 * that fills a record from a JPEG stream.
 *
 * Three interfaces reach the same fields: the toolkit's handle (portrix/exif_handle.h) reads
 * and changes the fields of one JPEG file in place; this record is the layer beneath it, for
 * leaving any field out (MeSetDeleteTagFlag), building an Exif APP1 segment and carrying Exif
 * data from one file into another; the MExif handle (portrix/mexif.h) holds a record with its
 * thumbnail and blobs apart from any file.
 *
 * Tags are the TIFF/Exif tag numbers, GPS tags in the same number space, and two pseudo ids
 * for the Interoperability fields. A field's value is passed in one of these forms (numbers in
 * the host's byte order, whatever the file's):
 *   u8, u16, u32    one value;
 *   rational        8 bytes: numerator and denominator, u32 each;
 *   3 rationals     24 bytes, for GPS positions: degrees, minutes, seconds;
 *   date            20 bytes, "YYYY:MM:DD HH:MM:SS" and a NUL;
 *   4 bytes         four raw bytes, e.g. a version "0220";
 *   text            NUL-terminated; a read asks for the length + 1 (a NULL buffer gives it);
 *   coded text      as text, written behind an 8-byte character code;
 * A fixed form is read and set with exactly its size. The tags of the record, by directory:
 *   IFD0: 256 ImageWidth, 257 ImageLength, 274 Orientation, 531 YCbCrPositioning (u16);
 *     296 ResolutionUnit (u32); 282 XResolution, 283 YResolution (rational); 306 DateTime
 *     (date); 270 ImageDescription, 271 Make, 272 Model, 305 Software, 33432 Copyright (text).
 *   Exif: 36867 DateTimeOriginal, 36868 DateTimeDigitized (date); 36864 ExifVersion, 37121
 *     ComponentsConfiguration, 40960 FlashpixVersion (4 bytes); 41728 FileSource, 41729
 *     SceneType (u8); 34850 ExposureProgram, 37384 LightSource, 37385 Flash, 40961 ColorSpace,
 *     40962 PixelXDimension, 40963 PixelYDimension, 41495 SensingMethod, 41985
 *     CustomRendered, 41986 ExposureMode, 41987 WhiteBalance, 41989 FocalLengthIn35mmFilm,
 *     41990 SceneCaptureType, 41991 GainControl, 41992 Contrast, 41993 Saturation, 41994
 *     Sharpness (u16); 37383 MeteringMode (u32); 33434 ExposureTime, 33437 FNumber, 37122
 *     CompressedBitsPerPixel, 37377 ShutterSpeedValue, 37378 ApertureValue, 37379
 *     BrightnessValue, 37380 ExposureBiasValue, 37381 MaxApertureValue, 37382 SubjectDistance,
 *     37386 FocalLength, 41483 FlashEnergy, 41493 ExposureIndex, 41988 DigitalZoomRatio
 *     (rational); 41492 SubjectLocation (two u16); 34855 ISOSpeedRatings (u16 values, at most
 *     two read back); 37510 UserComment (coded text); 37500 MakerNote (bytes, read with exactly
 *     its size); 34856 OECF, 40964 RelatedSoundFile, 41484 SpatialFrequencyResponse (text,
 *     never read from a file).
 *   GPS: 0 GPSVersionID (4 bytes, set by itself when a position is set); 1 GPSLatitudeRef and
 *     3 GPSLongitudeRef (u8: 'N' or 'S', 'E' or 'W', without a NUL); 2 GPSLatitude and 4
 *     GPSLongitude (3 rationals); 5 GPSAltitudeRef (u8: 0 above, 1 below sea level); 6
 *     GPSAltitude (rational); 28 GPSAreaInformation (coded text).
 *   Interoperability: MEXIF_TAG_INTEROP_INDEX (text), MEXIF_TAG_INTEROP_VERSION (4 bytes).
 *   Read only: 34665 and 40965, the Exif and Interoperability directories' offsets, and 513 and
 *     514, the thumbnail's offset and length (u32).
 *
 * Results: 0 success, 2 invalid argument or wrong size, 3 tag not supported by the operation,
 * 4 out of memory, 0x80008 tag absent, 0xFFFFFFFF not a usable JPEG or Exif segment, and the
 * platform's stream codes. */
#ifndef PORTRIX_EXIF_H
#define PORTRIX_EXIF_H

#include "portrix/stream.h"
#include "portrix/types.h"

PORTRIX_BEGIN_DECLS

/* The record; its layout is private to the library. */
typedef struct MEXIF_INFO MEXIF_INFO;

#define MEXIF_KIND_SMALL 0
#define MEXIF_KIND_FULL 1

#define MEXIF_TAG_INTEROP_INDEX 0xFFFF00F8u
#define MEXIF_TAG_INTEROP_VERSION 0xFFFF00FCu

#define MEXIF_ABSENT 0x80008u
#define MEXIF_NOT_EXIF 0xFFFFFFFFu

PORTRIX_API void Label_exif_4_0_42_02162011(void);

/* kind 1: a full record with the defaults of a new photo; kind 0: the small form. */
PORTRIX_API MUInt32 MeCreateExifInfo(MEXIF_INFO** out, MUInt32 kind);
PORTRIX_API void MeFreeExifInfo(MEXIF_INFO* info);
/* With a NULL buffer the field's size goes to *size. */
PORTRIX_API MUInt32 MeGetExifFieldData(MEXIF_INFO* info, MUInt32 tag, void* buffer, MUInt32* size);
/* Texts and ISO values: NULL data or a size below 1 clears the field. */
PORTRIX_API MUInt32 MeSetExifFieldData(MEXIF_INFO* info, MUInt32 tag, const void* data,
                                       MInt32 size);
PORTRIX_API MUInt32 MeIsTagHas(MEXIF_INFO* info, MUInt32 tag);
PORTRIX_API MUInt32 MeUpdateTagLength(MEXIF_INFO* info, MUInt32 tag);
PORTRIX_API MUInt32 MeUpdateTagLengthAll(MEXIF_INFO* info);
/* A flag of 1 leaves the field out of the segments built from the record (fixed forms cannot
 * be cleared by a set); 0 takes it back. */
PORTRIX_API MUInt32 MeSetDeleteTagFlag(MEXIF_INFO* info, MUInt32 tag, MUInt32 flag);
PORTRIX_API MUInt32 bExistGps(MEXIF_INFO* info);
PORTRIX_API MUInt32 bExistInteroperabilty(MEXIF_INFO* info);

/* Reads the Exif APP1 segment of the JPEG file in stream (from its start) into a new kind-1
 * record; *out is NULL on failure. */
PORTRIX_API MUInt32 MeGetExifInfo(MSTREAM_HANDLE stream, MEXIF_INFO** out, MUInt32 kind);

/* Builds a little-endian Exif APP1 segment from a kind-1 record into a new buffer, freed with
 * MeFreeExifData. A rewrite keeps the tags of the record's table, and the maker note at the
 * offset it was read from; every other tag of the photo is lost by design. 2 when the segment
 * would not fit its 16-bit length. */
PORTRIX_API MUInt32 MeMakeExifData(MEXIF_INFO* info, MUInt32 with_thumbnail, MUInt8** out,
                                   MUInt32* size);
/* With a thumbnail JPEG: IFD1 and the bytes follow the directories. */
PORTRIX_API MUInt32 MeMakeExifDataEx(MEXIF_INFO* info, const MUInt8* thumbnail,
                                     MUInt32 thumbnail_size, MUInt8** out, MUInt32* size);
/* And a blob carried in "FPXR" APP2 segments after the APP1. */
PORTRIX_API MUInt32 MeMakeExifDataWithExternStream(MEXIF_INFO* info, const MUInt8* thumbnail,
                                                   MUInt32 thumbnail_size, const MUInt8* blob,
                                                   MInt32 blob_size, MUInt8** out, MUInt32* size);
PORTRIX_API void MeFreeExifData(MUInt8* buffer);

/* Copies the metadata segments (APP0, APP1, APP2, APP12, APP13, APP14, COM) of the JPEG file
 * before its first scan, in file order, into one buffer; a NULL out gives the size only. 3
 * for a file that is not a JPEG or is malformed. */
PORTRIX_API MUInt32 MeGetExifData(MSTREAM_HANDLE stream, MUInt8** out, MUInt32* size);
/* The embedded thumbnail of the Exif APP1, freed with MeFreeThumbnailData: 3 when there is
 * none, 12 when it is empty. */
PORTRIX_API MUInt32 MeGetThumbnailData(MSTREAM_HANDLE stream, MUInt8** out, MUInt32* size);
PORTRIX_API void MeFreeThumbnailData(MUInt8* thumbnail);
/* Writes width and height into the PixelXDimension and PixelYDimension entries of the first
 * Exif APP1 in a run of segments, by each entry's type and the segment's byte order; missing
 * entries are not added. */
PORTRIX_API void MeReplaceImageSize(MUInt8* buffer, MUInt32 size, MUInt32 width, MUInt32 height);

/* Puts a run of segments (an Exif APP1, possibly followed by APP2 segments) into the JPEG
 * file in place. The file's Exif APP1 and "FPXR" APP2 segments, and its segments of kinds the
 * run carries, give way; every other segment and the image data stay. Without an Exif APP1 the
 * run replaces a JFIF APP0, or goes right after the SOI. A shorter run is padded inside its
 * APP1, then with 0xFF fill bytes: the file never shrinks. The pixel size in the run's Exif
 * APP1 is set from the frame header. The run itself is not changed, and the stream position
 * is kept. 2 for a malformed run, 3 for a malformed file or one without a frame header. */
PORTRIX_API MUInt32 MeAddExifToJpegFile(MSTREAM_HANDLE stream, const MUInt8* data, MInt32 size);
/* The same over the file's Exif APP1 alone; 3 when the file has none. */
PORTRIX_API MUInt32 MeAddExifToReservedSpaceInJpegFile(MSTREAM_HANDLE stream, const MUInt8* data,
                                                       MInt32 size);
/* Copies the source JPEG to the destination with an Exif APP1 built from the record (none for
 * a small record) in place of its own; every other segment is copied. */
PORTRIX_API MUInt32 MeSetExifInfo(MSTREAM_HANDLE destination, MSTREAM_HANDLE source,
                                  MEXIF_INFO* info, const MUInt8* thumbnail,
                                  MUInt32 thumbnail_size);
/* Swaps the thumbnail of the Exif APP1 in a run of segments (a new buffer replaces *buffer);
 * nothing changes on failure. */
PORTRIX_API MUInt32 MeReplaceThumbnailInExif(MUInt8** buffer, MUInt32* size,
                                             const MUInt8* thumbnail, MUInt32 thumbnail_size);

PORTRIX_END_DECLS

#endif /* PORTRIX_EXIF_H */
