/*
 * Builds two fixed engines and wraps the codec calls so that a test passes one engine instead of
 * its parts. Each engine is made on first use and then shared read-only. The byte helpers make
 * streams by hand, from hex text or from the symbols collected in a payload writer.
 */
#include "codec_fixture.h"

#include <string>

#include "codec/codec.h"
#include "codec/varint.h"

namespace quibra::testing {

const Engine& builtin_engine() {
  static const Engine engine = [] {
    Engine e{build_lexicon(""), load_router_state(""), {}};
    // The filter is derived from the index, so it can be built only once the lexicon is in place.
    e.filter = key_filter(e.lexicon.index);
    return e;
  }();
  return engine;
}

const Engine& small_engine() {
  static const Engine engine = [] {
    Engine e;
    e.lexicon.expert_count = 32;
    e.lexicon.capacity = 4;
    const char* words[] = {"the", "a", "i", "new york", "cat", "sat", "42", "dog"};
    for (int32_t i = 0; i < 32 * 4; ++i) {
      e.lexicon.tokens.push_back(i < 8 ? words[i] : std::string("padding").append(std::to_string(i)));
      e.lexicon.index.emplace(e.lexicon.tokens.back(), i);
    }
    e.router = parse_router_state(builtin_router_state);
    e.filter = key_filter(e.lexicon.index);
    return e;
  }();
  return engine;
}

std::vector<uint8_t> compress(const Engine& engine, std::string_view text) {
  return compress_text(text, engine.lexicon.index, engine.filter, engine.router,
                       engine.lexicon.expert_count, engine.lexicon.capacity);
}

std::string decompress(const Engine& engine, std::span<const uint8_t> stream) {
  return decompress_stream(stream, engine.lexicon.tokens, engine.lexicon.index, engine.router,
                           engine.lexicon.expert_count, engine.lexicon.capacity);
}

std::vector<uint8_t> bytes_of(std::string_view hex) {
  std::vector<uint8_t> out;
  // Each byte takes three characters, two digits and a gap: "01 00 2A" is read at 0, 3 and 6. A
  // lone last digit is ignored.
  for (size_t i = 0; i + 1 < hex.size(); i += 3) {
    out.push_back(static_cast<uint8_t>(std::stoul(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

std::vector<uint8_t> PayloadWriter::stream(uint64_t records) const {
  std::vector<uint8_t> out;
  // The header goes first: the record count, then a leading whitespace length of 0.
  write_varint(out, records);
  write_varint(out, 0);
  const std::vector<uint8_t> payload = encoder.finish();
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

}  // namespace quibra::testing
