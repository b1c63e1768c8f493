/*
 * Builds inputs for the codec tests: engines over a tiny vocabulary, and streams put together
 * symbol by symbol. The group writers hand symbols to the encoder in the order the decoder reads
 * them; stream() then puts the coded payload behind a two-varint header. The hash and hex helpers
 * work on plain bytes and share no state.
 */
#include "codec_fixture.h"

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/varint.h"

namespace quibra::testing {

Engine engine_of_words(std::initializer_list<const char*> words, RouterTable router) {
  constexpr int32_t capacity = 4;
  std::vector<std::string> tokens;
  for (int32_t i = 0; i < expert_count * capacity; ++i) {
    const size_t slot = static_cast<size_t>(i);
    tokens.push_back(slot < words.size() ? words.begin()[slot] : "padding" + std::to_string(i));
  }
  // Taken once `tokens` is full, since growth could move the strings and leave the views dangling.
  const std::vector<std::string_view> views(tokens.begin(), tokens.end());
  return make_engine(lexicon_of(views, capacity), std::move(router));
}

const Engine& small_engine() {
  static const Engine engine = engine_of_words(
      {"the", "a", "i", "new york", "cat", "sat", "42", "dog"}, parse_router_state(builtin_router_state));
  return engine;
}

uint64_t fnv1a64(const std::vector<uint8_t>& bytes) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (const uint8_t b : bytes) {
    hash ^= b;
    hash *= 0x100000001b3ull;
  }
  return hash;
}

std::vector<uint8_t> bytes_of(std::string_view hex) {
  std::vector<uint8_t> out;
  // Each step covers two digits and a separator: "01 00 2A" is read at 0, 3 and 6. A lone last
  // digit is dropped.
  for (size_t i = 0; i + 1 < hex.size(); i += 3) {
    out.push_back(static_cast<uint8_t>(std::stoul(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

std::vector<uint8_t> PayloadWriter::stream(uint64_t records) const {
  std::vector<uint8_t> out;
  // The count is written as given, not checked against the groups, so a test can claim too many or
  // too few.
  write_varint(out, records);
  write_varint(out, 0);
  if (encoder.finish(out)) throw std::runtime_error("PayloadWriter: no start state codes these steps");
  return out;
}

void PayloadWriter::literal(std::string_view text, SeparatorKind separator) {
  symbol(&ModelSet::kind_model, TokenKind::Literal);
  value(&ModelSet::length_model, static_cast<int32_t>(text.size()));
  // The cast keeps bytes from 0x80 up from turning negative where char is signed.
  for (const char c : text) symbol(&ModelSet::byte_model, static_cast<uint8_t>(c));
  symbol(&ModelSet::separator_model, separator);
}

void PayloadWriter::repeat(int32_t distance, int32_t length) {
  symbol(&ModelSet::kind_model, TokenKind::Repeat);
  value(&ModelSet::distance_model, distance);
  value(&ModelSet::repeat_length_model, length);
}

void PayloadWriter::word(int32_t expert, int32_t position, CaseClass case_kind, SeparatorKind separator) {
  if (expert < 0) {
    symbol(&ModelSet::kind_model, TokenKind::SameExpert);
  } else {
    symbol(&ModelSet::kind_model, TokenKind::OtherExpert);
    symbol(&ModelSet::expert_model, expert);
  }
  // Counted within the expert: with capacity 4, expert 1 and position 2 name slot 6.
  value(&ModelSet::position_model, position);
  if (case_kind != CaseClass::Mixed) symbol(&ModelSet::case_model, case_kind);
  symbol(&ModelSet::separator_model, separator);
  if (separator == SeparatorKind::Bytes) {
    value(&ModelSet::length_model, 2);
    symbol(&ModelSet::byte_model, '\r');
    symbol(&ModelSet::byte_model, '\n');
  }
}

}  // namespace quibra::testing
