#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "codec/codec.h"
#include "codec/expert_stats.h"
#include "codec/long_records.h"
#include "codec/model_set.h"
#include "codec/repeat_finder.h"
#include "codec/stream_format.h"
#include "codec/varint.h"
#include "entropy/ans_encoder.h"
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

TextCoding text_coding(std::string_view t, const TokenIndex& index, int32_t capacity,
                       std::string& lower) {
  TextCoding coding;
  coding.case_kind = case_class(t);
  const auto found = index.find(lower_into(t, lower));
  if (found != index.end() && coding.case_kind != CaseClass::Mixed) {
    coding.expert = found->second / capacity;
    coding.position = found->second % capacity;
    coding.letter = holds_letter(t);
  }
  return coding;
}

std::vector<TextCoding> text_codings(std::span<const std::string_view> texts,
                                     const TokenIndex& index, int32_t capacity) {
  std::vector<TextCoding> codings;
  codings.reserve(texts.size());
  std::string lower;  // reused for every lookup
  for (const std::string_view t : texts) codings.push_back(text_coding(t, index, capacity, lower));
  return codings;
}

struct Compressor {
  std::vector<TextCoding> codings;  // by text id
  ModelSet models;
  AnsEncoder encoder;
  ExpertStats experts;
};

// Length, then every byte: the coding of a literal text and of explicit separator bytes.
void encode_bytes(Compressor& c, std::string_view bytes) {
  c.encoder.encode_value(static_cast<int32_t>(bytes.size()), c.models.length_model);
  for (const char byte : bytes) {
    c.encoder.encode_symbol(c.models.byte_model, static_cast<uint8_t>(byte));
  }
}

void encode_separator(Compressor& c, const RecordKeys& ids, uint32_t separator) {
  if (separator == 0) {
    c.encoder.encode_symbol(c.models.separator_model, symbol_of(SeparatorKind::Space));
  } else if (separator == 1) {
    c.encoder.encode_symbol(c.models.separator_model, symbol_of(SeparatorKind::Empty));
  } else {
    c.encoder.encode_symbol(c.models.separator_model, symbol_of(SeparatorKind::Bytes));
    encode_bytes(c, ids.separators[separator]);
  }
}

void encode_repeat(Compressor& c, const RecordKeys& ids, std::span<const uint32_t> copied,
                   int32_t distance) {
  c.encoder.encode_symbol(c.models.kind_model, symbol_of(TokenKind::Repeat));
  c.encoder.encode_value(distance, c.models.distance_model);
  c.encoder.encode_value(static_cast<int32_t>(copied.size()), c.models.repeat_length_model);
  // The decoder learns these experts from the copied texts; record the same transitions.
  for (const uint32_t key : copied) {
    observe_expert(c.experts, c.codings[ids.record_texts[key]].expert);
  }
}

void encode_record(Compressor& c, const RecordKeys& ids, uint32_t key) {
  const uint32_t text = ids.record_texts[key];
  const TextCoding& coding = c.codings[text];
  if (coding.position >= 0) {
    const int32_t predicted = predict_expert(c.experts.table, c.experts.previous_expert);
    if (coding.expert == predicted) {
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
  encode_separator(c, ids, ids.record_separators[key]);
}

// Interns the records as the tokenizer cuts them, over-long ones in pieces, so
// that no list of every record is ever held.
struct InterningSink final : RecordSink {
  // English text runs at about five bytes a record.
  explicit InterningSink(size_t text_size) : interner(start_interner(text_size / 4)) {}
  void add(const TokenRecord& record) override {
    pieces.clear();
    split_long_record(record, pieces);
    for (const TokenRecord& piece : pieces) intern_record(interner, piece);
  }
  RecordInterner interner;
  std::vector<TokenRecord> pieces;  // reused for every record
};

}  // namespace

std::vector<uint8_t> compress(std::string_view text, const Engine& engine) {
  const int32_t capacity = engine.lexicon.capacity;
  check_capacity(capacity);
  InterningSink sink(text.size());
  const std::string_view leading = tokenize(text, engine.lexicon.index, engine.key_filter, sink);
  const RecordKeys& ids = sink.interner.ids;
  if (ids.keys.empty() && leading.empty()) return {};
  if (ids.keys.size() > max_records) {
    throw std::length_error("text has too many token records");
  }

  Compressor c{text_codings(ids.texts, engine.lexicon.index, capacity), make_model_set(), AnsEncoder(),
               start_expert_stats(engine.router)};
  // About three steps a record (kind, position, case, separator; fewer for repeats).
  c.encoder.reserve(3 * ids.keys.size());
  RepeatHistory history = start_repeat_history(ids);
  const int32_t n = static_cast<int32_t>(ids.keys.size());
  for (int32_t i = 0; i < n;) {
    const RepeatMatch match = find_repeat(ids, i, history);
    if (match.found) {
      encode_repeat(c, ids, std::span(ids.keys).subspan(i, match.length), match.distance);
      i += match.length;
    } else {
      encode_record(c, ids, ids.keys[i]);
      ++i;
    }
  }
  const std::vector<uint8_t> payload = c.encoder.finish();

  std::vector<uint8_t> stream;
  stream.reserve(20 + leading.size() + payload.size());
  write_varint(stream, ids.keys.size());
  write_varint(stream, leading.size());
  stream.insert(stream.end(), leading.begin(), leading.end());
  stream.insert(stream.end(), payload.begin(), payload.end());
  return stream;
}

}  // namespace quibra
