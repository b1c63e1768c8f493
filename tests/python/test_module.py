import concurrent.futures
import inspect
import os
import pydoc
import subprocess
import sys

import pytest
from hypothesis import given, settings, strategies as st

import quibra
from conftest import BUILD, CORPUS, SAMPLE, needs_corpus

DIAGNOSTICS = (
    "'' not found on disk. Loading embedded vocabulary chunks from binary...\n"
    "Loaded 63010 unique tokens (including N-Grams).\n"
    "Experts: 32 | Capacity/Exp: 1970\n"
    "[WARN] Router state '' not found on disk. Loading embedded router state from memory.\n"
)

SAMPLES = [
    "",
    "The cat sat.",
    "  Hello, world!\n",
    "naïve café — “quoted” 日本語 😀",
    "the the the the",
    "In The ground, one of the best; IN THE END of the day.\r\n\tTabs\x0band\x0cfeeds",
    "a" * 40000 + "!" * 40000 + " " * 40000 + "\n",
]


def run_python(code: str) -> subprocess.CompletedProcess:
    env = dict(os.environ, PYTHONPATH=str(BUILD))
    return subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=env)


def test_module_surface():
    assert quibra.__doc__.startswith("quibra: lossless compression for English text.\n")
    assert quibra.compress.__doc__ == (
        "compress(arg0: str) -> bytes\n\nCompresses a string into quibra bytes\n")
    assert quibra.decompress.__doc__ == (
        "decompress(arg0: str) -> str\n\nDecompresses quibra bytes back into a string\n")


@pytest.mark.parametrize("text", SAMPLES)
def test_round_trip(text):
    data = quibra.compress(text)
    assert isinstance(data, bytes)
    assert quibra.decompress(data) == text
    assert quibra.decompress(bytearray(data)) == text


def test_argument_kinds_give_identical_streams():
    assert quibra.compress(b"abc") == quibra.compress(bytearray(b"abc")) == quibra.compress("abc")


def test_decompress_accepts_str_holding_the_stream():
    # Three spaces compress to an all-ASCII stream, which can travel as a str.
    stream = quibra.compress("   ")
    assert stream == b"\x00\x03   \x01\x01"
    assert quibra.decompress(stream.decode("ascii")) == "   "


def test_empty():
    assert quibra.compress("") == b""
    assert quibra.decompress(b"") == ""


@pytest.mark.parametrize("call", [
    lambda: quibra.compress(1),
    lambda: quibra.compress(None),
    lambda: quibra.compress(),
    lambda: quibra.compress(text="abc"),
    lambda: quibra.compress("a", "b"),
    lambda: quibra.compress("\ud800"),
    lambda: quibra.decompress(12),
])
def test_type_errors(call):
    with pytest.raises(TypeError):
        call()


@pytest.mark.parametrize("call,name", [
    (lambda: quibra.compress(123), "text"),
    (lambda: quibra.compress([b"abc"]), "text"),
    (lambda: quibra.decompress(1.5), "data"),
])
def test_type_errors_name_the_argument(call, name):
    with pytest.raises(TypeError, match=f"^{name} must be str, bytes, bytearray or memoryview, not "):
        call()


class _Text(str):
    pass


# The compiled compress reads a str or bytes in place and leaves every other
# call to pybind11's conversion (a bytearray is copied there): both give the
# same streams.
@pytest.mark.parametrize("value", [
    "The cat sat.",
    "naïve café — “quoted” 日本語 😀",
    _Text("The cat sat on the mat."),
    b"\xff\xfe not UTF-8 \x00",
    "",
])
def test_compiled_compress_reads_each_type_as_its_bytes(value):
    data = value.encode("utf-8") if isinstance(value, str) else value
    assert quibra._quibra.compress(value) == quibra._quibra.compress(bytearray(data))


@pytest.mark.parametrize("args, kwargs, shown", [
    (("\ud800",), {}, "'\\ud800'"),
    ((), {}, ""),
    (("a", "b"), {}, "'a', 'b'"),
    ((), {"text": "a"}, "kwargs: text='a'"),
    ((5,), {}, "5"),
])
def test_compiled_compress_refuses_as_pybind11_does(args, kwargs, shown):
    with pytest.raises(TypeError) as refused:
        quibra._quibra.compress(*args, **kwargs)
    assert str(refused.value) == (
        "compress(): incompatible function arguments. The following argument types are supported:\n"
        "    1. (arg0: str) -> bytes\n\nInvoked with: " + shown)


def test_memoryview_is_taken_like_bytes():
    stream = quibra.compress(b"The cat sat.")
    assert quibra.compress(memoryview(b"The cat sat.")) == stream
    assert quibra.decompress(memoryview(stream)) == "The cat sat."
    # A view of part of a buffer, not the whole of it.
    assert quibra.decompress(memoryview(b"xx" + stream)[2:]) == "The cat sat."


