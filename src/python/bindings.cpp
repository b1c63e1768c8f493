// The compiled core of the Python package (quibra._quibra): converts arguments
// and results and calls the core; the package's Python files build the public
// classes on these pieces.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string_view>
#include <string>
#include <vector>

#include "level1/codec.h"
#include "container/block_index.h"
#include "container/block_range.h"
#include "container/errors.h"
#include "container/file_writer.h"
#include "container/file_reader.h"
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

// The bytes of `arg` when they can be read in place with the interpreter lock
// released: those of a bytes object, or the UTF-8 form of a str (which the str
// keeps once made, as pybind11's conversion to std::string also has it made),
// both immutable, so no other thread changes them meanwhile. Anything else,
// and a str with no UTF-8 form, has none.
std::optional<std::string_view> immutable_bytes(PyObject* arg) {
  if (PyBytes_Check(arg)) return std::string_view(PyBytes_AS_STRING(arg), static_cast<size_t>(PyBytes_GET_SIZE(arg)));
  if (!PyUnicode_Check(arg)) return std::nullopt;
  Py_ssize_t size = 0;
  const char* utf8 = PyUnicode_AsUTF8AndSize(arg, &size);
  if (utf8 == nullptr) {
    PyErr_Clear();
    return std::nullopt;
  }
  return std::string_view(utf8, static_cast<size_t>(size));
}

// Sets the Python error that pybind11 sets for the exception being handled,
// through the same translators in the same order.
void set_error_as_pybind11_does() {
  try {
    throw;
  } catch (py::error_already_set& e) {
    e.restore();
  } catch (...) {
    if (py::detail::apply_exception_translators(py::detail::get_local_internals().registered_exception_translators) ||
        py::detail::apply_exception_translators(py::detail::get_internals().registered_exception_translators)) {
      return;
    }
    PyErr_SetString(PyExc_SystemError, "Exception escaped from default exception translator!");
  }
}

// compress as pybind11 wraps it, with the docstring pybind11 writes for it:
// the path for any call but one of a single str or bytes, which gives its
// conversions and its messages. Never destroyed: it lives as long as the
// module, past the interpreter's end.
const py::object& checked_compress() {
  static const py::object* const function = new py::object(
      py::cpp_function(&compress, py::name("compress"), py::doc("Compresses a string into quibra bytes")));
  return *function;
}

// _quibra.compress: a plain CPython function. pybind11's own call took about
// 0.15 us more (matching the arguments, copying the text into a std::string),
// a twentieth of a 100-byte text's call; this one reads a str or bytes in
// place and hands any other call to checked_compress, so that what it
// accepts, returns and raises is the same.
PyObject* compress_call(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  const std::optional<std::string_view> text =
      nargs == 1 && kwnames == nullptr ? immutable_bytes(args[0]) : std::nullopt;
  if (!text) {
    // Through PyObject_Call, which every interpreter version exports, not
    // PyObject_Vectorcall, an inline function before 3.11: a module that calls
    // it no longer loads in an older interpreter, which then reports a missing
    // symbol instead of pybind11's version mismatch.
    try {
      py::tuple positional(nargs);
      for (Py_ssize_t i = 0; i < nargs; ++i) positional[i] = py::reinterpret_borrow<py::object>(args[i]);
      py::dict keywords;
      const Py_ssize_t named = kwnames == nullptr ? 0 : PyTuple_GET_SIZE(kwnames);
      for (Py_ssize_t i = 0; i < named; ++i) {
        keywords[PyTuple_GET_ITEM(kwnames, i)] = py::reinterpret_borrow<py::object>(args[nargs + i]);
      }
      return PyObject_Call(checked_compress().ptr(), positional.ptr(), named == 0 ? nullptr : keywords.ptr());
    } catch (...) {
      set_error_as_pybind11_does();
      return nullptr;
    }
  }
  try {
    const quibra::Engine& e = engine();
    std::vector<uint8_t> stream;
    {
      py::gil_scoped_release unlocked;
      stream = quibra::compress(*text, e);
    }
    return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(stream.data()), static_cast<Py_ssize_t>(stream.size()));
  } catch (...) {
    set_error_as_pybind11_does();
    return nullptr;
  }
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

// The decoders that came after decompress (decompress_bytes, Codec) say
// "corrupt stream: ..." where the standard library would give its own text for
// a size that no memory holds ("vector too long"), which tells a user nothing;
// decompress keeps those texts, as it always had them. The caller's cap is
// not damage and keeps its message; the other refusals already say what
// they found.
template <class Decode>
std::string decoded_or_corrupt(Decode decode) {
  try {
    return decode();
  } catch (const quibra::OutputLimitError&) {
    throw;
  } catch (const std::length_error&) {
    throw std::invalid_argument("corrupt stream: it gives a size larger than any text");
  }
}

