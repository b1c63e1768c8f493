/*
 * Cuts an oversized record into views of its own bytes, text first, so the pieces must not outlive
 * those bytes.
 */
#include "level1/long_records.h"

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "level1/stream_format.h"

namespace quibra {

namespace {

constexpr size_t piece_length = max_coded_length;

}  // namespace

void split_long_record(const TokenRecord& record, std::vector<TokenRecord>& out) {
  std::string_view text = record.text;
  // Strictly greater, so a split text keeps a last byte: 32,768 bytes give 32,767 and 1.
  while (text.size() > piece_length) {
    out.push_back(TokenRecord{text.substr(0, piece_length), {}});
    text.remove_prefix(piece_length);
  }
  if (record.separator.size() <= piece_length) {
    out.push_back(TokenRecord{text, record.separator});
    return;
  }
  out.push_back(TokenRecord{text, {}});
  for (std::string_view separator = record.separator; !separator.empty();) {
    // The last piece is shorter: 40,000 bytes give 32,767 and 7,233.
    const size_t take = std::min(separator.size(), piece_length);
    out.push_back(TokenRecord{{}, separator.substr(0, take)});
    separator.remove_prefix(take);
  }
}

}  // namespace quibra
