#include "container/file_reader.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <stdexcept>

namespace quibra::container {

namespace {

// Decoding 64 KiB takes some 50 ms at level 2: larger one-block files, which
// may follow one another in a stream, still decode on the pool, one while
// the next is parsed.
constexpr uint32_t decode_in_place_limit = 64u << 10;

}  // namespace

FileReader::FileReader(unsigned threads, std::shared_ptr<const level2::ShortCodec> dictionary, Files files,
                       Decode decode)
    : threads_(std::clamp(threads, 1u, max_pipeline_threads)), dictionary_(std::move(dictionary)),
      files_(files), decode_(decode), pool_(threads_) {}

void FileReader::fill(size_t wanted) {
  const size_t max_in_flight = 2 * static_cast<size_t>(threads_);
  while (!ended_ && !parser_waiting_ &&
         (queue_.empty() || (blocks_in_flight_ < max_in_flight && text_in_flight_ < wanted))) {
    Entry entry;
    auto block = std::make_shared<EncodedBlock>();
    try {
      switch (parser_.next(*block, entry.trailer)) {
        case FileParser::Step::need_input:
          parser_waiting_ = true;
          return;
        case FileParser::Step::block: {
          entry.kind = Entry::Kind::block;
          entry.compressed_size = block->header_size + block->stream.size();
          entry.original_size = block->header.original_size;
          entry.number = block->number;
          entry.long_range = has_long_range(*block);
          auto task = std::make_shared<std::packaged_task<dedup::Block()>>(
              [block, dictionary = dictionary_.get()]() { return decode_block_parts(*block, dictionary); });
          entry.parts = task->get_future();
          // A small one-block file has nothing to decode beside its block:
          // handing it to a thread (started for the file) only adds the
          // hand-over, which costs more than its decoding under load.
          if (is_one_block(block->format_version) && entry.original_size <= decode_in_place_limit) {
            (*task)();
          } else {
            pool_.submit([task]() { (*task)(); });
          }
          ++blocks_in_flight_;
          text_in_flight_ += entry.original_size;
          break;
        }
        case FileParser::Step::file_end:
          entry.kind = Entry::Kind::trailer;
          entry.compressed_size = parser_.framing_size();
          ended_ = files_ == Files::first_only;
          break;
        case FileParser::Step::end:
          ended_ = true;
          return;
      }
    } catch (...) {
      entry.kind = Entry::Kind::failure;
      entry.failure = std::current_exception();
      ended_ = true;
    }
    queue_.push_back(std::move(entry));
  }
}

void FileReader::take_front() {
  Entry entry = std::move(queue_.front());
  queue_.pop_front();
  switch (entry.kind) {
    case Entry::Kind::block:
      --blocks_in_flight_;
      text_in_flight_ -= entry.original_size;
      current_ = finish_block(entry.number, entry.original_size, entry.parts.get(),
                              entry.long_range ? &history_ : nullptr);
      taken_ = 0;
      check_.add(current_);
      break;
    case Entry::Kind::trailer:
      if (whole_file_) check_.check(entry.trailer);
      check_ = MemberCheck();
      history_ = dedup::History(long_range_history);
      whole_file_ = true;
      break;
    case Entry::Kind::failure:
      std::rethrow_exception(entry.failure);
  }
  compressed_done_ += entry.compressed_size;
}

void FileReader::start_at(const BlockEntry& block) {
  if (block.format_version == long_range_format_version && block.block != 0)
    throw std::invalid_argument("a file with long-range references is read from its first block");
  parser_.resume_inside_file(block.format_version, block.dictionary_id, block.block);
  whole_file_ = block.block == 0;
}

bool FileReader::wants_input() {
  fill(decode_ == Decode::ahead ? SIZE_MAX : 0);
  return parser_waiting_ && !input_ended_ && blocks_in_flight_ < 2 * static_cast<size_t>(threads_);
}

std::string FileReader::read(size_t max_size, bool partial) {
  if (failure_) std::rethrow_exception(failure_);
  std::string out;
  try {
    while (true) {
      const size_t part = std::min(max_size - out.size(), current_.size() - taken_);
      out.append(current_, taken_, part);
      taken_ += part;
      if (!used_up()) return out;
      std::string().swap(current_);
      taken_ = 0;
      // current_ is used up: go on to the entries after it even when `out` is
      // full, so that eof() and needs_input() tell the truth. With
      // Decode::as_asked that starts at most one block beyond the text asked
      // for (fill's entry when none is queued), which bounds the memory by
      // the caller's cap plus one block.
      fill(decode_ == Decode::ahead ? SIZE_MAX : max_size - out.size());
      if (queue_.empty()) return out;
      Entry& front = queue_.front();
      if (front.kind == Entry::Kind::block &&
          (out.size() == max_size ||
           (partial && !out.empty() &&
            front.parts.wait_for(std::chrono::seconds(0)) != std::future_status::ready)))
        return out;
      take_front();
    }
  } catch (...) {
    failure_ = std::current_exception();
    if (out.empty()) throw;
    return out;
  }
}

}  // namespace quibra::container
