#include "module/engine.h"

#include <iostream>
#include <streambuf>

namespace quibra {
namespace {

// The engine always runs on its built-in data: both loaders get the empty path,
// which names no file, and fall back to the data compiled into the library.
const std::string vocabulary_path;
const std::string router_state_path;

EngineState engine;

// Drops what is written to standard error while it lives. The loaders write
// their lines there; the command has no use for them.
class SilencedStderr {
 public:
  explicit SilencedStderr(bool active) : saved_(active ? std::cerr.rdbuf(nullptr) : nullptr) {}
  ~SilencedStderr() {
    if (saved_ != nullptr) std::cerr.rdbuf(saved_);  // also clears the stream's error state
  }
  SilencedStderr(const SilencedStderr&) = delete;
  SilencedStderr& operator=(const SilencedStderr&) = delete;

 private:
  std::streambuf* saved_;
};

}  // namespace

const EngineState& ensure_engine(bool quiet) {
  if (engine.initialised) return engine;
  const SilencedStderr silence(quiet);
  engine.lexicon = build_lexicon(vocabulary_path);
  RouterTable router = load_router_state(router_state_path);
  check_router_shape(router);
  engine.router = std::move(router);
  engine.key_filter = key_filter(engine.lexicon.index);
  engine.initialised = true;
  return engine;
}

}  // namespace quibra
