#include "container/file_writer.h"

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

#include "container/one_block_file.h"

namespace quibra::container {
namespace {

// The shortest repeats the writer replaces by references. A repeat of an
// earlier block's text would cost level 2 full price, so from min_match bytes
// on it is a reference. One whose source is in the same block, level 2's own
// match model codes for little, and a reference also breaks the literals'
// contexts: below 256 bytes, that costs more than it saves.
constexpr uint32_t long_range_min_length = dedup::min_match;
constexpr uint32_t in_block_min_length = 256;

}  // namespace

void FileWriter::advance(std::vector<uint8_t>& out, bool input_ended, bool wait_all) {
  const auto take_front = [&]() {
    const std::vector<uint8_t> bytes = in_flight_.front().bytes.get();
    text_done_ += in_flight_.front().text_size;
    in_flight_.pop_front();
    out.insert(out.end(), bytes.begin(), bytes.end());
  };
  const size_t max_in_flight = 2 * static_cast<size_t>(threads_);
  while (std::optional<std::string> block = take_block(pending_, block_size_, input_ended)) {
    check_.add(*block);
    if (in_flight_.size() >= max_in_flight) take_front();
    const size_t text_size = block->size();
    std::optional<dedup::Block> parts;
    if (finder_) parts = finder_->take(*block, long_range_min_length, in_block_min_length);
    auto task = std::make_shared<std::packaged_task<std::vector<uint8_t>()>>(
        [text = std::move(*block), parts = std::move(parts), level = level_, dictionary = dictionary_.get()]() {
          return encode_block(text, level, dictionary, parts ? &*parts : nullptr);
        });
    in_flight_.push_back({task->get_future(), text_size});
    pool_.submit([task]() { (*task)(); });
  }
  while (!in_flight_.empty() &&
         (wait_all || in_flight_.front().bytes.wait_for(std::chrono::seconds(0)) == std::future_status::ready))
    take_front();
}

FileWriter::FileWriter(unsigned threads, int level, std::shared_ptr<const level2::ShortCodec> dictionary,
                       size_t block_size, bool long_range)
    : threads_(std::clamp(threads, 1u, max_pipeline_threads)), level_(level), dictionary_(std::move(dictionary)),
      block_size_(block_size), pool_(threads_) {
  check_level(level_);
  if (dictionary_ && level_ != 2) throw std::invalid_argument("a dictionary needs level 2");
  if (long_range && (level_ != 2 || dictionary_))
    throw std::invalid_argument("long-range references need level 2 and no dictionary");
  if (long_range) finder_ = std::make_unique<dedup::Finder>(max_block_size);
}

bool FileWriter::may_be_one_block() const {
  return level_ == 2 && !started_ && pending_.size() < std::min(block_size_, one_block_limit);
}

std::vector<uint8_t> FileWriter::write(std::string_view text) {
  std::vector<uint8_t> out;
  pending_.append(text);
  if (may_be_one_block()) return out;  // the form waits for the text's end or its first block
  if (!started_) {
    out = encode_file_header(level_, dictionary_ ? dictionary_->dictionary_id : 0, false, finder_ != nullptr);
    started_ = true;
  }
  advance(out, false, false);
  return out;
}

std::vector<uint8_t> FileWriter::finish() {
  if (may_be_one_block()) {
    started_ = true;
    text_done_ = pending_.size();
    return encode_one_block_file(std::exchange(pending_, std::string()), dictionary_.get(),
                                 threads_ > 1 ? &pool_ : nullptr);
  }
  std::vector<uint8_t> out = write({});
  advance(out, true, true);
  const std::vector<uint8_t> end = encode_file_end({check_.size, check_.checksum.value()});
  out.insert(out.end(), end.begin(), end.end());
  return out;
}

}  // namespace quibra::container
