#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "container/blocks.h"
#include "container/file_format.h"

namespace quibra::container {

// Reads the structure of quibra files from input handed over in pieces of any
// size: file header, blocks (each stream checked against its header), end
// marker, trailer, then possibly the next file. It decodes nothing itself, so
// the caller may decode blocks on other threads, and it checks nothing that
// needs the text (the caller checks the trailer with a MemberCheck). Errors
// throw FormatError with the messages of docs/file-format.md, the input's end
// inside a file TruncatedError.
class FileParser {
 public:
  enum class Step {
    need_input,  // feed more, or call end_of_input()
    block,       // a block was read
    file_end,    // a file's trailer was read
    end,         // the input ended after a whole file
  };

  // `first`: whether the input starts at the first file, where anything that
  // is no quibra file is "not in quibra format"; after a file, the same is
  // "unexpected data after the end of the compressed data".
  explicit FileParser(bool first = true) : first_(first) {}

  // The input starts at the header of block `block_number` (from 0) of a file
  // of `version` naming `dictionary_id`, as a BlockIndex found it.
  void resume_inside_file(uint8_t version, uint32_t dictionary_id, uint64_t block_number);

  void feed(std::span<const uint8_t> bytes);
  // No input will follow what was fed.
  void end_of_input() { input_ended_ = true; }

  // Reads the next block or trailer out of what was fed.
  Step next(EncodedBlock& block, Trailer& trailer);

  // With streams skipped, next() gives blocks without their stream, and the
  // bytes of a stream not fed yet are to be passed over by the caller:
  // skip_wanted() of them, then skipped() tells the parser.
  void skip_streams() { skip_streams_ = true; }
  uint64_t skip_wanted() const { return skip_; }
  void skipped() { skip_ = 0; }

  // What was fed and is not read yet, such as what follows a file.
  std::span<const uint8_t> unread() const { return {buffer_.data() + read_, buffer_.size() - read_}; }
  bool started() const { return started_; }
  // The size of the last file header read, its dictionary id included.
  size_t header_size() const { return file_header_length(version_); }
  // The bytes of the last file read outside its blocks' headers and streams:
  // file header, end marker and trailer, or a one-block file's header and text check.
  size_t framing_size() const;
  // The format version and dictionary id (0: none) of the last file header read.
  uint8_t format_version() const { return version_; }
  uint32_t dictionary_id() const { return dictionary_id_; }

 private:
  // One-block files (versions 4 and 5) go one_block_header, stream (if the
  // text is not empty), one_block_end.
  enum class State { file_header, block_header, stream, trailer, one_block_header, one_block_end };
  size_t available() const { return buffer_.size() - read_; }
  // Whether `size` bytes are there to read; if not, more input is needed
  // (TruncatedError when the input has ended).
  bool holds(size_t size) const;
  const uint8_t* take(size_t size);

  std::vector<uint8_t> buffer_;
  size_t read_ = 0;  // bytes of buffer_ already read
  State state_ = State::file_header;
  bool first_;
  bool started_ = false;  // some input was fed
  bool input_ended_ = false;
  bool skip_streams_ = false;
  uint64_t skip_ = 0;
  uint64_t blocks_read_ = 0;
  uint8_t version_ = level_1_format_version;  // of the file being read
  uint32_t dictionary_id_ = 0;                 // of the file being read; 0: none
  BlockHeader header_;  // of the block whose stream comes next
  size_t header_length_ = block_header_size;  // of that block's header
  bool text_check_read_ = false;  // one-block files: the check was read with the stream
};

}  // namespace quibra::container
