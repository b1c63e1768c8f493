/*
 * Converts the fixed-layout parts of a file (file header, block header, trailer) to bytes and
 * back, keeping no state between calls. A file header is read in steps: check_file_header yields
 * the version, file_header_length tells how many bytes that version's header takes, and
 * decode_dictionary_id applies only where names_dictionary holds. Block headers carry their own
 * check value, whereas a trailer is decoded as it stands and compared with the text by
 * MemberCheck.
 */
#include "container/file_format.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "container/errors.h"

namespace quibra::container {
namespace {

template <class T>
void put_le(uint8_t* out, T value) {
  // Shifting instead of copying memory gives the same bytes on any host: 0x01020304 is written as
  // 04 03 02 01.
  for (size_t i = 0; i < sizeof(T); ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

template <class T>
T get_le(const uint8_t* in) {
  T value = 0;
  // Widened to T before the shift: a bare uint8_t would promote to int, too narrow for the upper
  // bytes of a 64-bit value.
  for (size_t i = 0; i < sizeof(T); ++i) value |= static_cast<T>(in[i]) << (8 * i);
  return value;
}

// The last four bytes of a block header check the first twelve, so a damaged
// length is caught before anything is allocated or read on its account.
constexpr size_t header_check_offset = 12;

uint32_t header_check(const uint8_t* bytes) { return XXH32(bytes, header_check_offset, 0); }

}  // namespace

void check_level(int level) {
  if (level < 1 || level > max_level)
    throw std::invalid_argument("level must be 1 or 2, not " + std::to_string(level));
}

std::vector<uint8_t> encode_file_header(int level, uint32_t dictionary_id, bool one_block, bool long_range) {
  check_level(level);
  std::vector<uint8_t> bytes(file_magic.begin(), file_magic.end());
  // The order decides when options meet: one_block wins over long_range, and long_range with level
  // 1 or a dictionary falls through to the ordinary versions, so level 2 with a dictionary gives
  // version 3.
  if (one_block)
    bytes.push_back(dictionary_id != 0 ? one_block_dictionary_format_version : one_block_format_version);
  else if (long_range && level == 2 && dictionary_id == 0)
    bytes.push_back(long_range_format_version);
  else
    bytes.push_back(dictionary_id != 0 ? dictionary_format_version
                    : level == 1       ? level_1_format_version
                                       : levels_format_version);
  if (dictionary_id != 0) {
    // Grows the header from 5 to 9 bytes; the id takes offsets 5 to 8.
    bytes.resize(file_header_size + dictionary_id_size);
    put_le<uint32_t>(&bytes[file_header_size], dictionary_id);
  }
  return bytes;
}

bool names_dictionary(uint8_t version) {
  return version == dictionary_format_version || version == one_block_dictionary_format_version;
}

bool is_one_block(uint8_t version) {
  return version == one_block_format_version || version == one_block_dictionary_format_version;
}

size_t file_header_length(uint8_t version) {
  return file_header_size + (names_dictionary(version) ? dictionary_id_size : 0);
}

uint32_t decode_dictionary_id(std::span<const uint8_t> header) {
  // Nothing here tests the length: the caller must pass at least 9 bytes.
  const uint32_t id = get_le<uint32_t>(&header[file_header_size]);
  if (id == 0) throw FormatError("invalid file header");
  return id;
}

uint8_t check_file_header(std::span<const uint8_t> bytes) {
  // The size test comes first, so the magic comparison and the version read stay inside the bytes.
  if (bytes.size() < file_header_size ||
      !std::equal(file_magic.begin(), file_magic.end(), bytes.begin()))
    throw FormatError("not in quibra format");
  const uint8_t version = bytes[file_magic.size()];
  if (version < level_1_format_version || version > newest_format_version)
    throw FormatError("unsupported format version " + std::to_string(version));
  return version;
}

uint32_t stream_check(std::span<const uint8_t> stream) {
  return XXH32(stream.data(), stream.size(), 0);
}

BlockHeaderBytes encode_block_header(uint32_t original_size, std::span<const uint8_t> stream, bool stored) {
  BlockHeaderBytes bytes{};
  // The flag shares the size's word, so a stored text of 100 bytes gives 0x80000064.
  put_le<uint32_t>(&bytes[0], original_size | (stored ? stored_block_flag : 0));
  put_le<uint32_t>(&bytes[4], static_cast<uint32_t>(stream.size()));
  put_le<uint32_t>(&bytes[8], stream_check(stream));
  // Must come last, since it hashes the three fields written above.
  put_le<uint32_t>(&bytes[header_check_offset], header_check(bytes.data()));
  return bytes;
}

BlockHeader decode_block_header(const BlockHeaderBytes& bytes) {
  // Compared before any field is used.
  if (get_le<uint32_t>(&bytes[header_check_offset]) != header_check(bytes.data()))
    throw FormatError("damaged block header");
  BlockHeader header;
  const uint32_t size_field = get_le<uint32_t>(&bytes[0]);
  header.stored = (size_field & stored_block_flag) != 0;
  header.original_size = size_field & ~stored_block_flag;
  header.stream_size = get_le<uint32_t>(&bytes[4]);
  header.stream_check = get_le<uint32_t>(&bytes[8]);
  // Only an empty text has an empty stream, only the end marker is empty, and
  // a stored block's stream is its text.
  if (header.original_size > max_block_size ||
      (header.original_size == 0) != (header.stream_size == 0) ||
      (header.stored && header.stream_size != header.original_size))
    throw FormatError("invalid block header");
  return header;
}

TrailerBytes encode_trailer(const Trailer& trailer) {
  TrailerBytes bytes{};
  put_le<uint64_t>(&bytes[0], trailer.original_size);
  put_le<uint64_t>(&bytes[8], trailer.checksum);
  return bytes;
}

Trailer decode_trailer(const TrailerBytes& bytes) {
  return {get_le<uint64_t>(&bytes[0]), get_le<uint64_t>(&bytes[8])};
}

}  // namespace quibra::container
