#pragma once
// A coding script shared by the encoder and decoder tests: a set of models and
// the calls made on them, in the order the decoder meets them.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "entropy/ans_decoder.h"
#include "entropy/ans_encoder.h"
#include "entropy/frequency_model.h"

namespace quibra::testing {

struct Call {
  int model;      // index into Script::models
  bool is_value;  // encode_value / decode_value rather than a plain symbol
  int32_t x;      // the symbol or the value
};

struct Script {
  std::vector<std::vector<int32_t>> models;  // initial frequencies of each model
  std::vector<Call> calls;
};

inline std::vector<int32_t> uniform(int32_t n) { return std::vector<int32_t>(n, 1); }

inline std::vector<FrequencyModel> fresh_models(const Script& script) {
  std::vector<FrequencyModel> models;
  for (auto freqs : script.models) models.emplace_back(std::move(freqs));
  return models;
}

inline AnsEncoder record(const Script& script) {
  auto models = fresh_models(script);
  AnsEncoder encoder;
  for (const Call& call : script.calls) {
    if (call.is_value) {
      encoder.encode_value(call.x, models[call.model]);
    } else {
      encoder.encode_symbol(models[call.model], call.x);
    }
  }
  return encoder;
}

// Makes the script's calls on the decoder and returns what they gave.
inline std::vector<int32_t> replay(const Script& script, AnsDecoder& decoder) {
  auto models = fresh_models(script);
  std::vector<int32_t> got;
  for (const Call& call : script.calls) {
    FrequencyModel& model = models[call.model];
    got.push_back(call.is_value ? decoder.decode_value(model) : decoder.decode_symbol(model));
  }
  return got;
}

// The payload of steps that code from some start state (the test fails if none does).
inline std::vector<uint8_t> payload_of(const AnsEncoder& encoder) {
  std::vector<uint8_t> out;
  const std::optional<size_t> fault = encoder.finish(out);
  EXPECT_FALSE(fault.has_value()) << "no start state codes these steps; fault at step " << *fault;
  return out;
}

inline std::vector<int32_t> expected(const Script& script) {
  std::vector<int32_t> xs;
  for (const Call& call : script.calls) xs.push_back(call.x);
  return xs;
}

}  // namespace quibra::testing
