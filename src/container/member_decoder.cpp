#include "container/member_decoder.h"

#include <algorithm>

#include "container/errors.h"

namespace quibra::container {

std::string MemberDecoder::read(size_t max_size) {
  std::string out;
  while (true) {
    const size_t part = std::min(max_size - out.size(), pending_.size() - taken_);
    out.append(pending_, taken_, part);
    taken_ += part;
    if (taken_ < pending_.size() || file_ended_) return out;
    // pending_ is used up: read on, even when `out` is full, so that eof and
    // needs_input tell the truth; this holds at most one block back.
    pending_.clear();
    taken_ = 0;
    EncodedBlock block;
    Trailer trailer;
    switch (parser_.next(block, trailer)) {
      case FileParser::Step::need_input:
        needs_input_ = true;
        return out;
      case FileParser::Step::block:
        needs_input_ = false;
        pending_ = decode_block(block, dictionary_.get());
        check_.add(pending_);
        break;
      case FileParser::Step::file_end:
        check_.check(trailer);
        file_ended_ = true;
        needs_input_ = false;
        return out;
      case FileParser::Step::end:  // only after a file, which ends the loop first
        return out;
    }
  }
}

void MemberDecoder::end_of_input() {
  if (file_ended_) return;
  parser_.end_of_input();
  EncodedBlock block;
  Trailer trailer;
  // Blocks still buffered would have been read; only an incomplete file is left.
  (void)parser_.next(block, trailer);
  throw TruncatedError();
}

}  // namespace quibra::container
