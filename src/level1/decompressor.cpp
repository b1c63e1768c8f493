#include <algorithm>
#include <cstddef>
#include <cstring>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/shelf.h"
#include "level1/codec.h"
#include "level1/expert_stats.h"
#include "level1/model_set.h"
#include "level1/payload_check.h"
#include "level1/stream_format.h"
#include "common/varint.h"
#include "entropy/ans_decoder.h"
#include "tokenizer/case.h"

namespace quibra {

namespace {

// expert_of never gives a negative number for the engine's index.
constexpr int32_t unknown_expert = -1;

// A decoded record lives in the output string: its text starts where the
// record before it ends (the first one after the leading whitespace) and its
// separator follows the text directly. A long text has many records, so each
// is kept in 8 bytes: where it ends (40 bits), its text's length (18 bits) and
// expert_of(text) + 1 (6 bits), which a copy of the record counts;
// unknown_expert until a copy asks for it, for records whose expert needs a
// lookup.
class DecodedRecord {
 public:
  DecodedRecord(size_t end, size_t text_length, int32_t expert) {
    // Literal texts hold at most 32,767 bytes, and output of 2^40 bytes would
    // not fit in memory; only an engine with a vocabulary entry of 2^18 bytes
    // or more could make a longer text.
    if (end > max_end || text_length > max_text_length) throw std::length_error("record too long");
    bits_ = end << 24 | text_length << 6 | static_cast<uint64_t>(expert + 1);
  }
  size_t end() const { return bits_ >> 24; }
  size_t text_length() const { return (bits_ >> 6) & max_text_length; }
  int32_t expert() const { return static_cast<int32_t>(bits_ & 63) - 1; }
  void set_expert(int32_t expert) { bits_ = (bits_ & ~uint64_t{63}) | static_cast<uint64_t>(expert + 1); }

