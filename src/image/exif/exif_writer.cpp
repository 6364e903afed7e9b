// The Exif APP1 writer: turns a record into a little-endian Exif APP1 segment, with IFD1 and
// the thumbnail when one is given, and the extern-stream APP2 segments of a blob after it.
//
// One description of every directory drives both passes: the first counts entries and value
// bytes to lay the directories out, the second writes them. Only the table's tags are written.
#include <cstring>
#include <initializer_list>

#include "image/exif/exif_info.h"
#include "image/exif/heap_block.h"
#include "portrix/memory.h"

namespace portrix::exif {
namespace {

// Offsets in the directories count from the TIFF header, not from the segment, so a value at
// offset 8 lies at byte 18 of the output.
constexpr uint32_t kTiffStart = 10;  // "II" follows marker, length and "Exif\0\0"
constexpr uint32_t kMaxSegmentLength = 0xFFFF;
constexpr uint32_t kThumbnailTail = 20;  // zero bytes after the thumbnail
// A full piece takes 17 + 65518 = 65535 bytes. Its length field leaves out the two marker bytes
// and reads 65533, which still fits in 16 bits.
constexpr uint32_t kPieceBytes = 65518;  // blob bytes per extern-stream APP2
constexpr uint32_t kPieceHeader = 17;
// Goes ahead of the text in a coded entry and counts towards the entry's length.
constexpr uint8_t kAsciiCode[8] = {'A', 'S', 'C', 'I', 'I', 0, 0, 0};

// TIFF field type numbers, stored as they are in bytes 2 and 3 of an entry.
enum : uint16_t {
  kByte = 1,
  kAscii = 2,
  kShort = 3,
  kLong = 4,
  kRational = 5,
  kUndefined = 7,
  kSRational = 10
};

// When an entry is written.
enum class When : uint8_t {
  kNonZero,
  kDenominator,
  kTextNonEmpty,
  kTextSet,
  kFirstByte,
  kAlways,
  kNotAllZero,
  kSecondNonZero,
  kNonZeroOrPresent,
  kDenominatorOrPresent,
  kHeld,
  kPresent,
  kGps,
  kInterop
};

// How the value is written.
enum class Value : uint8_t {
  kShortField,
  kRationalField,
  kText,
  kDate,
  kBytes4,
  kByte,
  kChar,
  kIso,
  kTwoShorts,
  kMakerNote,
  kCoded,
  kGpsPointer,
  kExifPointer,
  kInteropPointer
};

// One line of a directory description. The two tag numbers differ for the Interoperability rows
// alone: the file numbers 1 and 2 already belong to GPS rows in the tag table, so the record knows
// them as 0xFFFF00F8 and 0xFFFF00FC.
struct EntrySpec {
  uint32_t tag;       // the record's tag
  uint16_t file_tag;  // the tag number written
  uint16_t type;
  Value value;
  When when;
};

// The rows need not be in tag order, since Lay() sorts them by file_tag. The record tag of a new
// row must exist in kTagTable, because the lookups in Builder use its row as an index without a
// check.
constexpr EntrySpec kIfd0[] = {
    {256, 256, kShort, Value::kShortField, When::kNonZero},
    {257, 257, kShort, Value::kShortField, When::kNonZero},
    {271, 271, kAscii, Value::kText, When::kTextNonEmpty},
    {272, 272, kAscii, Value::kText, When::kTextNonEmpty},
    {274, 274, kShort, Value::kShortField, When::kNonZero},
    {282, 282, kRational, Value::kRationalField, When::kDenominator},
    {283, 283, kRational, Value::kRationalField, When::kDenominator},
    {296, 296, kShort, Value::kShortField, When::kNonZero},
    {305, 305, kAscii, Value::kText, When::kTextNonEmpty},
    {270, 270, kAscii, Value::kText, When::kTextSet},
    {306, 306, kAscii, Value::kDate, When::kFirstByte},
    {531, 531, kShort, Value::kShortField, When::kNonZero},
    {33432, 33432, kAscii, Value::kText, When::kTextSet},
    {kTagExifPointer, 34665, kLong, Value::kExifPointer, When::kAlways},
    {kTagGpsPointer, 34853, kLong, Value::kGpsPointer, When::kGps},
};

// 37383 is held as a u32 but written as a SHORT, as is 296 in IFD0; WriteEntry() picks the read
// width from the table's form and the written width from the spec.
constexpr EntrySpec kExifIfd[] = {
    {33434, 33434, kRational, Value::kRationalField, When::kDenominator},
    {33437, 33437, kRational, Value::kRationalField, When::kDenominator},
    {34855, 34855, kShort, Value::kIso, When::kHeld},
    {36864, 36864, kUndefined, Value::kBytes4, When::kNotAllZero},
    {36867, 36867, kAscii, Value::kDate, When::kFirstByte},
    {36868, 36868, kAscii, Value::kDate, When::kFirstByte},
    {37121, 37121, kUndefined, Value::kBytes4, When::kNotAllZero},
    {37122, 37122, kRational, Value::kRationalField, When::kDenominator},
    {37377, 37377, kSRational, Value::kRationalField, When::kDenominator},
    {37378, 37378, kRational, Value::kRationalField, When::kDenominator},
    {37379, 37379, kSRational, Value::kRationalField, When::kDenominator},
    {37380, 37380, kSRational, Value::kRationalField, When::kDenominator},
    {37381, 37381, kRational, Value::kRationalField, When::kDenominator},
    {37382, 37382, kRational, Value::kRationalField, When::kDenominator},
    {41492, 41492, kShort, Value::kTwoShorts, When::kSecondNonZero},
    {41483, 41483, kRational, Value::kRationalField, When::kDenominator},
    {37383, 37383, kShort, Value::kShortField, When::kNonZero},
    {37384, 37384, kShort, Value::kShortField, When::kNonZeroOrPresent},
    {41728, 41728, kUndefined, Value::kByte, When::kNonZero},
    {41729, 41729, kUndefined, Value::kByte, When::kNonZero},
    {37385, 37385, kShort, Value::kShortField, When::kNonZeroOrPresent},
    {41493, 41493, kRational, Value::kRationalField, When::kDenominator},
    {37386, 37386, kRational, Value::kRationalField, When::kDenominator},
    {37500, 37500, kUndefined, Value::kMakerNote, When::kHeld},
    {37510, 37510, kUndefined, Value::kCoded, When::kHeld},
    {40960, 40960, kUndefined, Value::kBytes4, When::kNotAllZero},
    {34850, 34850, kShort, Value::kShortField, When::kNonZero},
    {40961, 40961, kShort, Value::kShortField, When::kNonZero},
    {41495, 41495, kShort, Value::kShortField, When::kNonZero},
    {40962, 40962, kShort, Value::kShortField, When::kNonZero},
    {40963, 40963, kShort, Value::kShortField, When::kNonZero},
    {41987, 41987, kShort, Value::kShortField, When::kNonZeroOrPresent},
    {41988, 41988, kRational, Value::kRationalField, When::kDenominatorOrPresent},
    {41992, 41992, kShort, Value::kShortField, When::kNonZeroOrPresent},
    {41993, 41993, kShort, Value::kShortField, When::kNonZeroOrPresent},
    {41994, 41994, kShort, Value::kShortField, When::kNonZeroOrPresent},
    {41990, 41990, kShort, Value::kShortField, When::kNonZeroOrPresent},
    {41986, 41986, kShort, Value::kShortField, When::kNonZeroOrPresent},
    {41985, 41985, kShort, Value::kShortField, When::kNonZeroOrPresent},
    {41989, 41989, kShort, Value::kShortField, When::kNonZeroOrPresent},
    {41991, 41991, kShort, Value::kShortField, When::kNonZeroOrPresent},
    {kTagInteropPointer, 40965, kLong, Value::kInteropPointer, When::kInterop},
};

constexpr EntrySpec kInteropIfd[] = {
    {kTagInteropIndex, 1, kAscii, Value::kText, When::kTextNonEmpty},
    {kTagInteropVersion, 2, kUndefined, Value::kBytes4, When::kNotAllZero},
};

// Tags 2 and 4 are three rationals, so they take 24 bytes each in the value area, against 8 for
// tag 6. Tag 28 goes out only along with one of the tags 0 to 6, which decide in WritesGps()
// whether there is a GPS directory.
constexpr EntrySpec kGpsIfd[] = {
    {0, 0, kByte, Value::kBytes4, When::kPresent},
    {1, 1, kAscii, Value::kChar, When::kPresent},
    {2, 2, kRational, Value::kRationalField, When::kPresent},
    {3, 3, kAscii, Value::kChar, When::kPresent},
    {4, 4, kRational, Value::kRationalField, When::kPresent},
    {5, 5, kByte, Value::kByte, When::kPresent},
    {6, 6, kRational, Value::kRationalField, When::kPresent},
    {28, 28, kUndefined, Value::kCoded, When::kHeld},
};

// Hands out the places of directories and values in the TIFF structure: each at an even
// offset, one after the other, around the span that the maker note keeps.
class Allocator {
 public:
  // The start is the first free offset; the caller passes 8 to leave room for the TIFF header.
  explicit Allocator(uint32_t start) : cursor_(start) {}

