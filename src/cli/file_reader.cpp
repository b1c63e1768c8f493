/*
 * Reads the framing around a quibra file's blocks: the file header, block headers up to the end
 * marker, then the trailer. The functions consume the input in that order and throw FormatError on
 * a mismatch.
 */
#include "cli/file_reader.h"

#include "cli/errors.h"

namespace quibra::cli {

bool start_member(Input& input, bool first) {
  std::array<uint8_t, file_header_size> bytes{};
  const size_t got = input.read_up_to(bytes.data(), bytes.size());
  if (got == 0 && !first) return false;
  try {
    // Only the bytes really read are passed, so a short or empty first input is judged by its
    // length, not by the zero padding.
    check_file_header({bytes.data(), got});
  } catch (const FormatError&) {
    // Files may be concatenated; anything else after the first one is damage.
    if (first) throw;
    throw FormatError("unexpected data after the end of the compressed data");
  }
  return true;
}

std::optional<BlockHeader> read_block_header(Input& input) {
  BlockHeaderBytes bytes{};
  input.read_exact(bytes.data(), bytes.size());
  const BlockHeader header = decode_block_header(bytes);
  if (header.original_size == 0) return std::nullopt;
  return header;
}

void check_trailer(Input& input, uint64_t original_size, std::optional<uint64_t> checksum) {
  TrailerBytes bytes{};
  input.read_exact(bytes.data(), bytes.size());
  const Trailer trailer = decode_trailer(bytes);
  if (trailer.original_size != original_size) throw FormatError("damaged file (size mismatch)");
  // Without a checksum from the caller, only the size is compared.
  if (checksum && trailer.checksum != *checksum) throw FormatError("damaged file (checksum mismatch)");
}

}  // namespace quibra::cli
