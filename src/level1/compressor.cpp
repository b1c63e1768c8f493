#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "level1/codec.h"
#include "level1/compressor.h"
#include "level1/expert_stats.h"
#include "level1/long_records.h"
#include "level1/model_set.h"
#include "level1/repeat_finder.h"
#include "level1/stream_format.h"
#include "common/shelf.h"
#include "common/varint.h"
#include "common/experts.h"
#include "entropy/ans_encoder.h"
#include "entropy/fault_cure.h"
#include "tokenizer/case.h"
#include "tokenizer/tokenizer.h"

namespace quibra {

namespace {

// What coding a text needs from the vocabulary, found once per distinct text:
// a text recurs many times, in coded records and in copied ones alike.
struct TextCoding {
  int32_t expert = fallback_expert;  // expert_of the text
  int32_t position = -1;             // its place in the expert's list; -1 for a literal
  CaseClass case_kind = CaseClass::Lower;
  bool letter = false;               // holds_letter: a case symbol follows the position
};

// `token` is the tokenizer's (RecordSink::add): the index is searched only
// for a text the tokenizer did not look up, and a one-byte text's token is
// the filter's table entry.
TextCoding text_coding(std::string_view t, int32_t token, const TokenIndex& index, const KeyFilter& filter,
                       int32_t capacity) {
  TextCoding coding;
  coding.case_kind = case_class(t);
  if (token == token_not_sought) {
    token = t.size() == 1 ? filter.byte_tokens[static_cast<unsigned char>(t[0])] : index.find_of_lower(t);
  }
  if (token != TokenIndex::absent && coding.case_kind != CaseClass::Mixed) {
    coding.expert = token / capacity;
    coding.position = token % capacity;
    coding.letter = holds_letter(t);
  }
  return coding;
}

// The codings by text id, and the expert of each record id.
struct Codings {
  std::vector<TextCoding> texts;
  // A repeat counts an expert for every record it copies: a byte by record
  // id, in order, keeps the records of a long text in the cache, where the
  // text's coding a record id and a text id away missed it on every record.
  std::vector<uint8_t> record_experts;
};

void text_codings(const RecordKeys& ids, const TokenIndex& index, const KeyFilter& filter, int32_t capacity,
                  Codings& codings) {
  codings.texts.clear();
  codings.texts.reserve(ids.texts.size());
  for (size_t t = 0; t < ids.texts.size(); ++t) {
    codings.texts.push_back(text_coding(ids.texts[t], ids.text_tokens[t], index, filter, capacity));
  }
  static_assert(expert_count <= 256, "an expert fits a byte");
  const size_t records = ids.record_texts.size();
  codings.record_experts.resize(records);
  // Through local pointers: a byte stored may alias anything, which made the
  // compiler load the three lists' addresses again for every record.
  const uint32_t* const record_texts = ids.record_texts.data();
  const TextCoding* const texts = codings.texts.data();
  uint8_t* const experts = codings.record_experts.data();
  for (size_t r = 0; r < records; ++r) experts[r] = static_cast<uint8_t>(texts[record_texts[r]].expert);
}

struct Compressor {
  const Codings& codings;
  SizedModelSet& models;
  AnsEncoder& encoder;
  ExpertStats experts;
};

// Length, then every byte: the coding of a literal text and of explicit separator bytes.
void encode_bytes(Compressor& c, std::string_view bytes) {
  c.encoder.encode_value(static_cast<int32_t>(bytes.size()), c.models.length_model);
  for (const char byte : bytes) {
    c.encoder.encode_symbol(c.models.byte_model, static_cast<uint8_t>(byte));
  }
}

// Separator ids 0 and 1 (one space, none) have a symbol of their own, unless
// `spelled` asks for their bytes. The symbol is worked out, not branched on,
// and coded by one call: whether a record ends in a space or in none is the
// text's to say, so a branch on it is often mispredicted.
void encode_separator(Compressor& c, const RecordKeys& ids, uint32_t separator, bool spelled) {
  static_assert(symbol_of(SeparatorKind::Space) == 0 && symbol_of(SeparatorKind::Empty) == 1 &&
                    symbol_of(SeparatorKind::Bytes) == 2,
                "separator ids 0 and 1 are their kinds' symbols");
  const uint32_t bytes = symbol_of(SeparatorKind::Bytes);
  const auto symbol = static_cast<int32_t>(spelled ? bytes : std::min(separator, bytes));
  c.encoder.encode_symbol(c.models.separator_model, symbol);
  if (symbol == symbol_of(SeparatorKind::Bytes)) encode_bytes(c, ids.separators[separator]);
}

void encode_repeat(Compressor& c, std::span<const uint32_t> copied, int32_t distance) {
  c.encoder.encode_symbol(c.models.kind_model, symbol_of(TokenKind::Repeat));
  c.encoder.encode_value(distance, c.models.distance_model);
  c.encoder.encode_value(static_cast<int32_t>(copied.size()), c.models.repeat_length_model);
  // The decoder learns these experts from the copied texts; record the same transitions.
  for (const uint32_t key : copied) {
    observe_expert(c.experts, c.codings.record_experts[key]);
  }
}

// Codes one record as a group of its own and tells whether it has another form
// (fault_cure.h): a word the predicted expert holds can name that expert
// (OtherExpert) instead of SameExpert; any other record followed by one space
// or none can spell that separator out as bytes. The decoder reads either form
// back to the same text and counts the same expert.
bool encode_record(Compressor& c, const RecordKeys& ids, uint32_t key, bool other_form) {
  const uint32_t text = ids.record_texts[key];
  const uint32_t separator = ids.record_separators[key];
  const TextCoding& coding = c.codings.texts[text];
  bool same_expert = false;
  if (coding.position >= 0) {
    const int32_t predicted = predicted_expert(c.experts);
    same_expert = coding.expert == predicted;
    if (same_expert && !other_form) {
      c.encoder.encode_symbol(c.models.kind_model, symbol_of(TokenKind::SameExpert));
    } else {
      c.encoder.encode_symbol(c.models.kind_model, symbol_of(TokenKind::OtherExpert));
      c.encoder.encode_symbol(c.models.expert_model, coding.expert);
    }
    c.encoder.encode_value(coding.position, c.models.position_model);
    if (coding.letter) c.encoder.encode_symbol(c.models.case_model, symbol_of(coding.case_kind));
  } else {
    c.encoder.encode_symbol(c.models.kind_model, symbol_of(TokenKind::Literal));
    encode_bytes(c, ids.texts[text]);
  }
  observe_expert(c.experts, coding.expert);
  encode_separator(c, ids, separator, other_form && !same_expert);
  return same_expert || separator <= 1;
}

// A repeat of at most this many records has another form: its records coded
// one by one. The decoder stops after 2 * expert_count groups in a row that
// leave its state unchanged; only a record it could meet at most once per
// expert coded directly does, so a run of them from a stream written here
// holds at most expert_count records coded as usual and these.
constexpr int32_t max_unrolled_repeat = expert_count;

// The memory a compress call works in, kept on the process's shelf between
// calls (common/shelf.h): fresh memory costs a page fault per 4 KiB on first
// touch, and large blocks handed back to the system on every call make it
// flush every core's address translations, which stalls the other threads.
struct Work {
  RecordInterner interner;
  WordDecisions decisions;
  std::vector<TokenRecord> pieces;  // the pieces of one record
  Codings codings;
  SizedModelSet models = sized_start_models();
  RepeatHistory history;
  AnsEncoder encoder;
};

// A Work goes back on the shelf after a text of up to 4 MiB (the command's
// block size: the keys are reserved for a quarter as many records as bytes)
// and 2^20 records, which takes up to about 50 MB; after a longer one it gives
// the memory back rather than hold it unused.
constexpr size_t kept_work_records = size_t{1} << 20;

bool worth_keeping(const Work& work) {
  // The keys were reserved for the text's size, the steps for 4 a record.
  return work.interner.ids.keys.capacity() <= kept_work_records &&
         work.encoder.step_count() <= 4 * kept_work_records;
}

// A Work from the shelf for one call, put back however the call ends.
class WorkLease {
 public:
  ~WorkLease() {
    if (worth_keeping(*work_)) process_shelf<Work>().put(std::move(work_));
  }
  Work& work() { return *work_; }

