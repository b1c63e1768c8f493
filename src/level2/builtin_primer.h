#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string_view>

#include "level2/primer.h"
#include "level2/word_transform.h"

namespace quibra::level2 {

// The long model's built-in primer: 88 KB of permitted English
// (tools/prior/make_long_primer.py: the opening of Moby-Dick, WordNet
// glosses one a line, then entries of the GNU Collaborative International
// Dictionary as laid out), which the model learns before a block of a
// one-block file without a dictionary, so that a small text starts from a
// model that has seen English and text laid out in lines and indented
// paragraphs (the mix of the three beat each alone on small manual pages and
// release notes). Learning it takes 20-45 ms once per process and table
// size; each block then copies the model's state. For the smallest table,
// which texts of up to some 15 KB take, the build saves the learnt state
// (make_primed_state) and a process loads it instead: otherwise the command
// on a small file would spend most of its time learning.

// The primer's text as the library embeds it (src/level2/data).
std::string_view builtin_primer_text();

// The model's state after learning it, as the build saved it (primed_state.h).
std::span<const uint8_t> builtin_primed_state();

// The built-in lexicon's word codes as the build laid them out
// (save_word_codes), which builtin_word_codes() reads in place.
std::span<const uint8_t> builtin_word_code_bytes();

// What that text must be, so that a build embedding other bytes fails
// loudly instead of writing and reading streams no other build can.
inline constexpr size_t builtin_primer_size = 88'217;
inline constexpr uint32_t builtin_primer_check = 0xDC2CC41Eu;  // FNV-1a

// The primer of `text` with the state saved in `saved` (its coded bytes and
// its state for one table size), after checking that the text is `size`
// bytes with FNV-1a `check` and that `saved` is whole and was made from that
// text (BadPrimer otherwise): a state learnt from another text, or by another
// build's model, must never code a stream.
std::unique_ptr<const Primer> checked_primer(std::string_view text, size_t size, uint32_t check,
                                             std::span<const uint8_t> saved);

// The built-in primer, made on the first call in the process (thread-safe)
// and shared read-only; BadPrimer if the embedded text or state is missing
// or damaged.
const Primer& builtin_primer();

}  // namespace quibra::level2
