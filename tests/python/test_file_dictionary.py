""".qb files written with a level-2 dictionary: the command's -D and the
package's dictionary= make the same files, the file names its dictionary, and
reading it with another dictionary or none is an error, never another text."""
import io
import struct

import pytest

import quibra
from test_cli import QUIBRA, english, run

pytestmark = pytest.mark.skipif(
    not QUIBRA.is_file(), reason=f"the quibra command is not built ({QUIBRA} missing)")

SAMPLES = english(400, seed=5).split(b"\n\n")
TEXT = english(12, seed=6)


@pytest.fixture(scope="module")
def dictionaries(tmp_path_factory):
    folder = tmp_path_factory.mktemp("dictionaries")
    made = {}
    for name, samples in (("d", SAMPLES), ("other", SAMPLES[:3])):
        made[name] = quibra.train_dictionary(samples, size=20_000)
        (folder / name).write_bytes(made[name])
    return folder, made


def dictionary_id(dictionary):
    return dictionary[4:8]  # the id a dictionary states, as a file header holds it


@pytest.mark.parametrize("block_size", [None, 300])
def test_every_writer_makes_the_same_file_and_every_reader_reads_it(tmp_path, monkeypatch, dictionaries,
                                                                     block_size):
    folder, made = dictionaries
    if block_size is not None:
        monkeypatch.setenv("QUIBRA_TEST_BLOCK_SIZE", str(block_size))
    expected = run("-D", folder / "d", stdin=TEXT, block_size=block_size).stdout
    # One block: version 5; more: version 3. Both name the dictionary.
    assert expected[4] == (5 if block_size is None else 3) and expected[5:9] == dictionary_id(made["d"])
    compressor = quibra.QuibraCompressor(threads=2, dictionary=made["d"])
    assert b"".join(compressor.compress(TEXT[i:i + 100]) for i in range(0, len(TEXT), 100)) + \
        compressor.flush() == expected
    path = tmp_path / "f.qb"
    with quibra.open(path, "wb", level=2, dictionary=made["d"]) as f:
        f.write(TEXT)
    assert path.read_bytes() == expected

    assert run("-d", "-D", folder / "d", stdin=expected, block_size=block_size).stdout == TEXT
    assert quibra.QuibraDecompressor(dictionary=made["d"]).decompress(expected) == TEXT
    with quibra.open(path, "rt", dictionary=made["d"]) as f:
        assert f.read() == TEXT.decode()
    # Concatenated with a file made without a dictionary, which needs none.
    plain = quibra.QuibraCompressor(level=2)
    both = expected + plain.compress(TEXT) + plain.flush()
    with quibra.open(io.BytesIO(both), dictionary=made["d"]) as f:
        f.seek(len(TEXT) + 5)
        f.seek(3)  # back over the member boundary: the reader starts again
        assert f.read() == TEXT[3:] + TEXT


def test_a_dictionary_of_like_texts_makes_a_small_file_smaller(dictionaries):
    folder, _ = dictionaries
    without = run("--level", "2", stdin=TEXT).stdout
    with_dictionary = run("-D", folder / "d", stdin=TEXT).stdout
    assert len(with_dictionary) < 0.8 * len(without)


def test_list_names_the_dictionary_a_file_needs(tmp_path, dictionaries):
    folder, made = dictionaries
    files = {"d.qb": run("-D", folder / "d", stdin=TEXT).stdout,
             "plain.qb": run(stdin=TEXT).stdout,
             "other.qb": run("-D", folder / "other", stdin=TEXT).stdout}
    files["both.qb"] = files["d.qb"] + files["plain.qb"] + files["other.qb"]  # concatenated
    for name, data in files.items():
        (tmp_path / name).write_bytes(data)
    d, other = (dictionary_id(made[name])[::-1].hex() for name in ("d", "other"))
    lines = [line.split() for line in run("-l", *files, cwd=tmp_path).stdout.decode().splitlines()]
    assert lines[0][5] == "dictionary"
    # As -d names a missing dictionary; the totals name every one, once.
    assert {line[-1]: (line[0], line[5]) for line in lines[1:]} == {
        "d.qb": (str(len(files["d.qb"])), d), "plain.qb": (str(len(files["plain.qb"])), "-"),
        "other.qb": (str(len(files["other.qb"])), other), "both.qb": (str(len(files["both.qb"])), f"{d},{other}"),
        "(totals)": (str(sum(map(len, files.values()))), f"{d},{other}")}


