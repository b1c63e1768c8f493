// A text that no start state codes as it stands (the build before the cure
// refused it): found by bench/fault_search, seed 116 of its 128 texts of 16
// MiB (seed 8 is the other). It cannot be cut down: the fault depends on the models before it and on
// the states the steps after it leave, so a shorter text misses it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "level1/codec.h"
#include "level1/compressor.h"
#include "codec_fixture.h"
#include "corpus_dir.h"
#include "engine/engine.h"
#include "shuffled_lines.h"

namespace quibra {
namespace {

TEST(CodecCuredText, TheFoundTextCodesWithOneGroupRecoded) {
  const std::filesystem::path corpus = test::corpus_dir();
  if (!std::filesystem::is_directory(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
  const std::string text = test::shuffled_text(test::lines_of(test::corpus_text(corpus)), 116, size_t{16} << 20);

  CodingReport report;
  const std::vector<uint8_t> stream = compress_reporting(text, builtin_engine(), report);
  EXPECT_GE(report.recodings, 1u);  // the text as it stands has no coding
  // The cure is deterministic: the same text always gives these bytes.
  EXPECT_EQ(stream.size(), 1798611u);
  EXPECT_EQ(testing::fnv1a64(stream), 0x1a42f378c95b39e4ull);
  EXPECT_EQ(decompress(stream, builtin_engine()), text);
}

}  // namespace
}  // namespace quibra
