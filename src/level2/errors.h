#pragma once
#include <stdexcept>

namespace quibra::level2 {

// What level 2's decoders and its dictionary loader refuse: input that is not
// what it should be. Front ends report them all alike (Python: ValueError),
// so they share a base; the kinds tell callers and tests what went wrong.
class InputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Damaged or foreign stream bytes.
class DamagedStream : public InputError {
 public:
  using InputError::InputError;
};

class TruncatedStream : public InputError {
 public:
  TruncatedStream() : InputError("level 2 stream is truncated") {}
};

// A dictionary that is damaged, truncated, foreign or made for another model.
class BadDictionary : public InputError {
 public:
  using InputError::InputError;
};

// A stream made with another dictionary, or with one when none was given, or
// the other way round.
class WrongDictionary : public InputError {
 public:
  using InputError::InputError;
};

// A text that would exceed the caller's cap.
class OutputTooLong : public InputError {
 public:
  using InputError::InputError;
};

}  // namespace quibra::level2
