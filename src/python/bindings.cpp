// The compiled core of the Python package (quibra._quibra): converts arguments
// and results and calls the core; the package's Python files build the public
// classes on these pieces.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <memory>
#include <span>
#include <stdexcept>
#include <string_view>
#include <string>
#include <vector>

#include "codec/codec.h"
#include "container/errors.h"
#include "container/file_writer.h"
#include "container/member_decoder.h"
#include "engine/engine.h"
#include "level2/level2.h"
#include "level2/short_codec.h"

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

// Level 2's one-shot codec for short texts. The built-in prior is read in
// place from the library's data; it is looked at (and the vocabulary built)
// only when the first such codec is made. A codec is read-only once made, so
// its calls run unlocked and any number of threads may share it.
const quibra::level2::ShortCodec& builtin_short_codec() {
  engine();
  return quibra::level2::builtin_short_codec();
}

// A dictionary loaded for level 2, shared by the one-shot codecs and file
// objects made with it. Loading runs unlocked: it takes about as long as
// compressing the dictionary's texts.
struct Dictionary {
  explicit Dictionary(const std::string& bytes) {
    const quibra::level2::ShortCodec& base = builtin_short_codec();
    py::gil_scoped_release unlocked;
    codec = std::make_shared<const quibra::level2::ShortCodec>(quibra::level2::with_dictionary(base, bytes_of(bytes)));
  }

  std::shared_ptr<const quibra::level2::ShortCodec> codec;
};

std::shared_ptr<const quibra::level2::ShortCodec> codec_of(const Dictionary* dictionary) {
  return dictionary == nullptr ? nullptr : dictionary->codec;
}

// The objects below hold no Python references and are used by one thread at a
// time (the package's classes guard them), so their work runs unlocked.
struct Writer {
  Writer(unsigned threads, int level, const Dictionary* dictionary)
      : writer(threads, level, codec_of(dictionary)) {
    engine();
  }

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
  Decoder(bool first, const Dictionary* dictionary) : decoder(first, codec_of(dictionary)) {
    engine();
  }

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

struct ShortCodec {
  explicit ShortCodec(const Dictionary* dictionary)
      : codec(dictionary == nullptr ? builtin_short_codec() : *dictionary->codec) {}

  py::bytes compress(const std::string& text) const {
    std::vector<uint8_t> stream;
    {
      py::gil_scoped_release unlocked;
      stream = quibra::level2::compress_short(codec, text);
    }
    return to_bytes(stream);
  }

  py::bytes decompress(const std::string& data, size_t max_size) const {
    std::string text;
    {
      py::gil_scoped_release unlocked;
      text = quibra::level2::decompress_short(codec, bytes_of(data), max_size);
    }
    return to_bytes(text);
  }

  quibra::level2::ShortCodec codec;
};

py::bytes train_dictionary(const std::vector<std::string>& samples, size_t size) {
  const quibra::level2::ShortCodec& base = builtin_short_codec();
  std::vector<uint8_t> dictionary;
  {
    py::gil_scoped_release unlocked;
    const std::vector<std::string_view> views(samples.begin(), samples.end());
    dictionary = quibra::level2::train_dictionary(base, views, size);
  }
  return to_bytes(dictionary);
}

}  // namespace

PYBIND11_MODULE(_quibra, m) {
  m.doc() = "The compiled core of the quibra package.";
  m.attr("__version__") = QUIBRA_VERSION;
  m.attr("default_block_size") = quibra::container::default_block_size;
  m.def("compress", &compress, "Compresses a string into quibra bytes");
  m.def("decompress", &decompress, "Decompresses quibra bytes back into a string");
  m.def("decompress_capped", &decompress_capped,
        "The bytes of a one-shot stream; ValueError when they would pass max_size");

  py::class_<Dictionary>(m, "Dictionary", "A level 2 dictionary, loaded and checked.")
      .def(py::init<const std::string&>(), py::arg("data"))
      .def_property_readonly("id", [](const Dictionary& d) { return d.codec->dictionary_id; });
  py::class_<Writer>(m, "Writer", "Writes one .qb file from text handed over in pieces.")
      .def(py::init<unsigned, int, const Dictionary*>(), py::arg("threads"), py::arg("level"),
           py::arg("dictionary"))
      .def("write", &Writer::write, "The file bytes the text so far completes")
      .def("finish", &Writer::finish, "The rest of the file");
  py::class_<Decoder>(m, "Decoder", "Reads one .qb file handed over in pieces.")
      .def(py::init<bool, const Dictionary*>(), py::arg("first"), py::arg("dictionary"))
      .def("read", &Decoder::read, "Feeds data and returns up to max_size bytes of text")
      .def("end_of_input", [](Decoder& d) { d.decoder.end_of_input(); },
           "Raises EOFError or ValueError: the input ended inside the file")
      .def_property_readonly("eof", [](const Decoder& d) { return d.decoder.eof(); })
      .def_property_readonly("needs_input", [](const Decoder& d) { return d.decoder.needs_input(); })
      .def_property_readonly("unused", &Decoder::unused);

  py::class_<ShortCodec>(m, "ShortCodec", "Level 2's one-shot codec, with a dictionary or none.")
      .def(py::init<const Dictionary*>(), py::arg("dictionary"))
      .def("compress", &ShortCodec::compress, "The compact stream of a text")
      .def("decompress", &ShortCodec::decompress, "The bytes of a compact stream; ValueError past max_size")
      .def_property_readonly("dictionary_id", [](const ShortCodec& c) { return c.codec.dictionary_id; });
  m.def("train_dictionary", &train_dictionary, py::arg("samples"), py::arg("size"),
        "A dictionary of at most size bytes from the samples");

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
    } catch (const quibra::level2::InputError& e) {
      PyErr_SetString(PyExc_ValueError, e.what());
    } catch (const std::invalid_argument& e) {
      PyErr_SetString(PyExc_ValueError, e.what());
    }
  });
}
