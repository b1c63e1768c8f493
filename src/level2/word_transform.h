#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/byte_class.h"
#include "lexicon/lexicon.h"

namespace quibra::level2 {

// Replaces every whole word of the vocabulary by a code of one to three bytes
// (the more frequent the word, the shorter), so the context models see one
// symbol where the text has several letters, and fewer bytes to code.
//
// A word is a run of word bytes as the pre-tokenizer cuts it. It is coded when
// its lower-case form is a vocabulary word made of word bytes only and it is
// in lower case, capitalized or upper case; a capitalized or upper-case word
// is preceded by a flag byte. Every other byte stands for itself, except the
// bytes the codes and flags use, which are preceded by an escape byte.
struct WordCodes {
  const Lexicon* lexicon = nullptr;
  std::span<const int32_t> code_of_token;  // -1: the token never gets a code
  std::span<const int32_t> token_of_code;
  // What both point into (code_of_token, then token_of_code), unless they
  // point into the library's built-in data.
  std::shared_ptr<const std::vector<int32_t>> owned;
};

// Codes in the lexicon's token order, which puts common words first. Build
// them once per lexicon (it walks the whole vocabulary: some 2 ms); they
// point to `lexicon`, which must outlive them.
WordCodes word_codes(const Lexicon& lexicon);

// word_codes of the built-in engine's lexicon, as the build laid them out
// (make_primed_state): read in place, after a check of their size and
// checksum (BadPrimer if missing or damaged). Made on the first call in the
// process (thread-safe, as builtin_engine()).
const WordCodes& builtin_word_codes();

// The codes as the build lays them out, and back (`bytes` must be 4-byte
// aligned and outlive the codes; BadPrimer if it is not what `lexicon`'s
// codes can be): the token count, the code count (u32 each), code_of_token
// and token_of_code (i32 each, in the machine's byte order), then their
// data_check (u64).
std::vector<uint8_t> save_word_codes(const WordCodes& codes);
WordCodes view_word_codes(const Lexicon& lexicon, std::span<const uint8_t> bytes);

// A text byte takes at most this many coded bytes: a one-letter word as a
// case flag and a three-byte code (an escaped byte takes two). Decoders bound
// the coded length they accept, and so what they allocate, by the text length
// they are told or allowed times this.
constexpr uint64_t max_coded_per_text_byte = 4;

std::vector<uint8_t> encode_words(std::string_view text, const WordCodes& codes);

// Refuses (DamagedStream) a code that names no word, a flag not followed by a
// code, a dangling escape, and any output beyond `max_length` bytes.
std::string decode_words(std::span<const uint8_t> coded, const WordCodes& codes, uint64_t max_length);

// The flag bytes before a capitalized or upper-case word's code.
constexpr uint8_t capitalized_word_flag = 0x01;
constexpr uint8_t upper_word_flag = 0x02;

// The long model codes the word transform's output without the space between
// two words: a word's code directly after another's stands for the two with
// one space between (the transform never puts two codes side by side, since
// words are whole runs of word bytes; should it, a join byte goes between
// them, and a literal join byte is escaped). English spends about a byte in
// five on those spaces; the model sees a mark where one may have been (see
// long/long_context.h), so it loses little by not coding them.
constexpr uint8_t word_join = 0x04;
std::vector<uint8_t> drop_word_spaces(std::span<const uint8_t> coded);
// Refuses (DamagedStream) a join byte not followed by a word. The output is
// at most twice the input.
std::vector<uint8_t> restore_word_spaces(std::span<const uint8_t> joined);
// A join byte before a word's code, or an escape before a literal join byte,
// adds one coded byte per text byte at most.
constexpr uint64_t max_joined_per_text_byte = max_coded_per_text_byte + 1;

// Whether `c` can begin a word of the coded stream: a case flag or a code's
// first byte (a byte of the high half, which a code's later bytes are too).
constexpr bool begins_coded_word(uint8_t c) { return c >= 0x80 || c == capitalized_word_flag || c == upper_word_flag; }

// The bytes of a word's code that begins with `lead` (a byte of the high
// half): one to three.
inline uint32_t word_code_length(uint8_t lead) { return lead < 0xE4 ? 1 : lead < 0xFC ? 2 : 3; }

// Whether byte `c` of the coded stream belongs to a word for the context
// models: word bytes and code bytes. Inline: both models ask it of every byte,
// the long model four times.
constexpr bool is_coded_word_byte(uint8_t c) { return c >= 0x80 || is_word_byte(static_cast<char>(c)); }

}  // namespace quibra::level2