  // Keeps [at, at + size) for a block placed by the caller; false when that overlaps what
  // was handed out already.
  bool Pin(uint32_t at, uint32_t size) {
    // Has to come before the first Take(): once the cursor has moved past the wanted offset, the
    // request is refused and nothing changes.
    if (at < cursor_) return false;
    pin_start_ = at;
    pin_end_ = at + size;
    high_ = pin_end_ > high_ ? pin_end_ : high_;
    return true;
  }

  // Jumps over the pinned span when the block would touch it. With [100, 140) pinned and the
  // cursor at 90, a block of 10 goes to 90 and ends right at the pin, while a block of 20 would
  // reach 110 and goes to 140 instead. The cursor does not come back, so a gap left before the pin
  // stays unused.
  uint32_t Take(uint32_t size) {
    cursor_ = Even(cursor_);
    // The sum is taken in 64 bits so that a large size cannot wrap and seem to end before the pin.
    if (pin_end_ > pin_start_ && cursor_ < pin_end_ && uint64_t{cursor_} + size > pin_start_)
      cursor_ = Even(pin_end_);
    const uint32_t at = cursor_;
    cursor_ += size;
    high_ = cursor_ > high_ ? cursor_ : high_;
    return at;
  }

  // Bytes right after the last block, which hold no value of their own.
  void Pad(uint32_t size) {
    cursor_ += size;
    high_ = cursor_ > high_ ? cursor_ : high_;
  }

