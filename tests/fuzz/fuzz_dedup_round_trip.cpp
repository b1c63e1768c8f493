// Arbitrary bytes through the long-range stage and back: the first byte
// picks the block size, the rest is the text, cut into blocks of that size
// and split by the finder; every block's references, through their encoding,
// must rebuild its text exactly. Then the same bytes as a damaged block
// (references, then literals): the rebuild gives a block of the stated size
// or refuses it, and never reads outside the history.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dedup/finder.h"
#include "dedup/history.h"
#include "dedup/rebuild.h"
#include "dedup/reference.h"

using namespace quibra::dedup;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t block_size = 1 + data[0] * 4;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  Finder finder(block_size);
  History history(window_size + block_size);
  for (size_t at = 0; at < text.size(); at += block_size) {
    const std::string_view block = text.substr(at, block_size);
    Block split = finder.take(block);
    std::vector<uint8_t> bytes;
    encode_references(split.references, bytes);
    size_t position = 0;
    split.references = decode_references(bytes, position, static_cast<uint32_t>(block.size()));
    if (rebuild(history, split, static_cast<uint32_t>(block.size())) != block) std::abort();
  }

  // The input as a block stored after 64 bytes of text: references, then literals.
  History damaged(window_size + 4096);
  damaged.append(std::string(64, 'q'));
  const std::span<const uint8_t> input(data + 1, size - 1);
  const uint32_t stated = 1 + data[0] * 16;
  try {
    size_t position = 0;
    Block block;
    block.references = decode_references(input, position, stated);
    block.literals.assign(reinterpret_cast<const char*>(data + 1 + position), input.size() - position);
    if (rebuild(damaged, block, stated).size() != stated) std::abort();
  } catch (const ReferenceError&) {
  }
  return 0;
}
