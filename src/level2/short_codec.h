#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "level2/errors.h"
#include "level2/primer.h"
#include "level2/short/layout.h"
#include "level2/word_transform.h"
#include "lexicon/lexicon.h"

namespace quibra::level2 {

// Level 2 for texts compressed one at a time: a small context-mixing model that
// starts each text from a trained state (the built-in English prior, or that
// state further trained on a dictionary of the user's samples).
//
// Stream: a tag byte (0xD4, or 0xD5 when a dictionary was used, then its
// 4-byte id; 0xD6 and 0xD7 likewise with a 32-bit check; 0xD2 and 0xD3 were
// an earlier model's, now refused), a check of the text (8 or 32 bits), then
// the arithmetic-coded length and bytes of the word-coded text. The coder's
// last bytes are only as many as the decoder needs, which reads zeros past
// the end, and the decoder refuses any byte after them
// (docs/level2-format.md).
struct ShortCodec {
  // The built-in ones, or the caller's: numbering a lexicon's codes costs
  // more than the rest of a small file's work, so it is done once.
  const WordCodes* codes = nullptr;
  short_model::StateView state;
  std::shared_ptr<const std::vector<int16_t>> inputs;  // short_model::call_inputs(state)
  uint32_t dictionary_id = 0;  // 0: no dictionary
  // The saved state a dictionary starts from: its checksum names it in the
  // dictionary, worked out only when a dictionary is made or read, since
  // reading all of the state costs a small file's time.
  std::span<const uint8_t> prior;
  std::shared_ptr<const uint8_t> owned;  // the state's bytes when derived from a dictionary
  // The dictionary's texts, coded, one after another: what level 2's long
  // model learns before each block of a file written with the dictionary
  // (its state made once, on the first such block).
  std::shared_ptr<const Primer> primer;
};

// `prior` is a saved state (BadState if it is not one); its bytes, and
// `codes`, must outlive the codec and every copy of it.
ShortCodec make_short_codec(const WordCodes& codes, std::span<const uint8_t> prior);

// The codec for texts like the dictionary's samples (BadDictionary, naming
// what is wrong, if it is damaged, truncated, foreign or made for another
// prior). Takes about as long as compressing the dictionary's texts.
ShortCodec with_dictionary(const ShortCodec& base, std::span<const uint8_t> dictionary);

// Samples become a dictionary of at most `size` bytes: as many samples as
// fit, taken in an order set by a hash of each (so the choice does not depend
// on how the samples were sorted), duplicates once. The dictionary holds the
// samples compressed by the model as it learns them, so loading it is
// reading them back. std::invalid_argument without samples or room.
std::vector<uint8_t> train_dictionary(const ShortCodec& base, std::span<const std::string_view> samples,
                                      size_t size);

// How much of a text's check a stream carries: 8 bits let about one damaged
// stream in 256 decode into another text, for one byte; 32 bits one in four
// billion, for four.
enum class ShortCheck { bits8, bits32 };

std::vector<uint8_t> compress_short(const ShortCodec& codec, std::string_view text,
                                    ShortCheck check = ShortCheck::bits8);

// DamagedStream (or TruncatedStream) for damaged or foreign bytes, WrongDictionary
// for a stream made with another dictionary or none, OutputTooLong when the
// text would exceed `max_length` bytes.
std::string decompress_short(const ShortCodec& codec, std::span<const uint8_t> stream, uint64_t max_length);

// The built-in English prior, embedded in the library (tools/prior makes it).
std::span<const uint8_t> builtin_short_prior();

// Its data_check, recorded by the build (make_primed_state) after checking
// the prior's own checksum.
uint64_t builtin_short_prior_check();

// The codec of the built-in engine's lexicon and the built-in prior, made on
// the first call in the process (thread-safe, as builtin_engine()).
const ShortCodec& builtin_short_codec();

}  // namespace quibra::level2
