// Trains the tagger's projection bases on the portrait tiles that name a person.
//
//   train_recognition <faces folder> <output folder> [options]
//     --rows N             basis rows kept per part (100)
//     --norm F             mean output norm of a part (3000)
//     --regulariser F      added to the within-person scatter, in shares of its mean
//                          variance (0.03)
//     --jitter F           eye jitter of the mark-aligned samples, pixels per coordinate (0.8)
//     --held-out-jitter F  the same for held-out people scored on their marks (as --jitter)
//     --eyes FILE          the tagger's own eyes on the tiles (bench/recognise/portrait_eyes)
//     --train-on KIND      marks, located or both: which alignments are trained on (both when
//                          --eyes is given, else marks)
//     --held-out-on KIND   marks or located: how the held-out people are aligned (located when
//                          --eyes is given, else marks)
//     --score-tables DIR   only scores the tables in DIR on the held-out people
//     --remove-glasses     replaces the spectacle frame by skin, as the engine does, on the
//                          tiles labelled with glasses
//     --diagnose           also print how well each part alone tells held-out people apart
//     --sweep LIST         also score these settings on the held-out people, without writing
//                          them: comma-separated regulariser:rows items
//     --tune-steps N       then tunes the projections on the engine's pair score for N steps,
//                          scoring the held-out people and writing the tables into
//                          <output folder>/step-K every --tune-every steps (50)
//     --same-target F, --different-target F, --different-weight F, --sharpness F,
//     --learning-rate F    the tuning's settings (score_tuning.h)
//
// Every tile and its mirror image are aligned on their marked eyes (slightly jittered) or on
// the eyes the library's own locator finds there; the library's chain gives the Gabor regions,
// gradient descriptor and LBP histogram. Per record part: principal components (at most 1000),
// then the leading generalised eigenvectors of the total scatter against the regularised
// within-person scatter, scaled into 16-bit rows. People whose number ends in 0 are held out
// and scored with the library's own similarity and clustering.
#include <math.h>
#include <omp.h>
#include <stdio.h>
#include <sys/stat.h>

#include <Eigen/Dense>
#include <algorithm>
#include <array>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "corpus.h"
#include "engines/tagger/clustering.h"
#include "engines/tagger/face_alignment.h"
#include "engines/tagger/gabor_features.h"
#include "engines/tagger/glasses_removal.h"
#include "engines/tagger/lbp_features.h"
#include "engines/tagger/projection.h"
#include "engines/tagger/similarity.h"
#include "engines/tagger/t2s_features.h"
#include "engines/tagger/tagger_engine.h"
#include "held_out_scoring.h"
#include "portrix/memory.h"
#include "score_tuning.h"

