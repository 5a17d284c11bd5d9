"""The Python module as its users call it, checked against Python's own
codecs where they agree on a character set."""
import errno
import os

import pytest

import ruconv

RUSSIAN = (
    "Мороз и солнце; день чудесный! Еще ты дремлешь, друг прелестный, пора, красавица, проснись: "
    "открой сомкнуты негой взоры навстречу северной Авроры, звездою севера явись!\n"
    "Вечор, ты помнишь, вьюга злилась, на мутном небе мгла носилась; луна, как бледное пятно, "
    "сквозь тучи мрачные желтела, и ты печальная сидела.\n"
)

PAGES = [("cp1251", "cp1251"), ("koi8-r", "koi8_r"), ("cp866", "cp866")]


@pytest.mark.parametrize("ours,python", PAGES)
def test_every_byte_as_python_decodes_it(ours, python):
    data = bytes(b for b in range(256) if not (python == "cp1251" and b == 0x98))
    expected = data.decode(python).encode("utf-8")
    assert ruconv.convert(data, ours, "utf-8") == expected
    assert ruconv.convert(expected, "utf-8", ours) == data


@pytest.mark.parametrize("kind", [bytes, bytearray, memoryview])
def test_any_bytes_like_object(kind):
    data = kind(RUSSIAN.encode("cp1251") * 200)  # large enough to run without the lock
    assert ruconv.convert(data, "W", "utf8") == (RUSSIAN * 200).encode()


@pytest.mark.parametrize(
    "data,from_,to,errors,bom,expected",
    [
        ("«да» №1".encode(), "utf-8", "koi8-r", "translit", False, b'"\xc4\xc1" N1'),
        ("а«б".encode() + b"\xff", "utf-8", "koi8-r", "ignore", False, b"\xc1\xc2"),
        (b"\xc0", "cp1251", "utf-8", "strict", True, "\ufeffА".encode()),
        (b"", "cp866", "utf-8", "strict", False, b""),
    ],
)
def test_errors_and_bom(data, from_, to, errors, bom, expected):
    assert ruconv.convert(data, from_, to, errors=errors, bom=bom) == expected


@pytest.mark.parametrize(
    "data,from_,to,start,end,line,column,code_point",
    [
        ("ab\ncd «x".encode(), "utf-8", "koi8-r", 6, 8, 2, 4, 0xAB),
        ("Жж".encode() + b"\xd0\x41", "utf-8", "cp1251", 4, 5, 1, 3, None),
        (b"a\x98", "cp1251", "utf-8", 1, 2, 1, 2, None),
    ],
)
def test_a_failure_says_where_as_unicode_decode_error_does(data, from_, to, start, end, line, column, code_point):
    with pytest.raises(UnicodeDecodeError) as caught:
        ruconv.convert(data, from_, to)
    e = caught.value
    assert isinstance(e, ruconv.ConversionError)
    assert (e.encoding, e.object, e.start, e.end) == (from_, data, start, end)
    assert (e.line, e.column, e.code_point) == (line, column, code_point)
    assert e.reason.startswith(f"line {line}, column {column}")


BIG = 40 << 20  # past the size from which the module converts in pieces side by side


