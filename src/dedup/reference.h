#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace quibra::dedup {

// The long-range stage: a block's text is its literals with, here and there, a
// repeat of text that came before it in the same file, however far back
// within the window. The blocks' own models see a few megabytes; this stage
// lets a block say "the 900 bytes of licence seen 40 MB ago" in a few bytes.

// The shortest repeat a reference stands for. Shorter repeats cost a block's
// context model little more than the reference would (its own match model
// finds them when they are near), so they are left to it; the finder's
// rolling hash spans exactly this many bytes.
inline constexpr uint32_t min_match = 32;

// How far back a reference may reach. The compressor and the decompressor each
// keep this much text (or the whole text so far, when shorter), which bounds
// their memory for a file of any length.
inline constexpr uint64_t window_size = uint64_t{1} << 30;

struct Reference {
  uint32_t position = 0;  // in the block's text, where the repeat starts
  uint64_t distance = 0;  // how far back its source starts: 1 to window_size; below `length` it overlaps itself
  uint32_t length = 0;    // at least min_match
};

// A block split by the stage: `literals` is its text without the repeats,
// in order; the references say where the repeats go back in.
struct Block {
  std::string literals;
  std::vector<Reference> references;
};

// References that cannot belong to the block (out of order, overlapping each
// other, past its end, shorter than min_match, reaching before the file's
// text or beyond the window).
struct ReferenceError : std::runtime_error {
  ReferenceError() : std::runtime_error("invalid reference") {}
};

// The references of a block: a varint count, then for each the varint gap
// from the end of the previous one (the block's start for the first), the
// varint distance and the varint length minus min_match.
void encode_references(std::span<const Reference> references, std::vector<uint8_t>& out);

// The references of a block of `block_size` bytes, read from `position` on
// (left after them). Checks everything but how far back the text reaches
// (the rebuild checks that); throws ReferenceError. The count is checked
// against what the block can hold before anything is allocated for it.
std::vector<Reference> decode_references(std::span<const uint8_t> in, size_t& position, uint32_t block_size);

// Bytes of the block's text that its references stand for.
uint64_t referenced_bytes(std::span<const Reference> references);

}  // namespace quibra::dedup