py::bytes decompress_capped(const std::string& data, size_t max_size) {
  const quibra::Engine& e = engine();
  std::string text;
  {
    py::gil_scoped_release unlocked;
    text = decoded_or_corrupt([&] { return quibra::decompress(bytes_of(data), e, max_size); });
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
  Writer(unsigned threads, int level, const Dictionary* dictionary, bool long_range)
      : writer(threads, level, codec_of(dictionary), quibra::container::writer_block_size(), long_range) {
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

// Reads .qb files handed over in pieces (container::FileReader).
struct Reader {
  Reader(unsigned threads, const Dictionary* dictionary, bool all_files, bool decode_ahead)
      : reader(threads, codec_of(dictionary),
               all_files ? quibra::container::FileReader::Files::all : quibra::container::FileReader::Files::first_only,
               decode_ahead ? quibra::container::FileReader::Decode::ahead
                            : quibra::container::FileReader::Decode::as_asked) {
    engine();
  }

  void feed(const std::string& data) {
    py::gil_scoped_release unlocked;
    reader.feed(bytes_of(data));
  }

  bool wants_input() {
    py::gil_scoped_release unlocked;
    return reader.wants_input();
  }

  py::bytes read(size_t max_size, bool partial) {
    std::string text;
    {
      py::gil_scoped_release unlocked;
      text = reader.read(max_size, partial);
    }
    return to_bytes(text);
  }

  void start_at(const quibra::container::BlockEntry& block) { reader.start_at(block); }

  py::bytes unused() const {
    const std::span<const uint8_t> rest = reader.unused();
    return py::bytes(reinterpret_cast<const char*>(rest.data()), rest.size());
  }

  quibra::container::FileReader reader;
};

// The lazy index of a seekable .qb file object, read through `read_at(offset,
// size) -> bytes`. Its calls keep the interpreter lock: they read headers
// through Python.
struct Index {
  explicit Index(py::function read_at)
      : index([read_at](uint64_t offset, std::span<uint8_t> out) {
          size_t got = 0;
          while (got < out.size()) {
            const std::string piece = py::bytes(read_at(offset + got, out.size() - got));
            if (piece.empty()) break;
            const size_t size = std::min(piece.size(), out.size() - got);
            std::copy_n(piece.data(), size, out.data() + got);
            got += size;
          }
          return got;
        }) {}

  std::optional<quibra::container::BlockEntry> find_start(uint64_t offset) {
    const quibra::container::BlockEntry* block = index.find_start(offset);
    if (block == nullptr) return std::nullopt;
    return *block;
  }

  quibra::container::BlockIndex index;
};

struct ShortCodec {
  explicit ShortCodec(const Dictionary* dictionary)
      : codec(dictionary == nullptr ? builtin_short_codec() : *dictionary->codec) {}

  py::bytes compress(const std::string& text, bool check32) const {
    std::vector<uint8_t> stream;
    {
      py::gil_scoped_release unlocked;
      stream = quibra::level2::compress_short(
          codec, text, check32 ? quibra::level2::ShortCheck::bits32 : quibra::level2::ShortCheck::bits8);
    }
    return to_bytes(stream);
  }

  py::bytes decompress(const std::string& data, size_t max_size) const {
    std::string text;
    {
      py::gil_scoped_release unlocked;
      text = decoded_or_corrupt(
          [&] { return quibra::level2::decompress_short(codec, bytes_of(data), max_size); });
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

// The members and blocks of a .qb input, as tuples in the fields' order of
// container::MemberEntry and BlockEntry, read through `read_at(offset, size)
// -> bytes` (a Python function, so called with the interpreter lock held).
py::tuple index_blocks(const py::function& read_at) {
  const quibra::container::FileIndex index =
      quibra::container::index_blocks([&read_at](uint64_t offset, std::span<uint8_t> out) -> size_t {
        const std::string got = read_at(offset, out.size()).cast<std::string>();
        if (got.size() > out.size()) throw std::invalid_argument("read_at returned more than asked for");
        std::copy(got.begin(), got.end(), out.begin());
        return got.size();
      });
  py::list members;
  for (const auto& m : index.members) {
    members.append(py::make_tuple(m.member, m.offset, m.stored_size, m.original_offset, m.original_size,
                                  m.format_version, m.dictionary_id, m.first_block, m.block_count));
  }
  py::list blocks;
  for (const auto& b : index.blocks) {
    blocks.append(py::make_tuple(b.member, b.block, b.header_offset, b.original_offset, b.original_size,
                                 b.stored_size, quibra::container::level_of_kind(b.level), b.dictionary_id,
                                 b.header_size));
  }
  return py::make_tuple(members, blocks);
}

// The text of `count` blocks lying in `data`, the first being block
// `first_block` of a file of `format_version` naming `dictionary_id`.
py::bytes decode_block_range(const std::string& data, uint8_t format_version, uint32_t dictionary_id,
                             uint64_t first_block, uint64_t count, const Dictionary* dictionary) {
  engine();
  quibra::container::MemberEntry member;
  member.format_version = format_version;
  member.dictionary_id = dictionary_id;
  std::string text;
  {
    py::gil_scoped_release unlocked;
    text = quibra::container::decode_block_range(bytes_of(data), member, first_block, count,
                                                 dictionary == nullptr ? nullptr : dictionary->codec.get());
  }
  return to_bytes(text);
}

}  // namespace

PYBIND11_MODULE(_quibra, m) {
  m.doc() = "The compiled core of the quibra package.";
  m.attr("__version__") = QUIBRA_VERSION;
  m.attr("default_block_size") = quibra::container::default_block_size;
  {
    // The docstring pybind11 writes for compress, word for word as it always read.
    static const std::string doc = py::str(checked_compress().attr("__doc__"));
    static PyMethodDef def = {"compress", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&compress_call)),
                              METH_FASTCALL | METH_KEYWORDS, doc.c_str()};
    m.attr("compress") = py::reinterpret_steal<py::object>(PyCFunction_NewEx(&def, nullptr, m.attr("__name__").ptr()));
  }
  m.def("decompress", &decompress, "Decompresses quibra bytes back into a string");
  m.def("decompress_capped", &decompress_capped,
        "The bytes of a one-shot stream; ValueError when they would pass max_size");

  py::class_<Dictionary>(m, "Dictionary", "A level 2 dictionary, loaded and checked.")
      .def(py::init<const std::string&>(), py::arg("data"))
      .def_property_readonly("id", [](const Dictionary& d) { return d.codec->dictionary_id; });
  py::class_<Writer>(m, "Writer", "Writes one .qb file from text handed over in pieces.")
      .def(py::init<unsigned, int, const Dictionary*, bool>(), py::arg("threads"), py::arg("level"),
           py::arg("dictionary"), py::arg("long_range") = false)
      .def("write", &Writer::write, "The file bytes the text so far completes")
      .def("finish", &Writer::finish, "The rest of the file");
  py::class_<Reader>(m, "Reader", "Reads .qb files handed over in pieces, decoding blocks on threads.")
      .def(py::init<unsigned, const Dictionary*, bool, bool>(), py::arg("threads"), py::arg("dictionary"),
           py::arg("all_files"), py::arg("decode_ahead"))
      .def("feed", &Reader::feed, "Hands over more of the file")
      .def("end_of_input", [](Reader& r) { r.reader.end_of_input(); }, "No more input follows")
      .def("wants_input", &Reader::wants_input, "Whether more input would let more blocks decode now")
      .def("read", &Reader::read, py::arg("max_size"), py::arg("partial"),
           "Up to max_size bytes of text; with partial, what is ready once there is some")
      .def("start_at", &Reader::start_at, py::arg("block"), "The input starts at this block's header")
      .def_property_readonly("eof", [](const Reader& r) { return r.reader.eof(); })
      .def_property_readonly("needs_input", [](const Reader& r) { return r.reader.needs_input(); })
      .def_property_readonly("unused", &Reader::unused);

  py::class_<quibra::container::BlockEntry>(m, "BlockEntry", "Where a block of a .qb file lies.")
      .def_readonly("header_offset", &quibra::container::BlockEntry::header_offset)
      .def_readonly("original_offset", &quibra::container::BlockEntry::original_offset)
      .def_readonly("original_size", &quibra::container::BlockEntry::original_size);
  py::class_<Index>(m, "BlockIndex", "The blocks of a seekable .qb file, indexed from their headers as needed.")
      .def(py::init<py::function>(), py::arg("read_at"))
      .def("find_start", &Index::find_start, py::arg("offset"),
           "The block a reader starts at to read this text offset (in a file with long-range references, "
           "its first block); None past the end")
      .def("text_size", [](Index& i) { return i.index.text_size(); }, "The size of the whole text");

  py::class_<ShortCodec>(m, "ShortCodec", "Level 2's one-shot codec, with a dictionary or none.")
      .def(py::init<const Dictionary*>(), py::arg("dictionary"))
      .def("compress", &ShortCodec::compress, "The compact stream of a text, with a 32-bit check or an 8-bit one",
           py::arg("text"), py::arg("check32"))
      .def("decompress", &ShortCodec::decompress, "The bytes of a compact stream; ValueError past max_size")
      .def_property_readonly("dictionary_id", [](const ShortCodec& c) { return c.codec.dictionary_id; });
  m.def("index_blocks", &index_blocks, py::arg("read_at"),
        "(members, blocks) of a .qb input read through read_at(offset, size) -> bytes, from its headers");
  m.def("decode_block_range", &decode_block_range, py::arg("data"), py::arg("format_version"),
        py::arg("dictionary_id"), py::arg("first_block"), py::arg("count"), py::arg("dictionary"),
        "The text of count blocks of one file lying in data");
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
