#pragma once
#include "lexicon/lexicon.h"
#include "module/router_state.h"
#include "tokenizer/tokenizer.h"

namespace quibra {

struct EngineState {
  bool initialised = false;
  Lexicon lexicon;
  RouterTable router;
  KeyFilter key_filter;  // of lexicon.index, for the tokenizer
};

// Builds the engine on the first call (writing the loaders' diagnostic lines to
// standard error, unless `quiet`) and returns it; a failed build leaves it uninitialised so the next call retries.
// Not thread-safe for the first call: callers serialise it (the interpreter lock,
// or the command calling it before starting threads). Read-only afterwards.
const EngineState& ensure_engine(bool quiet = false);

}  // namespace quibra
