/*
 * Turns a growing byte buffer into blocks and file ends with a state machine. feed() appends
 * bytes, and next() runs from state to state until it has a result or runs short of input.
 * Multi-block files loop between block header and stream until an empty block leads to the
 * trailer; one-block files pass through their own header and end states. Both return to the file
 * header state, so concatenated files need no special call. A state consumes bytes only once all
 * it needs are buffered, so next() can simply be repeated after more input.
 */
#include "container/file_parser.h"

#include <algorithm>

#include "container/errors.h"
#include "container/one_block_file.h"

namespace quibra::container {

void FileParser::feed(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return;
  started_ = true;
  // Drop what was read once it outweighs what is left, so the buffer holds
  // little more than the largest piece still to be read.
  if (read_ > 0 && read_ >= available()) {
    // With 600 of 1000 bytes read, the 400 left move to the front; with 300 read, nothing moves.
    // An erase thus never moves more bytes than were read since the last one.
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<ptrdiff_t>(read_));
    read_ = 0;
  }
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

void FileParser::resume_inside_file(uint8_t version, uint32_t dictionary_id, uint64_t block_number) {
  version_ = version;
  dictionary_id_ = dictionary_id;
  // Blocks count from 0 here but are reported from 1: resuming at block 5 makes the next one
  // number 6.
  blocks_read_ = block_number;
  first_ = false;
  state_ = is_one_block(version) ? State::one_block_header : State::block_header;
}

// Header bytes of a non-empty one-block file are already counted in its block's header_size, so
// adding them here would count them twice.
size_t FileParser::framing_size() const {
  // An empty one-block file's sizes belong to no block.
  return is_one_block(version_) ? header_size() + text_check_size + (header_.original_size == 0 ? header_length_ : 0)
                                : header_size() + block_header_size + trailer_size;
}

// Does no bounds check, so callers make sure of the size first. The pointer holds only until the
// next feed(), which may move or reallocate the buffer.
const uint8_t* FileParser::take(size_t size) {
  const uint8_t* bytes = buffer_.data() + read_;
  read_ += size;
  return bytes;
}

bool FileParser::holds(size_t size) const {
  if (available() >= size) return true;
  if (input_ended_) throw TruncatedError();
  return false;
}

FileParser::Step FileParser::next(EncodedBlock& block, Trailer& trailer) {
  while (true) {
    switch (state_) {
      case State::file_header: {
        if (available() < file_header_size && !input_ended_) return Step::need_input;
        if (available() == 0 && !first_) return Step::end;
        try {
          // At the input's end this may be fewer bytes than a full header, even none for an empty
          // first input.
          version_ = check_file_header({buffer_.data() + read_, std::min(available(), file_header_size)});
        } catch (const FormatError&) {
          // Files may be concatenated; anything else after the first one is damage.
          if (first_) throw;
          throw FormatError("unexpected data after the end of the compressed data");
        }
        const size_t header_size = file_header_length(version_);
        if (!holds(header_size)) return Step::need_input;
        const uint8_t* header = take(header_size);
        dictionary_id_ = names_dictionary(version_) ? decode_dictionary_id({header, header_size}) : 0;
        first_ = false;
        blocks_read_ = 0;
        state_ = is_one_block(version_) ? State::one_block_header : State::block_header;
        break;
      }
      case State::one_block_header: {
        const OneBlockHeader read = read_one_block_header(unread());
        if (read.status == OneBlockHeader::Status::need_input) {
          if (input_ended_) throw TruncatedError();
          return Step::need_input;
        }
        take(read.length);
        // Whether the text is stored is known only from the stream's first byte, so the flag
        // starts out false.
        header_ = BlockHeader{read.original_size, read.stream_size, 0, false};
        header_length_ = read.length;
        text_check_read_ = false;
        state_ = read.original_size == 0 ? State::one_block_end : State::stream;
        break;
      }
      case State::one_block_end: {
        // The check is still unread when the text is empty or its stream was skipped; in the
        // latter case it is consumed but not compared.
        if (!text_check_read_) {
          if (!holds(text_check_size)) return Step::need_input;
          const uint32_t check = read_text_check(take(text_check_size));
          // An empty text has no block to check it with.
          if (header_.original_size == 0 && check != XXH32(nullptr, 0, 0))
            throw FormatError("damaged file (checksum mismatch)");
        }
        // This form has no trailer of its own, so one is built from the header's size.
        trailer = Trailer{header_.original_size, 0, true};
        state_ = State::file_header;
        return Step::file_end;
      }
      case State::block_header: {
        if (!holds(block_header_size)) return Step::need_input;
        BlockHeaderBytes bytes;
        std::copy_n(take(block_header_size), block_header_size, bytes.begin());
        header_ = decode_block_header(bytes);
        header_length_ = block_header_size;
        state_ = header_.original_size == 0 ? State::trailer : State::stream;
        break;
      }
      case State::stream: {
        // A coded stream of version 2 or 3 starts with its level, which even a
        // skipping reader takes (a stream is never empty).
        const size_t level_bytes = version_ == level_1_format_version || header_.stored ? 0 : 1;
        if (!holds(level_bytes)) return Step::need_input;
        block.number = blocks_read_ + 1;
        block.header = header_;
        block.format_version = version_;
        block.dictionary_id = dictionary_id_;
        // The level byte is only peeked at: it stays part of the stream taken below.
        block.level = header_.stored ? 0 : level_bytes == 0 ? 1 : buffer_[read_];
        block.header_size = header_length_;
        block.text_check.reset();
        block.stream.clear();
        const bool one_block = is_one_block(version_);
        // A stored text of 100 bytes needs a stream of 101.
        if (one_block && block.level == stored_kind) {
          // The kind byte marks a stored text here, and its stream is the text and that byte.
          if (header_.stream_size != header_.original_size + 1) throw FormatError("invalid block header");
          block.header.stored = true;
        }
        if (skip_streams_) {
          // With 300 of 1000 stream bytes buffered, those are taken and skip_ becomes 700, which
          // the caller must pass over before feeding what follows.
          const size_t here = std::min<size_t>(available(), header_.stream_size);
          take(here);
          skip_ = header_.stream_size - here;
        } else {
          // A one-block file's stream is checked by the text's check that follows it.
          const size_t check_size = one_block ? text_check_size : 0;
          // Waiting for stream and check together keeps a retry from finding the stream already
          // consumed.
          if (!holds(header_.stream_size + check_size)) return Step::need_input;
          const uint8_t* stream = take(header_.stream_size);
          block.stream.assign(stream, stream + header_.stream_size);
          if (one_block) {
            block.text_check = read_text_check(take(check_size));
            text_check_read_ = true;
          } else if (stream_check(block.stream) != header_.stream_check) {
            throw FormatError(damaged_block(block.number, "checksum mismatch"));
          }
        }
        ++blocks_read_;
        state_ = one_block ? State::one_block_end : State::block_header;
        return Step::block;
      }
      case State::trailer: {
        if (!holds(trailer_size)) return Step::need_input;
        TrailerBytes bytes;
        std::copy_n(take(trailer_size), trailer_size, bytes.begin());
        trailer = decode_trailer(bytes);
        // version_ stays as it is until the next header is read, so framing_size() still describes
        // the file just ended.
        state_ = State::file_header;
        return Step::file_end;
      }
    }
  }
}

}  // namespace quibra::container