namespace {

using namespace portrix::tagger;
using Matrix = Eigen::MatrixXf;

struct Tile {
  int sheet;
  int index;
  int person;
  bool glasses;   // labelled as wearing glasses
  float eyes[4];  // left x, y, right x, y (continuous tile coordinates)
};

enum class Alignment { kMarks, kLocated };

struct Sample {
  int tile;
  bool mirrored;
  bool held_out;
  int person;
  Alignment alignment;
  int eyes[4];  // the eye pixels it is aligned on, in its side of the tile
};

std::vector<Tile> ReadTiles(const std::string& root, std::vector<std::string>* sheets,
                            std::map<std::string, int>* sheet_numbers) {
  std::vector<Tile> tiles;
  train::ForEachPortrait(root, sheets, [&](const std::vector<std::string>& f, int sheet) {
    sheet_numbers->emplace(f[0], sheet);
    tiles.push_back({sheet,
                     std::stoi(f[1]),
                     std::stoi(f[5]),
                     f.size() > 11 && f[11] == "yes",
                     {std::stof(f[6]), std::stof(f[7]), std::stof(f[8]), std::stof(f[9])}});
  });
  return tiles;
}

// The located eyes by sheet, tile and side.
using LocatedEyes = std::map<std::tuple<int, int, int>, std::array<int, 4>>;

bool ReadLocatedEyes(const std::string& path, const std::map<std::string, int>& sheet_numbers,
                     LocatedEyes* eyes) {
  std::ifstream in(path);
  if (!in) return false;
  std::string name;
  int tile, mirrored;
  std::array<int, 4> e;
  while (in >> name >> tile >> mirrored >> e[0] >> e[1] >> e[2] >> e[3]) {
    const auto sheet = sheet_numbers.find(name);
    if (sheet != sheet_numbers.end()) (*eyes)[{sheet->second, tile, mirrored}] = e;
  }
  return true;
}

// The part layout: 9 Gabor regions, the gradient part, the LBP part.
struct Part {
  int dims;
  int rows;       // rows of the record part
  int shift;      // of the projection sums
  float row_cap;  // largest row norm
};
constexpr Part kParts[kPartCount] = {
    {560, 400, 16, 16384}, {560, 400, 16, 16384}, {560, 400, 16, 16384}, {560, 400, 16, 16384},
    {560, 400, 16, 16384}, {560, 400, 16, 16384}, {560, 400, 16, 16384}, {560, 400, 16, 16384},
    {560, 400, 16, 16384}, {5824, 200, 17, 4096}, {4779, 200, 17, 4096}};

struct Trained {
  std::vector<int32_t> mean;
  std::vector<int16_t> basis;  // rows x dims
};

// Leading eigenvectors (at most k) of the covariance of the centred rows of x.
void PrincipalComponents(const Matrix& x, int k, Matrix* vectors, Eigen::VectorXf* values) {
  const int d = int(x.cols());
  const Matrix covariance = (x.transpose() * x) / float(x.rows());
  if (d <= k) {
    Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> solver(covariance.cast<double>());
    *vectors = solver.eigenvectors().rowwise().reverse().cast<float>();
    *values = solver.eigenvalues().reverse().cast<float>();
    return;
  }
  // Subspace iteration on the covariance, then the small problem in that subspace.
  std::mt19937 random(3);
  std::normal_distribution<float> normal;
  Matrix q(d, k + 50);
  for (int i = 0; i < q.size(); ++i) q.data()[i] = normal(random);
  for (int iteration = 0; iteration < 4; ++iteration) {
    Matrix y = covariance * q;
    Eigen::HouseholderQR<Matrix> qr(y);
    q = qr.householderQ() * Matrix::Identity(d, k + 50);
  }
  const Matrix small = q.transpose() * covariance * q;
  Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> solver(small.cast<double>());
  const Matrix v = solver.eigenvectors().rowwise().reverse().cast<float>();
  *vectors = (q * v).leftCols(k);
  *values = solver.eigenvalues().reverse().head(k).cast<float>();
}

// What a part's settings are chosen from: its principal subspace, the training samples in it,
// and their within-person scatter.
struct PartFit {
  Eigen::RowVectorXf mean;
  Matrix components;  // dims x p
  Eigen::VectorXf variances;
  Matrix projected;        // training samples x p
  Eigen::MatrixXd within;  // p x p, not regularised
};

PartFit FitPart(const Part& part, const Matrix& data, const std::vector<Sample>& samples) {
  std::vector<int> train_rows;
  for (int i = 0; i < int(samples.size()); ++i) {
    if (!samples[i].held_out) train_rows.push_back(i);
  }
  PartFit fit;
  Matrix x(train_rows.size(), part.dims);
  for (size_t i = 0; i < train_rows.size(); ++i) x.row(i) = data.row(train_rows[i]);
  fit.mean = x.colwise().mean();
  x.rowwise() -= fit.mean;
  PrincipalComponents(x, std::min(part.dims, 1000), &fit.components, &fit.variances);
  const int p = int(fit.components.cols());
  fit.projected = x * fit.components;
  x.resize(0, 0);

  std::map<int, std::vector<int>> people;
  for (size_t i = 0; i < train_rows.size(); ++i)
    people[samples[train_rows[i]].person].push_back(int(i));
  fit.within = Eigen::MatrixXd::Zero(p, p);
  long counted = 0;
  for (const auto& [person, rows] : people) {
    if (rows.size() < 2) continue;
    Eigen::RowVectorXf centre = Eigen::RowVectorXf::Zero(p);
    for (int r : rows) centre += fit.projected.row(r);
    centre /= float(rows.size());
    Matrix z(rows.size(), p);
    for (size_t i = 0; i < rows.size(); ++i) z.row(i) = fit.projected.row(rows[i]) - centre;
    fit.within += (z.transpose() * z).cast<double>();
    counted += long(rows.size());
  }
  fit.within /= double(counted);
  return fit;
}

struct Setting {
  double regulariser = 0.03;
  int rows = 100;
};

// The part's projection in its principal coordinates (rows x p): the leading generalised
// eigenvectors of the total scatter against the within-person scatter plus regulariser x its
// mean variance.
Matrix Discriminant(const Part& part, const PartFit& fit, const Setting& setting) {
  const int p = int(fit.components.cols());
  Eigen::MatrixXd within = fit.within;
  within += setting.regulariser * within.trace() / p * Eigen::MatrixXd::Identity(p, p);
  const Eigen::MatrixXd total = fit.variances.cast<double>().asDiagonal();
  Eigen::GeneralizedSelfAdjointEigenSolver<Eigen::MatrixXd> solver(total, within);
  const int rows = std::min(setting.rows, part.rows);
  return solver.eigenvectors().rowwise().reverse().leftCols(rows).transpose().cast<float>();
}

// The part's tables for a projection in principal coordinates, with one scale for the part so
// that outputs have the given mean norm while no row norm passes the part's cap and no
// training output passes 30,000 (outputs wrap into 16 bits).
Trained Quantise(const Part& part, const PartFit& fit, const Matrix& projection, float output_norm,
                 bool report) {
  const int rows = int(projection.rows());
  const Matrix directions = projection * fit.components.transpose();  // rows x dims
  const Matrix outputs = fit.projected * projection.transpose();
  const float mean_norm = outputs.rowwise().norm().mean();
  float scale = output_norm * float(1 << part.shift) / mean_norm;
  const float widest = directions.rowwise().norm().maxCoeff();
  scale = std::min(scale, part.row_cap / widest);
  const float largest = outputs.cwiseAbs().maxCoeff() * scale / float(1 << part.shift);
  if (largest > 30000) scale *= 30000 / largest;

  Trained trained;
  trained.mean.resize(part.dims);
  for (int j = 0; j < part.dims; ++j) trained.mean[j] = int32_t(lround(fit.mean[j]));
  trained.basis.assign(size_t(part.rows) * part.dims, 0);
  for (int k = 0; k < rows; ++k) {
    for (int j = 0; j < part.dims; ++j) {
      trained.basis[size_t(k) * part.dims + j] = int16_t(lround(directions(k, j) * scale));
    }
  }
  if (report) {
    fprintf(stderr, "  part of %d: %d components, %d rows, scale %.4g, row norm %.0f\n", part.dims,
            int(fit.components.cols()), rows, scale, widest * scale);
  }
  return trained;
}

std::vector<Trained> QuantiseAll(const std::vector<PartFit>& fits,
                                 const std::vector<Matrix>& projections, float output_norm,
                                 bool report) {
  std::vector<Trained> trained(kPartCount);
  for (int part = 0; part < kPartCount; ++part)
    trained[part] = Quantise(kParts[part], fits[part], projections[part], output_norm, report);
  return trained;
}

// The held-out samples' records through the library's projections.
void HeldOutRecords(const std::vector<Trained>& trained, const std::vector<Matrix>& data,
                    const std::vector<Sample>& samples, Alignment alignment,
                    std::vector<std::vector<int16_t>>* records, std::vector<int>* person) {
  auto work = std::make_unique<ExtractionState>();
  for (size_t i = 0; i < samples.size(); ++i) {
    if (!samples[i].held_out || samples[i].mirrored || samples[i].alignment != alignment) continue;
    std::vector<int16_t> record(4001, 0);
    for (int b = 0; b < kGaborRegions; ++b) {
      std::vector<int32_t> v(kGaborRegionLength);
      for (int j = 0; j < kGaborRegionLength; ++j)
        v[j] = int32_t(data[b](i, j)) - trained[b].mean[j];
      ProjectRows(trained[b].basis.data(), 400, 560, v.data(), 16, work->halves,
                  record.data() + 400 * b);
    }
    for (int j = 0; j < kT2sDescriptorLength; ++j) work->t2s_descriptor[j] = int32_t(data[9](i, j));
    for (int j = 0; j < kLbpHistogramLength; ++j) work->histogram[j] = int32_t(data[10](i, j)) << 4;
    T2sReduction(trained[9].mean.data(), trained[9].basis.data(), work->t2s_descriptor,
                 work->difference, work->halves, record.data() + 3600);
    LBPFeatureReduction(trained[10].mean.data(), trained[10].basis.data(), work->histogram,
                        work->difference, work->halves, record.data() + 3800);
    records->push_back(std::move(record));
    person->push_back(samples[i].person);
  }
}

// How well each part's cosine alone, and mixes of them other than the engine's, tell people
// apart: where the fixed weights leave accuracy unused.
void DiagnoseParts(const std::vector<std::vector<int16_t>>& records,
                   const std::vector<int>& person) {
  const int m = int(records.size());
  std::vector<std::array<double, kPartCount>> unit(m);
  for (int i = 0; i < m; ++i) {
    for (int part = 0; part < kPartCount; ++part) {
      const int16_t* v = records[i].data() + (part < 9 ? 400 * part : part == 9 ? 3600 : 3800);
      const int length = part < 9 ? 400 : 200;
      double norm = 0;
      for (int k = 0; k < length; ++k) norm += double(v[k]) * v[k];
      unit[i][part] = norm > 0 ? 1 / std::sqrt(norm) : 0;
    }
  }
  constexpr int kMixes = 5;
  const double mixes[kMixes][3] = {{0.6, 0.2, 0.2},
                                   {1, 1, 1},
                                   {0.4, 0.3, 0.3},
                                   {0.2, 0.4, 0.4},
                                   {0, 1, 1}};  // Gabor, gradient, LBP
  std::vector<std::vector<std::pair<float, bool>>> single(kPartCount), mixed(kMixes);
  for (int i = 0; i < m; ++i) {
    for (int j = i + 1; j < m; ++j) {
      double cosine[kPartCount];
      for (int part = 0; part < kPartCount; ++part) {
        const int offset = part < 9 ? 400 * part : part == 9 ? 3600 : 3800;
        const int length = part < 9 ? 400 : 200;
        cosine[part] =
            double(DotProduct(records[i].data() + offset, records[j].data() + offset, length)) *
            unit[i][part] * unit[j][part];
        single[part].push_back({float(cosine[part]), person[i] == person[j]});
      }
      double gabor = 0;
      for (int b = 0; b < 9; ++b) gabor += cosine[b] / 9;
      for (int k = 0; k < kMixes; ++k) {
        const double score =
            mixes[k][0] * gabor + mixes[k][1] * cosine[9] + mixes[k][2] * cosine[10];
        mixed[k].push_back({float(score), person[i] == person[j]});
      }
    }
  }
  for (int part = 0; part < kPartCount; ++part)
    fprintf(stderr, "  part %d alone: pair accuracy %.3f\n", part,
            train::PairAccuracy(single[part]));
  for (int k = 0; k < kMixes; ++k) {
    fprintf(stderr, "  Gabor %.1f, gradient %.1f, LBP %.1f: pair accuracy %.3f\n", mixes[k][0],
            mixes[k][1], mixes[k][2], train::PairAccuracy(mixed[k]));
  }
}

// The held-out records scored and clustered by the library.
train::GroupingFigures ScoreHeldOut(const std::vector<Trained>& trained,
                                    const std::vector<Matrix>& data,
                                    const std::vector<Sample>& samples, Alignment alignment,
                                    bool diagnose) {
  std::vector<std::vector<int16_t>> records;
  std::vector<int> person;
  HeldOutRecords(trained, data, samples, alignment, &records, &person);
  if (diagnose) DiagnoseParts(records, person);
  train::GroupingFigures figures = train::ScoreAndCluster(records, person, [](int, int, float) {});
  figures.faces = int(records.size());
  return figures;
}

bool Write(const std::string& path, const void* data, size_t bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = fwrite(data, 1, bytes, f) == bytes;
  return fclose(f) == 0 && ok;
}

bool WriteTables(const std::string& output, const std::vector<Trained>& trained) {
  std::vector<int32_t> gw_mean;
  std::vector<int16_t> gw_basis;
  for (int b = 0; b < kGaborRegions; ++b) {
    gw_mean.insert(gw_mean.end(), trained[b].mean.begin(), trained[b].mean.end());
    gw_basis.insert(gw_basis.end(), trained[b].basis.begin(), trained[b].basis.end());
  }
  return Write(output + "/gw_mean.bin", gw_mean.data(), gw_mean.size() * 4) &&
         Write(output + "/gw_basis.bin", gw_basis.data(), gw_basis.size() * 2) &&
         Write(output + "/t2s_mean.bin", trained[9].mean.data(), trained[9].mean.size() * 4) &&
         Write(output + "/t2s_basis.bin", trained[9].basis.data(), trained[9].basis.size() * 2) &&
         Write(output + "/lbp_mean.bin", trained[10].mean.data(), trained[10].mean.size() * 4) &&
         Write(output + "/lbp_basis.bin", trained[10].basis.data(), trained[10].basis.size() * 2);
}

bool Read(const std::string& path, void* data, size_t bytes) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return false;
  const bool ok = fread(data, 1, bytes, f) == bytes;
  fclose(f);
  return ok;
}

