// Guards the stream format: any change to the bytes written for the corpus
// texts (by an optimisation, say) shows up here. Update the hashes only for an
// intended format change.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "codec_fixture.h"

namespace quibra {
namespace {

uint64_t fnv1a64(const std::vector<uint8_t>& bytes) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (const uint8_t b : bytes) {
    hash ^= b;
    hash *= 0x100000001b3ull;
  }
  return hash;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(CodecCorpus, StreamsKeepTheirBytes) {
  const struct {
    const char* name;
    size_t stream_size;
    uint64_t hash;
  } cases[] = {
      {"alice29.txt", 45275, 0x58dd8711a8314754ull},
      {"asyoulik.txt", 40677, 0xd0465cc23d72e2f3ull},
      {"lcet10.txt", 111416, 0x40cc92b3287fdfe7ull},
      {"plrabn12.txt", 157759, 0x421a5fb3ef3ccb6dull},
  };
  for (const auto& c : cases) {
    const std::string text = read_file(std::string(QUIBRA_SOURCE_DIR "/../shared/corpus/") + c.name);
    ASSERT_FALSE(text.empty()) << c.name;
    const auto stream = testing::compress(testing::builtin_engine(), text);
    EXPECT_EQ(stream.size(), c.stream_size) << c.name;
    EXPECT_EQ(fnv1a64(stream), c.hash) << c.name << " 0x" << std::hex << fnv1a64(stream);
    EXPECT_EQ(testing::decompress(testing::builtin_engine(), stream), text) << c.name;
  }
}

}  // namespace
}  // namespace quibra
