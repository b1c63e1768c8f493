#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "level2/errors.h"
#include "level2/primer.h"
#include "level2/word_transform.h"

namespace quibra::level2 {

// Level 2: a context-mixing coder, slower than level 1 and smaller on
// documents. The text's vocabulary words are first replaced by short codes
// (word_transform.h); a stream is the text's length, the coded length, the
// text's checksum, then the arithmetic-coded bytes. `codes` is
// word_codes(lexicon) of the engine's lexicon, built once; both directions
// must use the same lexicon.
//
// `primer`: what the model learns before the text (a dictionary's samples,
// ShortCodec::primer), which then codes as its continuation; the model starts
// from the primer's state, made once per process. The stream does not name
// it: the decoder must be given the same primer, and its container must say
// which (a .qb file names the dictionary).
std::vector<uint8_t> compress(std::string_view text, const WordCodes& codes, const Primer* primer = nullptr);

// Refuses damaged, truncated or over-long input with a DamagedStream (or
// TruncatedStream, both std::runtime_error); memory stays within a fixed
// multiple of the stream's size plus the model's tables.
std::string decompress(std::span<const uint8_t> stream, const WordCodes& codes, const Primer* primer = nullptr);

// The text length the stream states, read without decoding: a container checks
// it against what it expects before it lets the decoder set memory aside.
uint64_t stated_length(std::span<const uint8_t> stream);

}  // namespace quibra::level2
