#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <future>
#include <memory>
#include <span>
#include <string>

#include "container/block_index.h"
#include "container/blocks.h"
#include "container/file_parser.h"
#include "container/worker_pool.h"

namespace quibra::container {

// Reads quibra files from input handed over in pieces of any size and hands
// their text out in pieces no larger than the caller asks for. Blocks are
// decoded on up to `threads` threads (at most max_pipeline_threads), at most
// two per thread in flight, and handed out in order, so the text is the same
// for any thread count. In a file with long-range references the blocks'
// streams decode in parallel as ever, and each block's references are then
// resolved in order against the file's text before it, of which the reader
// keeps the last dedup::window_size bytes (1 GiB; the whole text when
// shorter) while it reads that file.
//
// The text of a block is handed out only after all of that block's checks
// have passed (docs/file-format.md); the trailer, checked when the text before
// it has been handed out, vouches for the whole file. A failure is raised by
// the first read() that reaches it: a read() that already holds text returns
// that text and the next read() raises. So what the caller gets before an
// error, and the error, are the same however the input is fed and however
// much is asked for at a time.
class FileReader {
 public:
  // Whether the files one after another form the input (the command,
  // quibra.open), or the input is one file and what follows it is left unread
  // (QuibraDecompressor, which hands it back as unused data).
  enum class Files { all, first_only };
  // How far ahead blocks are decoded: as far as the threads allow
  // (`ahead`), or only as far as the text asked for needs, plus one block
  // (`as_asked`), which bounds memory by the caller's cap.
  enum class Decode { ahead, as_asked };

  FileReader(unsigned threads, std::shared_ptr<const level2::ShortCodec> dictionary = nullptr,
             Files files = Files::all, Decode decode = Decode::ahead);

  // The input starts at the header of `block` rather than at a file's start
  // (a seek); called before anything is fed. The blocks are checked as ever,
  // but the trailer of the file it starts in is not: its XXH64 needs the text
  // before the block. A file with long-range references is read from its
  // first block (BlockIndex::find_start); std::invalid_argument otherwise.
  void start_at(const BlockEntry& block);

  void feed(std::span<const uint8_t> bytes) {
    parser_.feed(bytes);
    parser_waiting_ = false;
  }
  // No input will follow: a file cut short is "unexpected end of file".
  void end_of_input() {
    parser_.end_of_input();
    input_ended_ = true;
    parser_waiting_ = false;
  }

  // Whether more input would let more blocks be decoded now: the input read
  // so far holds no further whole block and there is room in flight.
  bool wants_input();

  // Up to `max_size` bytes of text, decoding blocks as needed; fewer when the
  // input fed so far holds no more, or at the end. With `partial`, returns as
  // soon as it holds some text and the next block is still being decoded.
  std::string read(size_t max_size, bool partial = false);

  // All the text was handed out and the input ended after a whole file (with
  // Files::first_only: the first file's trailer was read and checked).
  bool eof() const { return ended_ && !failure_ && queue_.empty() && used_up(); }
  // No more text without more input.
  bool needs_input() const { return parser_waiting_ && queue_.empty() && used_up(); }
  // Files::first_only, after the end of the file: what was fed beyond it.
  std::span<const uint8_t> unused() const { return eof() ? parser_.unread() : std::span<const uint8_t>(); }
  // Bytes of the files whose text (block by block) was handed out, for progress.
  uint64_t compressed_done() const { return compressed_done_; }

 private:
  // What the parser found, in the order of the input: a block being decoded,
  // a file's trailer, or the failure that ends the input.
  struct Entry {
    enum class Kind { block, trailer, failure } kind;
    std::future<dedup::Block> parts;  // block
    uint64_t compressed_size = 0;     // block, trailer: its bytes in the file
    uint32_t original_size = 0;       // block
    uint64_t number = 0;              // block
    bool long_range = false;          // block: its text needs history_
    Trailer trailer;
    std::exception_ptr failure;
  };

  bool used_up() const { return taken_ == current_.size(); }
  // Parses what was fed into entries while blocks in flight are fewer than
  // the threads allow and their text falls short of `wanted` bytes; always
  // at least one entry when there is none.
  void fill(size_t wanted);
  // Takes the front entry: a block's text becomes current_, a trailer is
  // checked. Throws on failure.
  void take_front();

  unsigned threads_;
  std::shared_ptr<const level2::ShortCodec> dictionary_;
  Files files_;
  Decode decode_;
  FileParser parser_;
  bool parser_waiting_ = true;  // the parser needs more input
  bool input_ended_ = false;
  bool ended_ = false;          // no entries follow those queued: the input's end, or a failure
  std::deque<Entry> queue_;
  size_t blocks_in_flight_ = 0;
  uint64_t text_in_flight_ = 0;
  MemberCheck check_;           // of the file being handed out
  dedup::History history_{long_range_history};  // of the file being handed out, if it has long-range references
  bool whole_file_ = true;      // check_ holds the file's text from its start
  std::string current_;         // the block being handed out
  size_t taken_ = 0;            // bytes of current_ handed out
  std::exception_ptr failure_;  // raised by every read() from now on
  uint64_t compressed_done_ = 0;
  WorkerPool pool_;  // declared last: destroyed first, it ends the tasks before the futures go
};

}  // namespace quibra::container
