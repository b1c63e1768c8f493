#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#define XXH_STATIC_LINKING_ONLY  // XXH64_state_t as a complete type, kept on the stack
#include <xxhash.h>

namespace quibra::container {

// The file format (docs/file-format.md): file header (magic, version), blocks,
// an end marker, then the trailer (original size, XXH64 of the original bytes).
// All integers are little-endian.

inline constexpr std::array<uint8_t, 4> file_magic = {0xF5, 'Q', 'B', '\n'};

// Version 1 files hold level-1 streams. In version 2 files each stream starts
// with one byte naming the level that coded it, so levels can be mixed. A
// level-1 writer keeps writing version 1, so its files are the same as ever.
// Version 3 is version 2 written with a dictionary: the header goes on with
// the dictionary's id, and every level-2 block learns the dictionary's texts
// before its own.
inline constexpr uint8_t level_1_format_version = 1;
inline constexpr uint8_t levels_format_version = 2;
inline constexpr uint8_t dictionary_format_version = 3;
// Versions 4 and 5 hold a text of one block, as a level-2 writer writes a text
// under one_block_limit: the block's sizes as varints, its stream, and a
// 32-bit check of the text, with no block header, end marker or trailer, so
// that a small file costs little more than its stream (one_block_file.h).
// 5 is 4 written with a dictionary: the header goes on with its id.
inline constexpr uint8_t one_block_format_version = 4;
inline constexpr uint8_t one_block_dictionary_format_version = 5;
// Version 6 is version 2 with long-range references, written on request
// (FileWriter's long_range): each coded block's level byte is followed by the
// references of its text to earlier text of the file (src/dedup), and the
// level's stream codes the rest.
inline constexpr uint8_t long_range_format_version = 6;
inline constexpr uint8_t newest_format_version = long_range_format_version;
inline constexpr int max_level = 2;
inline constexpr size_t file_header_size = 5;  // without a dictionary id
inline constexpr size_t dictionary_id_size = 4;
inline constexpr size_t block_header_size = 16;
inline constexpr size_t trailer_size = 16;

// The largest block of original text a file may hold; readers refuse larger ones,
// which bounds the memory a block can need.
inline constexpr uint32_t max_block_size = 32u << 20;

// A block whose stream would be larger than its text holds the text as it
// is, marked by this bit of the header's original-size field (never set by
// earlier writers: sizes stop at max_block_size), in a file of any version.
// Its "stream" is the text itself, without a level byte.
inline constexpr uint32_t stored_block_flag = 1u << 31;

struct BlockHeader {
  uint32_t original_size = 0;  // 0 only in the end marker
  uint32_t stream_size = 0;    // bytes of the stream that follows
  uint32_t stream_check = 0;   // XXH32 of those bytes
  bool stored = false;         // the stream is the text (stored_block_flag)
};

struct Trailer {
  uint64_t original_size = 0;
  uint64_t checksum = 0;  // XXH64 of all original bytes
  // A one-block file has no trailer: its text's check goes with its block
  // (EncodedBlock::text_check), so only the size is left to check here.
  bool checked_with_block = false;
};

using BlockHeaderBytes = std::array<uint8_t, block_header_size>;
using TrailerBytes = std::array<uint8_t, trailer_size>;

// Throws std::invalid_argument "level must be 1 or 2, not N" for a level no
// writer codes at, so that no level reaches a file as a byte it does not mean.
void check_level(int level);

// The header of a file whose blocks are coded at `level` (1 or 2), with the
// dictionary of that id (0: none; only at level 2); `one_block`: of version 4
// or 5 (level 2 only); `long_range`: of version 6 (level 2, no dictionary).
std::vector<uint8_t> encode_file_header(int level, uint32_t dictionary_id = 0, bool one_block = false,
                                        bool long_range = false);

// Whether files of `version` name a dictionary after the version byte (3, 5),
// and whether they hold one block in the one-block form (4, 5).
bool names_dictionary(uint8_t version);
bool is_one_block(uint8_t version);

// The file's format version, read from the first file_header_size bytes;
// throws FormatError "not in quibra format" or "unsupported format version N".
uint8_t check_file_header(std::span<const uint8_t> bytes);

// The size of a file header of `version`, the dictionary id included.
size_t file_header_length(uint8_t version);

// The dictionary id of a whole version-3 or -5 header; FormatError "invalid file
// header" for 0, which names no dictionary.
uint32_t decode_dictionary_id(std::span<const uint8_t> header);

uint32_t stream_check(std::span<const uint8_t> stream);

// The header of a block whose stream is `stream` (with `stored`: the text
// itself); the end marker is the header of an empty block (original size 0,
// empty stream).
BlockHeaderBytes encode_block_header(uint32_t original_size, std::span<const uint8_t> stream,
                                     bool stored = false);

// Checks the header's own check value and its size limits (a stored block's
// stream is exactly its text); throws FormatError.
BlockHeader decode_block_header(const BlockHeaderBytes& bytes);

// The running XXH64 of the original bytes that the trailer holds.
struct ContentChecksum {
  ContentChecksum() { XXH64_reset(&state, 0); }
  void add(std::string_view bytes) { XXH64_update(&state, bytes.data(), bytes.size()); }
  uint64_t value() const { return XXH64_digest(&state); }
  XXH64_state_t state;
};

TrailerBytes encode_trailer(const Trailer& trailer);
Trailer decode_trailer(const TrailerBytes& bytes);

}  // namespace quibra::container
