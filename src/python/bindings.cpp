// The compiled core of the Python package (quibra._quibra): converts arguments
// and results and calls the core; the package's Python files build the public
// classes on these pieces.
#include <pybind11/pybind11.h>

#include <span>
#include <string>
#include <vector>

#include "codec/codec.h"
#include "container/errors.h"
#include "container/file_writer.h"
#include "container/member_decoder.h"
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

std::span<const uint8_t> bytes_of(const std::string& data) {
  return {reinterpret_cast<const uint8_t*>(data.data()), data.size()};
}

py::bytes to_bytes(const std::string& data) { return py::bytes(data); }

py::bytes to_bytes(const std::vector<uint8_t>& data) {
  return py::bytes(reinterpret_cast<const char*>(data.data()), data.size());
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
  return to_bytes(stream);
}

py::str decompress(const std::string& data) {
  const quibra::Engine& e = engine();
  std::string text;
  {
    py::gil_scoped_release unlocked;
    text = quibra::decompress(bytes_of(data), e);
  }
  // Strict UTF-8: a stream that decodes to invalid UTF-8 raises UnicodeDecodeError.
  return py::str(text);
}

py::bytes decompress_capped(const std::string& data, size_t max_size) {
  const quibra::Engine& e = engine();
  std::string text;
  {
    py::gil_scoped_release unlocked;
    text = quibra::decompress(bytes_of(data), e, max_size);
  }
  return to_bytes(text);
}

// The objects below hold no Python references and are used by one thread at a
// time (the package's classes guard them), so their work runs unlocked.
struct Writer {
  Writer(unsigned threads, int level) : writer(threads, level) { engine(); }

  py::bytes write(const std::string& text) {
    std::vector<uint8_t> out;
    {
      py::gil_scoped_release unlocked;
      out = writer.write(text);
    }
    return to_bytes(out);
  }

  py::bytes finish() {
    std::vector<uint8_t> out;
    {
      py::gil_scoped_release unlocked;
      out = writer.finish();
    }
    return to_bytes(out);
  }

  quibra::container::FileWriter writer;
};

struct Decoder {
  explicit Decoder(bool first) : decoder(first) { engine(); }

  py::bytes read(const std::string& data, size_t max_size) {
    std::string text;
    {
      py::gil_scoped_release unlocked;
      decoder.feed(bytes_of(data));
      text = decoder.read(max_size);
    }
    return to_bytes(text);
  }

  py::bytes unused() const {
    const std::span<const uint8_t> rest = decoder.unused();
    return py::bytes(reinterpret_cast<const char*>(rest.data()), rest.size());
  }

  quibra::container::MemberDecoder decoder;
};

}  // namespace

PYBIND11_MODULE(_quibra, m) {
  m.doc() = "The compiled core of the quibra package.";
  m.attr("__version__") = QUIBRA_VERSION;
  m.attr("default_block_size") = quibra::container::default_block_size;
  m.def("compress", &compress, "Compresses a string into quibra bytes");
  m.def("decompress", &decompress, "Decompresses quibra bytes back into a string");
  m.def("decompress_capped", &decompress_capped,
        "The bytes of a one-shot stream; ValueError when they would pass max_size");

  py::class_<Writer>(m, "Writer", "Writes one .qb file from text handed over in pieces.")
      .def(py::init<unsigned, int>(), py::arg("threads"), py::arg("level"))
      .def("write", &Writer::write, "The file bytes the text so far completes")
      .def("finish", &Writer::finish, "The rest of the file");
  py::class_<Decoder>(m, "Decoder", "Reads one .qb file handed over in pieces.")
      .def(py::init<bool>(), py::arg("first"))
      .def("read", &Decoder::read, "Feeds data and returns up to max_size bytes of text")
      .def("end_of_input", [](Decoder& d) { d.decoder.end_of_input(); },
           "Raises EOFError or ValueError: the input ended inside the file")
      .def_property_readonly("eof", [](const Decoder& d) { return d.decoder.eof(); })
      .def_property_readonly("needs_input", [](const Decoder& d) { return d.decoder.needs_input(); })
      .def_property_readonly("unused", &Decoder::unused);

  // Registered in this order, the most specific translation is tried first.
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const quibra::container::TruncatedError& e) {
      PyErr_SetString(PyExc_EOFError, e.what());
    } catch (const quibra::container::FormatError& e) {
      PyErr_SetString(PyExc_ValueError, e.what());
    } catch (const quibra::OutputLimitError& e) {
      PyErr_SetString(PyExc_ValueError, e.what());
    }
  });
}
