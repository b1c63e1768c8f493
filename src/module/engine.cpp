#include "module/engine.h"

namespace quibra {
namespace {

// The engine always runs on its built-in data: both loaders get the empty path,
// which names no file, and fall back to the data compiled into the library.
const std::string vocabulary_path;
const std::string router_state_path;

EngineState engine;

}  // namespace

const EngineState& ensure_engine() {
  if (engine.initialised) return engine;
  engine.lexicon = build_lexicon(vocabulary_path);
  RouterTable router = load_router_state(router_state_path);
  check_router_shape(router);
  engine.router = std::move(router);
  engine.key_filter = key_filter(engine.lexicon.index);
  engine.initialised = true;
  return engine;
}

}  // namespace quibra
