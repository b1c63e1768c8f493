// Saves the long model's state after learning the built-in primer, for the
// smallest table a one-block file's text takes (docs/level2-format.md, "The
// primed state"), for the library to embed. Built from the long model's own
// sources, it learns as every process did before: the state is the same
// bytes on every build of the same sources.
//
//   make_primed_state PRIMER_TEXT OUTPUT
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "level2/long/predictor_state.h"
#include "level2/model/hash.h"
#include "level2/primed_state.h"
#include "level2/primer.h"
#include "level2/word_transform.h"

int main(int argc, char** argv) {
  using namespace quibra::level2;
  if (argc != 3) {
    std::cerr << "usage: make_primed_state PRIMER_TEXT OUTPUT\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (!in || text.empty()) {
    std::cerr << "make_primed_state: cannot read " << argv[1] << "\n";
    return 1;
  }
  const Primer primer(encode_words(text, builtin_word_codes()));
  // The table of a one-byte text after the primer: texts of up to some 15 KB share it.
  const int32_t bits = long_table_bits(primer.bytes().size() + 1);
  const std::vector<uint8_t> state = save_state(primer.state(bits));
  const std::vector<uint8_t> out = write_primed_state({fnv1a(text), bits, primer.bytes(), state});
  std::ofstream file(argv[2], std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
  if (!file.flush()) {
    std::cerr << "make_primed_state: cannot write " << argv[2] << "\n";
    return 1;
  }
  return 0;
}
