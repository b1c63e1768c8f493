/*
 * Builds a complete one-block file in memory and parses its block header back. The writer appends
 * the file header, the text size, the stream's size and bytes when there is text, and last the
 * hash of the text. The header reader takes the two sizes in that order and reports need_input
 * while either is cut short, so a caller can retry from the front with more bytes.
 */
#include "container/one_block_file.h"

#include "container/blocks.h"
#include "container/errors.h"
#include "container/file_format.h"

namespace quibra::container {
namespace {

// max_block_size (2^25) needs 26 bits: four bytes of seven.
constexpr size_t max_varint_bytes = 4;

// The cast keeps the low eight bits: 300 goes out as 0xAC, then 300 >> 7 = 2 as 0x02.
void append_varint(std::vector<uint8_t>& out, uint32_t value) {
  while (value >= 0x80) {
    out.push_back(static_cast<uint8_t>(value | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<uint8_t>(value));
}

void append_u32(std::vector<uint8_t>& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Reads a varint at `bytes[at]`; false when the bytes end inside it.
bool read_varint(std::span<const uint8_t> bytes, size_t& at, uint32_t& value) {
  value = 0;
  for (size_t i = 0; i < max_varint_bytes; ++i) {
    if (at + i >= bytes.size()) return false;
    const uint8_t byte = bytes[at + i];
    value |= static_cast<uint32_t>(byte & 0x7F) << (7 * i);
    if ((byte & 0x80) == 0) {
      // 0x85 0x00 would be a second spelling of 5; a lone zero byte is the value 0.
      if (byte == 0 && i > 0) throw FormatError("invalid block header");  // a needless zero byte
      at += i + 1;
      return true;
    }
  }
  throw FormatError("invalid block header");
}

}  // namespace

std::vector<uint8_t> encode_one_block_file(std::string_view text, const level2::ShortCodec* dictionary,
                                           WorkerPool* pool) {
  std::vector<uint8_t> out = encode_file_header(2, dictionary != nullptr ? dictionary->dictionary_id : 0, true);
  append_varint(out, static_cast<uint32_t>(text.size()));
  if (!text.empty()) {
    const std::vector<uint8_t> stream = encode_one_block_stream(text, dictionary, pool);
    append_varint(out, static_cast<uint32_t>(stream.size()));
    out.insert(out.end(), stream.begin(), stream.end());
  }
  append_u32(out, XXH32(text.data(), text.size(), 0));
  return out;
}

uint32_t read_text_check(const uint8_t* bytes) {
  // The top byte is widened first, as shifting it as an int could reach the sign bit.
  return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

OneBlockHeader read_one_block_header(std::span<const uint8_t> bytes) {
  OneBlockHeader header;
  size_t at = 0;
  // An early return keeps the default need_input status, and the size may then be partial.
  if (!read_varint(bytes, at, header.original_size)) return header;
  if (header.original_size > max_block_size) throw FormatError("invalid block header");
  if (header.original_size > 0) {
    if (!read_varint(bytes, at, header.stream_size)) return header;
    if (header.stream_size == 0 || header.stream_size > header.original_size + 1)
      throw FormatError("invalid block header");
  }
  header.status = OneBlockHeader::Status::complete;
  header.length = at;
  return header;
}

}  // namespace quibra::container