def big(extra):
    # No ASCII for a long stretch, so the cuts have to look for one.
    piece = RUSSIAN + "Ж" * 400000 + extra
    return piece * (BIG // len(piece) + 1)


@pytest.mark.parametrize(
    "text,from_,to,errors,bom,expected",
    [(big("«»"), "cp1251", "utf-8", "strict", True, lambda t: ("\ufeff" + t).encode()),
     (big(""), "utf-8", "koi8-r", "strict", False, lambda t: t.encode("koi8_r")),
     (big(""), "koi8-r", "cp866", "strict", False, lambda t: t.encode("cp866")),
     (big("ӂ"), "utf-8", "cp1251", "ignore", False, lambda t: t.encode("cp1251", "ignore"))],
)
def test_a_large_input_as_a_small_one(text, from_, to, errors, bom, expected):
    python_from = {"koi8-r": "koi8_r"}.get(from_, from_)
    assert ruconv.convert(text.encode(python_from), from_, to, errors=errors, bom=bom) == expected(text)


@pytest.mark.parametrize("to", ["utf-16", "utf-16le", "koi8-u", "cp1125"])
def test_a_large_input_into_other_sets_as_its_pieces(to):
    piece = (RUSSIAN + "Ж" * 1000).encode("cp1251")
    small = ruconv.convert(piece, "cp1251", to)
    count = BIG // len(piece) + 1
    # One byte-order mark, at the start, where the set writes one.
    mark = small[:2] if to == "utf-16" else b""
    assert ruconv.convert(piece * count, "cp1251", to) == mark + small[len(mark):] * count


def test_a_large_input_fails_where_it_fails():
    line = "строка текста\n".encode("cp1251")
    data = line * (BIG // len(line)) + b"ok \x98" + line * 1000
    with pytest.raises(ruconv.ConversionError) as caught:
        ruconv.convert(data, "cp1251", "utf-8")
    e = caught.value
    offset = len(line) * (BIG // len(line)) + 3
    assert (e.start, e.end, e.line, e.column) == (offset, offset + 1, BIG // len(line) + 1, 4)


def test_wrong_arguments():
    with pytest.raises(LookupError):
        ruconv.convert(b"a", "latin-9", "utf-8")
    with pytest.raises(LookupError):
        ruconv.convert(b"a", "utf-8", "nope")
    with pytest.raises(ValueError):
        ruconv.convert(b"a", "utf-8", "cp1251", errors="replace")
    with pytest.raises(ValueError):
        ruconv.recode(b"a", "W_W")
    with pytest.raises(ValueError):
        ruconv.repair(b"a", "utf-16le")
    with pytest.raises(LookupError):
        ruconv.repair(b"a", "nope")
    with pytest.raises(TypeError):
        ruconv.convert("text", "utf-8", "cp1251")
    # A view with a step is not read as if it were contiguous.
    with pytest.raises(BufferError):
        ruconv.convert(memoryview(b"\xcf\xf0\xe8\xe2")[::2], "cp1251", "utf-8")


def damaged(text, written, read_as):
    return text.encode(written).decode(read_as).encode("utf-8")


@pytest.mark.parametrize(
    "data,encoding,kind,language,chain",
    [
        (RUSSIAN.encode("cp1251"), "cp1251", "decided", "ru", None),
        (RUSSIAN.encode("koi8_r"), "koi8-r", "decided", "ru", None),
        (RUSSIAN.encode("cp866"), "cp866", "decided", "ru", None),
        (RUSSIAN.encode(), "utf-8", "decided", "ru", None),
        ("Voilà, déjà été, à côté.".encode(), "utf-8", "decided", None, None),
        (damaged(RUSSIAN, "utf-8", "cp1251"), "utf-8", "damaged", "ru", "UTF-8 read as Windows-1251"),
        (b"plain text", None, "no_letters", None, None),
        (b"\xcf\xf0\xe8", None, "too_few", None, None),
    ],
)
def test_detect(data, encoding, kind, language, chain):
    v = ruconv.detect(data)
    assert (v["encoding"], v["kind"], v["language"], v["chain"]) == (encoding, kind, language, chain)
    assert 0.5 < v["confidence"] <= 1.0 if encoding else v["confidence"] == 0.0


CORPUS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "cli", "data", "coreutils-ru.txt")


def corpus_pieces(size, count):
    text = open(CORPUS, encoding="utf-8").read()
    step = (len(text) - size) // count
    return [text[i * step:i * step + size] for i in range(count)]


CHAINS = [
    ["utf-8", "cp1251"], ["utf-8", "koi8_r"], ["utf-8", "cp866"], ["utf-8", "cp1252"], ["utf-8", "latin1"],
    ["cp1251", "koi8_r"], ["koi8_r", "cp1251"], ["cp866", "cp1251"], ["cp1251", "cp866"], ["koi8_r", "cp866"],
    ["cp866", "koi8_r"], ["utf-8", "cp1251", "utf-8", "cp1251"], ["utf-8", "koi8_r", "utf-8", "cp1251"],
]


@pytest.mark.parametrize("chain", CHAINS, ids=lambda c: "-".join(c))
def test_detect_tells_damage_through_every_chain(chain):
    for piece in corpus_pieces(400, 10):
        data = piece
        for written, read_as in zip(chain[::2], chain[1::2]):
            data = data.encode(written).decode(read_as, "replace")
        v = ruconv.detect(data.encode("utf-8"))
        assert v["kind"] == "damaged" and v["chain"], (chain, v)
        assert ruconv.repair(data.encode("utf-8")).data.replace("\ufffd".encode(), b"") != data.encode("utf-8")


@pytest.mark.parametrize("page", ["cp1251", "koi8-r", "cp866", "utf-8"])
@pytest.mark.parametrize("size", [100, 256, 1000])
def test_detect_names_right_text_and_never_calls_it_damaged(page, size):
    python = {"koi8-r": "koi8_r"}.get(page, page)
    for piece in corpus_pieces(size, 40):
        v = ruconv.detect(piece.encode(python))
        assert v["kind"] != "damaged", (piece, v)
        assert v["encoding"] in (page, None), (piece, v)


@pytest.mark.parametrize(
    "data,to,kind,expected",
    [
        (damaged(RUSSIAN, "utf-8", "cp1251"), None, "repaired", RUSSIAN.encode()),
        (damaged(RUSSIAN, "cp1251", "koi8_r"), None, "repaired", RUSSIAN.encode()),
        (damaged(RUSSIAN, "utf-8", "cp1251"), "cp1251", "repaired", RUSSIAN.encode("cp1251")),
        (RUSSIAN.encode(), None, "right", RUSSIAN.encode()),
        (RUSSIAN.encode("koi8_r"), None, "right", RUSSIAN.encode("koi8_r")),
        (b"ascii\n", None, "no_letters", b"ascii\n"),
    ],
)
def test_repair(data, to, kind, expected):
    r = ruconv.repair(data, to)
    assert (r.kind, r.data, bytes(r)) == (kind, expected, expected)
    if kind == "repaired":
        assert (r.lines, r.lines_repaired, r.lost) == (2, 2, 0)


@pytest.mark.parametrize(
    "direction,source,target",
    [("W_U", "cp1251", "koi8_r"), ("U_W", "koi8_r", "cp1251"), ("W_D", "cp1251", "cp866"),
     ("U_D", "koi8_r", "cp866"), ("D_U", "cp866", "koi8_r"), ("D_W", "cp866", "cp1251")],
)
def test_recode_moves_the_letters_alone(direction, source, target):
    letters = "АБВЁЮЯабвёюя"
    text = f"{letters} 123 abc\r\n"
    assert ruconv.recode(text.encode(source), direction) == text.encode(target)
    everything = bytes(range(256))
    out = ruconv.recode(everything, direction)
    assert len(out) == 256 and out[:128] == everything[:128]


def test_file_jobs(tmp_path):
    src, out = tmp_path / "in.txt", tmp_path / "out.txt"
    src.write_bytes(RUSSIAN.encode("cp1251"))
    assert ruconv.convert_file(str(src), str(out), "auto", "utf-8") == "cp1251"
    assert out.read_bytes() == RUSSIAN.encode()
    # An output that is there is kept unless replacing is asked for.
    with pytest.raises(FileExistsError):
        ruconv.convert_file(str(src), str(out), "cp1251", "utf-8")
    ruconv.recode_file(str(src), str(out), "W_U", replace=True)
    assert out.read_bytes() == RUSSIAN.encode("koi8_r")
    os.link(src, tmp_path / "link.txt")
    with pytest.raises(ruconv.Error):
        ruconv.convert_file(str(src), str(tmp_path / "link.txt"), "cp1251", "utf-8", replace=True)
    assert src.read_bytes() == RUSSIAN.encode("cp1251")
    with pytest.raises(FileNotFoundError) as caught:
        ruconv.convert_file(str(tmp_path / "missing"), str(out), "cp1251", "utf-8")
    assert caught.value.errno == errno.ENOENT
    # A failure leaves the old output, and says where.
    src.write_bytes(b"ok\n\xab")
    with pytest.raises(ruconv.ConversionError) as failure:
        ruconv.convert_file(str(src), str(out), "cp1251", "koi8-r", replace=True)
    assert (failure.value.line, failure.value.column, failure.value.start, failure.value.code_point) == (2, 1, 3, 0xAB)
    assert out.read_bytes() == RUSSIAN.encode("koi8_r")
    src.write_bytes(damaged(RUSSIAN, "utf-8", "cp1251"))
    ruconv.repair_file(str(src), str(out), replace=True)
    assert out.read_bytes() == RUSSIAN.encode()
    assert sorted(p.name for p in tmp_path.iterdir()) == ["in.txt", "link.txt", "out.txt"]


def test_stubs_name_what_the_module_has():
    stubs = os.path.join(os.path.dirname(ruconv.__file__), "ruconv.pyi")
    text = open(stubs, encoding="utf-8").read()
    for name in ("convert", "detect", "repair", "recode", "convert_file", "repair_file", "recode_file"):
        assert f"def {name}(" in text and getattr(ruconv, name).__doc__
