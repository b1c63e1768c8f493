/*
 * Cuts over-long records into pieces that view the original bytes, copying no text, and replaces
 * the caller's list only when some record needs it.
 */
#include "codec/long_records.h"

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <utility>

#include "codec/stream_format.h"

namespace quibra {

namespace {

constexpr size_t piece_length = max_coded_length;

bool is_long(const TokenRecord& record) {
  return record.text.size() > piece_length || record.separator.size() > piece_length;
}

void append_split(std::vector<TokenRecord>& out, const TokenRecord& record) {
  std::string_view text = record.text;
  // Strictly greater, so cutting a long text never leaves an empty tail: 65,534 bytes give two
  // full pieces, and 70,000 leave 4,466 for the record pushed after the loop.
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
    // The last piece may be short: 32,768 bytes become 32,767 and 1.
    const size_t take = std::min(separator.size(), piece_length);
    out.push_back(TokenRecord{{}, separator.substr(0, take)});
    separator.remove_prefix(take);
  }
}

}  // namespace

void split_long_records(std::vector<TokenRecord>& records) {
  if (std::none_of(records.begin(), records.end(), is_long)) return;
  std::vector<TokenRecord> split;
  // A lower bound, since each record yields at least one.
  split.reserve(records.size());
  for (const TokenRecord& record : records) append_split(split, record);
  records = std::move(split);
}

}  // namespace quibra
