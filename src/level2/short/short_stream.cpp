/*
 * Packs a text into a compact stream and back: a tag byte, the dictionary's id if there is one, a
 * check of the text, then the arithmetic-coded length and word-coded bytes. Both directions run
 * the same code_length and code_text over the codec's saved state, which stays unchanged, while a
 * CallSlots holds what the call learns. Decoding must therefore repeat the encoder's steps in the
 * same order and with the same sizes, or its predictions drift from those the stream was made
 * with.
 */
#include "level2/short_codec.h"

#include <algorithm>

#include "level2/model/bytes.h"
#include "level2/model/hash.h"
#include "level2/short/call_slots.h"
#include "level2/level2.h"
#include "level2/short/coding.h"

namespace quibra::level2 {

namespace {

using namespace short_model;

constexpr uint8_t tag_plain = 0xD4;
constexpr uint8_t tag_dictionary = 0xD5;
// The same with a 32-bit check of the text instead of 8 bits.
constexpr uint8_t tag_plain_checked = 0xD6;
constexpr uint8_t tag_dictionary_checked = 0xD7;
// The tags of quibra 0.1.0's model, whose streams this one would decode to
// another text: refused by name.
constexpr uint8_t tag_plain_0_1 = 0xD2;
constexpr uint8_t tag_dictionary_0_1 = 0xD3;

// The decoder reads at most four bytes past the stream, all zeros.
constexpr size_t padding = 4;

// Folds the four bytes of the hash into one by XOR, so each of them counts: 0x12345678 gives 0x12
// ^ 0x34 ^ 0x56 ^ 0x78 = 0x08.
uint8_t check_byte(std::string_view text) {
  const uint32_t h = fnv1a(text);
  return static_cast<uint8_t>(h ^ (h >> 8) ^ (h >> 16) ^ (h >> 24));
}

// The length tree as saved: read in place, never changed by a call.
struct SavedTree {
  const uint16_t* entries;
  int32_t p(int32_t node) const { return probability_p12(expand(entries[node])); }
  void update(int32_t, int) {}
};

// The codec keeps a pointer to `codes` and a view into the state's bytes, so both must outlive it
// and its copies. The input table is shared between copies instead.
ShortCodec codec_of(const WordCodes& codes, std::span<const uint8_t> prior, const short_model::StateView& state) {
  ShortCodec codec;
  codec.codes = &codes;
  codec.state = state;
  codec.inputs = std::make_shared<const std::vector<int16_t>>(call_inputs(codec.state));
  codec.prior = prior;
  return codec;
}

}  // namespace

ShortCodec make_short_codec(const WordCodes& codes, std::span<const uint8_t> prior) {
  return codec_of(codes, prior, view_state(prior));
}

// Built on the first call and kept for the process; C++ makes the initialization of a local static
// thread-safe.
const ShortCodec& builtin_short_codec() {
  static const ShortCodec codec = 
      codec_of(builtin_word_codes(), builtin_short_prior(), view_state(builtin_short_prior(), builtin_short_prior_check()));
  return codec;
}

std::vector<uint8_t> compress_short(const ShortCodec& codec, std::string_view text, ShortCheck check) {
  std::vector<uint8_t> coded = encode_words(text, *codec.codes);
  std::vector<uint8_t> out;
  out.reserve(coded.size() / 2 + 16);
  const bool full = check == ShortCheck::bits32;
  if (codec.dictionary_id != 0) {
    out.push_back(full ? tag_dictionary_checked : tag_dictionary);
    append_u32(out, codec.dictionary_id);
  } else {
    out.push_back(full ? tag_plain_checked : tag_plain);
  }
  if (full) {
    // The check covers the text itself, not its coded bytes, so it also catches a fault in undoing
    // the word transform.
    append_u32(out, fnv1a(text));
  } else {
    out.push_back(check_byte(text));
  }
  ArithmeticEncoder encoder(out);
  Encoding coder{encoder};
  SavedTree tree{codec.state.lengths};
  // The length goes first because the decoder needs it to size its buffer and slots. A length of
  // 300 is 9 bits wide: six decisions down the tree, then 8 bits at even odds.
  code_length(coded.size(), tree, coder);
  // Sized by the coded length, which the decoder passes too: a table that filled up at another
  // point would learn differently and predict differently.
  CallSlots slots(codec.state, codec.inputs->data(), coded.size());
  code_text(slots, coder, coded.data(), coded.size());
  encoder.finish_shortest();
  return out;
}

std::string decompress_short(const ShortCodec& codec, std::span<const uint8_t> stream, uint64_t max_length) {
  if (stream.empty()) throw DamagedStream("not a compact level 2 stream (empty)");
  size_t position = 1;
  const bool full = stream[0] == tag_plain_checked || stream[0] == tag_dictionary_checked;
  if (stream[0] == tag_dictionary || stream[0] == tag_dictionary_checked) {
    // The tag and the four bytes of the id.
    if (stream.size() < 5) throw TruncatedStream();
    const uint32_t id = read_u32(stream, 1);
    if (codec.dictionary_id == 0) throw WrongDictionary("this stream needs a dictionary");
    if (id != codec.dictionary_id) throw WrongDictionary("this stream was made with another dictionary");
    position = 5;
  } else if (stream[0] == tag_plain || stream[0] == tag_plain_checked) {
    if (codec.dictionary_id != 0) throw WrongDictionary("this stream was made without a dictionary");
  } else if (stream[0] == tag_plain_0_1 || stream[0] == tag_dictionary_0_1) {
    throw DamagedStream(
        "a compact level 2 stream of an earlier version of the level 2 short-text model (quibra 0.1.0), "
        "which this version can no longer read");
  } else {
    throw DamagedStream("not a compact level 2 stream (a level 1 stream, or damaged?)");
  }
  const size_t check_size = full ? 4 : 1;
  // Covers both check sizes: a stream with an id and a 32-bit check needs at least 5 + 4 bytes.
  if (position + check_size > stream.size()) throw TruncatedStream();
  const uint32_t expected = full ? read_u32(stream, position) : stream[position];
  position += check_size;
  std::vector<uint8_t> body(stream.begin() + static_cast<std::ptrdiff_t>(position), stream.end());
  const size_t body_size = body.size();
  body.resize(body_size + padding, 0);
  ArithmeticDecoder decoder(body);
  Decoding coder{decoder};
  SavedTree tree{codec.state.lengths};
  // The 0 is only a placeholder: when decoding, the value comes from the stream.
  const uint64_t n = code_length(0, tree, coder);
  // The tree alone admits lengths up to 40 bits wide, so the length is held against the size of
  // the body before anything is allocated for it.
  if (n > (body_size + 1) * max_coded_per_stream_byte) {
    throw DamagedStream("level 2 stream declares an impossible length");
  }
  // The coded text would not fit under the cap: refused before allocating.
  if (n / max_coded_per_text_byte > max_length) throw OutputTooLong("level 2 text is longer than the limit");
  std::vector<uint8_t> coded(n);
  CallSlots slots(codec.state, codec.inputs->data(), n);
  code_text(slots, coder, coded.data(), coded.size());
  // Decoding n bytes says nothing about what follows them, so the coder's end must also match the
  // body's size.
  if (!decoder.at_shortest_end(body_size)) throw DamagedStream("level 2 stream has damaged or trailing bytes");
  std::string text;
  try {
    text = decode_words(coded, *codec.codes, max_length);
  } catch (const DamagedStream&) {
    // Either damage or a text over the cap: tell them apart by decoding again
    // without the cap (the coded bytes bound the work).
    decode_words(coded, *codec.codes, UINT64_MAX);
    // Reached only if the decoding without the cap succeeded; damage makes that call throw its own
    // DamagedStream, which leaves this handler.
    throw OutputTooLong("level 2 text is longer than the limit");
  }
  if (full && fnv1a(text) != expected) throw DamagedStream("level 2 stream is damaged (checksum mismatch)");
  if (!full && check_byte(text) != expected) throw DamagedStream("level 2 stream is damaged (check byte mismatch)");
  return text;
}

}  // namespace quibra::level2
