#include "score_tuning.h"

#include <math.h>
#include <stdio.h>

#include <algorithm>
#include <map>
#include <random>

namespace train {
namespace {

using Matrix = Eigen::MatrixXf;

// The batch: a few samples of each of some people (from as many tiles as they have), then
// samples of anyone.
std::vector<int> DrawBatch(const std::vector<std::vector<std::vector<int>>>& people,
                           int sample_count, const TuningSettings& settings, std::mt19937* random) {
  std::vector<int> batch;
  std::uniform_int_distribution<int> person(0, int(people.size()) - 1);
  for (int k = 0; k < settings.people_per_batch; ++k) {
    std::vector<std::vector<int>> tiles = people[person(*random)];
    std::shuffle(tiles.begin(), tiles.end(), *random);
    for (int s = 0; s < settings.samples_per_person; ++s) {
      const std::vector<int>& sides = tiles[s % tiles.size()];
      batch.push_back(sides[std::uniform_int_distribution<int>(0, int(sides.size()) - 1)(*random)]);
    }
  }
  std::uniform_int_distribution<int> anyone(0, sample_count - 1);
  for (int k = 0; k < settings.strangers_per_batch; ++k) batch.push_back(anyone(*random));
  return batch;
}

float Sigmoid(float x) { return 1 / (1 + std::exp(-x)); }
float Softplus(float x) { return x > 20 ? x : std::log1p(std::exp(x)); }

}  // namespace

void TuneOnPairScore(const std::vector<const Matrix*>& inputs, const std::vector<float>& weights,
                     const std::vector<TuningSample>& samples, const TuningSettings& settings,
                     std::vector<Matrix>* projections, int every,
                     const std::function<void(int)>& checkpoint) {
  const int parts = int(inputs.size());
  // People of two or more tiles, their samples by tile.
  std::map<int, std::map<int, std::vector<int>>> by_person;
  for (int i = 0; i < int(samples.size()); ++i)
    by_person[samples[i].person][samples[i].tile].push_back(i);
  std::vector<std::vector<std::vector<int>>> people;
  for (const auto& [person, tiles] : by_person) {
    if (tiles.size() < 2) continue;
    people.emplace_back();
    for (const auto& [tile, sides] : tiles) people.back().push_back(sides);
  }
  int rows_total = 0;
  std::vector<float> step_size(parts);
  std::vector<Matrix> first(parts), second(parts);
  for (int q = 0; q < parts; ++q) {
    const Matrix& a = (*projections)[q];
    rows_total += int(a.rows());
    step_size[q] = settings.learning_rate * a.cwiseAbs().mean();
    first[q] = Matrix::Zero(a.rows(), a.cols());
    second[q] = Matrix::Zero(a.rows(), a.cols());
  }
  std::mt19937 random(11);
  double loss_sum = 0;
  for (int step = 1; step <= settings.steps; ++step) {
    const std::vector<int> batch = DrawBatch(people, int(samples.size()), settings, &random);
    const int b = int(batch.size());
    // W holds every part's unit outputs times the root of its weight, so that W W' is the
    // matrix of pair scores.
    Matrix w(b, rows_total);
    std::vector<Matrix> z(parts);
    std::vector<Eigen::VectorXf> norms(parts);
    for (int q = 0, column = 0; q < parts; ++q) {
      const Matrix& a = (*projections)[q];
      z[q].resize(b, inputs[q]->cols());
      for (int i = 0; i < b; ++i) z[q].row(i) = inputs[q]->row(batch[i]);
      Matrix outputs = z[q] * a.transpose();
      norms[q] = outputs.rowwise().norm().cwiseMax(1e-12f);
      for (int i = 0; i < b; ++i) outputs.row(i) /= norms[q][i];
      w.middleCols(column, a.rows()) = outputs * std::sqrt(weights[q]);
      column += int(a.rows());
    }
    const Matrix scores = w * w.transpose();
    // The gradient of the loss over the pair scores.
    Matrix gradient = Matrix::Zero(b, b);
    long same_pairs = 0, different_pairs = 0;
    for (int i = 0; i < b; ++i) {
      for (int j = i + 1; j < b; ++j) {
        const TuningSample &si = samples[batch[i]], &sj = samples[batch[j]];
        if (si.person != sj.person)
          ++different_pairs;
        else if (si.tile != sj.tile)
          ++same_pairs;
      }
    }
    double loss = 0;
    const float same_scale = 1.0f / float(std::max(1L, same_pairs));
    const float different_scale = settings.different_weight / float(std::max(1L, different_pairs));
    const float k = settings.sharpness;
    for (int i = 0; i < b; ++i) {
      for (int j = i + 1; j < b; ++j) {
        const TuningSample &si = samples[batch[i]], &sj = samples[batch[j]];
        const float s = scores(i, j);
        float g = 0;
        if (si.person != sj.person) {
          loss += different_scale * Softplus(k * (s - settings.different_target));
          g = different_scale * k * Sigmoid(k * (s - settings.different_target));
        } else if (si.tile != sj.tile) {
          loss += same_scale * Softplus(k * (settings.same_target - s));
          g = -same_scale * k * Sigmoid(k * (settings.same_target - s));
        }
        gradient(i, j) = g;
        gradient(j, i) = g;
      }
    }
    loss_sum += loss;
    // Back through W W', the unit norms and the projections; Adam steps.
    const Matrix w_gradient = 2 * gradient * w;
    for (int q = 0, column = 0; q < parts; ++q) {
      Matrix& a = (*projections)[q];
      const int rows = int(a.rows());
      const Matrix unit = w.middleCols(column, rows) / std::sqrt(weights[q]);
      Matrix unit_gradient = w_gradient.middleCols(column, rows) * std::sqrt(weights[q]);
      column += rows;
      const Eigen::VectorXf along = (unit_gradient.cwiseProduct(unit)).rowwise().sum();
      for (int i = 0; i < b; ++i)
        unit_gradient.row(i) = (unit_gradient.row(i) - along[i] * unit.row(i)) / norms[q][i];
      const Matrix g = unit_gradient.transpose() * z[q];
      first[q] = 0.9f * first[q] + 0.1f * g;
      second[q] = 0.999f * second[q] + 0.001f * g.cwiseAbs2();
      const float correction1 = 1 - std::pow(0.9f, float(step));
      const float correction2 = 1 - std::pow(0.999f, float(step));
      a.array() -= step_size[q] * (first[q].array() / correction1) /
                   ((second[q].array() / correction2).sqrt() + 1e-12f);
    }
    if (step % every == 0 || step == settings.steps) {
      fprintf(stderr, "  step %d: mean batch loss %.4f\n", step, loss_sum / every);
      loss_sum = 0;
      checkpoint(step);
    }
  }
}

}  // namespace train
