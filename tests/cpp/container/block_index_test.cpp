/*
 * Writes container files in memory, indexes their blocks and checks the index against the bytes
 * and the text it came from. The first tests walk the entries and decode the ranges they name,
 * keeping running offsets so that a gap or an overlap between blocks or members shows up. Later
 * tests bound how much of a file the index reads, decode several blocks in one call, and damage a
 * file to compare the exact error message. Text and dictionary are generated from fixed seeds, so
 * every run sees the same input.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "container/block_index.h"
#include "container/block_range.h"
#include "container/errors.h"
#include "container/file_format.h"
#include "container/file_writer.h"
#include "level2/short_codec.h"

namespace {

using namespace quibra::container;
using Bytes = std::vector<uint8_t>;

// Lines of made-up prose, different for each seed, so that blocks differ.
std::string prose(size_t size, uint32_t seed) {
  const char* words[] = {"the", "river", "ran", "past", "an", "old", "mill", "where", "children", "played",
                         "and", "nobody", "asked", "why", "it", "stopped"};
  std::string text;
  while (text.size() < size) {
    // The multiplication wraps at 32 bits by design. The word and the line end are picked from
    // higher bits because the low bits of such a generator repeat after a few steps.
    seed = seed * 1664525u + 1013904223u;
    text += words[(seed >> 8) % 16];
    text += (seed >> 20) % 9 == 0 ? ".\n" : " ";
  }
  // The loop stops at or past the wanted size, so the last word may be cut to make the length
  // exact.
  text.resize(size);
  return text;
}

// Trained once, on seeds 100 to 159, and then shared: the file writer, the decoder and the
// expected dictionary id must all refer to the same dictionary.
std::shared_ptr<const quibra::level2::ShortCodec> dictionary() {
  static const auto codec = [] {
    const quibra::level2::ShortCodec& base = quibra::level2::builtin_short_codec();
    std::vector<std::string> samples;
    for (uint32_t k = 0; k < 60; ++k) samples.push_back(prose(200, 100 + k));
    // The views point into the samples, which therefore have to stay alive and unchanged until
    // training is done.
    const std::vector<std::string_view> views(samples.begin(), samples.end());
    return std::make_shared<const quibra::level2::ShortCodec>(
        quibra::level2::with_dictionary(base, quibra::level2::train_dictionary(base, views, 8000)));
  }();
  return codec;
}

struct Member {
  std::string text;
  int level = 1;
  bool with_dictionary = false;
};

// The writer hands out a file in two parts, so what finish returns must be appended to what write
// returned.
Bytes file_of(const Member& member, size_t block_size) {
  FileWriter writer(2, member.level, member.with_dictionary ? dictionary() : nullptr, block_size);
  Bytes bytes = writer.write(member.text);
  const Bytes rest = writer.finish();
  bytes.insert(bytes.end(), rest.begin(), rest.end());
  return bytes;
}

// An input that counts the bytes it hands out.
struct Input {
  Bytes bytes;
  uint64_t bytes_read = 0;

  // The returned function keeps a pointer to this object, so the Input must outlive it and stay in
  // place. It also sees later changes to the bytes, which the damage tests rely on. Reads near the
  // end are short: with 10 bytes held, asking for 4 at offset 8 gives 2, and from offset 10 on
  // gives 0.
  ReadAt reader() {
    return [this](uint64_t offset, std::span<uint8_t> out) -> size_t {
      const size_t n = offset >= bytes.size() ? 0 : std::min<size_t>(out.size(), bytes.size() - offset);
      std::copy_n(bytes.begin() + static_cast<ptrdiff_t>(offset), n, out.begin());
      bytes_read += n;
      return n;
    };
  }
};

// The members are written as separate files and joined end to end. The name becomes part of the
// test's name, so it may hold only letters, digits and underscores.
struct IndexCase {
  const char* name;
  std::vector<Member> members;
  size_t block_size;
};

class BlockIndexTest : public ::testing::TestWithParam<IndexCase> {};

// Every entry leads to its block: decoding the range an entry names gives the
// text at the entry's original offset, and entries tile the file and the text.
TEST_P(BlockIndexTest, EntriesLeadToEachBlocksText) {
  const IndexCase& c = GetParam();
  Input input;
  std::string text;
  for (const Member& m : c.members) {
    const Bytes file = file_of(m, c.block_size);
    input.bytes.insert(input.bytes.end(), file.begin(), file.end());
    text += m.text;
  }
  const FileIndex index = index_blocks(input.reader());
  ASSERT_EQ(index.members.size(), c.members.size());
  uint64_t file_offset = 0;
  uint64_t original_offset = 0;
  for (size_t k = 0; k < index.members.size(); ++k) {
    const MemberEntry& member = index.members[k];
    SCOPED_TRACE("member " + std::to_string(k));
    const Member& made = c.members[k];
    EXPECT_EQ(member.member, k);
    EXPECT_EQ(member.offset, file_offset);
    EXPECT_EQ(member.original_offset, original_offset);
    EXPECT_EQ(member.original_size, made.text.size());
    // A dictionary decides the version before the level does: a level 2 member with a dictionary
    // expects the dictionary version, not the long-range one.
    EXPECT_EQ(member.format_version, made.with_dictionary ? dictionary_format_version
                                     : made.level == 1    ? level_1_format_version
                                                          : long_range_format_version);
    EXPECT_EQ(member.dictionary_id, made.with_dictionary ? dictionary()->dictionary_id : 0u);
    uint64_t next_header = member.offset + file_header_length(member.format_version);
    // All members share one block list and each owns a consecutive slice of it, while the block
    // number inside an entry starts again at 0 for each member.
    for (uint64_t b = member.first_block; b < member.first_block + member.block_count; ++b) {
      const BlockEntry& block = index.blocks[b];
      SCOPED_TRACE("block " + std::to_string(b));
      EXPECT_EQ(block.member, k);
      EXPECT_EQ(block.block, b - member.first_block);
      EXPECT_EQ(block.header_offset, next_header);
      EXPECT_EQ(block.original_offset, original_offset);
      EXPECT_EQ(block.level, made.level);
      EXPECT_EQ(block.dictionary_id, member.dictionary_id);
      const std::span<const uint8_t> stored(input.bytes.data() + block.header_offset,
                                            block_header_size + block.stored_size);
      // A block of a file with long-range references is read from the file's first block.
      const bool from_first = member.format_version == long_range_format_version;
      const BlockEntry& first = index.blocks[from_first ? member.first_block : b];
      // The range runs from the first block's header to the end of this block's stream. For the
      // third block of a long-range member it starts at block 0 and counts 2 - 0 + 1 = 3 blocks;
      // otherwise it holds one block.
      const std::string decoded = decode_block_range(
          std::span<const uint8_t>(input.bytes.data() + first.header_offset,
                                   stored.data() + stored.size() - (input.bytes.data() + first.header_offset)),
          member, first.block, block.block - first.block + 1, dictionary().get());
      // The decoded text may begin with earlier blocks, so only its tail belongs to this block.
      EXPECT_EQ(decoded.substr(decoded.size() - block.original_size),
                text.substr(block.original_offset, block.original_size));
      next_header += stored.size();
      original_offset += block.original_size;
    }
    // After the last block a member still has as many bytes as one block header, and then the
    // trailer.
    EXPECT_EQ(member.offset + member.stored_size, next_header + block_header_size + trailer_size);
    EXPECT_EQ(original_offset, member.original_offset + member.original_size);
    file_offset = member.offset + member.stored_size;
  }
  EXPECT_EQ(file_offset, input.bytes.size());
  EXPECT_EQ(original_offset, text.size());
}

std::string prose_of(size_t size) { return prose(size, static_cast<uint32_t>(size)); }

// In the concatenated case the members start at text offsets 0, 1500, 1500 and 3300: the empty one
// moves the file offset on but not the text offset.
INSTANTIATE_TEST_SUITE_P(
    Files, BlockIndexTest,
    ::testing::Values(
        IndexCase{"Level1Blocks", {{prose_of(5000), 1, false}}, 700},
        IndexCase{"Level2Blocks", {{prose_of(3000), 2, false}}, 700},
        IndexCase{"Dictionary", {{prose_of(2000), 2, true}}, 600},
        IndexCase{"EmptyText", {{"", 1, false}}, 700},
        IndexCase{"ConcatenatedOfEveryForm",
                  {{prose_of(1500), 1, false}, {"", 2, false}, {prose_of(1800), 2, true}, {prose_of(900), 2, false}},
                  500}),
    [](const ::testing::TestParamInfo<IndexCase>& info) { return info.param.name; });

TEST(BlockIndex, ReadsHeadersNotStreams) {
  Input input{file_of({prose_of(1000000), 1, false}, 200000)};
  const FileIndex index = index_blocks(input.reader());
  EXPECT_GE(index.blocks.size(), 5u);
  // Reading less than a quarter of the file is possible only if the streams are skipped.
  EXPECT_LT(input.bytes_read, input.bytes.size() / 4);
}

TEST(BlockIndex, ARangeOfBlocksDecodesAsOne) {
  const std::string text = prose_of(6000);
  Input input{file_of({text, 1, false}, 800)};
  const FileIndex index = index_blocks(input.reader());
  ASSERT_GE(index.blocks.size(), 6u);
  const BlockEntry& first = index.blocks[2];
  const BlockEntry& last = index.blocks[4];
  const uint64_t end = last.header_offset + block_header_size + last.stored_size;
  const std::span<const uint8_t> range(input.bytes.data() + first.header_offset, end - first.header_offset);
  // The last two arguments are the first block, counted from 0, and the number of blocks, so 2 and
  // 3 mean blocks 2, 3 and 4.
  EXPECT_EQ(decode_block_range(range, index.members[0], 2, 3),
            text.substr(first.original_offset, last.original_offset + last.original_size - first.original_offset));
  // A range cut short, or holding more than it says, is refused.
  EXPECT_THROW(decode_block_range(range.first(range.size() - 1), index.members[0], 2, 3), TruncatedError);
  EXPECT_THROW(decode_block_range(range, index.members[0], 2, 2), FormatError);
  Bytes damaged(range.begin(), range.end());
  damaged[block_header_size + 5] ^= 1;  // in block 3's stream
  try {
    decode_block_range(damaged, index.members[0], 2, 3);
    FAIL() << "damaged stream decoded";
  } catch (const FormatError& e) {
    // Messages count blocks from 1, so the range's first block, entry 2 of the index, is reported
    // as block 3.
    EXPECT_STREQ(e.what(), "damaged block 3 (checksum mismatch)");
  }
}

TEST(BlockIndex, ARangeOfADictionaryFileNeedsItsDictionary) {
  const std::string text = prose_of(1500);
  Input input{file_of({text, 2, true}, 600)};
  const FileIndex index = index_blocks(input.reader());
  const BlockEntry& block = index.blocks[0];
  const std::span<const uint8_t> range(input.bytes.data() + block.header_offset, block_header_size + block.stored_size);
  // The inner handler checks the message and throws the error again, because the macro outside has
  // to see it to pass.
  EXPECT_THROW(
      {
        try {
          decode_block_range(range, index.members[0], 0, 1);
        } catch (const FormatError& e) {
          EXPECT_NE(std::string(e.what()).find("which was not given"), std::string::npos) << e.what();
          throw;
        }
      },
      FormatError);
}

// Damage the index meets is reported as the file reader reports it.
struct DamageCase {
  const char* name;
  // The index of the undamaged file tells the function where the headers lie, so it can hit a
  // chosen field without fixed offsets.
  void (*damage)(Bytes& file, const FileIndex& intact);
  const char* message;
};

class BlockIndexDamageTest : public ::testing::TestWithParam<DamageCase> {};

TEST_P(BlockIndexDamageTest, IsAnErrorNamingIt) {
  const DamageCase& c = GetParam();
  Input input{file_of({prose_of(3000), 2, false}, 700)};
  // The index is complete before the damage is done; the second call below then reads the changed
  // bytes.
  c.damage(input.bytes, index_blocks(input.reader()));
  try {
    index_blocks(input.reader());
    FAIL() << "no error";
  } catch (const FormatError& e) {
    EXPECT_STREQ(e.what(), c.message);
  }
}

// Entries count from 0 and messages from 1, so changing the level of entry 1 is reported as block
// 2. The level is the first byte after a block header.
INSTANTIATE_TEST_SUITE_P(
    Damage, BlockIndexDamageTest,
    ::testing::Values(
        DamageCase{"BlockSize",
                   [](Bytes& f, const FileIndex& i) { f[i.blocks[2].header_offset + 4] ^= 0x40; },
                   "damaged block header"},
        DamageCase{"Level",
                   [](Bytes& f, const FileIndex& i) { f[i.blocks[1].header_offset + block_header_size] = 9; },
                   "damaged block 2 (unknown level 9)"},
        DamageCase{"TrailerSize",
                   [](Bytes& f, const FileIndex&) { f[f.size() - trailer_size] ^= 1; },
                   "damaged file (size mismatch)"},
        DamageCase{"Truncated", [](Bytes& f, const FileIndex&) { f.resize(f.size() - 3); },
                   "unexpected end of file"},
        DamageCase{"CutInsideAStream",
                   [](Bytes& f, const FileIndex& i) { f.resize(i.blocks[1].header_offset + 30); },
                   "unexpected end of file"},
        DamageCase{"Magic", [](Bytes& f, const FileIndex&) { f[1] = 'X'; }, "not in quibra format"},
        DamageCase{"DataAfterTheFile", [](Bytes& f, const FileIndex&) { f.insert(f.end(), {'j', 'u', 'n', 'k', '!'}); },
                   "unexpected data after the end of the compressed data"}),
    [](const ::testing::TestParamInfo<DamageCase>& info) { return info.param.name; });

}  // namespace
