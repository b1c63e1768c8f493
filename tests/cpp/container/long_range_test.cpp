// Level-2 files with long-range references: blocks refer to text of earlier
// blocks, the reader resolves them in order, and damage is reported, never
// turned into another text.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "common/varint.h"
#include "container/block_index.h"
#include "container/block_range.h"
#include "container/errors.h"
#include "container/file_format.h"
#include "container/file_reader.h"
#include "container/file_writer.h"

namespace quibra::container {
namespace {

using Bytes = std::vector<uint8_t>;

std::string words(size_t size, uint32_t seed) {
  const char* list[] = {"copyright", "the", "software", "is", "provided", "as", "without", "warranty", "of", "any",
                        "kind", "permission", "granted", "to", "use", "copy", "modify", "and", "distribute"};
  std::mt19937 random(seed);
  std::string text;
  while (text.size() < size) {
    text += list[random() % 19];
    text += random() % 11 == 0 ? ".\n" : " ";
  }
  text.resize(size);
  return text;
}

std::string random_bytes(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& b : bytes) b = static_cast<char>(random());
  return bytes;
}

// The file of `text` written at level 2 with blocks of `block_size`, handed
// over in pieces of `piece` bytes (a stream of unknown length).
Bytes file_of(const std::string& text, size_t block_size, unsigned threads = 2, size_t piece = SIZE_MAX) {
  FileWriter writer(threads, 2, nullptr, block_size, true);
  Bytes bytes;
  for (size_t at = 0; at < text.size() || at == 0; at += piece) {
    const Bytes out = writer.write(std::string_view(text).substr(at, piece));
    bytes.insert(bytes.end(), out.begin(), out.end());
    if (piece == SIZE_MAX) break;
  }
  const Bytes rest = writer.finish();
  bytes.insert(bytes.end(), rest.begin(), rest.end());
  return bytes;
}

// The text of `file` read in pieces of `piece` bytes on `threads` threads.
std::string read_all(const Bytes& file, unsigned threads = 2, size_t piece = 1000) {
  FileReader reader(threads);
  std::string text;
  size_t fed = 0;
  while (!reader.eof()) {
    if (reader.needs_input()) {
      if (fed == file.size()) {
        reader.end_of_input();
      } else {
        const size_t n = std::min(piece, file.size() - fed);
        reader.feed(std::span(file).subspan(fed, n));
        fed += n;
      }
    }
    text += reader.read(SIZE_MAX);
  }
  return text;
}

const std::string paragraph = words(3000, 1);

// Texts whose repeats lie in earlier blocks (blocks of 2000 bytes).
struct Case {
  const char* name;
  std::string text;
  size_t at_most;  // bytes of file
};

class LongRange : public ::testing::TestWithParam<Case> {};

TEST_P(LongRange, RoundTripsAndRefersBack) {
  const Case& c = GetParam();
  const Bytes file = file_of(c.text, 2000);
  EXPECT_EQ(file[4], long_range_format_version);
  EXPECT_LE(file.size(), c.at_most) << c.name;
  for (const unsigned threads : {1u, 2u}) EXPECT_EQ(read_all(file, threads), c.text) << c.name;
}

// Paragraphs that come back blocks later cost a few bytes each time;
// compared with paragraph alone (about 800 bytes as a file).
INSTANTIATE_TEST_SUITE_P(
    Texts, LongRange,
    ::testing::Values(
        Case{"paragraph_again_blocks_later", paragraph + words(6000, 2) + paragraph + paragraph,
             file_of(paragraph + words(6000, 2), 2000).size() + 80},
        Case{"one_repeated_line", [] {
               std::string text;
               while (text.size() < 50000) text += "all work and no play makes jack a dull boy\n";
               return text;
             }(), 25 * (block_header_size + 12) + 37},  // 25 blocks of little more than a reference
        Case{"random_bytes_twice", [] {
               const std::string r = random_bytes(5000, 3);
               return r + r;
             }(), 5000 + 500}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LongRange, SameFileForAnyPiecesAndThreads) {
  const std::string text = paragraph + words(5000, 4) + paragraph.substr(100, 2000) + words(3000, 5);
  const Bytes whole = file_of(text, 1500);
  EXPECT_EQ(file_of(text, 1500, 1, 7), whole);
  EXPECT_EQ(file_of(text, 1500, 2, 1234), whole);
  EXPECT_EQ(read_all(whole, 2, 1), text);
}

// Where the stage finds nothing, a coded block costs one byte more than
// without it (its count of references), and a stored block nothing.
TEST(LongRange, NothingToFindCostsAtMostAByteABlock) {
  std::mt19937 random(6);
  std::string letters(9000, ' ');
  for (char& c : letters) c = "abcdefghijklmnopqrstuvwxyz \n"[random() % 28];
  size_t without = file_header_size + block_header_size + trailer_size;
  size_t stored_blocks = 0;
  std::string pending = letters;
  while (const auto block = take_block(pending, 3000, true)) {
    const Bytes alone = encode_block(*block, 2);
    const bool stored = (alone[3] & 0x80) != 0;  // stored_block_flag: bit 31 of the original size
    without += alone.size() + (stored ? 0 : 1);
  }
  EXPECT_EQ(file_of(letters, 3000).size(), without);
  const std::string bytes = random_bytes(12000, 7);
  pending = bytes;
  while (take_block(pending, 3000, true)) ++stored_blocks;
  EXPECT_EQ(file_of(bytes, 3000).size(),
            file_header_size + stored_blocks * block_header_size + bytes.size() + block_header_size + trailer_size);
}

TEST(LongRange, ConcatenatedFilesReadOneAfterAnother) {
  const std::string a = paragraph + words(4000, 7) + paragraph;
  const std::string b = words(2500, 8) + paragraph;
  Bytes both = file_of(a, 2000);
  const Bytes second = file_of(b, 2000);
  both.insert(both.end(), second.begin(), second.end());
  EXPECT_EQ(read_all(both), a + b);
}

TEST(LongRange, SeekingStartsAtTheFilesFirstBlock) {
  const std::string text = paragraph + words(4000, 9) + paragraph;
  const Bytes file = file_of(text, 2000);
  BlockIndex index([&](uint64_t offset, std::span<uint8_t> out) -> size_t {
    const size_t n = offset >= file.size() ? 0 : std::min<size_t>(out.size(), file.size() - offset);
    std::copy_n(file.begin() + static_cast<ptrdiff_t>(offset), n, out.begin());
    return n;
  });
  const BlockEntry* start = index.find_start(text.size() - 10);
  ASSERT_NE(start, nullptr);
  EXPECT_EQ(start->block, 0u);
  const FileIndex all = index_blocks([&](uint64_t offset, std::span<uint8_t> out) -> size_t {
    const size_t n = offset >= file.size() ? 0 : std::min<size_t>(out.size(), file.size() - offset);
    std::copy_n(file.begin() + static_cast<ptrdiff_t>(offset), n, out.begin());
    return n;
  });
  ASSERT_GE(all.blocks.size(), 4u);
  const BlockEntry& last = all.blocks.back();
  const std::span<const uint8_t> blocks(file.data() + file_header_size,
                                        last.header_offset + block_header_size + last.stored_size - file_header_size);
  EXPECT_EQ(decode_block_range(blocks, all.members[0], 0, all.blocks.size()), text);
  EXPECT_THROW(decode_block_range(blocks.subspan(last.header_offset - file_header_size), all.members[0],
                                  last.block, 1),
               std::invalid_argument);
  FileReader reader(1);
  EXPECT_THROW(reader.start_at(last), std::invalid_argument);
}

// Where each block of `file` lies: {header offset, stream size}.
std::vector<std::pair<size_t, size_t>> blocks_of(const Bytes& file) {
  std::vector<std::pair<size_t, size_t>> blocks;
  size_t at = file_header_size;
  while (true) {
    const uint32_t stream = file[at + 4] | file[at + 5] << 8 | file[at + 6] << 16 | uint32_t{file[at + 7]} << 24;
    if (stream == 0) return blocks;
    blocks.emplace_back(at, stream);
    at += block_header_size + stream;
  }
}

// Replaces block `k`'s stream and makes its checks agree, as a forger would.
Bytes with_stream(const Bytes& file, size_t k, const Bytes& stream) {
  const auto [at, size] = blocks_of(file)[k];
  Bytes out(file.begin(), file.begin() + static_cast<ptrdiff_t>(at));
  BlockHeaderBytes header;
  std::copy_n(file.begin() + static_cast<ptrdiff_t>(at), block_header_size, header.begin());
  const BlockHeader decoded = decode_block_header(header);
  const BlockHeaderBytes forged = encode_block_header(decoded.original_size, stream);
  out.insert(out.end(), forged.begin(), forged.end());
  out.insert(out.end(), stream.begin(), stream.end());
  out.insert(out.end(), file.begin() + static_cast<ptrdiff_t>(at + block_header_size + size), file.end());
  return out;
}

std::string error_of(const Bytes& file) {
  try {
    read_all(file);
  } catch (const FormatError& e) {
    return e.what();
  }
  return "no error";
}

TEST(LongRange, DamageIsReported) {
  const std::string text = paragraph + words(3000, 10) + paragraph;
  const Bytes file = file_of(text, 2000);
  const auto blocks = blocks_of(file);
  ASSERT_GE(blocks.size(), 4u);
  const size_t k = blocks.size() - 1;  // the last block, made of the repeated paragraph's end
  Bytes stream(file.begin() + static_cast<ptrdiff_t>(blocks[k].first + block_header_size),
               file.begin() + static_cast<ptrdiff_t>(blocks[k].first + block_header_size + blocks[k].second));
  ASSERT_GE(stream.size(), 5u);
  ASSERT_NE(stream[1], 0) << "the last block has references";
  const std::string last = "damaged block " + std::to_string(k + 1);

  Bytes flipped = file;
  flipped[blocks[k].first + block_header_size + 2] ^= 1;
  EXPECT_EQ(error_of(flipped), last + " (checksum mismatch)");

  // A reference (its checks forged to agree) reaching before the file's text.
  size_t position = 1;
  std::span<const uint8_t> refs(stream);
  const uint64_t count = read_varint(refs, position);
  const uint64_t gap = read_varint(refs, position);
  const size_t distance_at = position;
  read_varint(refs, position);
  Bytes forged(stream.begin(), stream.begin() + static_cast<ptrdiff_t>(distance_at));
  write_varint(forged, text.size());
  forged.insert(forged.end(), stream.begin() + static_cast<ptrdiff_t>(position), stream.end());
  EXPECT_EQ(error_of(with_stream(file, k, forged)), last + " (invalid reference)") << count << " " << gap;

  // References standing for more than the block.
  Bytes too_long(stream.begin(), stream.begin() + 1);
  write_varint(too_long, 1);
  write_varint(too_long, 0);
  write_varint(too_long, 1);
  write_varint(too_long, 4000);
  EXPECT_EQ(error_of(with_stream(file, k, too_long)), last + " (invalid reference)");

  // Cut anywhere, the file is "unexpected end of file" after the text of the
  // blocks before the cut.
  for (const size_t cut : {file_header_size + 2, blocks[1].first + 5, blocks[k].first + 20, file.size() - 1}) {
    const Bytes shorter(file.begin(), file.begin() + static_cast<ptrdiff_t>(cut));
    EXPECT_EQ(error_of(shorter), "unexpected end of file") << "cut at " << cut;
  }
}

// Files of this form as their writers wrote them (with a block size of 1000
// bytes): the current level 2 model's must keep reading as the same text; the
// blocks of earlier models are refused by the version that wrote them.
TEST(LongRange, StoredFiles) {
  const auto read = [](const char* name) {
    std::ifstream in(std::string(QUIBRA_SOURCE_DIR) + "/tests/data/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  };
  const Bytes text = read("long-range-6.txt");
  const Bytes file = read("long-range-6-model5.qb");
  ASSERT_FALSE(text.empty());
  ASSERT_EQ(file[4], long_range_format_version);
  EXPECT_EQ(read_all(file), std::string(text.begin(), text.end()));
  const struct {
    const char* file;
    const char* version;
  } earlier[] = {{"long-range-6.qb", "0.1.0"},
                 {"long-range-6-model2.qb", "0.2.0"},
                 {"long-range-6-model3.qb", "0.4.0"},
                 {"long-range-6-model4.qb", "0.5.0"}};
  for (const auto& e : earlier) {
    const Bytes stored = read(e.file);
    ASSERT_EQ(stored[4], long_range_format_version) << e.file;
    EXPECT_EQ(error_of(stored), std::string("damaged block 1 (made by an earlier level 2 model (quibra ") + e.version +
                                    "); read it with that version)")
        << e.file;
  }
}

}  // namespace
}  // namespace quibra::container
