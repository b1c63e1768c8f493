// The training run of the profile-guided build (QUIBRA_PGO): the paths a
// program spends its time in level 1, on the English text named on the
// command line (samples/moby-dick.txt, one of the permitted training
// sources): the one-shot stream of the whole text and of its paragraphs cut
// to message size (a .qb file's blocks take the same paths). One thread: the
// work, and with it the counts, is the same on every run. Every round trip is
// checked: a profile of a failing run would optimise the wrong paths.
//
//   train_profile TEXT
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine.h"
#include "level1/codec.h"

namespace {

// Messages as bench_codec makes them: paragraphs of 60 bytes or more, cut to 140.
std::vector<std::string_view> messages(std::string_view text) {
  std::vector<std::string_view> out;
  for (size_t p = 0; p < text.size();) {
    size_t end = text.find("\n\n", p);
    if (end == std::string_view::npos) end = text.size();
    if (end - p >= 60) out.push_back(text.substr(p, std::min<size_t>(end - p, 140)));
    p = end + 2;
  }
  return out;
}

bool check(bool ok, const char* what) {
  if (!ok) std::fprintf(stderr, "train_profile: %s does not round-trip\n", what);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: train_profile TEXT\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (text.empty()) {
    std::fprintf(stderr, "train_profile: cannot read %s\n", argv[1]);
    return 2;
  }
  const quibra::Engine& engine = quibra::builtin_engine();
  bool ok = check(quibra::decompress(quibra::compress(text, engine), engine) == text, "the one-shot stream");
  for (const std::string_view message : messages(text)) {
    ok &= check(quibra::decompress(quibra::compress(message, engine), engine) == message, "a message");
  }
  return ok ? 0 : 1;
}
