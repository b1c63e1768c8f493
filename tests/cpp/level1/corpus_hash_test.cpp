// Guards the stream format: any change to the bytes written for the corpus
// texts (by an optimisation, say) shows up here. Update the hashes only for an
// intended format change.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "level1/codec.h"
#include "codec_fixture.h"
#include "corpus_dir.h"

namespace quibra {
namespace {

// Binary mode keeps "\r\n" as it is, so sizes and hashes do not depend on the platform. A file
// that cannot be opened gives an empty string, which the caller must check.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

struct HashCase {
  std::string path;
  size_t stream_size;
  uint64_t hash;
};

// A failed ASSERT leaves only this function, so a missing file does not keep the corpus loop from
// trying the next one.
void expect_stream_unchanged(const HashCase& c) {
  const std::string text = read_file(c.path);
  ASSERT_FALSE(text.empty()) << c.path;
  const auto stream = compress(text, builtin_engine());
  EXPECT_EQ(stream.size(), c.stream_size) << c.path;
  // A mismatch also prints the new hash in hex, the form the expected values use.
  EXPECT_EQ(testing::fnv1a64(stream), c.hash) << c.path << " 0x" << std::hex << testing::fnv1a64(stream);
  // The round trip tells whether a changed stream still decodes, which the hash alone cannot.
  EXPECT_EQ(decompress(stream, builtin_engine()), text) << c.path;
}

TEST(CodecCorpus, SampleStreamKeepsItsBytes) {
  expect_stream_unchanged({QUIBRA_SOURCE_DIR "/samples/gettysburg.txt", 478, 0xed9d6070674c6558ull});
}

TEST(CodecCorpus, StreamsKeepTheirBytes) {
  const std::filesystem::path corpus = test::corpus_dir();
  // Skips rather than fails, which leaves the sample text above as the check.
  if (!std::filesystem::is_directory(corpus)) {
    GTEST_SKIP() << "no corpus at " << corpus << " (set QUIBRA_CORPUS)";
  }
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
    expect_stream_unchanged({(corpus / c.name).string(), c.stream_size, c.hash});
  }
}

}  // namespace
}  // namespace quibra
