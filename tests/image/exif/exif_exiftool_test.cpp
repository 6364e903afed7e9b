// The tags read from published photos, and from files laid out here, equal those that the
// reference tool reads from the same files.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "exif_fixtures.h"
#include "image/exif/exif_info.h"
#include "portrix/exif.h"
#include "portrix/exif_handle.h"
#include "portrix/stream.h"
#include "support/read_file.h"
#include "support/shared_files.h"

namespace portrix::test {
namespace {

using exif::Directory;
using exif::Form;

// (group, tag) -> the values the tool printed, numbers unformatted.
using ToolTags = std::multimap<std::pair<std::string, uint32_t>, std::string>;

// Runs the exiftool command on JPEG files and checks that the library reads the same Exif values,
// thumbnails and untouched data from them. RunTool turns the tool's listing into a multimap, and
// CompareWithTool walks the library's tag table, looks each compared row up there by group and
// tag, and lets Matches bring the two forms of a value together. The tests feed it published
// photos, small files built in both byte orders, rewritten Exif segments and photos edited in
// place. Each test first asks whether the tool runs at all and skips if not. Changed files are
// written under /tmp, so the shared photos are only read.
bool HaveTool() { return std::system("exiftool -ver > /dev/null 2>&1") == 0; }

// Parses one line per tag. A line such as "[IFD0] 271 Make : Abc" becomes the key {"IFD0", 271}
// with the value "Abc". The options matter to the parser: -G1 gives the bracketed group, -D the
// decimal id, -n the unformatted numbers, -a keeps duplicates, and -e leaves out the tags that the
// tool computes itself. If the pipe can't be opened, the map comes back empty.
ToolTags RunTool(const std::string& path) {
  ToolTags tags;
  const std::string command = "exiftool -a -u -n -G1 -D -s -e '" + path + "' 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return tags;
  char line[4096];
  while (std::fgets(line, sizeof(line), pipe) != nullptr) {
    std::string text(line);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    // Lines without a leading group are passed over, which also drops most continuations of a line
    // longer than the buffer.
    if (text.empty() || text[0] != '[') continue;
    const size_t close = text.find(']');
    const size_t colon = text.find(" : ");
    if (close == std::string::npos || colon == std::string::npos) continue;
    std::istringstream fields(text.substr(close + 1, colon - close - 1));
    std::string id;
    fields >> id;
    // The tool prints "-" where a tag has no numeric id. Such a line must go before std::stoul,
    // which throws on text that is not a number.
    if (id.empty() || id == "-") continue;
    tags.emplace(std::make_pair(text.substr(1, close - 1), uint32_t(std::stoul(id))),
                 text.substr(colon + 3));
  }
  pclose(pipe);
  return tags;
}

// Only trailing spaces and zero bytes go; leading spaces still count as a difference.
std::string Trim(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
  return text;
}

// Copies the bytes instead of casting the pointer, so p needs no alignment. The four bytes are
// taken in the machine's own order.
uint32_t Word(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

bool Close(double a, double b) { return std::fabs(a - b) <= 1e-6 * std::max(1.0, std::fabs(b)); }

// Reading stops at the first word that is not a number, so "100 200" gives two values and "undef"
// gives none. Callers must check the size before they index.
std::vector<double> NumbersOf(const std::string& text) {
  std::vector<double> out;
  std::istringstream in(text);
  double v;
  while (in >> v) out.push_back(v);
  return out;
}

// Tags whose numerator and denominator are read as int32_t. The fixture below stores -2/3 under
// 37380; read unsigned, its numerator would be 4294967294.
bool SignedRational(uint32_t tag) { return tag == 37377 || tag == 37379 || tag == 37380; }

// Our value of a row as the tool would print it; "" where there is nothing to compare.
// Returns false when the values differ.
bool Matches(const MEXIF_INFO* info, int row, const std::string& tool, std::string* ours) {
  // The same row number indexes the tag table and the info's fixed, owned and count arrays, so a
  // row must come from a walk over kTagTable.
  const exif::TagRow& r = exif::kTagTable[row];
  const uint8_t* f = info->fixed[row];
  const std::vector<double> numbers = NumbersOf(tool);
  // Records our value for the failure message, then compares it with the first number the tool
  // printed. A text without numbers counts as a mismatch.
  auto number = [&](double v) {
    *ours = std::to_string(v);
    return !numbers.empty() && Close(v, numbers[0]);
  };
  // Takes eight bytes, the numerator and then the denominator. A zero denominator gives 0.0 to
  // avoid the division; the cases below return before they get that far.
  auto rational = [&](const uint8_t* p, bool is_signed) {
    const uint32_t n = Word(p), d = Word(p + 4);
    return d == 0 ? 0.0 : (is_signed ? double(int32_t(n)) / int32_t(d) : double(n) / d);
  };
  switch (r.form) {
    case Form::kU8:
      // These one-byte rows hold a letter, such as the "S" in the fixture's GPS directory, so they
      // are compared as text and not as a number.
      if (r.tag == 1 || r.tag == 3) {
        *ours = std::string(1, char(f[0]));
        return Trim(tool) == *ours;
      }
      return number(f[0]);
    case Form::kU16: {
      uint16_t v;
      std::memcpy(&v, f, 2);
      return number(v);
    }
    case Form::kU32:
      // Only the low 16 bits of 37383 take part in the comparison.
      return r.tag == 37383 ? number(Word(f) & 0xFFFF) : number(Word(f));
    case Form::kOffset:
      if (r.tag != exif::kTagThumbnailLength) return true;
      return number(Word(f));
    case Form::kRational:
      if (Word(f + 4) == 0) return true;  // the tool prints undefined values its own way
      // The tool turns APEX values into seconds and f-numbers.
      if (r.tag == 37377) return number(std::pow(2.0, -rational(f, true)));
      // The f-number is two to the power of half the stored value: 6/1 gives 2^3, so the tool
      // should print 8.
      if (r.tag == 37378 || r.tag == 37381) return number(std::pow(2.0, rational(f, false) / 2));
      return number(rational(f, SignedRational(r.tag)));
    case Form::kRational3: {
      // One undefined part makes the whole sum undefined, so all three denominators are checked
      // before the division.
      if (Word(f + 4) == 0 || Word(f + 12) == 0 || Word(f + 20) == 0) return true;
      // Degrees, minutes and seconds become one decimal number. The fixture's 33/1, 52/1, 1230/100
      // gives 33 + 52/60 + 12.3/3600, about 33.870083.
      const double degrees =
          rational(f, false) + rational(f + 8, false) / 60 + rational(f + 16, false) / 3600;
      return number(degrees);
    }
    case Form::kTwoU16: {
      uint16_t v[2];
      std::memcpy(v, f, 4);
      *ours = std::to_string(v[0]) + " " + std::to_string(v[1]);
      return numbers.size() >= 2 && numbers[0] == v[0] && numbers[1] == v[1];
    }
    case Form::kBytes4:
      if (r.tag == 37121 || r.tag == 0) {
        *ours = std::to_string(f[0]) + " " + std::to_string(f[1]) + " " + std::to_string(f[2]) +
                " " + std::to_string(f[3]);
        // The tool leaves out trailing zeros.
        for (size_t i = 0; i < 4; ++i) {
          // Numbers the tool left out count as zero, so the bytes 2 2 0 0 match both "2 2" and "2
          // 2 0 0" but not "2 2 1".
          if ((i < numbers.size() ? numbers[i] : 0.0) != f[i]) return false;
        }
        return numbers.size() <= 4;
      }
      *ours = std::string(reinterpret_cast<const char*>(f), 4);
      // The other four-byte rows hold characters without a terminator, which is why the string
      // above is built with an explicit length of 4.
      return Trim(tool) == Trim(*ours);
    case Form::kDateTime:
      *ours = reinterpret_cast<const char*>(f);
      // An empty date on our side passes whatever the tool printed.
      return ours->empty() || Trim(tool) == *ours;
    case Form::kText:
    case Form::kCodedText:
      *ours = info->owned[row] == nullptr ? "" : reinterpret_cast<const char*>(info->owned[row]);
      if (r.form == Form::kCodedText && ours->empty()) return true;  // Unicode texts are not kept
      return Trim(tool) == Trim(*ours);
    case Form::kIsoValues: {
      const auto* values = reinterpret_cast<const uint16_t*>(info->owned[row]);
      *ours = std::to_string(values[0]);
      // Only the first value is compared, even where the row holds several.
      return !numbers.empty() && numbers[0] == values[0];
    }
    default:
      return true;  // the tool takes maker notes apart
  }
}

// IFD0 and Exif rows are looked up in both groups, so a tag still matches when a file keeps it in
// the other of the two directories.
std::vector<std::string> GroupsOf(Directory directory) {
  switch (directory) {
    case Directory::kIfd0:
    case Directory::kExif:
      return {"IFD0", "ExifIFD"};
    case Directory::kGps:
      return {"GPS"};
    case Directory::kInterop:
      return {"InteropIFD"};
    case Directory::kIfd1:
      return {"IFD1"};
  }
  return {};
}

// The library has its own numbers for the two interoperability tags, while the tool reports the
// ids 1 and 2 stored in the file. Other tags have the same number on both sides.
uint32_t FileTag(uint32_t tag) {
  if (tag == MEXIF_TAG_INTEROP_INDEX) return 1;
  if (tag == MEXIF_TAG_INTEROP_VERSION) return 2;
  return tag;
}

// Offsets and the GPS pointer tell where data lies and not what a photo says, so there is no value
// to compare. The thumbnail length shares the offset form but is a real value, so it stays in.
bool Compared(const exif::TagRow& row) {
  return row.form != Form::kMakerNote && row.form != Form::kGpsPointer &&
         (row.form != Form::kOffset || row.tag == exif::kTagThumbnailLength);
}

// Reads the file with the library and compares every tag with the tool's reading. Returns the
// library's result.
uint32_t CompareWithTool(const std::string& path) {
  std::vector<uint8_t> bytes = ReadFile(path);
  // An unreadable or empty file gives a nonzero result, so callers that expect 0 fail instead of
  // passing with nothing compared.
  if (bytes.empty()) return ~0u;
  MSTREAM_HANDLE stream = MStreamOpenFromMemoryBlock(bytes.data(), uint32_t(bytes.size()));
  MEXIF_INFO* info = nullptr;
  const uint32_t result = MeGetExifInfo(stream, &info, MEXIF_KIND_FULL);
  MStreamClose(stream);
  const ToolTags tool = RunTool(path);
  if (result != 0) {
    // A refusal is right only where the tool finds no Exif directory either.
    for (const auto& [key, value] : tool) {
      EXPECT_NE(key.first, "IFD0") << path << " refused with " << result;
    }
    return result;
  }
  for (size_t row = 0; row < exif::kTagCount; ++row) {
    const exif::TagRow& r = exif::kTagTable[row];
    if (!Compared(r)) continue;
    std::vector<std::string> seen;
    for (const std::string& group : GroupsOf(r.directory)) {
      // A tag can turn up more than once, in one group or across two, so all the tool's values for
      // it are gathered before the comparison.
      auto [first, last] = tool.equal_range({group, FileTag(r.tag)});
      for (auto it = first; it != last; ++it) {
        if (!Trim(it->second).empty()) seen.push_back(it->second);  // empty texts count as none
      }
    }
    const bool present = info->count[row] != 0;
    if (!present) {
      // seen[0] is evaluated only when the expectation fails, and then seen holds at least one
      // entry.
      EXPECT_TRUE(seen.empty()) << path << ": tag " << r.tag << " not read, the tool has "
                                << seen[0];
      continue;
    }
    // A text that is present but blank matches a tool that shows none, because blank values were
    // already dropped from seen.
    const bool blank_text = (r.form == Form::kText || r.form == Form::kCodedText) &&
                            (info->owned[row] == nullptr ||
                             Trim(reinterpret_cast<const char*>(info->owned[row])).empty());
    if (seen.empty() && blank_text) continue;
    if (seen.empty()) {
      ADD_FAILURE() << path << ": tag " << r.tag << " read, the tool has none";
      continue;
    }
    bool any = false;
    std::string ours;
    // One matching duplicate is enough. Matches is no longer called after the first hit, so on
    // failure ours holds the value from the last attempt.
    for (const std::string& value : seen) any = any || Matches(info, int(row), value, &ours);
    EXPECT_TRUE(any) << path << ": tag " << r.tag << " ours " << ours << ", the tool's " << seen[0];
  }
  MeFreeExifInfo(info);
  return result;
}

TEST(ExifAgainstTool, PublishedPhotos) {
  PORTRIX_REQUIRE_SHARED("formats/jpeg");
  if (!HaveTool()) GTEST_SKIP() << "needs exiftool";
  const std::string folder = SharedPath("formats/jpeg");
  DIR* dir = opendir(folder.c_str());
  ASSERT_NE(dir, nullptr);
  int read = 0;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    // Takes .jpg and .jpeg alike, since ".jp" may stand anywhere in the name. The match is
    // case-sensitive.
    if (name[0] == '.' || name.find(".jp") == std::string::npos) continue;
    const uint32_t result = CompareWithTool(folder + "/" + name);
    // A refusal is only printed here; CompareWithTool has already failed the test if the tool
    // found IFD0 tags in that file.
    if (result == 0)
      ++read;
    else
      std::printf("refused %s: 0x%X\n", name.c_str(), result);
  }
  closedir(dir);
  // Keeps an empty folder, or one where each photo is refused, from passing.
  EXPECT_GT(read, 0);
}

TEST(ExifAgainstTool, FilesOfBothByteOrders) {
  if (!HaveTool()) GTEST_SKIP() << "needs exiftool";
  for (bool big_endian : {false, true}) {
    // The second argument of Pointer is the place of the target in the list given to BuildTiff: 1
    // is exif and 2 is gps. Reordering that list means changing these numbers.
    TiffDirectory ifd0{{Text(271, 2, std::string("Abc", 4)), Numbers(274, 3, {6}),
                        Numbers(282, 5, {300, 1}), Pointer(34665, 1), Pointer(34853, 2)}};
    // The negative numerator checks signed reading in both byte orders. The last text has zero
    // bytes inside, so its length is given: an eight-byte character code and then "note", 12 in
    // all.
    TiffDirectory exif{{Numbers(33434, 5, {1, 60}), Numbers(34855, 3, {400}),
                        Numbers(37380, 10, {uint32_t(-2), 3}), Numbers(41492, 3, {100, 200}),
                        Text(41728, 7, "\3"), Text(37510, 7, std::string("ASCII\0\0\0note", 12))}};
    TiffDirectory gps{{Text(0, 1, std::string("\2\2\0\0", 4)), Text(1, 2, std::string("S", 2)),
                       Numbers(2, 5, {33, 1, 52, 1, 1230, 100})}};
    const Bytes file = JpegWith({ExifSegment(BuildTiff(big_endian, {ifd0, exif, gps}))});
    char path[] = "/tmp/exif_fixture_XXXXXX";
    // mkstemp writes the chosen name into the array, so the template has to be a fresh, writable
    // copy on each round.
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, file.data(), file.size()), ssize_t(file.size()));
    close(fd);
    EXPECT_EQ(CompareWithTool(path), 0u) << (big_endian ? "big-endian" : "little-endian");
    unlink(path);
  }
}

}  // namespace
}  // namespace portrix::test

