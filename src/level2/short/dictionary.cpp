// Dictionaries for the short-text codec: the user's samples, compressed by the
// model as it learns them, so that reading a dictionary back trains the model
// exactly as making it did.
//
// Layout (little-endian):
//   "QBD", format byte      4 bytes
//   id                      4 bytes: a checksum of the content, never 0
//   prior checksum          4 bytes: the state the dictionary starts from
//   text count              4 bytes
//   content                 the texts' lengths and bytes, arithmetic-coded
//   checksum                4 bytes, of everything before it
#include <algorithm>
#include <stdexcept>

#include "level2/model/bytes.h"
#include "level2/model/coding.h"
#include "level2/short/call_slots.h"
#include "level2/level2.h"
#include "level2/short_codec.h"
#include "level2/short/trainer.h"
#include "level2/short/state_memory.h"

namespace quibra::level2 {

namespace {

using namespace short_model;

constexpr uint8_t dictionary_format = 1;
constexpr size_t header_size = 16;
constexpr size_t overhead = header_size + 4;

// Hardening: the decoder reads what a dictionary says it holds, so bound the
// work a forged one (with a matching checksum) can ask for. Real dictionaries
// hold a few hundred kilobytes of text; 64 MiB of coded text takes about a
// minute to learn, and no more texts than that.
constexpr uint64_t max_content_text = uint64_t{64} << 20;

uint32_t content_id(std::span<const uint8_t> content) { return std::max<uint32_t>(checksum(content), 1); }

// The coded samples, each once, in the order of a hash of their bytes.
std::vector<std::vector<uint8_t>> ordered_samples(const ShortCodec& base, std::span<const std::string_view> samples) {
  std::vector<std::pair<uint32_t, std::string_view>> keyed;
  for (std::string_view s : samples) {
    keyed.emplace_back(checksum({reinterpret_cast<const uint8_t*>(s.data()), s.size()}), s);
  }
  std::sort(keyed.begin(), keyed.end());
  keyed.erase(std::unique(keyed.begin(), keyed.end()), keyed.end());
  std::vector<std::vector<uint8_t>> coded;
  for (const auto& [key, s] : keyed) coded.push_back(encode_words(s, *base.codes));
  return coded;
}

// Encodes samples while there is room for them in `budget` content bytes.
// Returns the content and the number of texts in it, or nothing if a sample
// outgrew its estimate and the budget was passed (then `limit` says how many
// fitted before it).
struct Content {
  std::vector<uint8_t> bytes;
  uint32_t texts = 0;
  bool fits = false;
};

Content encode_content(const ShortCodec& base, const std::vector<std::vector<uint8_t>>& coded, size_t budget,
                       size_t limit) {
  Content c;
  Trainer trainer(base.state);
  ArithmeticEncoder encoder(c.bytes);
  size_t used = 0;
  for (size_t i = 0; i < coded.size() && used < limit; ++i) {
    // A text seldom takes more than its coded bytes and a few; the final
    // bytes of the coder take four at most.
    if (c.bytes.size() + coded[i].size() + 16 > budget) continue;
    trainer.encode(coded[i], encoder);
    ++c.texts;
    ++used;
  }
  encoder.finish_shortest();
  c.fits = c.bytes.size() <= budget;
  return c;
}

}  // namespace

std::vector<uint8_t> train_dictionary(const ShortCodec& base, std::span<const std::string_view> samples,
                                      size_t size) {
  if (base.dictionary_id != 0) throw std::invalid_argument("a dictionary starts from the built-in model alone");
  if (samples.empty()) throw std::invalid_argument("no samples to train a dictionary on");
  if (size < overhead + 64) throw std::invalid_argument("dictionary size is too small (at least 84 bytes)");
  const std::vector<std::vector<uint8_t>> coded = ordered_samples(base, samples);
  size_t limit = coded.size();
  Content content = encode_content(base, coded, size - overhead, limit);
  while (!content.fits) {
    // Rare: the last text took more room than estimated. Do it again
    // without it.
    limit = content.texts - 1;
    content = encode_content(base, coded, size - overhead, limit);
  }
  if (content.texts == 0) throw std::invalid_argument("no sample fits in a dictionary of this size");
  std::vector<uint8_t> out(header_size);
  out[0] = 'Q';
  out[1] = 'B';
  out[2] = 'D';
  out[3] = dictionary_format;
  write_u32(out, 4, content_id(content.bytes));
  write_u32(out, 8, checksum(base.prior));
  write_u32(out, 12, content.texts);
  out.insert(out.end(), content.bytes.begin(), content.bytes.end());
  out.resize(out.size() + 4);
  write_u32(out, out.size() - 4, checksum(std::span<const uint8_t>(out).first(out.size() - 4)));
  return out;
}

ShortCodec with_dictionary(const ShortCodec& base, std::span<const uint8_t> dictionary) {
  if (base.dictionary_id != 0) throw std::invalid_argument("a dictionary starts from the built-in model alone");
  if (dictionary.size() < 4 || dictionary[0] != 'Q' || dictionary[1] != 'B' || dictionary[2] != 'D') {
    throw BadDictionary("not a quibra dictionary");
  }
  if (dictionary[3] != dictionary_format) throw BadDictionary("quibra dictionary of an unknown format");
  if (dictionary.size() < overhead) throw BadDictionary("quibra dictionary is truncated");
  const size_t end = dictionary.size() - 4;
  if (checksum(dictionary.first(end)) != read_u32(dictionary, end)) {
    throw BadDictionary("quibra dictionary is damaged or truncated (checksum mismatch)");
  }
  const std::span<const uint8_t> content = dictionary.subspan(header_size, end - header_size);
  const uint32_t id = read_u32(dictionary, 4);
  if (id != content_id(content)) throw BadDictionary("quibra dictionary is damaged (id mismatch)");
  if (read_u32(dictionary, 8) != checksum(base.prior)) {
    throw BadDictionary("quibra dictionary was made for another version of the built-in model");
  }
  const uint32_t texts = read_u32(dictionary, 12);
  // The samples are distinct, so each costs its content a bit at the least
  // in practice; a count beyond that is forged, and would only cost time.
  if (texts > (content.size() + 4) * 8) throw BadDictionary("quibra dictionary declares too many texts");
  std::vector<uint8_t> padded(content.begin(), content.end());
  padded.resize(padded.size() + 4, 0);
  Trainer trainer(base.state);
  std::vector<uint8_t> samples;
  try {
    ArithmeticDecoder decoder(padded);
    uint64_t budget = std::min<uint64_t>(max_content_text, (content.size() + 4) * max_coded_per_stream_byte);
    for (uint32_t t = 0; t < texts; ++t) {
      const std::vector<uint8_t> text = trainer.decode(decoder, budget);
      budget -= text.size();
      samples.insert(samples.end(), text.begin(), text.end());
    }
    if (!decoder.at_shortest_end(content.size())) throw BadDictionary("quibra dictionary has trailing bytes");
  } catch (const std::runtime_error& e) {
    if (dynamic_cast<const BadDictionary*>(&e) != nullptr) throw;
    throw BadDictionary(std::string("quibra dictionary is damaged: ") + e.what());
  }
  std::shared_ptr<const uint8_t> owned = copy_to_large_pages(trainer.save());
  ShortCodec codec = base;
  codec.state = view_state({owned.get(), state_bytes});
  codec.inputs = std::make_shared<const std::vector<int16_t>>(call_inputs(codec.state));
  codec.owned = std::move(owned);
  codec.dictionary_id = id;
  codec.primer = std::make_shared<const Primer>(drop_word_spaces(samples));
  return codec;
}

}  // namespace quibra::level2