  // The furthest byte handed out or pinned, not the cursor: a maker note pinned at [1000, 1108)
  // still counts when everything else ends at 600.
  uint32_t end() const { return high_; }

 private:
  static uint32_t Even(uint32_t at) { return at + (at & 1); }
  uint32_t cursor_;
  uint32_t pin_start_ = 0, pin_end_ = 0;
  uint32_t high_ = 0;
};

// A directory as laid out: its entries in ascending tag order with the places of their values.
struct Laid {
  // Entries point into the static spec tables, so they stay valid for as long as the program runs.
  // Lay() asserts at compile time that a table has no more than 64 rows.
  const EntrySpec* specs[64];
  uint32_t value_at[64];
  uint32_t entries = 0;
  uint32_t at = 0;  // the directory's own offset
};

// Answers what gets written, how large it is and where it goes. Lay() and Write() both rely on the
// same record, so the record must not change between the two passes; the builder neither owns nor
// alters it.
class Builder {
 public:
  explicit Builder(const MEXIF_INFO* info) : info_(info) {}

  // Offsets of the Exif, Interoperability and GPS directories, known before the write pass.
  uint32_t exif_ifd = 0, interop_ifd = 0, gps_ifd = 0;

  // A tag outside the table counts as not deleted.
  bool Deleted(uint32_t tag) const {
    const int row = FindRow(tag);
    return row >= 0 && info_->delete_flag[row] != 0;
  }
  // The tag must be in the table: a row of -1 would index in front of the arrays.
  bool Present(uint32_t tag) const { return info_->count[FindRow(tag)] != 0 && !Deleted(tag); }
  const uint8_t* Field(uint32_t tag) const { return info_->fixed[FindRow(tag)]; }
  const char* TextOf(uint32_t tag) const {
    return reinterpret_cast<const char*>(info_->owned[FindRow(tag)]);
  }
  // A null text and an empty one both give 0. Where the difference matters, Wanted() tests the
  // pointer itself.
  uint32_t TextLength(uint32_t tag) const {
    const char* text = TextOf(tag);
    return text == nullptr ? 0 : static_cast<uint32_t>(std::strlen(text));
  }

  // GPS positions and Interoperability data left after the delete flags.
  bool WritesGps() const {
    for (uint32_t tag = 0; tag <= 6; ++tag) {
      if (Present(tag)) return true;
    }
    return false;
  }
  // Either a live index text or a pointer read from the photo brings the directory out. Lay() then
  // decides row by row what goes into it.
  bool WritesInterop() const {
    return (TextLength(kTagInteropIndex) > 0 && !Deleted(kTagInteropIndex)) ||
           info_->count[FindRow(kTagInteropPointer)] != 0;
  }