namespace portrix::test {
namespace {

// Every published photo is read, rewritten by the writer and read again: the tool reads the
// rewritten file as the library does, and every written field keeps its value.
TEST(ExifAgainstTool, RewrittenPhotosReadBack) {
  PORTRIX_REQUIRE_SHARED("formats/jpeg");
  if (!HaveTool()) GTEST_SKIP() << "needs exiftool";
  const std::string folder = SharedPath("formats/jpeg");
  DIR* dir = opendir(folder.c_str());
  ASSERT_NE(dir, nullptr);
  int rewritten = 0;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name[0] == '.' || name.find(".jp") == std::string::npos) continue;
    MSTREAM_HANDLE stream = MStreamOpenFromFileS((folder + "/" + name).c_str(), MSTREAM_MODE_READ);
    ASSERT_NE(stream, nullptr);
    MEXIF_INFO* original = nullptr;
    const uint32_t read = MeGetExifInfo(stream, &original, MEXIF_KIND_FULL);
    MStreamClose(stream);
    // Photos the library refuses have nothing to rewrite; PublishedPhotos judges the refusals.
    if (read != 0) continue;
    MUInt8* segment = nullptr;
    MUInt32 size = 0;
    ASSERT_EQ(MeMakeExifData(original, 0, &segment, &size), 0u) << name;
    // The new file carries only the rewritten Exif segment and not the photo's own image. The
    // segment is copied here, so it can be freed on the next line.
    const Bytes file = JpegWith({Bytes(segment, segment + size)});
    MeFreeExifData(segment);
    char path[] = "/tmp/exif_rewrite_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, file.data(), file.size()), ssize_t(file.size()));
    close(fd);
    EXPECT_EQ(CompareWithTool(path), 0u) << name;
    MEXIF_INFO* again = nullptr;
    {
      Bytes bytes(file);
      MSTREAM_HANDLE s = MStreamOpenFromMemoryBlock(bytes.data(), uint32_t(bytes.size()));
      ASSERT_EQ(MeGetExifInfo(s, &again, MEXIF_KIND_FULL), 0u) << name;
      MStreamClose(s);
    }
    unlink(path);
    for (size_t row = 0; row < exif::kTagCount; ++row) {
      const exif::TagRow& r = exif::kTagTable[row];
      // Only rows present both before and after the rewrite are compared.
      if (again->count[row] == 0 || original->count[row] == 0 || r.form == Form::kOffset ||
          r.form == Form::kGpsPointer)
        continue;  // offsets move
      if (exif::IsOwned(r.form)) {
        const char* a = reinterpret_cast<const char*>(original->owned[row]);
        const char* b = reinterpret_cast<const char*>(again->owned[row]);
        // Maker notes and ISO values are binary and may contain zero bytes, so they are compared
        // by size and content. The other owned values are texts, where a null pointer equals an
        // empty string.
        if (r.form == Form::kMakerNote || r.form == Form::kIsoValues) {
          EXPECT_EQ(original->owned_size[row], again->owned_size[row]) << name << " tag " << r.tag;
          EXPECT_EQ(std::memcmp(a, b, original->owned_size[row]), 0) << name << " tag " << r.tag;
        } else {
          EXPECT_STREQ(a == nullptr ? "" : a, b == nullptr ? "" : b) << name << " tag " << r.tag;
        }
      } else {
        // Fixed values must match byte for byte, not just in value: 1/60 written back as 2/120
        // would fail.
        EXPECT_EQ(std::memcmp(original->fixed[row], again->fixed[row], exif::FixedSize(r.form)), 0)
            << name << " tag " << r.tag;
      }
    }
    MeFreeExifInfo(again);
    MeFreeExifInfo(original);
    ++rewritten;
  }
  closedir(dir);
  EXPECT_GT(rewritten, 0);
}

}  // namespace
}  // namespace portrix::test

