// Synthetic face records for the tagger tests: persons as random directions plus noise.
#ifndef PORTRIX_TESTS_TAGGER_FIXTURES_H
#define PORTRIX_TESTS_TAGGER_FIXTURES_H

#include <stdint.h>

#include <random>
#include <vector>

#include "engines/tagger/tagger_engine.h"

namespace portrix::tagger::testing {

// An engine context with the group operations' fields alone, on the process heap.
inline FTagEngine BareEngine() {
  FTagEngine engine{};
  engine.element_count = KFTAG_FEATURE_ELEMENTS;
  return engine;
}

// Records of `people` persons, `per_person` each: a person's direction plus noise of the
// given relative size.
class RecordSet {
 public:
  RecordSet(int people, int per_person, double noise, uint32_t seed) {
    std::mt19937 random(seed);
    std::normal_distribution<double> normal(0.0, 1.0);
    for (int p = 0; p < people; ++p) {
      std::vector<double> centre(KFTAG_FEATURE_ELEMENTS);
      for (double& v : centre) v = normal(random);
      for (int k = 0; k < per_person; ++k) {
        std::vector<int16_t> record(KFTAG_FEATURE_ELEMENTS);
        for (int i = 0; i < KFTAG_FEATURE_ELEMENTS; ++i) {
          record[i] = static_cast<int16_t>(3000.0 * (centre[i] + noise * normal(random)));
        }
        records_.push_back(std::move(record));
        person_.push_back(p);
      }
    }
    items_.resize(records_.size());
    for (size_t i = 0; i < records_.size(); ++i) {
      items_[i] = FACE_ITEM{static_cast<int32_t>(i), 0, 0, {records_[i].data(), 8002}};
    }
    for (FACE_ITEM& item : items_) pointers_.push_back(&item);
  }

  FACE_ITEM** items() { return pointers_.data(); }
  int32_t count() const { return static_cast<int32_t>(items_.size()); }
  int person(int i) const { return person_[i]; }
  std::vector<int16_t>& record(int i) { return records_[i]; }

 private:
  std::vector<std::vector<int16_t>> records_;
  std::vector<int> person_;
  std::vector<FACE_ITEM> items_;
  std::vector<FACE_ITEM*> pointers_;
};

}  // namespace portrix::tagger::testing

#endif  // PORTRIX_TESTS_TAGGER_FIXTURES_H
