#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "container/blocks.h"
#include "container/file_parser.h"

namespace quibra::container {

// Decodes one quibra file handed over in pieces, and hands its text out in
// pieces no larger than the caller asks for. It holds at most one decoded
// block beyond what it hands out, whatever the file size.
class MemberDecoder {
 public:
  // `first`: as for FileParser; false for a file that follows another one.
  // `dictionary`: the one a file written with a dictionary needs (decode_block).
  explicit MemberDecoder(bool first = true, std::shared_ptr<const level2::ShortCodec> dictionary = nullptr)
      : parser_(first), dictionary_(std::move(dictionary)) {}

  void feed(std::span<const uint8_t> bytes) { parser_.feed(bytes); }

  // Up to `max_size` bytes of text, decoding blocks as needed; fewer when the
  // input fed so far holds no more, or at the end of the file.
  std::string read(size_t max_size);

  // No input will follow: throws TruncatedError if the file is not complete
  // (or the header's FormatError when it has not even started properly).
  void end_of_input();

  // The trailer was read and checked, and all text was handed out.
  bool eof() const { return file_ended_ && pending_.size() == taken_; }
  // More text needs more input first.
  bool needs_input() const { return needs_input_ && pending_.size() == taken_; }
  // After the end of the file: what was fed beyond it.
  std::span<const uint8_t> unused() const { return file_ended_ ? parser_.unread() : std::span<const uint8_t>(); }

 private:
  FileParser parser_;
  std::shared_ptr<const level2::ShortCodec> dictionary_;
  MemberCheck check_;
  std::string pending_;  // the last decoded block
  size_t taken_ = 0;     // bytes of pending_ already handed out
  bool file_ended_ = false;
  bool needs_input_ = true;
};

}  // namespace quibra::container
