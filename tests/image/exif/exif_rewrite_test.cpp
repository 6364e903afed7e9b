// Every published photo edited in each of the ways a caller edits metadata, and read by the
// reference tool before and after: every tag keeps its value unless the edit sets or deletes it
// or the README names it among what a rewrite does not keep; the tool warns no more than
// before; the image data from the first frame header on stays byte for byte.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "exif_fixtures.h"
#include "image/exif/exif_tags.h"
#include "portrix/exif.h"
#include "portrix/exif_blocks.h"
#include "portrix/exif_handle.h"
#include "portrix/mexif.h"
#include "portrix/stream.h"
#include "support/read_file.h"
#include "support/shared_files.h"

namespace portrix::test {
namespace {

// One tag as the tool reads it: its group, its number (-1 outside TIFF directories), its name.
struct ToolTag {
  std::string group;
  long id;
  std::string name;
  // Orders by group, then name, then number. Repeats of one tag compare equal and share a key in
  // the multimap, and a lookup needs all three parts.
  bool operator<(const ToolTag& other) const {
    return std::tie(group, name, id) < std::tie(other.group, other.name, other.id);
  }
};

struct Reading {
  std::multimap<ToolTag, std::string> tags;
  // The counts stay -1 until the tool's Validate line has been read.
  int errors = -1, warnings = -1, minor = -1;
};

// The exit status is 0 only if the shell found the tool and it ran; the test skips itself
// otherwise.
bool HaveTool() { return std::system("exiftool -ver > /dev/null 2>&1") == 0; }

// Reads every file in one run of the tool; path -> reading.
std::map<std::string, Reading> ReadAll(const std::vector<std::string>& paths) {
  std::map<std::string, Reading> out;
  std::string list;
  for (const std::string& path : paths) list += " '" + path + "'";
  // The options make the output comparable: -a keeps repeated tags, -G1 names the exact directory,
  // -n prints raw numbers, -s prints tag names, -D adds decimal numbers and -validate adds the
  // line with the error counts.
  FILE* pipe =
      popen(("exiftool -a -G1 -n -s -D -validate -all" + list + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return out;
  // The tool prints no file header when it is given a single file, so that reading has to be
  // chosen before the first line arrives.
  Reading* current = paths.size() == 1 ? &out[paths[0]] : nullptr;
  std::string line;
  char chunk[8192];
  while (std::fgets(chunk, sizeof(chunk), pipe) != nullptr) {
    line += chunk;
    // A line longer than the chunk arrives in pieces, which are collected until the newline shows
    // up.
    if (line.back() != '\n') continue;
    line.pop_back();
    if (line.rfind("======== ", 0) == 0) {
      // The header mark is nine characters long, and what follows is the path as it was passed in,
      // which becomes the key.
      current = &out[line.substr(9)];
    } else if (current != nullptr && !line.empty() && line[0] == '[') {
      const size_t close = line.find(']');
      // Finds the first separator, so a value that holds " : " itself stays whole. A line such as
      // "[IFD0] 271 Make : Canon" gives group IFD0, number 271, name Make and value Canon.
      const size_t colon = line.find(" : ");
      if (close != std::string::npos && colon != std::string::npos && colon > close) {
        char id[32] = {}, name[256] = {};
        // The widths 31 and 255 leave room for the terminating NUL in each buffer.
        if (std::sscanf(line.c_str() + close + 1, "%31s %255s", id, name) == 2) {
          const ToolTag tag{line.substr(1, close - 1), id[0] == '-' ? -1 : std::atol(id), name};
          const std::string value = line.substr(colon + 3);
          // With -n the Validate value is three numbers: errors, warnings and minor warnings. They
          // go into the counts and stay out of the tags, since the test compares them by its own
          // rule.
          if (tag.name == "Validate")
            std::sscanf(value.c_str(), "%d %d %d", &current->errors, &current->warnings,
                        &current->minor);
          else
            current->tags.emplace(tag, value);
        }
      }
    }
    line.clear();
  }
  pclose(pipe);
  return out;
}

// The tool's own reports and facts about the file as a whole, not tags of the photo.
bool IsFileFact(const ToolTag& tag) {
  return tag.group == "ExifTool" || tag.group == "System" || tag.group == "File" ||
         tag.group == "Composite";
}

// The directories the library rewrites.
bool IsRewrittenGroup(const std::string& group) {
  return group == "IFD0" || group == "ExifIFD" || group == "GPS" || group == "InteropIFD" ||
         group == "IFD1";
}

// Offsets to directories and to the thumbnail, which move with every rewrite.
bool IsPointer(const ToolTag& tag) {
  // The group check matters because a maker note can use the same numbers for its own tags, and
  // those are not excused.
  return IsRewrittenGroup(tag.group) &&
         (tag.id == 34665 || tag.id == 34853 || tag.id == 40965 || tag.id == 513);
}

// A tag of the library's own table, in the directory the library writes it to.
bool InTable(const ToolTag& tag) {
  using exif::Directory;
  // The Interoperability and thumbnail directories are answered before the table lookup because
  // their numbers overlap with others: 2 is also the GPS latitude.
  if (tag.group == "InteropIFD") return tag.id == 1 || tag.id == 2;
  if (tag.group == "IFD1")
    return tag.id == 256 || tag.id == 257 || tag.id == 274 || tag.id == 513 || tag.id == 514;
  // Without this check the cast below would turn -1 into 4294967295.
  if (tag.id < 0) return false;
  const int row = exif::FindRow(static_cast<uint32_t>(tag.id));
  if (row < 0) return false;
  const Directory home = exif::kTagTable[row].directory;
  if (tag.id == 34856 || tag.id == 40964 || tag.id == 41484) return false;  // never written
  if (tag.group == "GPS") return home == Directory::kGps;
  // IFD0 and the Exif directory are interchangeable here. An Exif tag found in IFD0 counts as
  // known, so its move is left to the last class of NotKeptClasses() and not taken for a loss by
  // the first.
  return (tag.group == "IFD0" || tag.group == "ExifIFD") &&
         (home == Directory::kIfd0 || home == Directory::kExif);
}

bool HasTag(const Reading& r, const std::string& group, long id) {
  // Walks the whole map because its key includes the name, which the caller does not have.
  for (const auto& [tag, value] : r.tags)
    if (tag.group == group && tag.id == id) return true;
  return false;
}

// What a rewrite does not keep, as the README names it; each class must be met on the
// published photos, and no tag may go missing outside them. A class sees the tag and the
// readings before and after.
struct NotKept {
  // The text a failure prints when no photo meets the class.
  const char* what;
  std::function<bool(const ToolTag&, const Reading& was, const Reading& now)> covers;
};
const std::vector<NotKept>& NotKeptClasses() {
  // The test tries the classes in this order and credits the first that covers a tag, so a broad
  // class placed early can leave a later one unmet. The position in the list also identifies the
  // class in classes_met.
  static const std::vector<NotKept> classes = {
      {"tags of IFD0, the Exif, GPS and Interoperability directories outside the library's "
       "table, with the blocks they hold",
       [](const ToolTag& t, const Reading&, const Reading&) {
         // PrintIM is a group of its own in the tool's output, so a test on the directories alone
         // would miss it. IFD1 is left to the next two classes.
         return t.group == "PrintIM" ||
                (t.group != "IFD1" && IsRewrittenGroup(t.group) && !InTable(t));
       }},
      {"thumbnail directory tags other than its size, orientation, resolution and place",
       [](const ToolTag& t, const Reading& was, const Reading&) {
         // Applies to a JPEG thumbnail, which tag 513 shows. Numbers 259, 282, 283 and 296 are
         // outside InTable() but not excused either, so losing one of them fails the test.
         return t.group == "IFD1" && !InTable(t) && t.id != 259 && t.id != 282 && t.id != 283 &&
                t.id != 296 && HasTag(was, "IFD1", 513);
       }},
      {"a thumbnail that is not a JPEG, with its directory",
       [](const ToolTag& t, const Reading& was, const Reading&) {
         // With no tag 513 there is no JPEG thumbnail, and the whole directory may change or go.
         return t.group == "IFD1" && !HasTag(was, "IFD1", 513);
       }},
      {"a four-byte field stored shorter is written with four bytes",
       [](const ToolTag& t, const Reading& was, const Reading& now) {
         // The old value must be the start of the new one. "1 2 3" becoming "1 2 3 0" is covered;
         // the added space keeps "1 2 30" from passing as an extension. Both ranges are checked
         // for being empty before they are read.
         auto [a, b] = was.tags.equal_range(t);
         auto [c, d] = now.tags.equal_range(t);
         return t.group == "ExifIFD" && t.id == 37121 && a != b && c != d &&
                c->second.rfind(a->second + " ", 0) == 0;
       }},
      {"maker-note values outside the note, where its offsets are wrong",
       [](const ToolTag& t, const Reading& was, const Reading&) {
         // What is left after these exclusions is treated as maker-note output, and it is excused
         // only if the tool already warned about the note's offsets before the edit.
         if (IsRewrittenGroup(t.group) || IsFileFact(t) || t.group.rfind("XMP", 0) == 0)
           return false;
         for (const auto& [tag, value] : was.tags)
           if (tag.name == "Warning" &&
               value.find("incorrect maker notes offsets") != std::string::npos)
             return true;
         return false;
       }},
      {"an Exif tag in IFD0 moves to the Exif directory",
       [](const ToolTag& t, const Reading& was, const Reading& now) {
         if (t.group != "IFD0") return false;
         // Looks up the same name and number under the Exif directory. The value must be
         // unchanged, so a move that also alters the tag still fails.
         ToolTag moved = t;
         moved.group = "ExifIFD";
         auto [a, b] = was.tags.equal_range(t);
         auto [c, d] = now.tags.equal_range(moved);
         return c != d && a != b && a->second == c->second;
       }},
  };
  return classes;
}

struct Edit {
  const char* name;
  // Edits the file at path; false when the edit failed.
  std::function<bool(const std::string& path)> apply;
  // Tags the edit sets or deletes.
  std::function<bool(const ToolTag&)> touches;
  // True lets the test accept a changed pixel size and, for a photo without Exif data, the
  // defaults of a new record. An edit marked false gets neither allowance.
  bool rewrites_exif;
};

bool WithHandle(const std::string& path, const std::function<bool(MDEXIF_HANDLE*)>& edit) {
  MSTREAM_HANDLE stream = MStreamOpenFromFileS(path.c_str(), MSTREAM_MODE_READ_UPDATE);
  if (stream == nullptr) return false;
  MDEXIF_HANDLE* handle = nullptr;
  bool ok = MdExifCreate(nullptr, stream, &handle) == 0 && handle != nullptr;
  if (ok) ok = edit(handle);
  // Destroy stands first in the condition so that it runs even after a failed edit, and an error
  // it reports fails the edit too. The stream is closed after the handle that uses it.
  if (handle != nullptr) ok = MdExifDestroy(handle) == 0 && ok;
  MStreamClose(stream);
  return ok;
}

// Loads the file into an MExif handle, lets edit change it and writes its Exif data back.
bool WithMExif(const std::string& path, const std::function<bool(MEXIF_HANDLE*)>& edit) {
  MSTREAM_HANDLE stream = MStreamOpenFromFileS(path.c_str(), MSTREAM_MODE_READ_UPDATE);
  if (stream == nullptr) return false;
  MEXIF_HANDLE* handle = nullptr;
  bool ok = MExif_Create(nullptr, &handle) == 0 && MExif_InitFromStream(handle, stream) == 0;
  MUInt32 present = 0, four = 4;
  if (ok) ok = MExif_GetFieldData(handle, 0xFFFF00F2u, &present, &four) == 0;
  // This early return has to release the handle and the stream itself. The file stays untouched
  // and the edit counts as successful.
  if (ok && present == 0) {  // nothing to write back
    MExif_Destroy(handle);
    MStreamClose(stream);
    return true;
  }
  if (ok) ok = edit(handle);
  MUInt8* data = nullptr;
  MUInt32 size = 0;
  // The locked data is passed to the write below, so the unlock and the destroy come after it.
  if (ok) ok = MExif_LockExifData(handle, &data, &size) == 0 && data != nullptr;
  if (ok) ok = MExif_AddExifToJpegFile(stream, data, MInt32(size)) == 0;
  MExif_UnLockExifData(handle);
  MExif_Destroy(handle);
  MStreamClose(stream);
  return ok;
}

const Bytes kThumbnail = {0xFF, 0xD8, 0xFF, 0xC0, 0,    11, 8,    0,   48,
                          0,    64,   1,    1,    0x11, 0,  0xFF, 0xD9};
const char kDescription[] = "Edited in the gallery";

const std::vector<Edit>& Edits() {
  static const std::vector<Edit> edits = {
      {"set a field",
       [](const std::string& path) {
         return WithHandle(path, [](MDEXIF_HANDLE* h) {
           // sizeof counts the terminating NUL, so 22 bytes are stored for 21 letters.
           return MdExifSetFieldData(h, 270, kDescription, sizeof(kDescription)) == 0;
         });
       },
       [](const ToolTag& t) { return t.group == "IFD0" && t.id == 270; }, true},
      {"delete GPS",
       [](const std::string& path) {
         return WithMExif(path, [](MEXIF_HANDLE* h) {
           // Stops at the first tag that cannot be deleted. The touches rule below is wider than
           // this list: it covers the whole GPS group and its pointer in IFD0.
           for (uint32_t tag : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 28u}) {
             if (MExif_DeleteFieldData(h, tag) != 0) return false;
           }
           return true;
         });
       },
       [](const ToolTag& t) { return t.group == "GPS" || (t.group == "IFD0" && t.id == 34853); },
       true},
      {"replace the thumbnail",
       [](const std::string& path) {
         return WithHandle(path, [](MDEXIF_HANDLE* h) {
           return MdExifSetFieldData(h, int32_t(MDEXIF_TAG_THUMBNAIL), kThumbnail.data(),
                                     int32_t(kThumbnail.size())) == 0;
         });
       },
       [](const ToolTag& t) { return t.group == "IFD1"; }, true},
      {"add the photo-edit packet",
       [](const std::string& path) {
         MSTREAM_HANDLE stream = MStreamOpenFromFileS(path.c_str(), MSTREAM_MODE_READ_UPDATE);
         if (stream == nullptr) return false;
         MEXIF_VANTRIM_INFO values{};
         // Gives 17 different values from -40 to 72, so both signs are written.
         for (int i = 0; i < 17; ++i) values.values[i] = i * 7 - 40;
         const bool ok = MExif_AddVantrimInfoToJpegFile(stream, &values) == 0;
         MStreamClose(stream);
         return ok;
       },
       // The packet takes the place of the file's XMP packet.
       [](const ToolTag& t) { return t.group.rfind("XMP", 0) == 0; }, false},
      {"add the trailer",
       [](const std::string& path) {
         MSTREAM_HANDLE stream = MStreamOpenFromFileS(path.c_str(), MSTREAM_MODE_READ_UPDATE);
         if (stream == nullptr) return false;
         MEXIF_HANDLE* handle = nullptr;
         const Bytes data = {'t', 'r', 'a', 'i', 'l', 'e', 'r'};
         MUInt8* trailer = nullptr;
         MUInt32 size = 0;
         // A file with bytes after its EOI takes no trailer, and says so.
         const Bytes file = ReadFile(path);
         // Decides which status counts as success below: 0 for a file that ends in EOI, 0x1006 for
         // one with bytes after it. It is worked out from the file as it was before the call.
         const bool ends_in_eoi =
             file.size() >= 2 && file[file.size() - 2] == 0xFF && file[file.size() - 1] == 0xD9;
         // Each step needs the one before it, and && stops at the first failure. The trailer bytes
         // come from the lock, so they are used before the unlock.
         bool ok =
             MExif_Create(nullptr, &handle) == 0 &&
             MExif_SetFieldData(handle, MEXIF_EXT_DATA, data.data(), MInt32(data.size())) == 0 &&
             MExif_LockExtExifData(handle, &trailer, &size) == 0 &&
             MExif_AddExtExifToJpegFile(stream, trailer, MInt32(size)) ==
                 (ends_in_eoi ? 0u : 0x1006u);
         MExif_UnLockExtExifData(handle);
         MExif_Destroy(handle);
         MStreamClose(stream);
         return ok;
       },
       [](const ToolTag&) { return false; }, false},
      {"write the same record back",
       [](const std::string& path) { return WithMExif(path, [](MEXIF_HANDLE*) { return true; }); },
       [](const ToolTag&) { return false; }, true},
  };
  return edits;
}

// Exif inserted into a photo without it: the photo's Exif APP1 cut out, and a JFIF APP0 in
// front where it had none.
Bytes JfifOnly(const Bytes& file) {
  Bytes kept;
  // Skips the two bytes of the SOI marker.
  size_t at = 2;
  bool jfif = false;
  // Walks the application and comment segments at the front and stops at the first other marker.
  // From there on the file is copied unchanged.
  while (at + 4 <= file.size() && file[at] == 0xFF) {
    const uint8_t marker = file[at + 1];
    if (!((marker >= 0xE0 && marker <= 0xEF) || marker == 0xFE)) break;
    // The stored length counts its own two bytes but not the marker, so a length of 16 ends 18
    // bytes after the start of the segment. The result is held to the file size in case the last
    // segment is cut short.
    const size_t end = std::min(file.size(), at + 2 + (file[at + 2] << 8 | file[at + 3]));
    const Bytes segment(file.begin() + long(at), file.begin() + long(end));
    // The literal's own terminator supplies the second NUL, which makes six bytes to compare after
    // the four of marker and length. An APP1 segment with other content, such as XMP, is kept.
    const bool exif =
        marker == 0xE1 && segment.size() >= 10 && std::memcmp(&segment[4], "Exif\0", 6) == 0;
    jfif =
        jfif || (marker == 0xE0 && segment.size() >= 9 && std::memcmp(&segment[4], "JFIF", 5) == 0);
    if (!exif) kept.insert(kept.end(), segment.begin(), segment.end());
    at = end;
  }
  const Bytes app0 = {0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1, 1, 0, 96, 0, 96, 0, 0};
  // A JFIF segment the photo already had is among the kept ones, so the ready-made one goes in
  // only when none was found.
  Bytes out = Join({Bytes{0xFF, 0xD8}, jfif ? Bytes{} : app0, kept});
  out.insert(out.end(), file.begin() + long(std::min(at, file.size())), file.end());
  return out;
}

const char kMake[] = "Portrix";

// The new record's tags: the field set and the defaults of a new record.
bool SetOnInsertion(const ToolTag& t) {
  // Serves two uses: the touches rule for the insertion case, and the list of tags that may appear
  // when an edit gives a photo its first Exif record.
  if (t.group == "IFD0")
    return t.id == 271 || t.id == 282 || t.id == 283 || t.id == 296 || t.id == 531;
  if (t.group == "IFD1") return true;
  return t.group == "ExifIFD" && (t.id == 36864 || t.id == 37121 || t.id == 40960 ||
                                  t.id == 40961 || t.id == 40962 || t.id == 40963);
}

// The image data: everything from the first frame header to the end but the metadata
// segments among the tables.
Bytes ImageFrom(const Bytes& file) {
  // An empty result means that no marker stood where one was due or that no frame header was
  // found. The caller treats it as a failure.
  size_t at = 2;
  bool frame = false;
  Bytes out;
  while (at + 4 <= file.size()) {
    if (file[at] != 0xFF) return {};
    const uint8_t marker = file[at + 1];
    // A marker may be preceded by extra 0xFF fill bytes, which are stepped over one at a time.
    if (marker == 0xFF) {
      ++at;
      continue;
    }
    // Frame headers lie between 0xC0 and 0xCF, but 0xC4, 0xC8 and 0xCC in that range are not frame
    // headers.
    frame = frame || (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
                      marker != 0xCC);
    // Entropy-coded data follows the scan header and has no segment lengths to walk, so the loop
    // ends here and the rest is copied whole.
    if (marker == 0xDA || marker == 0xD9) break;
    const size_t end = std::min(file.size(), at + 2 + (file[at + 2] << 8 | file[at + 3]));
    const bool metadata = (marker >= 0xE0 && marker <= 0xEF) || marker == 0xFE;
    // Segments before the frame header are left out, and metadata is left out after it too, since
    // an edit may change either.
    if (frame && !metadata)
      out.insert(out.end(), file.begin() + long(at), file.begin() + long(end));
    at = end;
  }
  if (!frame) return {};
  // Runs to the end of the file, so bytes after the EOI are included and an added trailer makes
  // the result longer.
  out.insert(out.end(), file.begin() + long(std::min(at, file.size())), file.end());
  return out;
}

void WriteBytes(const std::string& path, const Bytes& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  // A failed ASSERT returns from this helper but not from the test that called it.
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
  std::fclose(f);
}

std::string Describe(const ToolTag& t) {
  return t.group + ":" + t.name + " (" + std::to_string(t.id) + ")";
}

std::vector<std::string> ValuesOf(const Reading& r, const ToolTag& t) {
  std::vector<std::string> values;
  auto [first, last] = r.tags.equal_range(t);
  // Equal keys keep the order they were inserted in, so repeated tags are compared in the order
  // the tool printed them.
  for (auto it = first; it != last; ++it) values.push_back(it->second);
  return values;
}

TEST(ExifRewrite, EveryEditKeepsWhatItDoesNotChange) {
  PORTRIX_REQUIRE_SHARED("formats/jpeg");
  if (!HaveTool()) GTEST_SKIP() << "needs exiftool";
  const std::string folder = SharedPath("formats/jpeg");
  char scratch[] = "/tmp/exif_rewrite_XXXXXX";
  ASSERT_NE(mkdtemp(scratch), nullptr);
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  ASSERT_NE(dir, nullptr);
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name[0] != '.' && name.find(".jp") != std::string::npos) names.push_back(name);
  }
  closedir(dir);
  ASSERT_FALSE(names.empty());

