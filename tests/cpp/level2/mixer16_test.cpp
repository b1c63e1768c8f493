#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>

#include "level2/model/mixer16.h"

namespace {

using namespace quibra::level2;

struct alignas(16) Vector {
  int16_t v[mixer16_inputs];
};

// Inputs anywhere in the stretch domain, weights anywhere in int16 (both ends
// included, where saturation decides), errors up to the largest rate's.
struct Range {
  const char* name;
  int32_t x_limit;
  int32_t w_limit;
  int32_t err_limit;
};

class Mixer16Forms : public testing::TestWithParam<Range> {};

TEST_P(Mixer16Forms, VectorEqualsScalar) {
  const Range r = GetParam();
  std::mt19937 random(12345);
  auto pick = [&](int32_t limit) { return std::uniform_int_distribution<int32_t>(-limit, limit)(random); };
  for (int trial = 0; trial < 200000; ++trial) {
    int32_t inputs[mixer16_inputs];
    Vector w_scalar, w_vector;
    for (int32_t i = 0; i < mixer16_inputs; ++i) {
      inputs[i] = pick(r.x_limit);
      w_scalar.v[i] = static_cast<int16_t>(trial % 7 == 0 ? (i & 1 ? INT16_MAX : INT16_MIN) : pick(r.w_limit));
    }
    w_vector = w_scalar;
    // The vector forms take the inputs packed, the scalar ones as the lanes
    // of that: each input must land in its own lane.
    const Mixer16Inputs packed = pack_mixer16_inputs(inputs);
    Vector x;
    mixer16_lanes(packed, x.v);
    for (int32_t i = 0; i < mixer16_inputs; ++i) ASSERT_EQ(x.v[i], inputs[i]) << r.name << " lane " << i;
    ASSERT_EQ(dot16_vector(packed, w_vector.v), dot16_scalar(x.v, w_scalar.v)) << r.name << " trial " << trial;
    const auto err = static_cast<int16_t>(pick(r.err_limit));
    train16_scalar(x.v, w_scalar.v, err);
    train16_vector(packed, w_vector.v, err);
    ASSERT_EQ(std::memcmp(w_scalar.v, w_vector.v, sizeof w_scalar.v), 0) << r.name << " trial " << trial;
  }
}

INSTANTIATE_TEST_SUITE_P(Ranges, Mixer16Forms,
                         testing::Values(Range{"small", 64, 2048, 256}, Range{"typical", 2047, 16384, 4095 * 3},
                                         Range{"extreme", 2047, 32767, 4095 * 7}),
                         [](const testing::TestParamInfo<Range>& info) { return std::string(info.param.name); });

// Setting one input changes that lane alone.
TEST(Mixer16, SettingAnInputChangesItsLane) {
  int32_t inputs[mixer16_inputs];
  for (int32_t i = 0; i < mixer16_inputs; ++i) inputs[i] = 100 * (i + 1) * (i & 1 ? -1 : 1);
  const Mixer16Inputs packed = pack_mixer16_inputs(inputs);
  struct Set {
    int32_t lane;
    Mixer16Inputs x;
  };
  const Set set[] = {{0, with_mixer16_input<0>(packed, -2047)},
                     {3, with_mixer16_input<3>(packed, -2047)},
                     {6, with_mixer16_input<6>(packed, -2047)},
                     {7, with_mixer16_input<7>(packed, 2047)}};
  for (const auto& [lane, x] : set) {
    Vector v;
    mixer16_lanes(x, v.v);
    for (int32_t i = 0; i < mixer16_inputs; ++i) {
      EXPECT_EQ(v.v[i], i != lane ? inputs[i] : lane == 7 ? 2047 : -2047) << "lane " << lane << " input " << i;
    }
  }
}

// The scalar training against the arithmetic it stands for: a rounded
// x * err / 2^16 step, clamped to int16.
TEST(Mixer16, TrainingStepIsTheRoundedGradient) {
  struct Case {
    const char* name;
    int16_t x, w;
    int16_t err;
    int16_t expected;
  };
  const Case cases[] = {
      {"no error", 2047, 100, 0, 100},
      {"a quarter rounds to 0", 1, 0, 16384, 0},
      {"a half rounds up", 2, 0, 16384, 1},
      {"minus a half rounds up", -2, 0, 16384, 0},
      {"positive step", 2047, 10, 4095 * 3, 10 + 384},  // 383.72
      {"negative step", 2047, 10, -4095 * 3, 10 - 384},
      {"saturates up", 2047, INT16_MAX - 1, 4095 * 7, INT16_MAX},
      {"saturates down", -2047, INT16_MIN + 1, 4095 * 7, INT16_MIN},
  };
  for (const Case& c : cases) {
    Vector x{}, w{};
    x.v[3] = c.x;
    w.v[3] = c.w;
    train16_scalar(x.v, w.v, c.err);
    EXPECT_EQ(w.v[3], c.expected) << c.name;
  }
}

// QUIBRA_SCALAR=1 forces the scalar forms (the test command runs the level 2
// tests once that way, so the pinned streams are checked in both forms).
TEST(Mixer16, EnvironmentChoosesTheForm) {
  const char* scalar = std::getenv("QUIBRA_SCALAR");
  if (scalar != nullptr && std::strcmp(scalar, "1") == 0) {
    EXPECT_FALSE(mixer16_vectors());
  } else {
#if defined(__SSE2__)
    EXPECT_TRUE(mixer16_vectors());
#else
    EXPECT_FALSE(mixer16_vectors());
#endif
  }
}

}  // namespace
