#include "engine/engine.h"

#include <utility>

namespace quibra {

Engine make_engine(Lexicon lexicon, RouterTable router) {
  const RouterCounts counts = router_counts(router);
  Engine engine{std::move(lexicon), std::move(router), counts, router_sums(counts), router_predictions(counts), {}, {}};
  engine.key_filter = key_filter(engine.lexicon.index);
  return engine;
}

Engine load_engine(const std::string& vocabulary_path, const std::string& router_path) {
  BuiltLexicon vocabulary = build_lexicon(vocabulary_path);
  LoadedRouter router = load_router_state(router_path);
  std::string report;
  if (vocabulary.builtin) {
    report += "'" + vocabulary_path +
              "' not found on disk. Loading embedded vocabulary chunks from binary...\n";
  }
  report += "Loaded " + std::to_string(vocabulary.unique_tokens) + " unique tokens (including N-Grams).\n";
  report += "Experts: " + std::to_string(expert_count) +
            " | Capacity/Exp: " + std::to_string(vocabulary.lexicon.capacity) + "\n";
  if (router.builtin) {
    report += "[WARN] Router state '" + router_path +
              "' not found on disk. Loading embedded router state from memory.\n";
  }
  Engine engine = make_engine(std::move(vocabulary.lexicon), std::move(router.table));
  engine.load_report = std::move(report);
  return engine;
}

const Engine& builtin_engine() {
  // The empty paths name no file, so both loaders read the built-in data. A
  // function-local static is built once under the language's own lock, and an
  // initialisation that throws is tried again by the next call.
  static const Engine engine = load_engine("", "");
  return engine;
}

}  // namespace quibra
