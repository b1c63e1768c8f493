// The Python face of quibra: converts arguments and results and calls the core.
#include <pybind11/pybind11.h>

#include <span>
#include <string>

#include "codec/codec.h"
#include "engine/engine.h"

namespace py = pybind11;

namespace {

// The built-in engine; on the first call in the process that gets this far, the
// loaders' report goes to Python's sys.stderr, where redirections and logging
// setups see it. Called with the interpreter lock held, which guards the flag.
const quibra::Engine& engine() {
  static bool reported = false;
  const quibra::Engine& e = quibra::builtin_engine();
  if (!reported) {
    reported = true;
    py::module_::import("sys").attr("stderr").attr("write")(e.load_report);
  }
  return e;
}

// pybind11's string conversion takes a str as its UTF-8 bytes (strict) and
// bytes or bytearray byte for byte, and raises TypeError for anything else,
// before the engine is touched.
py::bytes compress(const std::string& text) {
  const quibra::Engine& e = engine();
  std::vector<uint8_t> stream;
  {
    // The engine is read-only once built, so other threads may run meanwhile.
    py::gil_scoped_release unlocked;
    stream = quibra::compress(text, e);
  }
  return py::bytes(reinterpret_cast<const char*>(stream.data()), stream.size());
}

py::str decompress(const std::string& data) {
  const quibra::Engine& e = engine();
  std::string text;
  {
    py::gil_scoped_release unlocked;
    const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
    text = quibra::decompress(std::span<const uint8_t>(bytes, data.size()), e);
  }
  // Strict UTF-8: a stream that decodes to invalid UTF-8 raises UnicodeDecodeError.
  return py::str(text);
}

}  // namespace

PYBIND11_MODULE(quibra, m) {
  m.doc() = "quibra Python extension module";
  m.def("compress", &compress, "Compresses a string into quibra bytes");
  m.def("decompress", &decompress, "Decompresses quibra bytes back into a string");
}
