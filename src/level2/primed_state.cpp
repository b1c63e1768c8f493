/*
 * Packs a learnt model state into one block and takes it apart again: a 16-byte header, the
 * primer, the state, and an 8-byte check over everything before it. The reader tests the header
 * and the check before it uses the primer's length, and the spans it returns are good only while
 * the input bytes live.
 */
#include "level2/primed_state.h"

#include <algorithm>

#include "level2/model/bytes.h"
#include "level2/model/hash.h"
#include "level2/primer.h"

namespace quibra::level2 {

namespace {

constexpr uint8_t magic[4] = {'Q', 'B', 'L', 'S'};
constexpr uint8_t format = 1;
constexpr size_t header_bytes = 16;

}  // namespace

std::vector<uint8_t> write_primed_state(const PrimedState& primed) {
  std::vector<uint8_t> out(std::begin(magic), std::end(magic));
  out.push_back(format);
  out.push_back(static_cast<uint8_t>(primed.table_bits));
  out.push_back(0);
  // Two zero bytes fill the header up, so the text check sits at 8, the primer's size at 12 and
  // the primer at 16.
  out.push_back(0);
  append_u32(out, primed.text_check);
  append_u32(out, static_cast<uint32_t>(primed.primer.size()));
  out.insert(out.end(), primed.primer.begin(), primed.primer.end());
  out.insert(out.end(), primed.state.begin(), primed.state.end());
  const uint64_t check = data_check(out);
  append_u32(out, static_cast<uint32_t>(check));
  append_u32(out, static_cast<uint32_t>(check >> 32));
  return out;
}

PrimedState read_primed_state(std::span<const uint8_t> bytes) {
  if (bytes.empty()) throw BadPrimer("level 2's built-in model state is missing");
  const auto damaged = [] { return BadPrimer("level 2's built-in model state is damaged"); };
  if (bytes.size() < header_bytes + 8 || !std::equal(std::begin(magic), std::end(magic), bytes.begin()) ||
      bytes[4] != format || bytes[5] < min_table_bits || bytes[5] > max_table_bits) {
    throw damaged();
  }
  const size_t end = bytes.size() - 8;
  const uint64_t check = data_check(bytes.first(end));
  if (static_cast<uint32_t>(check) != read_u32(bytes, end) || (check >> 32) != read_u32(bytes, end + 4)) {
    throw damaged();
  }
  const uint32_t primer_size = read_u32(bytes, 12);
  // The size test above keeps end at 16 or more, so the subtraction cannot wrap. Of 100 bytes, end
  // is 92 and the primer may take up to 76; the state gets the rest.
  if (primer_size > end - header_bytes) throw damaged();
  PrimedState primed;
  primed.text_check = read_u32(bytes, 8);
  primed.table_bits = bytes[5];
  primed.primer = bytes.subspan(header_bytes, primer_size);
  primed.state = bytes.subspan(header_bytes + primer_size, end - header_bytes - primer_size);
  return primed;
}

}  // namespace quibra::level2
