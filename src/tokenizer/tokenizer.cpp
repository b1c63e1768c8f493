#include "tokenizer/tokenizer.h"

#include <algorithm>
#include <bit>
#include <string>

#include "common/byte_class.h"
#include "lexicon/string_hash.h"
#include "tokenizer/case.h"
#include "tokenizer/pre_tokenizer.h"

namespace quibra {

namespace {

constexpr size_t length_bit_count = 64;

uint64_t length_bit(size_t length) { return uint64_t{1} << std::min(length, length_bit_count - 1); }

// Group of a text of 3 bytes or more among `buckets` (a power of two), from
// its first 3 bytes in lower case, so the text may be passed as written.
size_t start_bucket(std::string_view s, size_t buckets) {
  const uint32_t start = static_cast<uint32_t>(static_cast<unsigned char>(lower_byte(s[0]))) << 16 |
                         static_cast<uint32_t>(static_cast<unsigned char>(lower_byte(s[1]))) << 8 |
                         static_cast<uint32_t>(static_cast<unsigned char>(lower_byte(s[2])));
  return (start * 0x9E3779B1u) >> (32 - std::countr_zero(buckets));
}

// The two Bloom filter bits of a key's StringHash, the hash the index itself
// takes, so that a text that passes the filter is looked up without hashing
// it again. Both halves of the hash mix every byte; the index takes its slot
// from the low bits and its tag from the high ones.
std::array<size_t, 2> key_bit_positions(uint64_t hash, const std::vector<uint64_t>& key_bits) {
  const size_t bit_mask = key_bits.size() * 64 - 1;
  return {static_cast<size_t>(hash) & bit_mask, static_cast<size_t>(hash >> 32) & bit_mask};
}

bool in_bloom_filter(uint64_t hash, const KeyFilter& filter) {
  for (const size_t bit : key_bit_positions(hash, filter.key_bits)) {
    if ((filter.key_bits[bit / 64] >> (bit % 64) & 1) == 0) return false;
  }
  return true;
}

// The token of `lower`, a text in lower case, or absent; the Bloom filter
// rules out most texts that are no key before the index is searched.
int32_t filtered_find(std::string_view lower, const TokenIndex& index, const KeyFilter& filter) {
  const uint64_t hash = StringHash{}(lower);
  return in_bloom_filter(hash, filter) ? index.find(lower, hash) : TokenIndex::absent;
}

// The input in lower case, one window of it at a time. Every phrase and word
// the tokenizer looks up is a slice of the input, and their lower-case forms
// are the same slices of this window: lowering the input once, many bytes at a
// time, costs far less than lowering each phrase of two and three words and
// each new word on its own, as many short copies. The slices asked for move
// forward through the input, so a window is lowered again only when one runs
// past its end, from that slice's start on.
struct LowerWindow {
  std::string_view text;  // the input
  size_t begin = 0;       // where in the input lower starts
  std::string& lower;     // lower(text.substr(begin, lower.size()))
};

// Bytes lowered at a time at least: enough that the window rarely moves on
// (and then lowers again only the few records the lookahead holds), and that
// a short text is lowered whole at its first lookup; few enough to stay in
// the first-level cache.
constexpr size_t lower_window_bytes = size_t{1} << 14;

// lower(s), for s a slice of w.text.
std::string_view lowered(LowerWindow& w, std::string_view s) {
  const auto at = static_cast<size_t>(s.data() - w.text.data());
  if (at < w.begin || at + s.size() > w.begin + w.lower.size()) {
    lower_into(w.text.substr(at, std::max(s.size(), lower_window_bytes)), w.lower);
    w.begin = at;
  }
  return std::string_view(w.lower).substr(at - w.begin, s.size());
}

// The token of lower(s), s of 3 bytes or more as written (a slice of the
// input), or absent. Length and start rule out most texts before their lower
// case is looked at.
int32_t find_key(std::string_view s, const TokenIndex& index, const KeyFilter& filter, LowerWindow& lower) {
  if (s.size() > filter.longest ||
      (filter.lengths_by_start[start_bucket(s, KeyFilter::start_buckets)] & length_bit(s.size())) == 0) {
    return TokenIndex::absent;
  }
  return filtered_find(lowered(lower, s), index, filter);
}


// The next few records of the pre-tokenizer: as many as phrase joining looks at.
struct Lookahead {
  std::string_view text;
  size_t position = 0;  // where the pre-tokenizer goes on
  std::array<TokenRecord, 3> records{};
  size_t count = 0;
};

void fill(Lookahead& ahead) {
  while (ahead.count < ahead.records.size() && ahead.position < ahead.text.size()) {
    ahead.records[ahead.count++] = next_record(ahead.text, ahead.position);
  }
}

// Record by record rather than by std::copy, which calls memmove for its
// count of bytes: at most two records move.
void drop(Lookahead& ahead, size_t n) {
  for (size_t i = 0; i + n < ahead.count; ++i) ahead.records[i] = ahead.records[i + n];
  ahead.count -= n;
}

// The phrase made of the first n records ahead, or an empty view when they cannot
// be joined. They join only if each separator between them is exactly one space;
// those spaces belong to the input, so the phrase is the contiguous slice from the
// first text's start to the last text's end.
std::string_view joinable_phrase(const Lookahead& ahead, size_t n) {
  if (n > ahead.count) return {};
  for (size_t j = 0; j + 1 < n; ++j) {
    if (ahead.records[j].separator != " ") return {};
  }
  const std::string_view last = ahead.records[n - 1].text;
  const char* begin = ahead.records[0].text.data();
  return {begin, static_cast<size_t>(last.data() + last.size() - begin)};
}

// The lengths of the keys with a space that start as a phrase from the first
// record ahead would (KeyFilter::phrase_lengths_by_start), or none when no
// phrase starts there. Every phrase tried there starts with the same 3 bytes
// (the first record's text, its space and more), so this one look rules out
// every phrase for nearly every record.
uint64_t phrase_lengths(const Lookahead& ahead, const KeyFilter& filter) {
  if (ahead.count < 2 || ahead.records[0].separator != " ") return 0;
  const std::string_view start(ahead.records[0].text.data(), 3);
  return filter.phrase_lengths_by_start[start_bucket(start, KeyFilter::phrase_start_buckets)];
}

// A key found in a word: its length (0 for none) and token.
struct KeyAt {
  size_t length = 0;
  int32_t token = TokenIndex::absent;
};

// The longest key among the texts lower[p, p + m) with m >= 3, if any.
// Lengths are tried from the longest down, but only those that some key starting
// with the same 3 bytes has; no key is longer than filter.longest.
KeyAt longest_key_at(std::string_view lower, size_t p, const TokenIndex& index, const KeyFilter& filter) {
  const size_t top = std::min(lower.size() - p, filter.longest);
  if (top < 3) return {};
  const auto key_of = [&](size_t m) { return filtered_find(lower.substr(p, m), index, filter); };
  const uint64_t candidates = filter.lengths_by_start[start_bucket(lower.substr(p), KeyFilter::start_buckets)];
  // The lengths from 63 up share the last bit.
  if (candidates & length_bit(length_bit_count - 1)) {
    for (size_t m = top; m >= length_bit_count - 1; --m) {
      if (const int32_t token = key_of(m); token != TokenIndex::absent) return {m, token};
    }
  }
  const size_t below = std::min(top, length_bit_count - 2) + 1;  // lengths up to top, under 63
  for (uint64_t left = candidates & ((uint64_t{1} << below) - 1) & ~uint64_t{0b111}; left != 0;) {
    const size_t m = std::bit_width(left) - 1;
    if (const int32_t token = key_of(m); token != TokenIndex::absent) return {m, token};
    left &= ~(uint64_t{1} << m);
  }
  return {};
}

// Cuts `word` (not a key; `lower` is its lower-case form) into its longest key
// pieces from left to right and glues back the runs of single bytes that no key
// takes; appends the pieces to `pieces`.
void split_word(std::string_view lower, const TokenIndex& index, const KeyFilter& filter,
                std::vector<WordDecisions::Piece>& pieces) {
  const auto piece = [&](size_t start, size_t length, int32_t token) {
    pieces.push_back({static_cast<uint32_t>(start), static_cast<uint32_t>(length), token});
  };
  size_t glued_start = 0;
  size_t glued_length = 0;
  const auto flush_glued = [&] {
    if (glued_length == 0) return;
    // A byte glued alone is no key: only bytes that no key takes are glued.
    piece(glued_start, glued_length, glued_length == 1 ? TokenIndex::absent : token_not_sought);
    glued_length = 0;
  };
  for (size_t p = 0; p < lower.size();) {
    KeyAt key = longest_key_at(lower, p, index, filter);
    if (key.length == 0) {
      // A single byte; it stands alone only if it is a key itself.
      const int32_t byte_token = filter.byte_tokens[static_cast<unsigned char>(lower[p])];
      if (byte_token == TokenIndex::absent) {
        if (glued_length == 0) glued_start = p;
        ++glued_length;
        ++p;
        continue;
      }
      key = {1, byte_token};
    }
    flush_glued();
    piece(p, key.length, key.token);
    p += key.length;
  }
  flush_glued();
}

// The decision for a word met for the first time.
WordDecisions::Decision decide(std::string_view word, const TokenIndex& index, const KeyFilter& filter,
                               LowerWindow& lower, std::vector<WordDecisions::Piece>& pieces) {
  if (const int32_t token = find_key(word, index, filter, lower); token != TokenIndex::absent) {
    return {0, 0, token};
  }
  const auto first = static_cast<uint32_t>(pieces.size());
  split_word(lowered(lower, word), index, filter, pieces);
  return {first, static_cast<uint32_t>(pieces.size()) - first};
}

// Hands `record` on as its word was decided: whole, or in pieces of which only
// the last keeps the separator.
void add_decided(const TokenRecord& record, const WordDecisions::Decision& decision,
                 const std::vector<WordDecisions::Piece>& pieces, RecordSink& sink) {
  if (decision.piece_count == 0) {
    sink.add(record, decision.token);
    return;
  }
  const WordDecisions::Piece* piece = pieces.data() + decision.first_piece;
  for (uint32_t k = 1; k < decision.piece_count; ++k, ++piece) {
    sink.add({record.text.substr(piece->start, piece->length), {}}, piece->token);
  }
  sink.add({record.text.substr(piece->start, piece->length), record.separator}, piece->token);
}

constexpr size_t least_word_slots = 16;
// A short text's slots start at most this many, and grow as needed.
constexpr size_t initial_word_slots = 8192;

// Empties `decisions` for a text of `size` bytes: a word of 4 bytes or more
// takes 5 bytes of it with the byte after, so there are at most size / 5 + 1
// of them, in at most twice as many slots.
void restart(WordDecisions& decisions, size_t size) {
  decisions.words.clear();
  decisions.pieces.clear();
  const size_t most = std::bit_ceil(std::max(2 * (size / 5 + 1), least_word_slots));
  decisions.slots.assign(std::min(most, initial_word_slots), 0);
}

// The slot of `hash` in the first probe from its home that holds no word.
size_t free_word_slot(const std::vector<uint64_t>& slots, uint64_t hash) {
  const size_t mask = slots.size() - 1;
  size_t i = hash & mask;
  while (slots[i] != 0) i = (i + 1) & mask;
  return i;
}

// The entry of `word`, a slice of the text that ends at text_end, and whether
// it was added (its decision then still to be made).
std::pair<WordDecisions::Word*, bool> find_or_add(WordDecisions& decisions, std::string_view word,
                                                   const char* text_end) {
  const uint64_t head = text_head(word, text_end);
  const uint64_t hash = head_hash(word, head);
  const uint64_t tag = hash >> 32;
  std::vector<uint64_t>& slots = decisions.slots;
  std::vector<WordDecisions::Word>& words = decisions.words;
  for (size_t mask = slots.size() - 1, i = hash & mask;; i = (i + 1) & mask) {
    const uint64_t slot = slots[i];
    if (slot == 0) {
      words.push_back({word, head, {}});
      if (2 * words.size() > slots.size()) {
        // Doubled, with every word put back.
        slots.assign(2 * slots.size(), 0);
        for (size_t w = 0; w < words.size(); ++w) {
          const uint64_t h = head_hash(words[w].text, words[w].head);
          slots[free_word_slot(slots, h)] = h >> 32 << 32 | (w + 1);
        }
      } else {
        slots[i] = tag << 32 | words.size();
      }
      return {&words.back(), true};
    }
    if (slot >> 32 != tag) continue;
    WordDecisions::Word& known = words[static_cast<uint32_t>(slot) - 1];
    if (known.head == head && known.text.size() == word.size() && (word.size() <= 8 || known.text == word)) {
      return {&known, false};
    }
  }
}

// Collects the records in a vector.
struct RecordList final : RecordSink {
  explicit RecordList(std::vector<TokenRecord>& records) : records(records) {}
  void add(const TokenRecord& record, int32_t) override { records.push_back(record); }
  std::vector<TokenRecord>& records;
};

}  // namespace

KeyFilter key_filter(const TokenIndex& index) {
  KeyFilter filter;
  filter.key_bits.resize(std::bit_ceil(std::max<size_t>(index.size() * 16, 64)) / 64);
  for (size_t b = 0; b < filter.byte_tokens.size(); ++b) {
    const char byte = static_cast<char>(b);
    filter.byte_tokens[b] = index.find_of_lower(std::string_view(&byte, 1));
  }
  // Every token text is a key; a text that fills two slots is only met twice.
  for (size_t t = 0; t < index.texts.size(); ++t) {
    const std::string_view key = index.texts[t];
    filter.longest = std::max(filter.longest, key.size());
    if (key.size() >= 3) {
      filter.lengths_by_start[start_bucket(key, KeyFilter::start_buckets)] |= length_bit(key.size());
      if (key.find(' ') != std::string_view::npos) {
        filter.phrase_lengths_by_start[start_bucket(key, KeyFilter::phrase_start_buckets)] |= length_bit(key.size());
      }
    }
    for (const size_t bit : key_bit_positions(StringHash{}(key), filter.key_bits)) {
      filter.key_bits[bit / 64] |= uint64_t{1} << (bit % 64);
    }
  }
  return filter;
}

std::string_view tokenize(std::string_view text, const TokenIndex& index, const KeyFilter& filter,
                          RecordSink& sink) {
  WordDecisions decisions;
  return tokenize(text, index, filter, decisions, sink);
}

std::string_view tokenize(std::string_view text, const TokenIndex& index, const KeyFilter& filter,
                          WordDecisions& decisions, RecordSink& sink) {
  restart(decisions, text.size());
  const size_t leading = skip_leading(text);
  Lookahead ahead{text, leading};
  decisions.lower.clear();
  LowerWindow lower{text, 0, decisions.lower};

  for (fill(ahead); ahead.count != 0; fill(ahead)) {
    // Three words are tried before two; a joined record is not offered again.
    size_t joined = 0;
    std::string_view phrase;
    int32_t token = TokenIndex::absent;
    if (const uint64_t lengths = phrase_lengths(ahead, filter); lengths != 0) {
      for (const size_t n : {size_t{3}, size_t{2}}) {
        phrase = joinable_phrase(ahead, n);
        if (phrase.empty() || phrase.size() > filter.longest || (lengths & length_bit(phrase.size())) == 0) {
          continue;
        }
        token = filtered_find(lowered(lower, phrase), index, filter);
        if (token != TokenIndex::absent) {
          joined = n;
          break;
        }
      }
    }
    if (joined != 0) {
      sink.add({phrase, ahead.records[joined - 1].separator}, token);
      drop(ahead, joined);
      continue;
    }

    // A pre-tokenizer record is one run, so it holds a word byte (and then no
    // space) exactly when its first byte is a word byte. Records too short or
    // without word bytes are kept whether or not they are keys.
    const TokenRecord record = ahead.records[0];
    drop(ahead, 1);
    if (record.text.size() < 4 || !is_word_byte(record.text[0])) {
      sink.add(record, token_not_sought);
      continue;
    }
    const auto [word, added] = find_or_add(decisions, record.text, text.data() + text.size());
    if (added) word->decision = decide(record.text, index, filter, lower, decisions.pieces);
    add_decided(record, word->decision, decisions.pieces, sink);
  }
  return text.substr(0, leading);
}

TokenizedText tokenize(std::string_view text, const TokenIndex& index, const KeyFilter& filter) {
  TokenizedText out;
  // English text runs at about five bytes a record; this is enough for most texts.
  out.records.reserve(text.size() / 4);
  RecordList list(out.records);
  out.leading = tokenize(text, index, filter, list);
  return out;
}

TokenizedText tokenize(std::string_view text, const TokenIndex& index) {
  return tokenize(text, index, key_filter(index));
}

}  // namespace quibra
