// Trains the short-text model from nothing on a file of texts separated by NUL
// bytes, each text from a fresh start, and writes the saved state.
//   train_prior TEXTS STATE
// Integer arithmetic only, so the same texts give the same bytes everywhere.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "level2/short/trainer.h"
#include "level2/word_transform.h"
#include "lexicon/lexicon.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: train_prior TEXTS STATE\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  const quibra::Lexicon lexicon = quibra::build_lexicon("").lexicon;
  const quibra::level2::WordCodes codes = quibra::level2::word_codes(lexicon);
  quibra::level2::short_model::Trainer trainer;
  size_t texts = 0;
  for (size_t start = 0; start < all.size();) {
    size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    trainer.learn(quibra::level2::encode_words(std::string_view(all).substr(start, end - start), codes));
    ++texts;
    start = end + 1;
  }
  const std::vector<uint8_t> state = trainer.save();
  std::ofstream out(argv[2], std::ios::binary);
  out.write(reinterpret_cast<const char*>(state.data()), static_cast<std::streamsize>(state.size()));
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", argv[2]);
    return 1;
  }
  std::printf("%zu texts, %zu bytes of text, state %zu bytes\n", texts, all.size(), state.size());
  return 0;
}