namespace portrix::test {
namespace {

// The Exif thumbnail cut out of every published photo is the one the tool extracts.
TEST(ExifAgainstTool, PublishedThumbnails) {
  PORTRIX_REQUIRE_SHARED("formats/jpeg");
  if (!HaveTool()) GTEST_SKIP() << "needs exiftool";
  const std::string folder = SharedPath("formats/jpeg");
  DIR* dir = opendir(folder.c_str());
  ASSERT_NE(dir, nullptr);
  int found = 0;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name[0] == '.' || name.find(".jp") == std::string::npos) continue;
    const std::string path = folder + "/" + name;
    Bytes expected;
    FILE* pipe =
        popen(("exiftool -b -IFD1:ThumbnailImage '" + path + "' 2>/dev/null").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    // An int and not a char, so that a 0xFF byte in the image is not taken for EOF.
    int c;
    while ((c = std::fgetc(pipe)) != EOF) expected.push_back(uint8_t(c));
    pclose(pipe);
    MSTREAM_HANDLE stream = MStreamOpenFromFileS(path.c_str(), MSTREAM_MODE_READ);
    ASSERT_NE(stream, nullptr);
    MUInt8* thumbnail = nullptr;
    MUInt32 size = 0;
    const uint32_t result = MeGetThumbnailData(stream, &thumbnail, &size);
    MStreamClose(stream);
    if (result == 0) {
      EXPECT_EQ(Bytes(thumbnail, thumbnail + size), expected) << name;
      ++found;
    } else {
      // The library may refuse only where the tool extracts no thumbnail either.
      EXPECT_TRUE(expected.empty()) << name << " refused with " << result;
    }
    MeFreeThumbnailData(thumbnail);
  }
  closedir(dir);
  EXPECT_GT(found, 0);
}

}  // namespace
}  // namespace portrix::test

