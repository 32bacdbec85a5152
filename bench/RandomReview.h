#pragma once

#include "engine/ReviewBuilder.h"

#include <cstdint>
#include <functional>
#include <random>

namespace pylo::bench {

// A group review of `drugs` drugs drawn from the generated database, seeded so
// that every run reviews the same prescriptions, with one drug in the history.
// `eachItem`, when given, is called after each drug with the same generator,
// to add what a benchmark needs beside it (its dose, say).
engine::GroupReviewInput
randomGroupReview(std::uint64_t seed, int drugs,
                  const std::function<void(std::mt19937_64&, engine::GroupReviewInput&)>& eachItem = {});

} // namespace pylo::bench
