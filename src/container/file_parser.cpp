#include "container/file_parser.h"

#include <algorithm>

#include "container/errors.h"

namespace quibra::container {

void FileParser::feed(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return;
  started_ = true;
  // Drop what was read once it outweighs what is left, so the buffer holds
  // little more than the largest piece still to be read.
  if (read_ > 0 && read_ >= available()) {
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<ptrdiff_t>(read_));
    read_ = 0;
  }
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

void FileParser::resume_inside_file(uint8_t version, uint32_t dictionary_id, uint64_t block_number) {
  version_ = version;
  dictionary_id_ = dictionary_id;
  blocks_read_ = block_number;
  first_ = false;
  state_ = State::block_header;
}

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
          version_ = check_file_header({buffer_.data() + read_, std::min(available(), file_header_size)});
        } catch (const FormatError&) {
          // Files may be concatenated; anything else after the first one is damage.
          if (first_) throw;
          throw FormatError("unexpected data after the end of the compressed data");
        }
        const size_t header_size = file_header_length(version_);
        if (!holds(header_size)) return Step::need_input;
        const uint8_t* header = take(header_size);
        dictionary_id_ =
            version_ == dictionary_format_version ? decode_dictionary_id({header, header_size}) : 0;
        first_ = false;
        blocks_read_ = 0;
        state_ = State::block_header;
        break;
      }
      case State::block_header: {
        if (!holds(block_header_size)) return Step::need_input;
        BlockHeaderBytes bytes;
        std::copy_n(take(block_header_size), block_header_size, bytes.begin());
        header_ = decode_block_header(bytes);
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
        block.level = header_.stored ? 0 : level_bytes == 0 ? 1 : buffer_[read_];
        block.stream.clear();
        if (skip_streams_) {
          const size_t here = std::min<size_t>(available(), header_.stream_size);
          take(here);
          skip_ = header_.stream_size - here;
        } else {
          if (!holds(header_.stream_size)) return Step::need_input;
          const uint8_t* stream = take(header_.stream_size);
          block.stream.assign(stream, stream + header_.stream_size);
          if (stream_check(block.stream) != header_.stream_check)
            throw FormatError(damaged_block(block.number, "checksum mismatch"));
        }
        ++blocks_read_;
        state_ = State::block_header;
        return Step::block;
      }
      case State::trailer: {
        if (!holds(trailer_size)) return Step::need_input;
        TrailerBytes bytes;
        std::copy_n(take(trailer_size), trailer_size, bytes.begin());
        trailer = decode_trailer(bytes);
        state_ = State::file_header;
        return Step::file_end;
      }
    }
  }
}

}  // namespace quibra::container
