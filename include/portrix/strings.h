/* Strings: NUL-terminated 8-bit strings (MSCs), NUL-terminated 16-bit strings (MWCs, one
 * UTF-16 unit a character, no surrogates), conversion between them and UTF-8 of at most
 * three bytes a unit, ASCII case mapping and formatted printing. */
#ifndef PORTRIX_STRINGS_H
#define PORTRIX_STRINGS_H

#include <stdarg.h>

#include "portrix/types.h"

PORTRIX_BEGIN_DECLS

/* Wrappers over the C library, returning what it returns. */
PORTRIX_API MInt32 MStoi(const MChar* s);
PORTRIX_API long MStol(const MChar* s);
PORTRIX_API MInt64 MStoi64(const MChar* s);
PORTRIX_API MUInt32 MSCsLen(const MChar* s);
PORTRIX_API MChar* MSCsStr(const MChar* haystack, const MChar* needle);
PORTRIX_API MChar* MSCsChr(const MChar* s, MInt32 c);
PORTRIX_API MChar* MSCsRChr(const MChar* s, MInt32 c);
/* Unbounded: the caller's destination must hold the result. */
PORTRIX_API MChar* MSCsCat(MChar* destination, const MChar* source);
PORTRIX_API MChar* MSCsCpy(MChar* destination, const MChar* source);
PORTRIX_API MChar* MSCsNCpy(MChar* destination, const MChar* source, MUInt32 count);
PORTRIX_API MInt32 MSCsCmp(const MChar* a, const MChar* b);
PORTRIX_API MInt32 MSCsNCmp(const MChar* a, const MChar* b, MUInt32 count);
PORTRIX_API MInt32 MSCsICmp(const MChar* a, const MChar* b);
PORTRIX_API MInt32 MSCsNICmp(const MChar* a, const MChar* b, MUInt32 count);
PORTRIX_API MUInt32 MSCsToUL(const MChar* s, MChar** end, MInt32 base);
/* Unbounded formatting: the caller's destination must hold the result. */
PORTRIX_API MInt32 MSSprintf(MChar* destination, const MChar* format, ...);

/* 16-bit strings; null arguments give 0 or null. */
PORTRIX_API MUInt32 MWCsLen(const MWChar* s);
PORTRIX_API MWChar* MWCsCpy(MWChar* destination, const MWChar* source);
PORTRIX_API MWChar* MWCsCat(MWChar* destination, const MWChar* source);
PORTRIX_API MWChar* MWCsStr(const MWChar* haystack, const MWChar* needle);

/* ASCII case mapping in place; 2 for null, else 0. */
PORTRIX_API MSTATUS MSCsMakeLower(MChar* s);
PORTRIX_API MSTATUS MSCsMakeUpper(MChar* s);
PORTRIX_API MSTATUS MWCsMakeLower(MWChar* s);
PORTRIX_API MSTATUS MWCsMakeUpper(MWChar* s);

/* Unit-by-unit copies into capacity units, always terminated when capacity >= 1; the units
 * written with the terminator (1 for capacity 0). MCharToWChar widens bytes with their sign
 * (0xE9 becomes 0xFFE9); MWCharToChar keeps each unit's low byte. */
PORTRIX_API MInt32 MCharToWChar(const MChar* source, MWChar* destination, MInt32 capacity);
PORTRIX_API MInt32 MWCharToChar(const MWChar* source, MChar* destination, MInt32 capacity);

/* UTF-16 to UTF-8; the bytes without the terminator, 0 when they and the terminator do not
 * fit. A null destination gives the bytes needed. */
PORTRIX_API MInt32 MUnicodeToUTF8(const MWChar* source, MChar* destination, MInt32 size);
/* UTF-8 to UTF-16; the units without the terminator, 0 when they do not fit, -1 for an
 * invalid byte. A null destination gives the units needed. */
PORTRIX_API MInt32 MUTF8ToUnicode(const MChar* source, MWChar* destination, MInt32 capacity);
/* Counted conversions; the code page is not used. No terminator is written by the UTF-8 to
 * UTF-16 one; the UTF-16 to UTF-8 one writes one after its output. */
PORTRIX_API MInt32 MWideCharToMultiByte(MUInt32 code_page, const MWChar* source, MInt32 units,
                                        MChar* destination, MInt32 size);
PORTRIX_API MInt32 MMultiByteToWideChar(MUInt32 code_page, const MChar* source, MInt32 bytes,
                                        MWChar* destination, MInt32 units);
/* Decodes one UTF-8 sequence at *source and advances it; its length goes to *length. */
PORTRIX_API MWChar getWideChar(const MChar** source, MInt32* length);

PORTRIX_END_DECLS

#endif /* PORTRIX_STRINGS_H */