namespace portrix::test {
namespace {

// Returns the tool's raw output. Chunks are appended by length, so zero bytes in binary data
// survive. A failed start and a missing tag both give an empty string. Callers must quote paths
// themselves.
std::string ToolOutput(const std::string& arguments) {
  std::string out;
  FILE* pipe = popen(("exiftool " + arguments + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return out;
  char chunk[4096];
  size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof(chunk), pipe)) > 0) out.append(chunk, got);
  pclose(pipe);
  return out;
}

// The parts of a photo an edit must not touch: every leading metadata segment that is not
// the Exif APP1 or an "FPXR" APP2, in order, and everything from the first image segment on.
struct Untouched {
  // Whole segments, with their marker and length bytes.
  std::vector<Bytes> foreign;
  Bytes image;
  bool operator==(const Untouched&) const = default;
};

// Starts behind the two-byte start marker and walks from segment to segment until a marker is
// neither APP0 to APP15 nor a comment. What follows from there is the image, including a trailer
// behind its end.
Untouched UntouchedOf(const Bytes& file) {
  Untouched parts;
  size_t at = 2;
  while (at + 4 <= file.size()) {
    while (at + 1 < file.size() && file[at] == 0xFF && file[at + 1] == 0xFF) ++at;
    // The loop above has passed over fill bytes, so at stands on the last 0xFF before the marker
    // code. Fill between segments is therefore not part of the comparison.
    const uint8_t marker = file[at + 1];
    if (!((marker >= 0xE0 && marker <= 0xEF) || marker == 0xFE)) break;
    // The big-endian length counts its own two bytes but not the marker: a segment at 2 with
    // length 16 ends at 2 + 2 + 16 = 20.
    const size_t end = at + 2 + (file[at + 2] << 8 | file[at + 3]);
    const Bytes segment(file.begin() + at, file.begin() + std::min(end, file.size()));
    // The literal's own terminator supplies the second zero byte, so six bytes are compared behind
    // the marker and length, which is why ten are required.
    const bool exif =
        marker == 0xE1 && segment.size() >= 10 && std::memcmp(&segment[4], "Exif\0", 6) == 0;
    const bool fpxr =
        marker == 0xE2 && segment.size() >= 8 && std::memcmp(&segment[4], "FPXR", 4) == 0;
    if (!exif && !fpxr) parts.foreign.push_back(segment);
    at = end;
  }
  parts.image.assign(file.begin() + std::min(at, file.size()), file.end());
  return parts;
}

// Returns the status of MdExifDestroy, so an edit that can't be finished shows up here. The stream
// must stay open until the handle is gone, and the file is read again only after the stream is
// closed. The edit function checks its own calls.
MSTATUS EditFile(const std::string& path, const std::function<void(MDEXIF_HANDLE*)>& edit) {
  MSTREAM_HANDLE stream = MStreamOpenFromFileS(path.c_str(), MSTREAM_MODE_READ_UPDATE);
  if (stream == nullptr) return -1;
  MDEXIF_HANDLE* handle = nullptr;
  MSTATUS result = MdExifCreate(nullptr, stream, &handle);
  if (result == 0) {
    edit(handle);
    result = MdExifDestroy(handle);
  }
  MStreamClose(stream);
  return result;
}

// Each kind of edit on every published photo with Exif data: the tool reads the edited file
// as the library does, and the image data, the ICC profile and the foreign segments stay.
TEST(ExifAgainstTool, EditedPhotosReadBack) {
  PORTRIX_REQUIRE_SHARED("formats/jpeg");
  if (!HaveTool()) GTEST_SKIP() << "needs exiftool";
  const std::string folder = SharedPath("formats/jpeg");
  DIR* dir = opendir(folder.c_str());
  ASSERT_NE(dir, nullptr);
  const std::string long_text(3000, 'g');
  Bytes thumbnail = {0xFF, 0xD8, 0xFF, 0xC0, 0, 11, 8, 0, 48, 0, 64, 1, 1, 0x11, 0, 0xFF, 0xD9};
  const Bytes packet(2000, 0x42);
  const Bytes trailer = {1, 2, 3, 1, 0, 0, 1, 'K', 'M', 0, 0, 0, 13, 0xFF, 0xEA};
  // The length includes the terminator: "short" is passed as 6 bytes.
  const auto set_text = [](MDEXIF_HANDLE* h, const std::string& text) {
    EXPECT_EQ(MdExifSetFieldData(h, 270, text.c_str(), int32_t(text.size() + 1)), 0);
  };
  // The steps run in this order on one file, each on top of the last. The description is gone
  // after "deleting", and the thumbnail stays through the later steps, as the checks after the
  // loop expect. "trailer" has to come last because it changes the end of the image data, which
  // the other steps compare with the state before the edits. The lambdas refer to the locals
  // above, which must outlive them.
  const struct Step {
    const char* name;
    std::function<void(MDEXIF_HANDLE*)> edit;
  } steps[] = {
      {"growing", [&](MDEXIF_HANDLE* h) { set_text(h, long_text); }},
      {"shrinking", [&](MDEXIF_HANDLE* h) { set_text(h, "short"); }},
      {"deleting", [&](MDEXIF_HANDLE* h) { EXPECT_EQ(MdExifSetFieldData(h, 270, nullptr, 0), 0); }},
      {"thumbnail",
       [&](MDEXIF_HANDLE* h) {
         EXPECT_EQ(MdExifSetFieldData(h, int32_t(MDEXIF_TAG_THUMBNAIL), thumbnail.data(),
                                      int32_t(thumbnail.size())),
                   0);
       }},
      {"packet",
       [&](MDEXIF_HANDLE* h) {
         // UntouchedOf leaves "FPXR" APP2 segments out, so adding one does not count as a change
         // to the foreign segments.
         EXPECT_EQ(MdExifSetFieldData(h, int32_t(MDEXIF_TAG_APP2_BLOCK1), packet.data(),
                                      int32_t(packet.size())),
                   0);
       }},
      {"trailer",
       [&](MDEXIF_HANDLE* h) {
         const uint32_t none = 0;
         EXPECT_EQ(MdExifSetFieldData(h, int32_t(0xFFFF00FAu), &none, 4), 0);
       }},
  };
  int edited = 0;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name[0] == '.' || name.find(".jp") == std::string::npos) continue;
    const Bytes original = ReadFile(folder + "/" + name);
    {
      Bytes bytes = original;
      MSTREAM_HANDLE s = MStreamOpenFromMemoryBlock(bytes.data(), uint32_t(bytes.size()));
      MEXIF_INFO* info = nullptr;
      const uint32_t read = MeGetExifInfo(s, &info, MEXIF_KIND_FULL);
      MeFreeExifInfo(info);
      MStreamClose(s);
      // Photos without readable Exif data are skipped before a temporary file is made.
      if (read != 0) continue;
    }
    char path[] = "/tmp/exif_edit_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    Bytes with_trailer = original;
    // Gives each photo the same 15 bytes at its end, so the trailer step has known bytes to check.
    with_trailer.insert(with_trailer.end(), trailer.begin(), trailer.end());
    ASSERT_EQ(write(fd, with_trailer.data(), with_trailer.size()), ssize_t(with_trailer.size()));
    close(fd);
    const std::string quoted = std::string("'") + path + "'";
    const std::string icc = ToolOutput("-b -ICC_Profile " + quoted);
    // The profile and the untouched parts are taken once, before the first edit. Each step is
    // compared with this state, so damage from an early step can't become the new baseline.
    const Untouched before = UntouchedOf(with_trailer);
    for (const Step& step : steps) {
      SCOPED_TRACE(name + " " + step.name);
      ASSERT_EQ(EditFile(path, step.edit), 0);
      const Bytes now = ReadFile(path);
      EXPECT_EQ(CompareWithTool(path), 0u);
      EXPECT_EQ(ToolOutput("-b -ICC_Profile " + quoted), icc);
      Untouched after = UntouchedOf(now);
      if (std::string(step.name) == "trailer") {
        // The trailer's three data bytes became fill; the image before it is the same.
        ASSERT_GE(after.image.size(), trailer.size());
        // The trailer keeps its 15 bytes: 1 2 3 turn into 0xFF and the count falls from 13 to 10,
        // three less for the three bytes given up.
        EXPECT_EQ(Bytes(after.image.end() - 15, after.image.end()),
                  (Bytes{0xFF, 0xFF, 0xFF, 1, 0, 0, 1, 'K', 'M', 0, 0, 0, 10, 0xFF, 0xEA}));
        // Both sides are cut by the trailer's size, so what remains must be the image exactly as
        // it was.
        after.image.resize(after.image.size() - trailer.size());
        EXPECT_EQ(after.foreign, before.foreign);
        EXPECT_EQ(after.image, Bytes(before.image.begin(), before.image.end() - trailer.size()));
      } else {
        EXPECT_EQ(after, before);
      }
    }
    // What was written reads back through the tool too.
    EXPECT_EQ(ToolOutput("-b -ThumbnailImage " + quoted),
              std::string(thumbnail.begin(), thumbnail.end()));
    // The description was deleted in the third step, and no later edit may bring it back.
    EXPECT_EQ(ToolOutput("-s3 -IFD0:ImageDescription " + quoted), "");
    unlink(path);
    ++edited;
  }
  closedir(dir);
  // At least 21 photos must have gone through all the steps, so a mostly refused folder fails.
  EXPECT_GT(edited, 20);
}

}  // namespace
}  // namespace portrix::test
