// Trains the tagger's projection bases on the portrait tiles that name a person.
//
//   train_recognition <faces folder> <output folder> [rows per part] [output norm]
//                     [training jitter] [held-out jitter]
//
// Every tile is aligned on its marked eyes (slightly jittered) and mirrored; the library's
// own chain gives its Gabor regions, gradient descriptor and LBP histogram. Per record part:
// principal components (at most 1000), then the leading generalised eigenvectors of the
// total scatter against the within-person scatter plus 3% of its mean variance, scaled into
// 16-bit rows. People whose number ends in 0 are held out and scored with the library's own
// similarity and clustering.
#include <math.h>
#include <omp.h>
#include <stdio.h>

#include <Eigen/Dense>
#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "corpus.h"
#include "engines/tagger/clustering.h"
#include "engines/tagger/face_alignment.h"
#include "engines/tagger/gabor_features.h"
#include "engines/tagger/lbp_features.h"
#include "engines/tagger/projection.h"
#include "engines/tagger/similarity.h"
#include "engines/tagger/t2s_features.h"
#include "engines/tagger/tagger_engine.h"
#include "held_out_scoring.h"
#include "portrix/memory.h"

namespace {

using namespace portrix::tagger;
using Matrix = Eigen::MatrixXf;

struct Tile {
  int sheet;
  int index;
  int person;
  float eyes[4];  // left x, y, right x, y (continuous tile coordinates)
};

struct Sample {
  int tile;
  bool mirrored;
  bool held_out;
  int person;
};

std::vector<Tile> ReadTiles(const std::string& root, std::vector<std::string>* sheets) {
  std::vector<Tile> tiles;
  train::ForEachPortrait(root, sheets, [&](const std::vector<std::string>& f, int sheet) {
    tiles.push_back({sheet,
                     std::stoi(f[1]),
                     std::stoi(f[5]),
                     {std::stof(f[6]), std::stof(f[7]), std::stof(f[8]), std::stof(f[9])}});
  });
  return tiles;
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

Trained TrainPart(const Part& part, const Matrix& data, const std::vector<Sample>& samples,
                  int kept_rows, float output_norm) {
  std::vector<int> train_rows;
  for (int i = 0; i < int(samples.size()); ++i) {
    if (!samples[i].held_out) train_rows.push_back(i);
  }
  Matrix x(train_rows.size(), part.dims);
  for (size_t i = 0; i < train_rows.size(); ++i) x.row(i) = data.row(train_rows[i]);
  const Eigen::RowVectorXf mean = x.colwise().mean();
  x.rowwise() -= mean;

  Matrix u;
  Eigen::VectorXf lambda;
  PrincipalComponents(x, std::min(part.dims, 1000), &u, &lambda);
  const int p = int(u.cols());
  const Matrix y = x * u;

  // Within-person scatter in the principal subspace.
  std::map<int, std::vector<int>> people;
  for (size_t i = 0; i < train_rows.size(); ++i)
    people[samples[train_rows[i]].person].push_back(int(i));
  Eigen::MatrixXd within = Eigen::MatrixXd::Zero(p, p);
  long counted = 0;
  for (const auto& [person, rows] : people) {
    if (rows.size() < 2) continue;
    Eigen::RowVectorXf centre = Eigen::RowVectorXf::Zero(p);
    for (int r : rows) centre += y.row(r);
    centre /= float(rows.size());
    Matrix z(rows.size(), p);
    for (size_t i = 0; i < rows.size(); ++i) z.row(i) = y.row(rows[i]) - centre;
    within += (z.transpose() * z).cast<double>();
    counted += long(rows.size());
  }
  within /= double(counted);
  const double regulariser = 0.03 * within.trace() / p;
  within += regulariser * Eigen::MatrixXd::Identity(p, p);
  const Eigen::MatrixXd total = lambda.cast<double>().asDiagonal();
  Eigen::GeneralizedSelfAdjointEigenSolver<Eigen::MatrixXd> solver(total, within);
  const int rows = std::min(kept_rows, part.rows);
  const Eigen::MatrixXd w = solver.eigenvectors().rowwise().reverse().leftCols(rows);
  const Matrix directions = (u.cast<double>() * w).transpose().cast<float>();  // rows x dims

  // One scale for the part: outputs of the given mean norm, rows within their cap.
  const Matrix outputs = x * directions.transpose();
  const float mean_norm = outputs.rowwise().norm().mean();
  float scale = output_norm * float(1 << part.shift) / mean_norm;
  const float widest = directions.rowwise().norm().maxCoeff();
  scale = std::min(scale, part.row_cap / widest);
  const float largest = outputs.cwiseAbs().maxCoeff() * scale / float(1 << part.shift);
  if (largest > 30000) scale *= 30000 / largest;

  Trained trained;
  trained.mean.resize(part.dims);
  for (int j = 0; j < part.dims; ++j) trained.mean[j] = int32_t(lround(mean[j]));
  trained.basis.assign(size_t(part.rows) * part.dims, 0);
  for (int k = 0; k < rows; ++k) {
    for (int j = 0; j < part.dims; ++j) {
      trained.basis[size_t(k) * part.dims + j] = int16_t(lround(directions(k, j) * scale));
    }
  }
  fprintf(stderr, "  part of %d: %d components, %d rows, scale %.4g, row norm %.0f\n", part.dims, p,
          rows, scale, widest * scale);
  return trained;
}

bool Write(const std::string& path, const void* data, size_t bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = fwrite(data, 1, bytes, f) == bytes;
  return fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr,
            "usage: %s <faces folder> <output folder> [rows per part] [output norm] "
            "[training jitter] [held-out jitter]\n",
            argv[0]);
    return 2;
  }
  const std::string root = argv[1];
  const std::string output = argv[2];
  const int kept_rows = argc > 3 ? atoi(argv[3]) : 100;
  const float output_norm = argc > 4 ? float(atof(argv[4])) : 3000.0f;
  // Eye jitter (standard deviation in pixels per coordinate) of the training and held-out
  // samples.
  const float train_jitter = argc > 5 ? float(atof(argv[5])) : 0.8f;
  const float held_out_jitter = argc > 6 ? float(atof(argv[6])) : train_jitter;