  // A field the photo had is written back whatever its value; a field set by value (the
  // defaults of a new record among them) when its value says so.
  bool Wanted(const EntrySpec& e) const {
    // The three pointer entries are settled before the delete flag of their own tag is looked at.
    // They must agree with the directories that MakeExifSegment() lays out, or an entry would
    // point nowhere.
    if (e.when == When::kAlways) return true;
    if (e.when == When::kGps) return WritesGps();
    if (e.when == When::kInterop) return WritesInterop();
    if (Deleted(e.tag)) return false;  // every optional tag honours its delete flag
    const uint8_t* f = Field(e.tag);
    uint32_t word = 0;
    std::memcpy(&word, f, 4);
    const int row = FindRow(e.tag);
    const uint32_t size = FixedSize(kTagTable[row].form);
    // Takes just the field's own bytes, 1 for a u8 and 2 for a u16, so that whatever follows them
    // in the slot cannot make a zero field look set.
    uint32_t low = 0;
    std::memcpy(&low, f, size < 4 ? size : 4);
    const bool present = info_->count[row] != 0;
    switch (e.when) {
      case When::kNonZero:
      case When::kNonZeroOrPresent:
        return low != 0 || present;
      case When::kDenominator:
      case When::kDenominatorOrPresent:
        // The denominator follows the four numerator bytes. A value of 0/1 is therefore written,
        // while 0/0 is left out unless the photo had the field.
        return Word(f + 4) != 0 || present;
      case When::kTextNonEmpty:
        // An empty text that came with the photo is kept as a single NUL; a null one is not.
        return TextLength(e.tag) > 0 || (present && TextOf(e.tag) != nullptr);
      case When::kTextSet:
        return TextOf(e.tag) != nullptr;
      case When::kFirstByte:
        // Presence does not help here: a date that starts with a NUL is left out even when the
        // photo had the tag.
        return f[0] != 0;
      case When::kNotAllZero:
        return word != 0 || present;
      case When::kSecondNonZero:
        // Bytes 2 and 3 are the second u16 of the pair; a first value on its own does not bring
        // the entry out.
        return (f[2] | f[3]) != 0 || present;
      case When::kHeld:
        return info_->owned[row] != nullptr && info_->count[row] != 0;
      case When::kPresent:
        return present;
      default:
        return false;
    }
  }

  // Copies instead of casting, as the field bytes carry no promise of u32 alignment.
  static uint32_t Word(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
  }

  // Bytes the entry puts into the value area.
  uint32_t ValueBytes(const EntrySpec& e) const {
    switch (e.value) {
      case Value::kRationalField:
        return FixedSize(kTagTable[FindRow(e.tag)].form);
      case Value::kText:
        // The NUL counts: "abc" makes 4 bytes and stays in the entry, "abcd" makes 5 and moves to
        // the value area.
        return TextLength(e.tag) + 1 > 4 ? TextLength(e.tag) + 1 : 0;
      case Value::kDate:
        return 20;
      case Value::kIso: {
        const uint32_t n = info_->count[FindRow(e.tag)];
        // Two values fill the entry's four bytes; three need 6 bytes outside it.
        return n > 2 ? 2 * n : 0;
      }
      case Value::kMakerNote: {
        const uint32_t n = info_->owned_size[FindRow(e.tag)];
        // The 8 extra bytes stay zero behind the note and are not part of the entry's count.
        // PinMakerNote() reserves the same n + 8.
        return n > 4 ? n + 8 : 0;  // a short note sits in the entry, where readers look
      }
      case Value::kCoded:
        // The code alone is 8 bytes, so even an empty text goes to the value area.
        return TextLength(e.tag) + 8;
      default:
        return 0;
    }
  }

  // Lays a directory out: its wanted entries sorted by tag, the directory, then its values.
  template <size_t N>
  void Lay(const EntrySpec (&specs)[N], Allocator* space, Laid* out) const {
    static_assert(N <= 64);
    out->entries = 0;
    for (const EntrySpec& e : specs) {
      if (!Wanted(e)) continue;
      // Insertion sort by file_tag, as TIFF wants the entries of a directory in ascending order.
      // If 305 is in place and 270 comes next, 305 moves up one slot and 270 takes its place.
      uint32_t i = out->entries++;
      while (i > 0 && out->specs[i - 1]->file_tag > e.file_tag) {
        out->specs[i] = out->specs[i - 1];
        --i;
      }
      out->specs[i] = &e;
    }
    // A 2-byte entry count, 12 bytes per entry and the 4-byte offset of the next directory: 5
    // entries take 66 bytes. The size depends on the final entry count, so this has to follow the
    // sorting loop.
    out->at = space->Take(2 + 12 * out->entries + 4);
    for (uint32_t i = 0; i < out->entries; ++i) {
      const EntrySpec& e = *out->specs[i];
      const uint32_t bytes = ValueBytes(e);
      // A pinned note already has its span, so taking space for it again would leave a hole and
      // lose the offset it must keep.
      out->value_at[i] = bytes == 0                                          ? 0
                         : e.value == Value::kMakerNote && pinned_note_ != 0 ? pinned_note_
                                                                             : space->Take(bytes);
    }
  }