  // Every edit on its own copy of every photo; the JFIF-only form is its own original.
  const size_t inserted = Edits().size();
  std::vector<std::string> paths;
  std::map<std::string, std::string> before_of;  // edited copy -> the file it started as
  std::map<std::string, size_t> edit_of;
  for (const std::string& name : names) {
    const Bytes original = ReadFile(folder + "/" + name);
    const std::string jfif = std::string(scratch) + "/jfif-" + name;
    WriteBytes(jfif, JfifOnly(original));
    // This copy is never edited. It is the state before the insertion, and it needs a reading of
    // its own because it differs from the published photo.
    paths.push_back(jfif);
    for (size_t e = 0; e <= inserted; ++e) {
      const std::string copy = std::string(scratch) + "/" + std::to_string(e) + "-" + name;
      WriteBytes(copy, e == inserted ? JfifOnly(original) : original);
      before_of[copy] = e == inserted ? jfif : folder + "/" + name;
      edit_of[copy] = e;
      paths.push_back(copy);
    }
  }
  std::vector<std::string> originals;
  for (const std::string& name : names) originals.push_back(folder + "/" + name);
  // The readings before have to be taken ahead of the loop that edits the copies. The second run
  // adds the JFIF-only files, which are among the paths and not among the originals.
  std::map<std::string, Reading> before = ReadAll(originals);
  for (const auto& [path, reading] : ReadAll(paths)) before[path] = reading;

