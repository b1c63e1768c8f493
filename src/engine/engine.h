#pragma once
#include <string>

#include "engine/router_state.h"
#include "lexicon/lexicon.h"
#include "tokenizer/tokenizer.h"

namespace quibra {

// What every codec reads and never changes: the vocabulary, the router table the
// expert predictor starts from, and the tokenizer's filter of the vocabulary's
// keys. Read-only once made, so any number of threads may share one.
struct Engine {
  Lexicon lexicon;
  RouterTable router;
  RouterCounts router_counts;  // router_counts(router): what every call starts from
  RouterSums router_sums;                // router_sums(router_counts)
  RouterPredictions router_predictions;  // router_predictions(router_counts)
  KeyFilter key_filter;        // key_filter(lexicon.index)
  // What the loaders found, as the lines a front end may show; empty for an
  // engine made from data in memory.
  std::string load_report;
};

// Checks the router table's shape (std::runtime_error) and lays it out flat,
// and builds the key filter.
Engine make_engine(Lexicon lexicon, RouterTable router);

// Reads the vocabulary and the router table from their files, each falling back
// to the built-in data when its file cannot be opened.
Engine load_engine(const std::string& vocabulary_path, const std::string& router_path);

// The engine of the built-in data, built on the first call in the process. Safe
// to call from any thread: concurrent first calls wait for one build. A build
// that throws leaves nothing behind, and the next call builds again.
const Engine& builtin_engine();

}  // namespace quibra
