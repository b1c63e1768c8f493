#include "tokenizer/tokenizer.h"

#include <algorithm>
#include <string>

#include "tokenizer/byte_class.h"
#include "tokenizer/case.h"
#include "tokenizer/pre_tokenizer.h"

namespace quibra {

namespace {

bool has_key(const TokenIndex& index, std::string_view lower) {
  return index.find(lower) != index.end();
}

// The phrase made of records k to k + n - 1, or an empty view when they cannot be
// joined. They join only if each separator between them is exactly one space;
// those spaces belong to the input, so the phrase is the contiguous slice from the
// first text's start to the last text's end.
std::string_view joinable_phrase(const std::vector<TokenRecord>& records, size_t k, size_t n) {
  if (k + n > records.size()) return {};
  for (size_t j = k; j + 1 < k + n; ++j) {
    if (records[j].separator != " ") return {};
  }
  const std::string_view last = records[k + n - 1].text;
  const char* begin = records[k].text.data();
  return {begin, static_cast<size_t>(last.data() + last.size() - begin)};
}

// Length of the longest key among the texts lower[p, p + m) with m >= 3, or 0. A
// key is never longer than max_key_length, so longer candidates are not tried.
size_t longest_key_at(std::string_view lower, size_t p, const TokenIndex& index,
                      size_t max_key_length) {
  for (size_t m = std::min(lower.size() - p, max_key_length); m >= 3; --m) {
    if (has_key(index, lower.substr(p, m))) return m;
  }
  return 0;
}

// Cuts `word` (not a key; `lower` is its lower-case form) into its longest key
// pieces from left to right and glues back the runs of single bytes that no key
// takes. Only the last piece keeps the word's separator.
void split_word(std::string_view word, std::string_view separator, std::string_view lower,
                const TokenIndex& index, size_t max_key_length,
                std::vector<TokenRecord>& out) {
  size_t glued_start = 0;
  size_t glued_length = 0;
  const auto flush_glued = [&] {
    if (glued_length == 0) return;
    out.push_back({word.substr(glued_start, glued_length), {}});
    glued_length = 0;
  };
  for (size_t p = 0; p < word.size();) {
    size_t m = longest_key_at(lower, p, index, max_key_length);
    if (m == 0) {
      // A single byte; it stands alone only if it is a key itself.
      if (!has_key(index, lower.substr(p, 1))) {
        if (glued_length == 0) glued_start = p;
        ++glued_length;
        ++p;
        continue;
      }
      m = 1;
    }
    flush_glued();
    out.push_back({word.substr(p, m), {}});
    p += m;
  }
  flush_glued();
  out.back().separator = separator;
}

}  // namespace

size_t max_key_length(const TokenIndex& index) {
  size_t longest = 0;
  for (const auto& entry : index) longest = std::max(longest, entry.first.size());
  return longest;
}

TokenizedText tokenize(std::string_view text, const TokenIndex& index, size_t max_key_length) {
  const TokenizedText pre = pre_tokenize(text);
  const std::vector<TokenRecord>& records = pre.records;
  TokenizedText out{pre.leading, {}};
  out.records.reserve(records.size());
  std::string lower;  // reused for every lookup of the call

  for (size_t k = 0; k < records.size();) {
    // Three words are tried before two; a joined record is not offered again.
    size_t joined = 0;
    std::string_view phrase;
    for (const size_t n : {size_t{3}, size_t{2}}) {
      phrase = joinable_phrase(records, k, n);
      if (!phrase.empty() && phrase.size() <= max_key_length &&
          has_key(index, lower_into(phrase, lower))) {
        joined = n;
        break;
      }
    }
    if (joined != 0) {
      out.records.push_back({phrase, records[k + joined - 1].separator});
      k += joined;
      continue;
    }

    // A pre-tokenizer record is one run, so it holds a word byte (and then no
    // space) exactly when its first byte is a word byte. Records too short or
    // without word bytes are kept whether or not they are keys.
    const TokenRecord& record = records[k++];
    if (record.text.size() < 4 || !is_word_byte(record.text[0])) {
      out.records.push_back(record);
      continue;
    }
    const std::string_view record_lower = lower_into(record.text, lower);
    if (has_key(index, record_lower)) {
      out.records.push_back(record);
    } else {
      split_word(record.text, record.separator, record_lower, index, max_key_length,
                 out.records);
    }
  }
  return out;
}

TokenizedText tokenize(std::string_view text, const TokenIndex& index) {
  return tokenize(text, index, max_key_length(index));
}

}  // namespace quibra
