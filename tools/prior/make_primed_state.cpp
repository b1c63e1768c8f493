// Saves the long model's state after learning the built-in primer, for the
// smallest table a one-block file's text takes (docs/level2-format.md, "The
// primed state"), and the built-in lexicon's word codes, for the library to
// embed. Built from the long model's own sources, it learns and numbers as
// every process did before: the same bytes on every build of the same sources.
//
//   make_primed_state PRIMER_TEXT STATE_OUTPUT CODES_OUTPUT
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "engine/engine.h"
#include "level2/long/predictor_state.h"
#include "level2/model/hash.h"
#include "level2/primed_state.h"
#include "level2/primer.h"
#include "level2/word_transform.h"

namespace {

bool write(const char* path, const std::vector<uint8_t>& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (file.flush()) return true;
  std::cerr << "make_primed_state: cannot write " << path << "\n";
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace quibra::level2;
  if (argc != 4) {
    std::cerr << "usage: make_primed_state PRIMER_TEXT STATE_OUTPUT CODES_OUTPUT\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (!in || text.empty()) {
    std::cerr << "make_primed_state: cannot read " << argv[1] << "\n";
    return 1;
  }
  const WordCodes codes = word_codes(quibra::builtin_engine().lexicon);
  const Primer primer(encode_words(text, codes));
  // The table of a one-byte text after the primer: texts of up to some 15 KB share it.
  const int32_t bits = long_table_bits(primer.bytes().size() + 1);
  const std::vector<uint8_t> state = save_state(primer.state(bits));
  return write(argv[2], write_primed_state({fnv1a(text), bits, primer.bytes(), state})) &&
                 write(argv[3], save_word_codes(codes))
             ? 0
             : 1;
}
