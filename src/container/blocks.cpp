#include "container/blocks.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <stdexcept>
#include <utility>

#include "level1/codec.h"
#include "container/errors.h"
#include "container/incompressible.h"
#include "dedup/rebuild.h"
#include "engine/engine.h"
#include "level2/builtin_primer.h"
#include "level2/level2.h"

namespace quibra::container {
namespace {

size_t block_cut(std::string_view block) {
  const size_t tail_start = block.size() - block.size() / 32;
  const size_t line_end = block.substr(tail_start).rfind('\n');
  return line_end == std::string_view::npos ? block.size() : tail_start + line_end + 1;
}

std::vector<uint8_t> joined(std::span<const uint8_t> first, std::span<const uint8_t> second) {
  std::vector<uint8_t> bytes(first.size() + second.size());
  std::copy(first.begin(), first.end(), bytes.begin());
  std::copy(second.begin(), second.end(), bytes.begin() + static_cast<ptrdiff_t>(first.size()));
  return bytes;
}

const level2::Primer* primer_of(const level2::ShortCodec* dictionary) {
  return dictionary == nullptr ? nullptr : dictionary->primer.get();
}

// What a level-2 block of a file naming dictionary `id` (0: none) learns first.
const level2::Primer* primer_of(uint32_t id, const level2::ShortCodec* dictionary) {
  if (id == 0) return nullptr;
  if (dictionary == nullptr) throw FormatError("made with dictionary " + dictionary_name(id) + ", which was not given");
  if (dictionary->dictionary_id != id) {
    throw FormatError("made with dictionary " + dictionary_name(id) + ", not with the one given (" +
                      dictionary_name(dictionary->dictionary_id) + ")");
  }
  return primer_of(dictionary);
}

// The stream of `text` at `level`, as a block of a file written at that level
// holds it; with `parts`, its references and its literals' stream.
std::vector<uint8_t> block_stream(std::string_view text, int level, const level2::ShortCodec* dictionary,
                                  const dedup::Block* parts = nullptr) {
  if (level == 1) return compress(text, builtin_engine());
  std::vector<uint8_t> stream{static_cast<uint8_t>(level)};
  if (parts != nullptr) {
    dedup::encode_references(parts->references, stream);
    text = parts->literals;
    if (text.empty()) return stream;
  }
  const std::vector<uint8_t> coded = level2::compress(text, level2::builtin_word_codes(), primer_of(dictionary));
  stream.insert(stream.end(), coded.begin(), coded.end());
  return stream;
}

// The codec a short-model block of a file naming dictionary `id` (0: none) is coded with.
const level2::ShortCodec& short_codec_of(uint32_t id, const level2::ShortCodec* dictionary) {
  if (id == 0) return level2::builtin_short_codec();
  primer_of(id, dictionary);  // refuses a missing or other dictionary by name
  return *dictionary;
}

std::string decode_stream(std::span<const uint8_t> stream, int level, uint32_t original_size,
                          const level2::Primer* primer, uint32_t dictionary_id,
                          const level2::ShortCodec* dictionary) {
  if (level == 1) return decompress(stream, builtin_engine(), original_size);
  if (level == short_model_kind) {
    try {
      return level2::decompress_short(short_codec_of(dictionary_id, dictionary), stream, original_size);
    } catch (const level2::OutputTooLong&) {
      throw OutputLimitError("wrong length");
    }
  }
  // Checked before decoding, so that a lying stream costs no more than an honest one.
  if (level2::stated_length(stream) != original_size) throw OutputLimitError("wrong length");
  return level2::decompress(stream, level2::builtin_word_codes(), primer);  // level 2 or primed_long_kind
}

}  // namespace

int level_of_kind(uint8_t kind) { return kind == short_model_kind || kind == primed_long_kind ? 2 : kind; }

std::string dictionary_name(uint32_t id) {
  char name[9];
  std::snprintf(name, sizeof name, "%08x", id);
  return name;
}

std::string damaged_block(uint64_t number, const std::string& why) {
  return "damaged block " + std::to_string(number) + " (" + why + ")";
}

size_t writer_block_size() {
  const char* text = std::getenv("QUIBRA_TEST_BLOCK_SIZE");
  if (text == nullptr) return default_block_size;
  const unsigned long value = std::strtoul(text, nullptr, 10);
  return value >= 1 && value <= max_block_size ? value : default_block_size;
}

std::optional<std::string> take_block(std::string& pending, size_t block_size, bool input_ended) {
  if (pending.size() < block_size) {
    if (!input_ended || pending.empty()) return std::nullopt;
    return std::exchange(pending, std::string());
  }
  const size_t cut = block_cut(std::string_view(pending).substr(0, block_size));
  std::string block = pending.substr(0, cut);
  pending.erase(0, cut);
  return block;
}

std::vector<uint8_t> encode_block(std::string_view text, int level, const level2::ShortCodec* dictionary,
                                  const dedup::Block* parts) {
  check_level(level);
  const auto size = static_cast<uint32_t>(text.size());
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  // A repeat of earlier text makes even random bytes worth a reference.
  const bool repeats = parts != nullptr && !parts->references.empty();
  if (!repeats && looks_incompressible(text)) return joined(encode_block_header(size, bytes, /*stored=*/true), bytes);
  const std::vector<uint8_t> stream = block_stream(text, level, dictionary, parts);
  if (stream.size() > text.size()) return joined(encode_block_header(size, bytes, /*stored=*/true), bytes);
  return joined(encode_block_header(size, stream), stream);
}

std::vector<uint8_t> encode_one_block_stream(std::string_view text, const level2::ShortCodec* dictionary,
                                             WorkerPool* pool) {
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  std::vector<uint8_t> best;
  if (!looks_incompressible(text)) {
    // With a dictionary the long model would learn its texts anew for this
    // block (a few hundred milliseconds), where the short model's state
    // holds them already: a small text takes the short model alone.
    const bool try_short = text.size() <= (dictionary != nullptr ? dictionary_short_model_limit : short_model_limit);
    const bool try_long = dictionary == nullptr || !try_short;
    const auto short_stream = [text, dictionary]() {
      const level2::ShortCodec& codec = dictionary != nullptr ? *dictionary : level2::builtin_short_codec();
      // The file's check covers the text, so the stream's own check is its smallest.
      return joined(std::array{short_model_kind}, level2::compress_short(codec, text, level2::ShortCheck::bits8));
    };
    // Both models on a small text: the short one on the pool meanwhile.
    std::future<std::vector<uint8_t>> short_result;
    if (try_short && try_long && pool != nullptr) {
      auto task = std::make_shared<std::packaged_task<std::vector<uint8_t>()>>(short_stream);
      short_result = task->get_future();
      pool->submit([task]() { (*task)(); });
    }
    const bool primed = dictionary == nullptr && text.size() <= primed_long_limit;
    if (try_long && !primed) best = block_stream(text, 2, dictionary);
    if (try_long && primed) {
      best = joined(std::array{primed_long_kind},
                    level2::compress(text, level2::builtin_word_codes(), &level2::builtin_primer()));
    }
    if (try_short) {
      std::vector<uint8_t> stream = short_result.valid() ? short_result.get() : short_stream();
      if (best.empty() || stream.size() < best.size()) best = std::move(stream);
    }
  }
  if (best.empty() || best.size() > text.size() + 1) best = joined(std::array{stored_kind}, bytes);
  return best;
}

std::vector<uint8_t> encode_file_end(const Trailer& trailer) {
  return joined(encode_block_header(0, {}), encode_trailer(trailer));
}

void check_level(const EncodedBlock& block) {
  if (block.header.stored) return;  // level 0: the text as it is
  const uint8_t newest = is_one_block(block.format_version) ? primed_long_kind : max_level;
  if (block.level < 1 || block.level > newest)
    throw FormatError(damaged_block(block.number, "unknown level " + std::to_string(block.level)));
}

bool has_long_range(const EncodedBlock& block) { return block.format_version == long_range_format_version; }

dedup::Block decode_block_parts(const EncodedBlock& block, const level2::ShortCodec* dictionary) {
  dedup::Block parts;
  if (block.header.stored) {
    // The header's check and the stream's (in a one-block file: the text's
    // check, below) vouch for a stored text, behind its kind byte in a
    // one-block file.
    const size_t kind_bytes = is_one_block(block.format_version) ? 1 : 0;
    parts.literals.assign(block.stream.begin() + static_cast<ptrdiff_t>(kind_bytes), block.stream.end());
  } else {
    const size_t level_bytes = block.format_version == level_1_format_version ? 0 : 1;
    check_level(block);
    // Dictionary mismatches are refused by name, outside "damaged block".
    const level2::Primer* primer = block.level == 2                  ? primer_of(block.dictionary_id, dictionary)
                                   : block.level == primed_long_kind ? &level2::builtin_primer()
                                                                     : nullptr;
    if (block.level == short_model_kind) short_codec_of(block.dictionary_id, dictionary);
    std::span<const uint8_t> stream = std::span(block.stream).subspan(level_bytes);
    uint32_t literal_size = block.header.original_size;
    try {
      if (has_long_range(block)) {
        size_t position = 0;
        parts.references = dedup::decode_references(stream, position, literal_size);
        stream = stream.subspan(position);
        // decode_references keeps the references inside the block.
        literal_size -= static_cast<uint32_t>(dedup::referenced_bytes(parts.references));
        if (literal_size == 0) {
          if (!stream.empty()) throw dedup::ReferenceError();
          return parts;
        }
      }
      parts.literals = decode_stream(stream, block.level, literal_size, primer, block.dictionary_id, dictionary);
    } catch (const OutputLimitError&) {
      throw FormatError(damaged_block(block.number, "wrong length"));
    } catch (const std::exception& error) {
      throw FormatError(damaged_block(block.number, error.what()));
    }
    if (parts.literals.size() != literal_size) throw FormatError(damaged_block(block.number, "wrong length"));
  }
  // Only one-block files check their text here, and they have no references:
  // the literals are the text.
  if (block.text_check && *block.text_check != XXH32(parts.literals.data(), parts.literals.size(), 0))
    throw FormatError(damaged_block(block.number, "checksum mismatch"));
  return parts;
}

std::string finish_block(uint64_t number, uint32_t size, dedup::Block parts, dedup::History* history) {
  if (history == nullptr) return std::move(parts.literals);
  try {
    return dedup::rebuild(*history, parts, size);
  } catch (const dedup::ReferenceError& error) {
    throw FormatError(damaged_block(number, error.what()));
  }
}

std::string decode_block(const EncodedBlock& block, const level2::ShortCodec* dictionary, dedup::History* history) {
  if (has_long_range(block) && history == nullptr)
    throw std::invalid_argument("a block with long-range references needs the text before it");
  return finish_block(block.number, block.header.original_size, decode_block_parts(block, dictionary),
                      has_long_range(block) ? history : nullptr);
}

void check_trailer_size(const Trailer& trailer, uint64_t size) {
  if (trailer.original_size != size) throw FormatError("damaged file (size mismatch)");
}

void MemberCheck::check(const Trailer& trailer) const {
  check_trailer_size(trailer, size);
  if (!trailer.checked_with_block && trailer.checksum != checksum.value())
    throw FormatError("damaged file (checksum mismatch)");
}

}  // namespace quibra::container
