#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "container/file_format.h"
#include "container/worker_pool.h"
#include "dedup/history.h"
#include "dedup/reference.h"
#include "level2/short_codec.h"

namespace quibra::container {

// The compressor needs about twenty times its input in working memory (token
// records, repeat search), so blocks well below the format's limit keep a few
// blocks per thread in a few hundred megabytes.
inline constexpr size_t default_block_size = 4u << 20;

// default_block_size, or for tests QUIBRA_TEST_BLOCK_SIZE (1 to max_block_size),
// so that small inputs make files of many blocks. Users have no reason to set it.
size_t writer_block_size();

// Takes the next block of original text off the front of `pending`: a full
// block once `pending` holds `block_size` bytes, else (when the input has
// ended) whatever is left; nothing when more input is needed or nothing is left.
// A full block ends after its last line feed if that lies in its final 1/32,
// so that words stay whole; otherwise at the limit. The cut depends on the text
// alone, so every writer makes the same blocks whatever it is fed in.
std::optional<std::string> take_block(std::string& pending, size_t block_size, bool input_ended);

// The byte before a stream in files of version 2 and later names what coded
// it: the level (1 or 2), or in one-block files (versions 4 and 5) also
// stored_kind, the text as it is (other versions mark that in the header),
// short_model_kind, level 2's short model from the built-in prior (with the
// file's dictionary on top), or primed_long_kind, level 2's long model from
// its state after the built-in primer (level2/builtin_primer.h; files without
// a dictionary). Earlier readers refuse the last two as unknown levels.
inline constexpr uint8_t stored_kind = 0;
inline constexpr uint8_t short_model_kind = 3;
inline constexpr uint8_t primed_long_kind = 4;

// The level a block's kind stands for, as listings show it: 0 stored, 1, or 2.
int level_of_kind(uint8_t kind);

// A block as it stands in a file written at `level`: block header, then the
// stream (at level 2 behind the byte naming its level), or, when that stream
// would be larger than the text, the text itself (a stored block). With a `dictionary`
// (at level 2 only), the level-2 model learns its texts first; the file's
// header must name it. With `parts` (a file with long-range references, at
// level 2), the text as the long-range stage split it: the stream holds its
// references, then the level's stream of its literals (none when there are
// none). std::invalid_argument for a level other than 1 or 2.
std::vector<uint8_t> encode_block(std::string_view text, int level = 1,
                                  const level2::ShortCodec* dictionary = nullptr,
                                  const dedup::Block* parts = nullptr);

// What the decompressor keeps of a file with long-range references: the
// window, and room for the block being rebuilt.
inline constexpr uint64_t long_range_history = dedup::window_size + max_block_size;

// The stream (kind byte included) of `text` at level 2 in a one-block file:
// stored, or by the short model (texts up to short_model_limit) or the long
// one (from the built-in primer up to primed_long_limit), whichever is
// smallest; with a dictionary, the long model learns the dictionary instead, and texts up to
// dictionary_short_model_limit take the short model alone, whose dictionary
// state is made once per process. With a `pool`, the two models code a
// small text at the same time.
std::vector<uint8_t> encode_one_block_stream(std::string_view text, const level2::ShortCodec* dictionary,
                                             WorkerPool* pool = nullptr);

// Up to this size a level-2 text of a one-block file is coded by the short
// model too, and the smaller stream kept. On manual pages and release notes
// the short model's stream was the smaller for 40% of the texts of 1-4 KB
// (1.9% smaller in all), for 6% of 4-16 KB (0.25%) and none beyond, while
// it codes at about half the long model's speed: beyond 4 KiB it costs time
// for nothing.
inline constexpr size_t short_model_limit = 4u << 10;

// Up to this size a level-2 text of a one-block file without a dictionary
// takes the long model from its state after the built-in primer: 4.8% smaller
// at 16-64 KB, but 1.2% at 64-256 KB, where the primed state of each larger
// table would be kept for the process too (3.1 MB for texts up to about
// 10 KB, 5.8 MB up to 64 KiB, then 10 and 19 MB).
inline constexpr size_t primed_long_limit = 64u << 10;

// With a dictionary the long model starts each block from a copy of its
// state after the dictionary's texts: at 110 KB some 5 MB of tables, about
// 10 ms of CPU a block, where the short model's dictionary state is read in
// place. On 2-8 KB files that copy made reading and writing 2.4 times as
// costly as without a dictionary, though the long model's files came out
// 10-16% smaller at 4-64 KB; up to this size a text takes the short model
// alone.
inline constexpr size_t dictionary_short_model_limit = 64u << 10;

// The end marker and the trailer, which close a file.
std::vector<uint8_t> encode_file_end(const Trailer& trailer);

// A block read from a file, its stream already checked against the header.
struct EncodedBlock {
  uint64_t number = 0;  // from 1, for messages
  BlockHeader header;
  std::vector<uint8_t> stream;  // as stored, level byte included
  uint8_t format_version = level_1_format_version;
  // The level that coded the stream: 0 for a stored block, else 1 in
  // version-1 files and the stream's first byte in later ones (read even when
  // the parser skips the stream).
  uint8_t level = 1;
  uint32_t dictionary_id = 0;  // named by the file's header; 0: none
  size_t header_size = block_header_size;  // bytes of its header in the file
  // One-block files: XXH32 of the text, checked before the text is handed out.
  std::optional<uint32_t> text_check;
};

// How messages and listings name a dictionary: its id as 8 hex digits.
std::string dictionary_name(uint32_t id);

// "damaged block N (why)", the message of every failure of one block.
std::string damaged_block(uint64_t number, const std::string& why);

// Throws FormatError "damaged block N (unknown level L)" unless the block's
// level is one this reader knows; the stream's first byte, so checked even
// when the stream is skipped.
void check_level(const EncodedBlock& block);

// Whether the block is of a file with long-range references, whose text
// needs the file's text before it.
bool has_long_range(const EncodedBlock& block);

// What the block's stream holds, decoded: its literals and references in a
// file with long-range references, else its text and no references. Blocks
// decode so in parallel; throws FormatError "damaged block N (...)". The
// decoder is never let past the header's original size, so a damaged block
// costs no more memory than an intact one. A level-2 block of a file written
// with a dictionary needs that `dictionary` (FormatError naming the one it
// needs, never another text); other blocks take no notice of it.
dedup::Block decode_block_parts(const EncodedBlock& block, const level2::ShortCodec* dictionary = nullptr);

// Block `number`'s text (of `size` bytes) from its parts: in a file with
// long-range references, rebuilt over and appended to `history`, the file's
// text before it (the blocks taken in order); else `history` is not used.
// FormatError "damaged block N (invalid reference)".
std::string finish_block(uint64_t number, uint32_t size, dedup::Block parts, dedup::History* history);

// Both of the above, for a caller taking blocks one by one in order.
std::string decode_block(const EncodedBlock& block, const level2::ShortCodec* dictionary = nullptr,
                         dedup::History* history = nullptr);

// Throws FormatError "damaged file (size mismatch)" unless the trailer holds `size`.
void check_trailer_size(const Trailer& trailer, uint64_t size);

// What the trailer of a file is checked against: the size and XXH64 of the text
// its blocks held.
struct MemberCheck {
  uint64_t size = 0;
  ContentChecksum checksum;

  void add(std::string_view text) {
    size += text.size();
    checksum.add(text);
  }
  // Throws FormatError "damaged file (size mismatch)" or "(checksum mismatch)".
  void check(const Trailer& trailer) const;
};

}  // namespace quibra::container