def test_signatures_name_the_parameters():
    assert list(inspect.signature(quibra.compress).parameters) == ["text"]
    assert list(inspect.signature(quibra.decompress).parameters) == ["data"]
    shown = pydoc.render_doc(quibra.compress, renderer=pydoc.plaintext)
    assert shown.splitlines()[2].startswith("compress(text: ")


@pytest.mark.parametrize("stream, kind, message", [
    (b"\x00\x05  ", ValueError, "vector too long"),
    (b"\x00\x80\x80\x80\x80\x08", ValueError, "string too long"),
    (b"\x80\x80\x80\x80\x08\x00", ValueError, "vector too long"),
    (b"\x01\x00\x02\x18", ValueError, "corrupt stream"),
])
def test_exception_kinds(stream, kind, message):
    with pytest.raises(kind, match=message):
        quibra.decompress(stream)


def test_invalid_utf8_result_raises_unicode_error():
    stream = quibra.compress(b"\xff\xfe")
    with pytest.raises(UnicodeDecodeError):
        quibra.decompress(stream)


def test_failed_decompress_leaves_engine_usable():
    good = quibra.compress("the cat sat on the mat")
    with pytest.raises(ValueError):
        quibra.decompress(good[:-1])
    assert quibra.decompress(good) == "the cat sat on the mat"


def test_deterministic_across_calls_and_processes():
    text = SAMPLE.read_text()
    first = quibra.compress(text)
    quibra.decompress(quibra.compress("something else entirely"))
    assert quibra.compress(text) == first
    out = subprocess.run([sys.executable, "-c",
                          "import sys, quibra; "
                          "sys.stdout.write(quibra.compress(open(sys.argv[1]).read()).hex())",
                          str(SAMPLE)],
                         capture_output=True, text=True, env=dict(os.environ, PYTHONPATH=str(BUILD)))
    assert out.returncode == 0, out.stderr
    assert bytes.fromhex(out.stdout) == first


def test_diagnostics_written_once_on_first_accepted_call():
    code = (
        "import sys, quibra\n"
        "try:\n    quibra.compress(5)\nexcept TypeError:\n    pass\n"
        "sys.stderr.write('|after rejected|')\n"
        "quibra.decompress(b'')\n"
        "sys.stderr.write('|after first|')\n"
        "quibra.compress('again')\n"
    )
    out = run_python(code)
    assert out.returncode == 0, out.stderr
    assert out.stderr == "|after rejected|" + DIAGNOSTICS + "|after first|"


def test_diagnostics_go_through_sys_stderr():
    # Written through Python's sys.stderr, not to file descriptor 2, so that a
    # redirection inside the process catches them.
    code = (
        "import contextlib, io, sys, quibra\n"
        "caught = io.StringIO()\n"
        "with contextlib.redirect_stderr(caught):\n    quibra.compress('x')\n"
        "sys.stdout.write(caught.getvalue())\n"
    )
    out = run_python(code)
    assert out.returncode == 0, out.stderr
    assert (out.stdout, out.stderr) == (DIAGNOSTICS, "")


def test_decompress_first_then_compress_gives_same_stream():
    out = run_python("import quibra; quibra.decompress(b''); print(quibra.compress('The cat sat.').hex())")
    assert out.returncode == 0, out.stderr
    assert bytes.fromhex(out.stdout.strip()) == quibra.compress("The cat sat.")


def test_threads_give_single_threaded_results():
    sample = SAMPLE.read_text()
    # Different texts of different sizes, so that a call mixing up another's data shows.
    pieces = [f"{i}. " + sample[i * 37:] + sample * (i % 7) for i in range(24)]
    expected = [quibra.compress(p) for p in pieces]
    with concurrent.futures.ThreadPoolExecutor(max_workers=8) as pool:
        streams = list(pool.map(quibra.compress, pieces * 3))
        texts = list(pool.map(quibra.decompress, expected * 3))
    assert streams == expected * 3
    assert texts == pieces * 3


@needs_corpus
@pytest.mark.parametrize("name", ["alice29.txt", "asyoulik.txt", "lcet10.txt", "plrabn12.txt"])
def test_corpus_round_trip(name):
    text = (CORPUS / name).read_bytes().decode("latin-1")
    data = quibra.compress(text)
    assert quibra.decompress(data) == text
    assert len(data) < len(text.encode()) / 3


@settings(max_examples=300, deadline=None)
@given(st.text())
def test_any_str_round_trips(text):
    assert quibra.decompress(quibra.compress(text)) == text


@settings(max_examples=300, deadline=None)
@given(st.binary())
def test_any_utf8_bytes_round_trip(data):
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError:
        with pytest.raises(UnicodeDecodeError):
            quibra.decompress(quibra.compress(data))
    else:
        assert quibra.decompress(quibra.compress(data)) == text