 private:
  static constexpr uint64_t max_end = (uint64_t{1} << 40) - 1;
  static constexpr uint64_t max_text_length = (uint64_t{1} << 18) - 1;
  uint64_t bits_;
};
static_assert(expert_count + 1 <= 63, "expert_of + 1 must fit in 6 bits");

// The record count comes from untrusted input: reserve for it only up to a
// bound that grows with the payload, and let repeats of a genuine long text
// grow the list beyond it.
constexpr size_t reserved_records_per_byte = 8;

// English text runs at five to six bytes a record: the output is reserved for
// that many (within the bound above and the caller's limit), so that it seldom
// grows by copying.
constexpr size_t reserved_bytes_per_record = 6;

// The memory a decompress call works in, kept on the process's shelf between
// calls as the compressor's Work is; the record list only after texts of up to
// kept_records records (a longer one gives its list back).
struct DecodeWork {
  std::vector<DecodedRecord> records;
  SizedModelSet models = sized_start_models();
};
constexpr size_t kept_records = size_t{1} << 20;

// After the payload is used up, a group that leaves the decoder state unchanged
// is a lower-case word at position 0 of the predicted expert followed by one
// space. There are at most 32 such records, and the compressor codes a record
// equal to one it coded before as a repeat, so a run of this many unchanged
// groups cannot come from it. Stopping there keeps a damaged header count from
// decoding without end.
constexpr size_t unchanged_groups_limit = 2 * expert_count;

// Records that hold no text, beyond one per byte of text, that a capped decode
// accepts (see decode_repeat).
constexpr size_t empty_records_allowed = 64;

struct Decompressor {
  TokenTexts tokens;
  const TokenIndex& index;
  int32_t capacity;
  // Every string of `tokens` is a key of the index for its own slot. The index
  // maps each lower-case vocabulary string to its slot, so this holds unless a
  // string fills two slots (a vocabulary entry equal to a padding name).
  bool distinct_tokens;
  AnsDecoder decoder;
  SizedModelSet& models;
  ExpertStats experts;
  // The text is the first `length` bytes of `out`; the bytes after them are
  // room set aside (out's size, not its capacity, so that a word may be
  // copied in one fixed-size store that runs on into the room).
  std::string out;
  size_t length;
  size_t leading_length;
  std::vector<DecodedRecord>& records;
  std::string lower;  // reused lower-case buffer for expert lookups
  size_t limit;       // the caller's cap on the text
};

[[noreturn]] void corrupt(const char* what) {
  throw std::invalid_argument(std::string("corrupt stream: ") + what);
}

[[noreturn]] void over_limit(size_t limit) {
  throw OutputLimitError("text longer than the limit of " + std::to_string(limit) + " bytes");
}

// Grows the text's room as doubling would, but never past the limit, so a
// capped decode sets aside no more than the cap.
[[gnu::noinline]] void grow(Decompressor& d, size_t needed) {
  d.out.resize(std::min(std::max(needed, 2 * d.out.size()), d.limit));
}

// Called before every append: refuses a text that would pass the limit before
// any memory is set aside for it. Returns where the bytes go.
inline char* make_room(Decompressor& d, size_t size) {
  const size_t needed = d.length + size;
  if (needed > d.limit) over_limit(d.limit);
  if (needed > d.out.size()) grow(d, needed);
  return d.out.data() + d.length;
}

void decode_bytes(Decompressor& d) {
  const int32_t length = d.decoder.decode_value(d.models.length_model);
  if (length <= 0) return;
  char* const to = make_room(d, static_cast<size_t>(length));
  for (int32_t k = 0; k < length; ++k) to[k] = static_cast<char>(d.decoder.decode_symbol(d.models.byte_model));
  d.length += static_cast<size_t>(length);
}

void decode_separator(Decompressor& d) {
  switch (static_cast<SeparatorKind>(d.decoder.decode_symbol(d.models.separator_model))) {
    case SeparatorKind::Space:
      *make_room(d, 1) = ' ';
      ++d.length;
      break;
    case SeparatorKind::Bytes:
      decode_bytes(d);
      break;
    default:  // Empty
      break;
  }
}

// Most words are short: one they fit is copied as this many bytes, when both
// the vocabulary's bytes and the room run on that far. Repeats copy in steps
// of it too (append_repeated_bytes).
constexpr size_t word_copy_bytes = 16;

void append_word(Decompressor& d, size_t token) {
  const size_t from = d.tokens.offsets[token];
  const size_t size = d.tokens.offsets[token + 1] - from;
  char* const to = make_room(d, size);  // a case class keeps the length
  const char* const source = d.tokens.bytes.data() + from;
  if (size <= word_copy_bytes && from + word_copy_bytes <= d.tokens.bytes.size() &&
      d.length + word_copy_bytes <= d.out.size()) {
    std::memcpy(to, source, word_copy_bytes);
  } else {
    std::memcpy(to, source, size);
  }
  d.length += size;
  if (!holds_letter(std::string_view(to, size))) return;
  const std::span<char> appended(to, size);
  switch (static_cast<CaseClass>(d.decoder.decode_symbol(d.models.case_model))) {
    case CaseClass::Capitalized:
      capitalize_in_place(appended);
      break;
    case CaseClass::Upper:
      to_upper_in_place(appended);
      break;
    case CaseClass::Title:
      title_case_in_place(appended);
      break;
    default:  // Lower
      break;
  }
}

// Appends one record whose text and separator are decoded by `decode_text`;
// the separator always follows the text. `expert` is counted now, `text_expert`
// is kept for copies.
template <typename DecodeText>
void decode_record(Decompressor& d, int32_t expert, int32_t text_expert, DecodeText decode_text) {
  const size_t offset = d.length;
  decode_text();
  const size_t text_length = d.length - offset;
  decode_separator(d);
  observe_expert(d.experts, expert);
  d.records.emplace_back(d.length, text_length, text_expert);
}

void decode_word(Decompressor& d, int32_t expert) {
  const int32_t position = d.decoder.decode_value(d.models.position_model);
  const int64_t word = int64_t{expert} * d.capacity + position;
  if (word >= static_cast<int64_t>(d.tokens.size())) corrupt("word index outside the vocabulary");
  // Written in any case class, a lower-case token keeps its lower-case form and
  // never becomes mixed case, so expert_of finds the token's own slot: expert_of
  // is word / capacity (not `expert`, as the position may pass the capacity).
  // A string that fills two slots maps to only one of them: look it up. The
  // position passes the capacity only in a stream no compressor wrote, so the
  // division (tens of cycles, on the path of every word) is seldom needed.
  const int32_t slot_expert = position < d.capacity ? expert : static_cast<int32_t>(word / d.capacity);
  const int32_t text_expert = d.distinct_tokens ? slot_expert : unknown_expert;
  decode_record(d, expert, text_expert, [&] { append_word(d, static_cast<size_t>(word)); });
}

size_t record_start(const Decompressor& d, size_t k) {
  return k == 0 ? d.leading_length : d.records[k - 1].end();
}

// The expert a copy of record k counts, looked up once per record.
int32_t text_expert(Decompressor& d, size_t k) {
  DecodedRecord& record = d.records[k];
  if (record.expert() == unknown_expert) {
    const std::string_view text(d.out.data() + record_start(d, k), record.text_length());
    record.set_expert(expert_of(text, d.index, d.capacity, d.lower));
  }
  return record.expert();
}

// Appends `size` bytes that repeat the text from `from` on. The source may
// run into the bytes being appended (a repeat longer than its distance): then
// the text from `from` on is periodic.
//
// Most of a text's records are repeats of a record or two, a few bytes
// each: when the source starts word_copy_bytes back or more and the room runs
// on that far past the copy, they are copied in stores of word_copy_bytes, in
// order, instead of one call copying a length the data decides. A store at k
// reads the text before from + k + word_copy_bytes <= to + k: of the bytes
// being appended only those before k, which the stores before it wrote. The
// last store runs on into the room, which later appends overwrite.
void append_repeated_bytes(Decompressor& d, size_t from, size_t size) {
  char* const text = make_room(d, size) - d.length;
  const size_t to = d.length;
  if (to - from >= word_copy_bytes && to + size + word_copy_bytes <= d.out.size()) {
    for (size_t k = 0; k < size; k += word_copy_bytes) {
      std::memcpy(text + to + k, text + from + k, word_copy_bytes);
    }
    d.length += size;
    return;
  }
  // Otherwise each pass copies a whole period, which never overlaps the
  // bytes it reads.
  while (size > 0) {
    const size_t chunk = std::min(size, d.length - from);
    std::memcpy(text + d.length, text + from, chunk);
    d.length += chunk;
    from += chunk;
    size -= chunk;
  }
}

void decode_repeat(Decompressor& d, int64_t wanted) {
  const int32_t distance = d.decoder.decode_value(d.models.distance_model);
  const size_t before = d.records.size();
  // A far-back source record is rarely in the cache: start fetching it (and
  // the record before it, which holds its start) while the length decodes.
  if (distance >= 1 && static_cast<size_t>(distance) <= before) {
    __builtin_prefetch(&d.records[before - static_cast<size_t>(distance)]);
    if (static_cast<size_t>(distance) < before) {
      __builtin_prefetch(&d.records[before - static_cast<size_t>(distance) - 1]);
    }
  }
  const int32_t length = d.decoder.decode_value(d.models.repeat_length_model);
  if (distance < 1 || static_cast<size_t>(distance) > before) {
    corrupt("repeat distance outside the decoded records");
  }
  // The compressor never writes a repeat past the last record. Refusing one
  // keeps a few damaged bytes from asking for billions of copies.
  const int64_t remaining = wanted - static_cast<int64_t>(before);
  if (length > remaining) corrupt("repeat past the last record");
  // The compressor writes no empty records, but copies of crafted empty ones
  // would add records without text: under a cap, the records may outnumber
  // the text's bytes only by a few.
  if (length > 0 && before + static_cast<size_t>(length) > d.limit + empty_records_allowed) {
    over_limit(d.limit);
  }
  // The group decodes nothing more, so if it is the last one the payload must
  // end here: check before copying.
  if (length == remaining) check_payload_end(d.decoder);

  // The records copied follow each other in the output, so their bytes are
  // one run: list the records first, then copy the run.
  const size_t base = before - static_cast<size_t>(distance);
  const size_t old_end = d.length;
  size_t end = old_end;
  for (size_t k = base; k < base + static_cast<size_t>(length); ++k) {
    // It may copy a record made earlier in this same group, whose expert is known.
    const int32_t expert = text_expert(d, k);
    const DecodedRecord& source = d.records[k];
    end += source.end() - record_start(d, k);
    observe_expert(d.experts, expert);
    d.records.emplace_back(end, source.text_length(), expert);
  }
  append_repeated_bytes(d, record_start(d, base), end - old_end);
}

void decode_group(Decompressor& d, int64_t wanted) {
  const int32_t predicted = predicted_expert(d.experts);
  switch (static_cast<TokenKind>(d.decoder.decode_symbol(d.models.kind_model))) {
    case TokenKind::SameExpert:
      decode_word(d, predicted);
      break;
    case TokenKind::OtherExpert:
      decode_word(d, d.decoder.decode_symbol(d.models.expert_model));
      break;
    case TokenKind::Literal:
      // Its text is no key in a stream the compressor wrote, but a damaged or
      // crafted one may hold any bytes here: copies look it up.
      decode_record(d, fallback_expert, unknown_expert, [&] { decode_bytes(d); });
      break;
    default:  // Repeat
      decode_repeat(d, wanted);
      break;
  }
}

// A count of the stream's header, -1 past int32: records are numbered in
// int32, so no text this decoder rebuilds has such a count, and it is refused
// below as the counts that read as negative always were, rather than cut to
// its low 32 bits (2^32 + n read as n).
int32_t stated_count(std::span<const uint8_t> stream, size_t& position) {
  const uint64_t count = read_varint(stream, position);
  return count > INT32_MAX ? -1 : static_cast<int32_t>(count);
}

}  // namespace

std::string decompress(std::span<const uint8_t> stream, const Engine& engine) {
  return decompress(stream, engine, std::string().max_size());
}

std::string decompress(std::span<const uint8_t> stream, const Engine& engine, size_t max_size) {
  if (stream.empty()) return {};
  const TokenTexts tokens = engine.lexicon.tokens;
  const TokenIndex& index = engine.lexicon.index;
  const int32_t capacity = engine.lexicon.capacity;
  check_capacity(capacity);
  size_t position = 0;
  const int32_t record_count = stated_count(stream, position);
  const int32_t leading_length = stated_count(stream, position);
  if (leading_length < 0) throw std::length_error("string too long");
  if (static_cast<size_t>(leading_length) > stream.size() - position) {
    throw std::length_error("vector too long");
  }
  if (static_cast<size_t>(leading_length) > max_size) over_limit(max_size);
  const std::span<const uint8_t> leading = stream.subspan(position, leading_length);
  const std::span<const uint8_t> payload = stream.subspan(position + leading_length);

  // Back on the shelf however the call ends, without a long text's list.
  struct Lease {
    std::unique_ptr<DecodeWork> work = process_shelf<DecodeWork>().take();
    ~Lease() {
      if (work->records.capacity() > kept_records) std::vector<DecodedRecord>().swap(work->records);
      process_shelf<DecodeWork>().put(std::move(work));
    }
  } lease;
  std::vector<DecodedRecord>& kept = lease.work->records;
  kept.clear();
  SizedModelSet& models = lease.work->models;
  models = sized_start_models();
  Decompressor d{tokens,
                 index,
                 capacity,
                 index.size() == tokens.size(),
                 AnsDecoder(payload),
                 models,
                 start_expert_stats(engine.router_counts, engine.router_sums, engine.router_predictions),
                 std::string(leading.begin(), leading.end()),
                 leading.size(),
                 leading.size(),
                 kept,
                 std::string(),
                 max_size};
  if (record_count < 0) throw std::length_error("vector too long");
  check_payload_layout(payload);
  const size_t expected_records =
      std::min(static_cast<size_t>(record_count), reserved_records_per_byte * payload.size() + 64);
  d.records.reserve(expected_records);
  d.out.resize(std::min(leading.size() + reserved_bytes_per_record * expected_records, d.limit));

  size_t unchanged_groups = 0;
  while (d.records.size() < static_cast<size_t>(record_count)) {
    const uint64_t state_before = d.decoder.state();
    decode_group(d, record_count);
    if (d.decoder.consumed() && d.decoder.state() == state_before) {
      if (++unchanged_groups > unchanged_groups_limit) corrupt("payload used up before the last record");
    } else {
      unchanged_groups = 0;
    }
  }
  check_payload_end(d.decoder);
  d.out.resize(d.length);
  return std::move(d.out);
}

}  // namespace quibra
