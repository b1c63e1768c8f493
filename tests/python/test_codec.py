"""quibra.Codec and quibra.train_dictionary: level 2's short-text one-shot form."""
import threading

import pytest

import quibra

MESSAGES = [f"Ticket {1000 + 37 * i}: the {thing} on floor {i % 7} {fault}. Please check before Monday."
            for i, (thing, fault) in enumerate(
                (t, f) for t in ("printer", "laptop", "VPN", "mailbox", "badge")
                for f in ("stopped working", "is slow again", "asks for a password", "will not start"))]
TEXTS = {
    "empty": "",
    "sentence": "The quick brown fox jumps over the lazy dog.",
    "non-ASCII": "Caf\u00e9 \u00fcber na\u00efve \u2014 \u65e5\u672c\u8a9e \U0001F600",
    "control bytes": "\x00\x01\x02\x03 tab\tand\r\nbreaks\x7f",
    "long": "All work and no play makes Jack a dull boy. " * 300,
}


@pytest.fixture(scope="module")
def dictionary():
    return quibra.train_dictionary(MESSAGES[::2], size=20_000)


@pytest.mark.parametrize("text", TEXTS.values(), ids=TEXTS.keys())
@pytest.mark.parametrize("with_dictionary", [False, True])
@pytest.mark.parametrize("check", [8, 32])
def test_round_trips(text, with_dictionary, check, dictionary):
    codec = quibra.Codec(dictionary=dictionary if with_dictionary else None, check=check)
    for data in (text, text.encode(), bytearray(text.encode()), memoryview(text.encode())):
        assert codec.decompress(codec.compress(data)) == text
    # Either check reads with a Codec of the other: the stream says which.
    other = quibra.Codec(dictionary=dictionary if with_dictionary else None, check=40 - check)
    assert other.decompress(codec.compress(text)) == text


def test_the_32_bit_check_costs_three_bytes():
    text = TEXTS["sentence"]
    assert len(quibra.Codec(check=32).compress(text)) == len(quibra.Codec().compress(text)) + 3


def test_level_1_is_quibra_compress():
    codec = quibra.Codec(level=1)
    for text in TEXTS.values():
        stream = codec.compress(text)
        assert stream == quibra.compress(text)
        assert codec.decompress(stream) == text


def test_level_2_is_short_and_smaller_on_short_english(dictionary):
    text = "I would like to thank you for the kind words about the report we sent last week."
    plain = quibra.Codec()
    assert len(plain.compress(text)) < len(quibra.compress(text)) * 0.9
    trained = quibra.Codec(dictionary=dictionary)
    unseen = MESSAGES[1]
    assert len(trained.compress(unseen)) < len(plain.compress(unseen)) * 0.8  # despite its 4-byte id


@pytest.mark.parametrize("level", [1, 2])
def test_max_length(level):
    codec = quibra.Codec(level=level)
    text = "Fifty-two bytes of text for the cap to be tested on."
    stream = codec.compress(text)
    assert codec.decompress(stream, max_length=len(text)) == text
    with pytest.raises(ValueError):
        codec.decompress(stream, max_length=len(text) - 1)
    with pytest.raises(ValueError):
        codec.decompress(stream, max_length=-1)


def test_bad_streams_are_value_errors(dictionary):
    plain, trained = quibra.Codec(), quibra.Codec(dictionary=dictionary)
    other = quibra.Codec(dictionary=quibra.train_dictionary(MESSAGES[1::2], size=20_000))
    text = TEXTS["sentence"]
    cases = [
        (plain, quibra.compress(text), "not a compact level 2 stream"),
        (plain, b"", "not a compact level 2 stream"),
        (plain, plain.compress(text)[:1], "truncated"),
        (plain, trained.compress(text), "needs a dictionary"),
        (trained, plain.compress(text), "without a dictionary"),
        (other, trained.compress(text), "another dictionary"),
        (plain, plain.compress(text) + b"\x01\x02\x03\x04\x05", "trailing"),
        # The same sentence as quibra 0.1.0 wrote it, with a model this one no longer has.
        (plain, b"\xd2\xc1\x73\x3c\xf8\xa5\xdb\x04\x23\x09\x06\xe5\x30\x3a\x80\xc1\x7a\x01", "earlier version"),
    ]
    for codec, stream, message in cases:
        with pytest.raises(ValueError, match=message):
            codec.decompress(stream)


def test_bad_dictionaries_are_value_errors(dictionary):
    cases = {
        b"": "not a quibra dictionary",
        b"not a dictionary at all": "not a quibra dictionary",
        dictionary[:-1]: "checksum mismatch",
        dictionary[:10]: "truncated",
        dictionary[:40] + bytes([dictionary[40] ^ 1]) + dictionary[41:]: "checksum mismatch",
    }
    for data, message in cases.items():
        with pytest.raises(ValueError, match=message):
            quibra.Codec(dictionary=data)


@pytest.mark.parametrize("kwargs,error", [
    (dict(level=3), ValueError),
    (dict(level="2"), TypeError),
    (dict(level=1, dictionary=b"QBD"), ValueError),
    (dict(dictionary=12), TypeError),
    (dict(check=16), ValueError),
    (dict(check=True), ValueError),
    (dict(level=1, check=32), ValueError),
])
def test_bad_arguments(kwargs, error):
    with pytest.raises(error):
        quibra.Codec(**kwargs)


@pytest.mark.parametrize("samples,size", [([], 110_000), (MESSAGES, 10), (MESSAGES, 0)])
def test_bad_training(samples, size):
    with pytest.raises(ValueError):
        quibra.train_dictionary(samples, size=size)


def test_training_is_deterministic_and_ignores_order(dictionary):
    assert quibra.train_dictionary(list(reversed(MESSAGES[::2])), size=20_000) == dictionary
    assert len(dictionary) <= 20_000


def test_one_codec_shared_by_threads(dictionary):
    codec = quibra.Codec(dictionary=dictionary)
    expected = {m: codec.compress(m) for m in MESSAGES}
    failures = []

    def work(offset):
        for i in range(200):
            m = MESSAGES[(i + offset) % len(MESSAGES)]
            if codec.compress(m) != expected[m] or codec.decompress(expected[m]) != m:
                failures.append(m)

    threads = [threading.Thread(target=work, args=(k,)) for k in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert failures == []