@pytest.mark.parametrize("reader_dictionary,message", [
    (None, "made with dictionary {id}, which was not given"),
    ("other", "made with dictionary {id}, not with the one given ({other})"),
])
def test_reading_needs_the_same_dictionary(dictionaries, reader_dictionary, message):
    folder, made = dictionaries
    packed = run("-D", folder / "d", stdin=TEXT).stdout
    expected = message.format(id=dictionary_id(made["d"])[::-1].hex(), other=dictionary_id(made["other"])[::-1].hex())
    options = [] if reader_dictionary is None else ["-D", folder / reader_dictionary]
    for mode in ("-d", "-t"):
        result = run(mode, *options, stdin=packed)
        assert (result.returncode, result.stdout) == (1, b"")
        assert expected.encode() in result.stderr
    dictionary = None if reader_dictionary is None else made[reader_dictionary]
    with pytest.raises(ValueError, match=expected.replace("(", r"\(").replace(")", r"\)")):
        quibra.QuibraDecompressor(dictionary=dictionary).decompress(packed)


@pytest.mark.parametrize("cut,error,message", [
    (7, EOFError, "unexpected end of file"),  # inside the dictionary id
    (None, ValueError, "invalid file header"),  # id 0 names no dictionary
])
def test_damaged_version_3_header(dictionaries, cut, error, message):
    folder, made = dictionaries
    packed = run("-D", folder / "d", stdin=TEXT).stdout
    damaged = packed[:cut] if cut is not None else packed[:5] + struct.pack("<I", 0) + packed[9:]
    result = run("-t", "-D", folder / "d", stdin=damaged)
    assert result.returncode == 1 and message.encode() in result.stderr
    with pytest.raises(error, match=message):
        quibra.open(io.BytesIO(damaged), dictionary=made["d"]).read()


def test_files_without_a_dictionary_read_with_one(dictionaries):
    folder, made = dictionaries
    for level in ("1", "2"):
        packed = run("--level", level, stdin=TEXT).stdout
        assert run("-d", "-D", folder / "d", stdin=packed).stdout == TEXT
        assert quibra.QuibraDecompressor(dictionary=made["d"]).decompress(packed) == TEXT


@pytest.mark.parametrize("args,message", [
    (["-1", "-D", "{d}"], "-D needs level 2 (--level 2, or -6 ... -9)"),
    (["--level", "1", "-D", "{d}"], "-D needs level 2"),
    (["--train", "-D", "{d}", "-o", "x", "a"], "--train and -D cannot be used together"),
    (["-D", "{missing}"], "{missing}: cannot read"),
    (["-D", "{not_a_dictionary}"], "{not_a_dictionary}: not a quibra dictionary"),
])
def test_command_dictionary_errors(tmp_path, dictionaries, args, message):
    folder, _ = dictionaries
    (tmp_path / "text").write_bytes(TEXT)
    names = {"d": folder / "d", "missing": tmp_path / "missing", "not_a_dictionary": tmp_path / "text"}
    result = run(*[a.format(**names) for a in args], stdin=TEXT)
    assert result.returncode == 1
    assert result.stdout == b""
    assert message.format(**names).encode() in result.stderr


@pytest.mark.parametrize("make", [
    lambda d: quibra.QuibraCompressor(level=1, dictionary=d),
    lambda d: quibra.QuibraCompressor(dictionary=d[:-1]),
    lambda d: quibra.QuibraDecompressor(dictionary=b"QBD"),
], ids=["level 1", "truncated dictionary", "foreign dictionary"])
def test_package_dictionary_errors(dictionaries, make):
    with pytest.raises(ValueError, match="needs level 2|dictionary"):
        make(dictionaries[1]["d"])


def test_a_writer_refused_for_its_dictionary_makes_no_file(tmp_path, dictionaries):
    path = tmp_path / "f.qb"
    with pytest.raises(ValueError, match="not a quibra dictionary"):
        quibra.open(path, "wb", dictionary=b"not one")
    with pytest.raises(ValueError, match="a dictionary needs level 2"):
        quibra.open(path, "wb", level=1, dictionary=dictionaries[1]["d"])
    assert not path.exists()