  // Keeps the maker note where the photo had it, so that offsets counted from the TIFF header
  // inside it stay valid; false when it cannot stay there.
  bool PinMakerNote(Allocator* space) {
    const int row = FindRow(37500);
    const uint32_t at = info_->maker_note_offset;
    const EntrySpec note{37500, 37500, kUndefined, Value::kMakerNote, When::kHeld};
    // A note of up to 4 bytes sits inside its entry and has no place to keep, and an offset of 0
    // gives none to return to.
    if (at == 0 || !Wanted(note) || ValueBytes(note) == 0) return false;
    // On refusal pinned_note_ stays 0, and Lay() gives the note an ordinary place in the value
    // area.
    if (!space->Pin(at, info_->owned_size[row] + 8)) return false;
    pinned_note_ = at;
    return true;
  }

  // Writes a laid-out directory; tiff is the TIFF structure's first byte.
  void Write(const Laid& laid, uint8_t* tiff, uint32_t next) const {
    // The laid-out entries are written as they stand, without asking Wanted() again, so the count
    // and the offsets match the space that was reserved.
    PutLe16(tiff + laid.at, laid.entries);
    for (uint32_t i = 0; i < laid.entries; ++i)
      WriteEntry(*laid.specs[i], tiff, tiff + laid.at + 2 + 12 * i, laid.value_at[i]);
    PutLe32(tiff + laid.at + 2 + 12 * laid.entries, next);
  }

 private:
  // Fills one 12-byte entry: tag, type, count, then the value or its offset. Bytes that a short
  // value leaves untouched rely on the buffer having been zeroed.
  void WriteEntry(const EntrySpec& e, uint8_t* tiff, uint8_t* entry, uint32_t value_at) const {
    const uint8_t* f = Field(e.tag);
    const int row = FindRow(e.tag);
    uint32_t count = 1;
    uint8_t* inline_value = entry + 8;
    // Mirrors ValueBytes(): up to 4 bytes go into the entry, anything larger goes to value_at with
    // its offset in the entry.
    auto place = [&](const void* bytes, uint32_t size) {
      if (size <= 4) {
        std::memcpy(inline_value, bytes, size);
      } else {
        PutLe32(inline_value, value_at);
        std::memcpy(tiff + value_at, bytes, size);
      }
    };
    switch (e.value) {
      case Value::kShortField: {
        uint32_t v = 0;
        // A u16 field is read as 2 bytes, since the next two in its slot are not part of it; a u32
        // field is read whole and its low 16 bits are written.
        std::memcpy(&v, f, FixedSize(kTagTable[row].form) < 4 ? 2 : 4);
        PutLe16(inline_value, v);
        break;
      }
      case Value::kRationalField: {
        const uint32_t size = FixedSize(kTagTable[row].form);
        // 8 bytes make one rational and 24 make three, which is also the most that out can hold.
        count = size / 8;
        uint8_t out[24];
        // Converted word by word, because a rational is two separate 32-bit numbers in the file's
        // byte order.
        for (uint32_t i = 0; i < size / 4; ++i) PutLe32(out + 4 * i, Word(f + 4 * i));
        place(out, size);
        break;
      }
      case Value::kText:
        count = TextLength(e.tag) + 1;
        place(TextOf(e.tag) != nullptr ? TextOf(e.tag) : "", count);
        break;
      case Value::kDate:
        count = 20;
        place(f, 20);
        break;
      case Value::kBytes4:
        count = 4;
        std::memcpy(inline_value, f, 4);
        break;
      case Value::kByte:
        inline_value[0] = f[0];
        break;
      case Value::kChar:
        // The character and its NUL; the NUL is the zero already in the buffer.
        count = 2;
        inline_value[0] = f[0];
        break;
      case Value::kIso: {
        count = info_->count[row];
        const auto* values = reinterpret_cast<const uint16_t*>(info_->owned[row]);
        uint8_t* out = count <= 2 ? inline_value : tiff + value_at;
        if (count > 2) PutLe32(inline_value, value_at);
        // Each value is put in little-endian order by itself, both inside the entry and in the
        // value area.
        for (uint32_t i = 0; i < count; ++i) PutLe16(out + 2 * i, values[i]);
        break;
      }
      case Value::kTwoShorts: {
        uint16_t pair[2];
        std::memcpy(pair, f, 4);
        count = 2;
        PutLe16(inline_value, pair[0]);
        PutLe16(inline_value + 2, pair[1]);
        break;
      }
      case Value::kMakerNote:
        count = info_->owned_size[row];
        place(info_->owned[row], count);
        break;
      case Value::kCoded: {
        const uint32_t length = TextLength(e.tag);
        // The text's NUL is not written and not counted: "Rome" gives a count of 12.
        count = length + 8;
        PutLe32(inline_value, value_at);
        std::memcpy(tiff + value_at, kAsciiCode, 8);
        std::memcpy(tiff + value_at + 8, TextOf(e.tag), length);
        break;
      }
      case Value::kExifPointer:
        // The directory offsets must have been stored in the builder by now, which is why every
        // directory is laid out before the first one is written.
        PutLe32(inline_value, exif_ifd);
        break;
      case Value::kGpsPointer:
        PutLe32(inline_value, gps_ifd);
        break;
      case Value::kInteropPointer:
        PutLe32(inline_value, interop_ifd);
        break;
    }
    PutLe16(entry, e.file_tag);
    PutLe16(entry + 2, e.type);
    PutLe32(entry + 4, count);
  }

