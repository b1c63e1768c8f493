#pragma once
#include <cstdint>
#include <span>
#include <string_view>

namespace quibra::level2 {

// Hashes of contexts: up to three numbers mixed so that every input bit moves
// about half the output bits. Both models index their tables with the top or
// bottom bits, and check slots with the others, so the whole word must be
// well mixed.
inline uint32_t context_hash(uint32_t a, uint32_t b, uint32_t c = 0) {
  uint32_t h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u) * 0x85EBCA77u ^ (c + 0x165667B1u) * 0xC2B2AE3Du;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 13;
  return h;
}

// A context's hash for the second nibble of a byte: the first nibble (with its
// leading 1, so 16..31) moves it to another slot.
inline uint32_t second_nibble_hash(uint32_t h, int32_t partial) {
  return h + static_cast<uint32_t>(partial) * 0x6F4F2A35u;
}

// Within a nibble's slot, the node for the bits of the nibble so far
// (`partial` has a leading 1, `bit_count` bits of the byte are known): 1 for
// the nibble's first bit, 2..3 for its second, 4..7, 8..15.
inline int32_t nibble_node(int32_t partial, int32_t bit_count) {
  return (partial & ((1 << (bit_count & 3)) - 1)) | (1 << (bit_count & 3));
}

// The word context after coded byte `c`, which belongs to a word: the word's
// hash so far, case folded (a capitalized word predicts like a lower-case one).
inline uint32_t next_word_hash(uint32_t word, uint8_t folded) { return (word + folded + 1) * 0x3D4D51CBu; }

// The check of saved model states (the short model's, the long model's primed
// state): eight bytes a step, so a state of megabytes is checked in a
// millisecond or two. Reads the words in the machine's byte order.
uint32_t checksum(std::span<const uint8_t> bytes);

// The check of data the build lays out for the library (the primed state,
// the word codes), made and checked by the same build: XXH3, which reads
// some 10 GB/s where checksum() reads 4, since every process checks
// megabytes of it before a small file's first byte.
uint64_t data_check(std::span<const uint8_t> bytes);

// FNV-1a over the bytes: the texts' checks in both stream forms.
inline uint32_t fnv1a(std::string_view bytes) {
  uint32_t h = 0x811C9DC5u;
  for (char b : bytes) h = (h ^ static_cast<uint8_t>(b)) * 0x01000193u;
  return h;
}

}  // namespace quibra::level2
