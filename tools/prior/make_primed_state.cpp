// Saves the long model's state after learning the built-in primer, for the
// smallest table a one-block file's text takes (docs/level2-format.md, "The
// primed state"), the built-in lexicon's word codes, and the data check of
// the short model's prior after checking its own checksum, for the library
// to embed. Built from the long model's own sources, it learns and numbers as
// every process did before: the same bytes on every build of the same sources.
//
//   make_primed_state PRIMER_TEXT SHORT_PRIOR STATE_OUTPUT CODES_OUTPUT PRIOR_CHECK_OUTPUT
#include <fstream>
#include <iostream>
#include <iterator>
#include <span>
#include <string>

#include "engine/engine.h"
#include "level2/long/predictor_state.h"
#include "level2/model/bytes.h"
#include "level2/model/hash.h"
#include "level2/primed_state.h"
#include "level2/primer.h"
#include "level2/short/layout.h"
#include "level2/word_transform.h"

namespace {

std::string read(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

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
  if (argc != 6) {
    std::cerr << "usage: make_primed_state PRIMER_TEXT SHORT_PRIOR STATE_OUTPUT CODES_OUTPUT PRIOR_CHECK_OUTPUT\n";
    return 2;
  }
  const std::string text = read(argv[1]);
  const std::string prior_text = read(argv[2]);
  const std::span prior(reinterpret_cast<const uint8_t*>(prior_text.data()), prior_text.size());
  if (text.empty() || prior.size() != short_model::state_bytes ||
      checksum(prior.first(short_model::checksum_offset)) != read_u32(prior, short_model::checksum_offset)) {
    std::cerr << "make_primed_state: cannot read " << argv[1] << " or " << argv[2] << " is damaged\n";
    return 1;
  }
  std::vector<uint8_t> prior_check;
  const uint64_t check = data_check(prior);
  append_u32(prior_check, static_cast<uint32_t>(check));
  append_u32(prior_check, static_cast<uint32_t>(check >> 32));
  const WordCodes codes = word_codes(quibra::builtin_engine().lexicon);
  const Primer primer(drop_word_spaces(encode_words(text, codes)));
  // The table of a one-byte text after the primer: texts of up to some 15 KB share it.
  const int32_t bits = long_table_bits(primer.bytes().size() + 1);
  const std::vector<uint8_t> state = save_state(primer.state(bits));
  return write(argv[3], write_primed_state({fnv1a(text), bits, primer.bytes(), state})) &&
                 write(argv[4], save_word_codes(codes)) && write(argv[5], prior_check)
             ? 0
             : 1;
}