bool ReadTables(const std::string& folder, std::vector<Trained>* trained) {
  trained->assign(kPartCount, Trained{});
  std::vector<int32_t> gw_mean(kGaborRegions * 560);
  std::vector<int16_t> gw_basis(size_t(kGaborRegions) * 400 * 560);
  Trained& t2s = (*trained)[9];
  Trained& lbp = (*trained)[10];
  t2s.mean.resize(5824), t2s.basis.resize(200 * 5824);
  lbp.mean.resize(4779), lbp.basis.resize(200 * 4779);
  if (!Read(folder + "/gw_mean.bin", gw_mean.data(), gw_mean.size() * 4) ||
      !Read(folder + "/gw_basis.bin", gw_basis.data(), gw_basis.size() * 2) ||
      !Read(folder + "/t2s_mean.bin", t2s.mean.data(), t2s.mean.size() * 4) ||
      !Read(folder + "/t2s_basis.bin", t2s.basis.data(), t2s.basis.size() * 2) ||
      !Read(folder + "/lbp_mean.bin", lbp.mean.data(), lbp.mean.size() * 4) ||
      !Read(folder + "/lbp_basis.bin", lbp.basis.data(), lbp.basis.size() * 2))
    return false;
  for (int b = 0; b < kGaborRegions; ++b) {
    Trained& part = (*trained)[b];
    part.mean.assign(gw_mean.begin() + b * 560, gw_mean.begin() + (b + 1) * 560);
    part.basis.assign(gw_basis.begin() + size_t(b) * 400 * 560,
                      gw_basis.begin() + size_t(b + 1) * 400 * 560);
  }
  return true;
}