  for (const auto& [copy, e] : edit_of) {
    SCOPED_TRACE(copy);
    bool ok = false;
    if (e < inserted) {
      ok = Edits()[e].apply(copy);
    } else {
      ok = WithHandle(copy, [](MDEXIF_HANDLE* h) {
        return MdExifSetFieldData(h, 271, kMake, sizeof(kMake)) == 0;
      });
    }
    EXPECT_TRUE(ok) << "the edit failed";
  }
  const std::map<std::string, Reading> after = ReadAll(paths);

  std::set<size_t> classes_met;
  int compared = 0;
  for (const auto& [copy, e] : edit_of) {
    const std::string& source = before_of[copy];
    const char* edit_name = e < inserted ? Edits()[e].name : "insert Exif into a JFIF-only photo";
    SCOPED_TRACE(copy + ": " + edit_name);
    ASSERT_TRUE(before.count(source) && after.count(copy));
    const Reading& was = before.at(source);
    const Reading& now = after.at(copy);
    // The cast gives both branches the same type, as the conditional operator needs.
    const std::function<bool(const ToolTag&)> touches =
        e < inserted ? Edits()[e].touches : std::function<bool(const ToolTag&)>(SetOnInsertion);
    const bool rewrites = e < inserted ? Edits()[e].rewrites_exif : true;
    // Tags this lambda accepts are compared neither as changed nor as added.
    auto allowed = [&](const ToolTag& t) {
      if (IsFileFact(t) || touches(t) || IsPointer(t)) return true;
      // Every insertion sets the pixel size from the frame header.
      return rewrites && t.group == "ExifIFD" && (t.id == 40962 || t.id == 40963);
    };
    std::set<ToolTag> seen;
    for (const auto& [tag, value] : was.tags) {
      // The insertion comes first so that allowed tags also land in seen. The later loop relies on
      // that to tell an added tag from an old one. Repeats are skipped because all values are
      // compared at once below.
      if (!seen.insert(tag).second || allowed(tag)) continue;
      const std::vector<std::string> old_values = ValuesOf(was, tag);
      const std::vector<std::string> new_values = ValuesOf(now, tag);
      // Compares whole lists, so losing one of two equal tags counts as a change.
      if (new_values != old_values) {
        size_t c = 0;
        while (c < NotKeptClasses().size() && !NotKeptClasses()[c].covers(tag, was, now)) ++c;
        // The class is noted as met, for the check at the end that none of them goes unused.
        if (c < NotKeptClasses().size()) {
          classes_met.insert(c);
          continue;
        }
        ADD_FAILURE() << Describe(tag) << " was " << old_values[0] << ", now "
                      << (new_values.empty() ? "lost" : new_values[0]);
      }
    }
    for (const auto& [tag, value] : now.tags) {
      // Anything in seen was already judged by the loop above.
      if (seen.count(tag) || allowed(tag)) continue;
      // A photo without Exif data gets a new record, with its defaults.
      if (rewrites && !HasTag(was, "IFD0", 34665) && SetOnInsertion(tag)) continue;
      // The other half of a move out of IFD0: the tag looks new in the Exif directory but is
      // accepted if IFD0 held it before with the same values.
      if (tag.group == "ExifIFD") {
        ToolTag moved = tag;
        moved.group = "IFD0";
        if (was.tags.count(moved) != 0 && ValuesOf(was, moved) == ValuesOf(now, tag)) continue;
      }
      ADD_FAILURE() << Describe(tag) << " added: " << value;
      // Keeps a repeated new tag from being reported once per value.
      seen.insert(tag);
    }
    EXPECT_LE(now.errors, was.errors);
    // The two counts are added up, so a warning that turns into a minor one, or the reverse, is no
    // failure. Going from 1+2 to 2+1 passes.
    EXPECT_LE(now.warnings + now.minor, was.warnings + was.minor)
        << "warnings " << was.warnings << "+" << was.minor << " -> " << now.warnings << "+"
        << now.minor;
    const Bytes image_before = ImageFrom(ReadFile(source));
    const Bytes image_after = ImageFrom(ReadFile(copy));
    // Two empty results would compare as equal, so a photo that could not be walked has to stop
    // the test here.
    ASSERT_FALSE(image_before.empty());
    // std::equal below takes its length from the first range, so the second must be at least as
    // long or it would be read past its end.
    ASSERT_GE(image_after.size(), image_before.size());
    EXPECT_TRUE(std::equal(image_before.begin(), image_before.end(), image_after.begin()))
        << "image data changed";
    // The trailer may lengthen the file after the image. For the other edits equal sizes complete
    // the comparison, which checks only the length of the old data.
    if (std::string(edit_name) != "add the trailer") {
      EXPECT_EQ(image_after.size(), image_before.size());
    }
    ++compared;
  }
  // With six edits and the insertion, each photo is compared seven times.
  EXPECT_EQ(compared, int(names.size() * (inserted + 1)));
  // The README's list is what the photos show: every class of it is met.
  for (size_t c = 0; c < NotKeptClasses().size(); ++c)
    EXPECT_TRUE(classes_met.count(c)) << "never met: " << NotKeptClasses()[c].what;
  // rmdir removes only an empty directory, so the files go first.
  for (const std::string& path : paths) unlink(path.c_str());
  rmdir(scratch);
}

}  // namespace
}  // namespace portrix::test