  std::vector<std::string> sheet_paths;
  const std::vector<Tile> tiles = ReadTiles(root, &sheet_paths);
  std::vector<train::GreyImage> sheets;
  if (!train::ReadSheets(sheet_paths, &sheets)) {
    fprintf(stderr, "cannot read the sheets\n");
    return 1;
  }
  std::vector<Sample> samples;
  for (int t = 0; t < int(tiles.size()); ++t) {
    for (bool mirrored : {false, true}) {
      samples.push_back({t, mirrored, tiles[t].person % 10 == 0, tiles[t].person});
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
      float lx = t.eyes[0], ly = t.eyes[1], rx = t.eyes[2], ry = t.eyes[3];
      if (s.mirrored) {
        const float mlx = 144 - rx, mrx = 144 - lx;
        std::swap(ly, ry);
        lx = mlx;
        rx = mrx;
      }
      std::mt19937 random(1000003u * unsigned(i) + 7);
      std::normal_distribution<float> jitter(0.0f, s.held_out ? held_out_jitter : train_jitter);
      const int eyes[4] = {
          int(lround(lx - 0.5f + jitter(random))), int(lround(ly - 0.5f + jitter(random))),
          int(lround(rx - 0.5f + jitter(random))), int(lround(ry - 0.5f + jitter(random)))};
      FDOffscreen img = describer.Image();
      if (AlignFace(img, eyes[0], eyes[1], eyes[2], eyes[3], describer.Aligned()) != FD_OK)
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

  std::vector<Trained> trained(kPartCount);
  for (int part = 0; part < kPartCount; ++part) {
    trained[part] = TrainPart(kParts[part], data[part], kept, kept_rows, output_norm);
  }

  // Tables in the library's layouts.
  std::vector<int32_t> gw_mean;
  std::vector<int16_t> gw_basis;
  for (int b = 0; b < kGaborRegions; ++b) {
    gw_mean.insert(gw_mean.end(), trained[b].mean.begin(), trained[b].mean.end());
    gw_basis.insert(gw_basis.end(), trained[b].basis.begin(), trained[b].basis.end());
  }
  const bool written =
      Write(output + "/gw_mean.bin", gw_mean.data(), gw_mean.size() * 4) &&
      Write(output + "/gw_basis.bin", gw_basis.data(), gw_basis.size() * 2) &&
      Write(output + "/t2s_mean.bin", trained[9].mean.data(), trained[9].mean.size() * 4) &&
      Write(output + "/t2s_basis.bin", trained[9].basis.data(), trained[9].basis.size() * 2) &&
      Write(output + "/lbp_mean.bin", trained[10].mean.data(), trained[10].mean.size() * 4) &&
      Write(output + "/lbp_basis.bin", trained[10].basis.data(), trained[10].basis.size() * 2);
  if (!written) {
    fprintf(stderr, "cannot write the tables\n");
    return 1;
  }

  // Held-out people: records through the library's projections, scored and clustered by it.
  std::vector<std::vector<int16_t>> records;
  std::vector<int> person;
  {
    auto work = std::make_unique<ExtractionState>();
    for (size_t i = 0; i < kept.size(); ++i) {
      if (!kept[i].held_out || kept[i].mirrored) continue;
      std::vector<int16_t> record(4001, 0);
      std::vector<uint32_t> responses(kGaborResponses, 0);
      for (int b = 0; b < kGaborRegions; ++b) {
        std::vector<int32_t> v(kGaborRegionLength);
        for (int j = 0; j < kGaborRegionLength; ++j)
          v[j] = int32_t(data[b](i, j)) - gw_mean[b * 560 + j];
        ProjectRows(gw_basis.data() + size_t(b) * 400 * 560, 400, 560, v.data(), 16, work->halves,
                    record.data() + 400 * b);
      }
      for (int j = 0; j < kT2sDescriptorLength; ++j)
        work->t2s_descriptor[j] = int32_t(data[9](i, j));
      for (int j = 0; j < kLbpHistogramLength; ++j)
        work->histogram[j] = int32_t(data[10](i, j)) << 4;
      T2sReduction(trained[9].mean.data(), trained[9].basis.data(), work->t2s_descriptor,
                   work->difference, work->halves, record.data() + 3600);
      LBPFeatureReduction(trained[10].mean.data(), trained[10].basis.data(), work->histogram,
                          work->difference, work->halves, record.data() + 3800);
      records.push_back(std::move(record));
      person.push_back(kept[i].person);
    }
  }
  const train::GroupingFigures figures =
      train::ScoreAndCluster(records, person, [](int, int, float) {});
  printf(
      "held_out_faces\t%zu\nheld_out_groups\t%d\nheld_out_pair_accuracy\t%.3f\n"
      "held_out_group_precision\t%.3f\nheld_out_group_recall\t%.3f\n",
      records.size(), figures.groups, figures.pair_accuracy, figures.precision, figures.recall);
  return 0;
}