struct Options {
  Setting setting;
  float norm = 3000;
  float jitter = 0.8f;
  float held_out_jitter = -1;  // as jitter
  std::string eyes;
  std::string train_on, held_out_on;
  std::vector<Setting> sweep;
  bool diagnose = false;
  bool remove_glasses = false;
  std::string score_tables;
  train::TuningSettings tuning;
  int tuning_every = 50;
};

bool ParseOptions(int argc, char** argv, Options* o) {
  for (int i = 3; i < argc; ++i) {
    const std::string name = argv[i];
    if (name == "--diagnose" || name == "--remove-glasses") {
      (name == "--diagnose" ? o->diagnose : o->remove_glasses) = true;
      continue;
    }
    if (i + 1 >= argc) return false;
    const std::string value = argv[++i];
    // Options of one number or word.
    const std::pair<const char*, std::function<void()>> simple[] = {
        {"--rows", [&] { o->setting.rows = std::stoi(value); }},
        {"--norm", [&] { o->norm = std::stof(value); }},
        {"--regulariser", [&] { o->setting.regulariser = std::stod(value); }},
        {"--tune-steps", [&] { o->tuning.steps = std::stoi(value); }},
        {"--tune-every", [&] { o->tuning_every = std::stoi(value); }},
        {"--same-target", [&] { o->tuning.same_target = std::stof(value); }},
        {"--different-target", [&] { o->tuning.different_target = std::stof(value); }},
        {"--different-weight", [&] { o->tuning.different_weight = std::stof(value); }},
        {"--sharpness", [&] { o->tuning.sharpness = std::stof(value); }},
        {"--learning-rate", [&] { o->tuning.learning_rate = std::stof(value); }},
        {"--jitter", [&] { o->jitter = std::stof(value); }},
        {"--held-out-jitter", [&] { o->held_out_jitter = std::stof(value); }},
        {"--eyes", [&] { o->eyes = value; }},
        {"--score-tables", [&] { o->score_tables = value; }},
        {"--train-on", [&] { o->train_on = value; }},
        {"--held-out-on", [&] { o->held_out_on = value; }},
    };
    const auto known = std::find_if(std::begin(simple), std::end(simple),
                                    [&](const auto& entry) { return name == entry.first; });
    if (known != std::end(simple)) {
      known->second();
      continue;
    }
    if (name == "--sweep") {
      std::stringstream items(value);
      for (std::string item; std::getline(items, item, ',');) {
        Setting setting = o->setting;
        if (sscanf(item.c_str(), "%lf:%d", &setting.regulariser, &setting.rows) != 2) return false;
        o->sweep.push_back(setting);
      }
    } else {
      return false;
    }
  }
  if (o->held_out_jitter < 0) o->held_out_jitter = o->jitter;
  if (o->train_on.empty()) o->train_on = o->eyes.empty() ? "marks" : "both";
  if (o->held_out_on.empty()) o->held_out_on = o->eyes.empty() ? "marks" : "located";
  const bool kinds =
      (o->train_on == "marks" || o->train_on == "located" || o->train_on == "both") &&
      (o->held_out_on == "marks" || o->held_out_on == "located");
  return kinds && (o->eyes.empty() ? o->train_on == "marks" && o->held_out_on == "marks" : true);
}