  const MEXIF_INFO* info_;
  // 0 stands for no pinned note. It cannot be a real place, as the allocator starts at 8 and
  // refuses a pin below that.
  uint32_t pinned_note_ = 0;
};

// The thumbnail directory: the tags the photo's own had (all of them for a new one), and the
// thumbnail's place and length.
struct ThumbnailLayout {
  uint32_t ifd = 0, resolutions = 0, data = 0;
};

// The tags of a new thumbnail directory: its size and orientation belong to uncompressed
// thumbnails only.
constexpr uint32_t kNewThumbnailTags = kThumbnailCompressionTag | kThumbnailXResolutionTag |
                                       kThumbnailYResolutionTag | kThumbnailUnitTag;

// The kThumbnailDirectoryRead bit tells a directory that came from the photo, even one with no
// other bits set, from a new one.
uint32_t ThumbnailTags(const MEXIF_INFO* info) {
  return (info->thumbnail_tags & kThumbnailDirectoryRead) != 0 ? info->thumbnail_tags
                                                               : kNewThumbnailTags;
}

uint32_t ThumbnailEntries(const MEXIF_INFO* info) {
  // Starts at 2 for the thumbnail's offset and length, which are written in every case. The rest
  // must equal the number of rows that WriteThumbnailIfd() keeps, so a tag bit has to lie below
  // kThumbnailDirectoryRead and have a row there. A new directory has 4 + 2 = 6 entries and takes
  // 78 bytes.
  uint32_t n = 2;
  for (uint32_t bit = 1; bit < kThumbnailDirectoryRead; bit <<= 1)
    n += (ThumbnailTags(info) & bit) != 0 ? 1 : 0;
  return n;
}

void WriteThumbnailIfd(const MEXIF_INFO* info, uint8_t* tiff, const ThumbnailLayout& at,
                       const uint8_t* thumbnail, uint32_t size) {
  const uint32_t tags = ThumbnailTags(info);
  // True for a new directory, which uses fixed values in place of the record's: compression 6
  // (JPEG) and 72/1 for both resolutions.
  const bool whole = (info->thumbnail_tags & kThumbnailDirectoryRead) == 0;
  const bool x_read = !whole && (tags & kThumbnailXResolutionTag) != 0;
  const bool y_read = !whole && (tags & kThumbnailYResolutionTag) != 0;
  // Listed in ascending tag order, which the loop below keeps while it skips rows. A bit of 0
  // marks the two rows that cannot be left out.
  struct {
    uint32_t bit;
    uint16_t tag, type;
    uint32_t value;
  } const entries[9] = {
      {kThumbnailWidthTag, 256, kLong, info->thumbnail_width},
      {kThumbnailHeightTag, 257, kLong, info->thumbnail_height},
      {kThumbnailCompressionTag, 259, kShort, whole ? 6u : info->thumbnail_compression},
      {kThumbnailOrientationTag, 274, kShort, info->thumbnail_orientation},
      {kThumbnailXResolutionTag, 282, kRational, at.resolutions},
      {kThumbnailYResolutionTag, 283, kRational, at.resolutions + 8},
      {kThumbnailUnitTag, 296, kShort, whole ? 2u : info->thumbnail_unit},  // inches
      {0, 513, kLong, at.data},
      {0, 514, kLong, size},
  };
  uint32_t n = 0;
  for (const auto& e : entries) {
    if (e.bit != 0 && (tags & e.bit) == 0) continue;
    uint8_t* p = tiff + at.ifd + 2 + 12 * n++;
    PutLe16(p, e.tag);
    PutLe16(p + 2, e.type);
    PutLe32(p + 4, 1);
    if (e.type == kShort)
      PutLe16(p + 8, e.value);
    else
      PutLe32(p + 8, e.value);
  }
  PutLe16(tiff + at.ifd, n);
  PutLe32(tiff + at.ifd + 2 + 12 * n, 0);
  const uint32_t* read = info->thumbnail_resolution;
  // Both rationals are filled in even if their entries were skipped, as their 16 bytes are
  // reserved either way.
  PutLe32(tiff + at.resolutions, x_read ? read[0] : 72);
  PutLe32(tiff + at.resolutions + 4, x_read ? read[1] : 1);
  PutLe32(tiff + at.resolutions + 8, y_read ? read[2] : 72);
  PutLe32(tiff + at.resolutions + 12, y_read ? read[3] : 1);
  // With no thumbnail bytes the reserved area keeps the zeros of the buffer, and the entries still
  // give its offset and length.
  if (thumbnail != nullptr) std::memcpy(tiff + at.data, thumbnail, size);
}

}  // namespace

// Lays everything out, checks the sizes, allocates once and then writes. Past the allocation
// nothing can fail, so no error path has a buffer to free. On success the caller owns the buffer
// and gives it back through MeFreeExifData().
uint32_t MakeExifSegment(const MEXIF_INFO* info, bool with_thumbnail, const uint8_t* thumbnail,
                         uint32_t thumbnail_size, const uint8_t* blob, uint32_t blob_size,
                         uint8_t** out, uint32_t* out_size) {
  // The results are cleared before the other checks, so a caller that passed both pointers finds
  // null and 0 after a failure.
  if (out == nullptr || out_size == nullptr) return kInvalid;
  *out = nullptr;
  *out_size = 0;
  if (info == nullptr || info->kind != MEXIF_KIND_FULL) return kInvalid;
  // Tested before the layout, whose offsets are 32-bit sums that a huge size could wrap.
  if (thumbnail_size > kMaxSegmentLength) return kInvalid;
  Builder b(info);
  Allocator space(8);
  Laid ifd0, exif, interop, gps;
  // The maker note keeps its place; everything else is laid out around it.
  b.PinMakerNote(&space);
  b.Lay(kIfd0, &space, &ifd0);
  // Laid out without a condition, because IFD0 carries the Exif pointer in every case.
  b.Lay(kExifIfd, &space, &exif);
  b.exif_ifd = exif.at;
  // Asked once and used for both laying out and writing, so a directory without a place is not
  // written.
  const bool writes_interop = b.WritesInterop();
  const bool writes_gps = b.WritesGps();
  if (writes_interop) {
    b.Lay(kInteropIfd, &space, &interop);
    b.interop_ifd = interop.at;
  }
  if (writes_gps) {
    b.Lay(kGpsIfd, &space, &gps);
    b.gps_ifd = gps.at;
  }
  ThumbnailLayout t1;
  if (with_thumbnail) {
    t1.ifd = space.Take(2 + 12 * ThumbnailEntries(info) + 4);
    t1.resolutions = space.Take(16);
    t1.data = space.Take(thumbnail_size);
    space.Pad(kThumbnailTail);
  }
  // The length field counts itself but not the marker, hence app1 - 2. The TIFF structure can take
  // up to 65527 bytes: 65527 + 10 - 2 = 65535.
  const uint64_t app1 = uint64_t{space.end()} + kTiffStart;
  // The segment's length field is 16 bits wide.
  if (app1 - 2 > kMaxSegmentLength) return kInvalid;
  // Rounds up: a blob of 131037 bytes is two full pieces and one byte, so it makes 3 pieces. An
  // empty blob makes none, and the loop below does not touch the blob pointer.
  const uint64_t pieces = (uint64_t{blob_size} + kPieceBytes - 1) / kPieceBytes;
  const uint64_t total = app1 + blob_size + kPieceHeader * pieces;
  // Also keeps the casts to 32 bits exact and the piece index within 16 bits.
  if (total > 0x7FFFFFFF) return kInvalid;
  auto* buffer = static_cast<uint8_t*>(MMemAlloc(nullptr, static_cast<uint32_t>(total)));
  if (buffer == nullptr) return kNoMemory;
  // Much of the output is never written explicitly and depends on this: gaps between aligned
  // blocks, padding in short values, the bytes after the maker note and the tail after the
  // thumbnail.
  MMemSet(buffer, 0, static_cast<uint32_t>(total));
  const uint8_t head[kTiffStart + 4] = {0xFF, 0xE1, 0, 0,   'E', 'x', 'i',
                                        'f',  0,    0, 'I', 'I', 42,  0};
  std::memcpy(buffer, head, sizeof(head));
  PutBe16(buffer + 2, static_cast<uint32_t>(app1 - 2));
  uint8_t* tiff = buffer + kTiffStart;
  // Not a constant 8: a maker note pinned near the start can push IFD0 behind it.
  PutLe32(tiff + 4, ifd0.at);
  // IFD0 links to the thumbnail directory as the next one; the other directories end their chain
  // with 0.
  b.Write(ifd0, tiff, with_thumbnail ? t1.ifd : 0);
  b.Write(exif, tiff, 0);
  if (writes_interop) b.Write(interop, tiff, 0);
  if (writes_gps) b.Write(gps, tiff, 0);
  if (with_thumbnail) WriteThumbnailIfd(info, tiff, t1, thumbnail, thumbnail_size);
  uint8_t* piece = buffer + app1;
  for (uint32_t i = 0; i < pieces; ++i) {
    const uint32_t bytes = i + 1 < pieces ? kPieceBytes : blob_size - i * kPieceBytes;
    const uint8_t header[kPieceHeader] = {0xFF, 0xE2, 0, 0, 'F', 'P', 'X', 'R', 0, 0, 2};
    std::memcpy(piece, header, kPieceHeader);
    // The 17 header bytes less the two of the marker. Segment lengths are big-endian as in the
    // rest of JPEG, unlike the piece index below.
    PutBe16(piece + 2, bytes + 15);
    PutLe16(piece + 11, i);
    std::memcpy(piece + kPieceHeader, blob + uint64_t{i} * kPieceBytes, bytes);
    piece += kPieceHeader + bytes;
  }
  *out = buffer;
  *out_size = static_cast<uint32_t>(total);
  return kOk;
}

}  // namespace portrix::exif