 private:
  std::unique_ptr<Work> work_ = process_shelf<Work>().take();
};

// Records every group of the text into the work's encoder; the group whose
// first step is other_form_at in its other form. Notes every group that has one
// in *survey when that is given.
void record_groups(Work& work, const RecordKeys& ids, const Engine& engine, size_t other_form_at,
                   CureSurvey* survey) {
  work.models = sized_start_models();
  Compressor c{work.codings, work.models, work.encoder, start_expert_stats(engine.router_counts, engine.router_sums, engine.router_predictions)};
  // Prose takes 3.3 to 3.7 steps a record (kind, position, case, separator;
  // fewer for repeats): room for 4, so that the list does not grow by copying.
  c.encoder.reserve(4 * ids.keys.size());
  restart_repeat_history(work.history, ids);
  RepeatHistory& history = work.history;
  const int32_t n = static_cast<int32_t>(ids.keys.size());
  for (int32_t i = 0; i < n;) {
    const size_t first = c.encoder.step_count();
    const bool other_form = first == other_form_at;
    const RepeatMatch match = find_repeat(ids, i, history);
    bool has_other_form = false;
    if (!match.found) {
      has_other_form = encode_record(c, ids, ids.keys[i], other_form);
      ++i;
    } else {
      has_other_form = match.length <= max_unrolled_repeat;
      if (other_form) {
        for (int32_t k = i; k < i + match.length; ++k) encode_record(c, ids, ids.keys[k], false);
      } else {
        encode_repeat(c, std::span(ids.keys).subspan(i, match.length), match.distance);
      }
      i += match.length;
    }
    if (survey && has_other_form) survey->note(first, c.encoder.step_count());
  }
}

// Interns the records as the tokenizer cuts them, over-long ones in pieces, so
// that no list of every record is ever held.
struct InterningSink final : RecordSink {
  InterningSink(Work& work, std::string_view text)
      : interner(work.interner), pieces(work.pieces), text_end(text.data() + text.size()) {}
  void add(const TokenRecord& record, int32_t token) override {
    // Almost every record fits as it is (split_long_record would hand it on
    // unchanged); the pieces of the rare other one are looked up again.
    constexpr size_t longest = max_coded_length;
    if (record.text.size() <= longest && record.separator.size() <= longest) {
      intern_record(interner, record, token, text_end);
      return;
    }
    pieces.clear();
    split_long_record(record, pieces);
    for (const TokenRecord& piece : pieces) intern_record(interner, piece);
  }
  RecordInterner& interner;
  std::vector<TokenRecord>& pieces;
  const char* text_end;  // every record is a slice of the text
};

// Tokenizes `text` in the work memory and, unless it is empty, writes the
// stream's header and lets code(ids, stream) append the payload.
template <typename Code>
std::vector<uint8_t> with_records(std::string_view text, const Engine& engine, Work& work, Code&& code) {
  const int32_t capacity = engine.lexicon.capacity;
  check_capacity(capacity);
  // English text runs at about five bytes a record.
  restart_interner(work.interner, text.size() / 4);
  InterningSink sink(work, text);
  const std::string_view leading = tokenize(text, engine.lexicon.index, engine.key_filter, work.decisions, sink);
  const RecordKeys& ids = work.interner.ids;
  if (ids.keys.empty() && leading.empty()) return {};
  if (ids.keys.size() > max_records) {
    throw std::length_error("text has too many token records");
  }
  text_codings(ids, engine.lexicon.index, engine.key_filter, capacity, work.codings);
  std::vector<uint8_t> stream;
  // Room for the header and for the payload as the encoder sizes it (a byte
  // a step, 4 steps a record, and a little more): a stream grown from empty
  // as it is written moved a short text's header three times.
  constexpr size_t header_and_tail_bytes = 2 * 10 + 16 + 10;
  stream.reserve(header_and_tail_bytes + leading.size() + 4 * ids.keys.size());
  write_varint(stream, ids.keys.size());
  write_varint(stream, leading.size());
  stream.insert(stream.end(), leading.begin(), leading.end());
  code(ids, stream);
  return stream;
}

}  // namespace

std::vector<uint8_t> compress_reporting(std::string_view text, const Engine& engine, CodingReport& report) {
  WorkLease lease;
  Work& work = lease.work();
  return with_records(text, engine, work, [&](const RecordKeys& ids, std::vector<uint8_t>& stream) {
    report.recodings = finish_curing_faults(work.encoder, stream, [&](AnsEncoder&, size_t at, CureSurvey* survey) {
      record_groups(work, ids, engine, at, survey);
    });
  });
}

std::vector<uint8_t> compress(std::string_view text, const Engine& engine) {
  CodingReport report;
  return compress_reporting(text, engine, report);
}

std::vector<uint8_t> compress_with_other_form(std::string_view text, const Engine& engine, size_t first_step) {
  WorkLease lease;
  Work& work = lease.work();
  return with_records(text, engine, work, [&](const RecordKeys& ids, std::vector<uint8_t>& stream) {
    work.encoder.clear();
    record_groups(work, ids, engine, first_step, nullptr);
    if (work.encoder.finish(stream)) throw std::runtime_error("no start state codes this form");
  });
}

std::vector<size_t> groups_with_other_form(std::string_view text, const Engine& engine) {
  CureSurvey survey(0, SIZE_MAX);
  WorkLease lease;
  Work& work = lease.work();
  with_records(text, engine, work, [&](const RecordKeys& ids, std::vector<uint8_t>&) {
    work.encoder.clear();
    record_groups(work, ids, engine, no_step, &survey);
  });
  return survey.candidates();
}

}  // namespace quibra