void PrintFigures(const char* prefix, const train::GroupingFigures& f) {
  printf(
      "%sheld_out_faces\t%d\n%sheld_out_groups\t%d\n%sheld_out_pair_accuracy\t%.3f\n"
      "%sheld_out_group_precision\t%.3f\n%sheld_out_group_recall\t%.3f\n",
      prefix, f.faces, prefix, f.groups, prefix, f.pair_accuracy, prefix, f.precision, prefix,
      f.recall);
  fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (argc < 3 || !ParseOptions(argc, argv, &options)) {
    fprintf(stderr, "usage: %s <faces folder> <output folder> [options, see the source]\n",
            argv[0]);
    return 2;
  }
  const std::string root = argv[1];
  const std::string output = argv[2];

  std::vector<std::string> sheet_paths;
  std::map<std::string, int> sheet_numbers;
  const std::vector<Tile> tiles = ReadTiles(root, &sheet_paths, &sheet_numbers);
  LocatedEyes located;
  if (!options.eyes.empty() && !ReadLocatedEyes(options.eyes, sheet_numbers, &located)) {
    fprintf(stderr, "cannot read %s\n", options.eyes.c_str());
    return 1;
  }
  std::vector<train::GreyImage> sheets;
  if (!train::ReadSheets(sheet_paths, &sheets)) {
    fprintf(stderr, "cannot read the sheets\n");
    return 1;
  }
  // The samples of each tile side: on its jittered marks, on its located eyes, or both, as
  // asked for training and for the held-out people.
  std::vector<Sample> samples;
  for (int t = 0; t < int(tiles.size()); ++t) {
    const Tile& tile = tiles[t];
    const bool held_out = tile.person % 10 == 0;
    if (!held_out && !options.score_tables.empty()) continue;
    const std::string& kind = held_out ? options.held_out_on : options.train_on;
    for (int mirrored = 0; mirrored < 2; ++mirrored) {
      if (kind != "located") {
        float lx = tile.eyes[0], ly = tile.eyes[1], rx = tile.eyes[2], ry = tile.eyes[3];
        if (mirrored) {
          const float mlx = 144 - rx, mrx = 144 - lx;
          std::swap(ly, ry);
          lx = mlx;
          rx = mrx;
        }
        std::mt19937 random(1000003u * unsigned(2 * t + mirrored) + 7);
        std::normal_distribution<float> jitter(0.0f,
                                               held_out ? options.held_out_jitter : options.jitter);
        Sample s{t, bool(mirrored), held_out, tile.person, Alignment::kMarks, {}};
        s.eyes[0] = int(lround(lx - 0.5f + jitter(random)));
        s.eyes[1] = int(lround(ly - 0.5f + jitter(random)));
        s.eyes[2] = int(lround(rx - 0.5f + jitter(random)));
        s.eyes[3] = int(lround(ry - 0.5f + jitter(random)));
        samples.push_back(s);
      }
      if (kind != "marks") {
        const auto found = located.find({tile.sheet, tile.index, mirrored});
        if (found == located.end()) continue;
        Sample s{t, bool(mirrored), held_out, tile.person, Alignment::kLocated, {}};
        std::copy(found->second.begin(), found->second.end(), s.eyes);
        samples.push_back(s);
      }
    }
  }
  const int n = int(samples.size());
  fprintf(stderr, "%zu tiles of people, %d samples\n", tiles.size(), n);

  // Descriptors: Gabor regions, gradient descriptor, LBP histogram in Q16 (as projected).
  std::vector<Matrix> data(kPartCount);
  for (int part = 0; part < kPartCount; ++part) data[part].resize(n, kParts[part].dims);
  std::vector<char> usable(n, 0);
#pragma omp parallel
  {
    train::TileDescriber describer;
    ExtractionState* work = describer.work.get();
    std::vector<int32_t> region(kGaborRegionLength);
#pragma omp for schedule(dynamic, 16)
    for (int i = 0; i < n; ++i) {
      const Sample& s = samples[i];
      const Tile& t = tiles[s.tile];
      if (!describer.Cut(sheets[t.sheet], t.index, s.mirrored)) continue;
      FDOffscreen img = describer.Image();
      if (AlignFace(img, s.eyes[0], s.eyes[1], s.eyes[2], s.eyes[3], describer.Aligned()) != FD_OK)
        continue;
      // The engine replaces a spectacle frame by skin where its detector reports glasses; the
      // label stands in for the detector.
      int32_t glasses = 1;
      if (options.remove_glasses && t.glasses &&
          RemoveBadArea(nullptr, describer.Aligned(), &glasses, work->atan) != FD_OK)
        continue;
      if (describer.Describe() != FD_OK) continue;
      for (int b = 0; b < kGaborRegions; ++b) {
        NormalizeGaborRegion(work->responses, b, region.data());
        for (int j = 0; j < kGaborRegionLength; ++j) data[b](i, j) = float(region[j]);
      }
      for (int j = 0; j < kT2sDescriptorLength; ++j) data[9](i, j) = float(work->t2s_descriptor[j]);
      for (int j = 0; j < kLbpHistogramLength; ++j) data[10](i, j) = float(work->histogram[j] >> 4);
      usable[i] = 1;
    }
  }
  sheets.clear();
  // Drop the samples the chain refused.
  std::vector<Sample> kept;
  std::vector<int> keep_rows;
  for (int i = 0; i < n; ++i) {
    if (usable[i]) {
      kept.push_back(samples[i]);
      keep_rows.push_back(i);
    }
  }
  for (auto& m : data) {
    Matrix compact(keep_rows.size(), m.cols());
    for (size_t i = 0; i < keep_rows.size(); ++i) compact.row(i) = m.row(keep_rows[i]);
    m.swap(compact);
  }
  fprintf(stderr, "%zu samples described\n", kept.size());

  // Only the held-out rows are needed once a part is fitted.
  std::vector<Sample> held_out;
  std::vector<int> held_rows;
  for (size_t i = 0; i < kept.size(); ++i) {
    if (kept[i].held_out) {
      held_out.push_back(kept[i]);
      held_rows.push_back(int(i));
    }
  }
  const Alignment scored =
      options.held_out_on == "located" ? Alignment::kLocated : Alignment::kMarks;
  if (!options.score_tables.empty()) {
    std::vector<Trained> given;
    if (!ReadTables(options.score_tables, &given)) {
      fprintf(stderr, "cannot read the tables in %s\n", options.score_tables.c_str());
      return 1;
    }
    for (auto& m : data) {
      Matrix compact(held_rows.size(), m.cols());
      for (size_t i = 0; i < held_rows.size(); ++i) compact.row(i) = m.row(held_rows[i]);
      m.swap(compact);
    }
    PrintFigures("", ScoreHeldOut(given, data, held_out, scored, options.diagnose));
    return 0;
  }
  std::vector<PartFit> fits(kPartCount);
  for (int part = 0; part < kPartCount; ++part) {
    fits[part] = FitPart(kParts[part], data[part], kept);
    Matrix compact(held_rows.size(), data[part].cols());
    for (size_t i = 0; i < held_rows.size(); ++i) compact.row(i) = data[part].row(held_rows[i]);
    data[part].swap(compact);
  }

  for (const Setting& setting : options.sweep) {
    std::vector<Matrix> projections(kPartCount);
    for (int part = 0; part < kPartCount; ++part)
      projections[part] = Discriminant(kParts[part], fits[part], setting);
    char prefix[96];
    snprintf(prefix, sizeof prefix, "regulariser %g rows %d\t", setting.regulariser, setting.rows);
    PrintFigures(prefix, ScoreHeldOut(QuantiseAll(fits, projections, options.norm, false), data,
                                      held_out, scored, options.diagnose));
  }

  std::vector<Matrix> projections(kPartCount);
  for (int part = 0; part < kPartCount; ++part)
    projections[part] = Discriminant(kParts[part], fits[part], options.setting);
  std::vector<Trained> trained = QuantiseAll(fits, projections, options.norm, true);
  if (!WriteTables(output, trained)) {
    fprintf(stderr, "cannot write the tables\n");
    return 1;
  }
  PrintFigures("", ScoreHeldOut(trained, data, held_out, scored, options.diagnose));
  if (options.tuning.steps <= 0) return 0;

  // The engine's weights of the part cosines: 0.6 for the mean of the nine Gabor blocks, 0.2
  // for the gradient part, 0.2 for the LBP part.
  std::vector<const Matrix*> inputs;
  std::vector<float> weights;
  for (int part = 0; part < kPartCount; ++part) {
    inputs.push_back(&fits[part].projected);
    weights.push_back(part < kGaborRegions ? 0.6f / kGaborRegions : 0.2f);
  }
  std::vector<train::TuningSample> tuning_samples;
  for (const Sample& s : kept) {
    if (!s.held_out) tuning_samples.push_back({s.person, s.tile});
  }
  bool written = true;
  train::TuneOnPairScore(
      inputs, weights, tuning_samples, options.tuning, &projections, options.tuning_every,
      [&](int step) {
        const std::vector<Trained> tuned = QuantiseAll(fits, projections, options.norm, false);
        const std::string folder = output + "/step-" + std::to_string(step);
        mkdir(folder.c_str(), 0755);
        written = WriteTables(folder, tuned) && written;
        char prefix[32];
        snprintf(prefix, sizeof prefix, "step %d\t", step);
        PrintFigures(prefix, ScoreHeldOut(tuned, data, held_out, scored, options.diagnose));
      });
  if (!written) {
    fprintf(stderr, "cannot write the tuned tables\n");
    return 1;
  }
  return 0;
}
