/*
 * Chooses what a cascade is trained on and turns each choice into pixels or a placement. Positive
 * and foreign faces are listed as tile, mirror and base roll, and PlaceFace jitters such an entry
 * into the map that Sample takes. Negatives are listed as small descriptions first; LoadNegative
 * produces the image for one, and FramesFace then tells which windows of an upright sheet have to
 * be left out because they show a face.
 */
#include "samples.h"

#include <algorithm>
#include <cmath>

namespace train {

bool ParsePose(const std::string& name, CascadePose* pose) {
  if (name == "frontal")
    *pose = CascadePose::kFrontal;
  else if (name == "yaw60")
    *pose = CascadePose::kYaw60;
  else if (name == "profile")
    *pose = CascadePose::kProfile;
  else if (name == "roll30")
    *pose = CascadePose::kRoll30;
  else
    return false;
  return true;
}

// The entries point into corpus.tiles, so the corpus must outlive the list and its tiles must not
// be moved meanwhile.
std::vector<PositiveSource> PositivesFor(const Corpus& corpus, CascadePose pose) {
  std::vector<PositiveSource> list;
  for (const FaceTile& t : corpus.tiles) {
    switch (pose) {
      case CascadePose::kFrontal:
        if (t.pose == Pose::kFrontal) {
          list.push_back({&t, false, 0});
          list.push_back({&t, true, 0});
        }
        break;
      case CascadePose::kRoll30:
        // The room needed follows from PlaceFace: a face filling the output window reaches 0.5
        // sides, and turned by 30 degrees 0.5 x (0.866 + 0.5) = 0.683, which 0.68 plus the 0.02
        // tolerance there just admits.
        if (t.pose == Pose::kFrontal && t.room >= 0.68f) {
          list.push_back({&t, false, 30});
          list.push_back({&t, true, 30});
        }
        break;
      case CascadePose::kYaw60:
        // The half-profile class overlaps its neighbours: strongly turned frontal faces and
        // the least turned profiles count too, all looking toward the image's left.
        if (t.pose == Pose::kHalf || (t.pose == Pose::kProfile && t.yaw >= -75) ||
            (t.pose == Pose::kFrontal && t.yaw <= -25))
          list.push_back({&t, false, 0});
        // A positive yaw looks the other way, so these tiles are mirrored to join the ones with
        // negative yaw.
        if (t.pose == Pose::kFrontal && t.yaw >= 25) list.push_back({&t, true, 0});
        break;
      case CascadePose::kProfile:
        if (t.pose == Pose::kProfile || (t.pose == Pose::kHalf && t.yaw <= -55))
          list.push_back({&t, false, 0});
        break;
    }
  }
  return list;
}

bool PlaceFace(const PositiveSource& source, const Jitter& jitter, float side_centre, float face,
               std::mt19937& rng, Placement* p) {
  std::uniform_real_distribution<float> unit(-1.f, 1.f);
  const FaceTile& t = *source.tile;
  const float window = t.tile_size * 2.0f / 3.0f;  // the face window within the tile
  const float zoom = 1.0f + jitter.scale * unit(rng);
  const float dx = jitter.shift * unit(rng), dy = jitter.shift * unit(rng);
  float roll = source.roll + jitter.roll * unit(rng);
  // Reach of the output window into the photo, in face-window sides.
  const float half = side_centre / face / zoom;
  const float r = std::fabs(roll) * static_cast<float>(M_PI / 180);
  // A square turned by r has a bounding box cos r + sin r times its side. The shift is added on
  // top, using the larger of the two axes.
  float reach = half * (std::cos(r) + std::sin(r)) + std::max(std::fabs(dx), std::fabs(dy));
  if (reach > t.room + 0.02f) {
    // Turn less, then give up if even the upright window does not fit.
    roll = source.roll;
    const float r0 = std::fabs(roll) * static_cast<float>(M_PI / 180);
    reach = half * (std::cos(r0) + std::sin(r0));
    // Only a source with a nonzero base roll can be refused; an upright one is placed regardless,
    // and Sample repeats edge pixels where it runs past the tile.
    if (reach > t.room + 0.02f && roll != 0) return false;
  }
  p->cx = t.tile_size / 2.0f + dx * window;
  p->cy = t.tile_size / 2.0f + dy * window;
  p->ox = p->oy = side_centre;
  // A 96-pixel tile has a 64-pixel face window; shown at face 16 with zoom 1, that is 4 source
  // pixels per output pixel. A larger zoom lowers the scale and so enlarges the face.
  p->scale = window / (face * zoom);
  p->roll = roll;
  p->mirror = source.mirror;
  // Sample mirrors about cx, so cx is reflected too; together they show the whole tile mirrored
  // about its middle, shift included.
  if (p->mirror) p->cx = t.tile_size - p->cx;
  return true;
}

std::vector<PositiveSource> ForeignFacesFor(const Corpus& corpus, CascadePose pose) {
  std::vector<PositiveSource> list;
  if (pose != CascadePose::kProfile) return list;
  for (const FaceTile& t : corpus.tiles)
    if (t.pose == Pose::kFrontal && std::fabs(t.yaw) <= 30) {
      list.push_back({&t, false, 0});
      list.push_back({&t, true, 0});
    }
  return list;
}

std::vector<NegativeSource> NegativeSources(const Corpus& corpus) {
  std::vector<NegativeSource> list;
  for (size_t i = 0; i < corpus.backgrounds.size(); ++i)
    for (int turns = 0; turns < 4; ++turns) list.push_back({static_cast<int>(i), -1, turns});
  for (size_t i = 0; i < corpus.backgrounds.size(); ++i)
    list.push_back(
        {static_cast<int>(i), -1, static_cast<int>(i % 4), 0, 1 + static_cast<int>(i % 3)});
  for (size_t s = 0; s < corpus.sheet_paths.size(); ++s)
    for (int turns = 0; turns <= 3; ++turns) {
      // Only upright sheets get a tile size, which is what switches FramesFace on. The last
      // division by 2 matches the halving in LoadNegative: 16 columns give 72-pixel tiles with
      // 48-pixel faces.
      const float tile = turns == 0 ? 2304.0f / corpus.sheet_columns[s] / 2 : 0;
      list.push_back({-1, static_cast<int>(s), turns, tile});
    }
  return list;
}

bool FramesFace(const NegativeSource& source, float x, float y, float side) {
  if (source.tile <= 0) return false;
  const float t = source.tile, face = t * 2 / 3;
  // The tile under the window's centre and its eight neighbours are tested, each with its face in
  // the middle two thirds.
  const int tx = static_cast<int>((x + side / 2) / t), ty = static_cast<int>((y + side / 2) / t);
  for (int j = ty - 1; j <= ty + 1; ++j)
    for (int i = tx - 1; i <= tx + 1; ++i) {
      const float fx = i * t + t / 6, fy = j * t + t / 6;
      const float w = std::min(x + side, fx + face) - std::max(x, fx);
      const float h = std::min(y + side, fy + face) - std::max(y, fy);
      // Without this test two negative extents would multiply to a positive overlap.
      if (w <= 0 || h <= 0) continue;
      const float inter = w * h;
      // For 48-pixel faces and windows, a sideways offset of 20 gives 1344 / 3264 = 0.41 and
      // counts as framed; 21 gives 1296 / 3312 = 0.39 and does not.
      if (inter >= 0.4f * (side * side + face * face - inter)) return true;
    }
  return false;
}

namespace {

// A box blur of the given radius, run along rows and then columns, with the contrast cut to
// 1 / (radius + 1) about mid-grey.
void Smooth(int radius, GreyImage* image) {
  const int w = image->width, h = image->height, n = 2 * radius + 1;
  std::vector<int> line(static_cast<size_t>(std::max(w, h)));
  auto pass = [&](int count, int length, int stride, int step) {
    for (int c = 0; c < count; ++c) {
      uint8_t* p = image->pixels.data() + static_cast<size_t>(c) * stride;
      // The line is copied out first because the blur writes back in place and would otherwise
      // read pixels it has already averaged.
      for (int i = 0; i < length; ++i) line[i] = p[static_cast<size_t>(i) * step];
      for (int i = 0; i < length; ++i) {
        int sum = 0;
        for (int d = -radius; d <= radius; ++d) sum += line[std::clamp(i + d, 0, length - 1)];
        p[static_cast<size_t>(i) * step] = static_cast<uint8_t>((sum + n / 2) / n);
      }
    }
  };
  pass(h, w, w, 1);
  pass(w, h, 1, w);
  for (auto& v : image->pixels) v = static_cast<uint8_t>(128 + (v - 128) / (radius + 1));
}

}  // namespace

bool LoadNegative(const Corpus& corpus, const SheetCache& sheets, const NegativeSource& source,
                  GreyImage* image) {
  GreyImage raw;
  if (source.background >= 0) {
    GreyImage photo;
    if (!ReadJpegGrey(corpus.backgrounds[source.background], &photo)) return false;
    TurnQuarter(photo, source.turns, &raw);
  } else {
    // Sheets are halved first: their faces are 48 to 96 pixels wide.
    GreyImage turned;
    TurnQuarter(sheets.Sheet(source.sheet), source.turns, &turned);
    ResizeLevel(turned, 2.0f, turned.width / 2, turned.height / 2, &raw);
    *image = std::move(raw);
    return true;
  }
  const int longest = std::max(raw.width, raw.height);
  if (source.background >= 0 && longest > 480) {
    const float zoom = longest / 480.0f;
    // Both sides are rounded and then made even: 1000 x 669 has zoom 2.083 and becomes 480 x 320,
    // the 321 losing its last bit. Smaller photos are never enlarged.
    const int w = static_cast<int>(raw.width / zoom + 0.5f) & ~1;
    const int h = static_cast<int>(raw.height / zoom + 0.5f) & ~1;
    ResizeLevel(raw, zoom, w, h, image);
  } else {
    *image = std::move(raw);
  }
  if (source.blur > 0) Smooth(source.blur, image);
  return image->width >= 24 && image->height >= 24;
}

}  // namespace train