using portrix::exif::MakeExifSegment;

extern "C" {

PORTRIX_API MUInt32 MeMakeExifData(MEXIF_INFO* info, MUInt32 with_thumbnail, MUInt8** out,
                                   MUInt32* size) {
  // The thumbnail area asked for without bytes stays zero.
  static constexpr uint32_t kBlankThumbnail = 10;
  return MakeExifSegment(info, with_thumbnail != 0, nullptr, with_thumbnail ? kBlankThumbnail : 0,
                         nullptr, 0, out, size);
}

// A null thumbnail means no thumbnail directory, whatever size is passed. A non-null one of size 0
// still gets a directory, with a length of 0.
PORTRIX_API MUInt32 MeMakeExifDataEx(MEXIF_INFO* info, const MUInt8* thumbnail,
                                     MUInt32 thumbnail_size, MUInt8** out, MUInt32* size) {
  return MakeExifSegment(info, thumbnail != nullptr, thumbnail,
                         thumbnail != nullptr ? thumbnail_size : 0, nullptr, 0, out, size);
}

PORTRIX_API MUInt32 MeMakeExifDataWithExternStream(MEXIF_INFO* info, const MUInt8* thumbnail,
                                                   MUInt32 thumbnail_size, const MUInt8* blob,
                                                   MInt32 blob_size, MUInt8** out, MUInt32* size) {
  // The size is signed here; a zero or negative one counts as no blob, so it cannot turn into a
  // huge unsigned size.
  const bool has_blob = blob != nullptr && blob_size >= 1;
  return MakeExifSegment(info, thumbnail != nullptr, thumbnail,
                         thumbnail != nullptr ? thumbnail_size : 0, has_blob ? blob : nullptr,
                         has_blob ? static_cast<uint32_t>(blob_size) : 0, out, size);
}

// Counterpart of the MMemAlloc() in MakeExifSegment(), with the same null first argument; buffers
// from the three calls above belong here and not in free().
PORTRIX_API void MeFreeExifData(MUInt8* buffer) { MMemFree(nullptr, buffer); }

}  // extern "C"
