// Arbitrary bytes as a .qb file, indexed from their headers: indexing may fail
// but must never crash, and it must agree with the reader: where the reader
// decodes the whole input, the index succeeds and its blocks, decoded range
// by range, give the same text; where the index fails, so does the reader.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <span>
#include <string>

#include "container/block_index.h"
#include "container/block_range.h"
#include "container/file_format.h"
#include "container/file_reader.h"

namespace {

using namespace quibra::container;

// The text of all files one after another, or nothing if the reader fails.
std::optional<std::string> read_all(std::span<const uint8_t> input) {
  FileReader reader(1);
  std::string text;
  try {
    reader.feed(input);
    reader.end_of_input();
    while (!reader.eof()) text += reader.read(SIZE_MAX);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> input(data, size);
  const std::optional<std::string> text = read_all(input);
  FileIndex index;
  try {
    index = index_blocks([input](uint64_t offset, std::span<uint8_t> out) -> size_t {
      const size_t n = offset >= input.size() ? 0 : std::min<size_t>(out.size(), input.size() - offset);
      std::copy_n(input.begin() + static_cast<ptrdiff_t>(offset), n, out.begin());
      return n;
    });
  } catch (const std::exception&) {
    if (text) __builtin_trap();  // the reader took what the index refused
    return 0;
  }
  if (!text) return 0;  // damage in a stream, which only decoding finds
  std::string decoded;
  for (const MemberEntry& member : index.members) {
    if (member.block_count == 0) continue;
    const BlockEntry& first = index.blocks[member.first_block];
    const BlockEntry& last = index.blocks[member.first_block + member.block_count - 1];
    const uint64_t end = last.header_offset + block_header_size + last.stored_size;
    decoded += decode_block_range(input.subspan(first.header_offset, end - first.header_offset), member, 0,
                                  member.block_count);
  }
  if (decoded != *text) __builtin_trap();
  return 0;
}
