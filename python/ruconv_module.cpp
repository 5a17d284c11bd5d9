// The Python module ruconv, on the library's public C calls alone, as any
// other program would use them.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ruconv/ruconv.h"

namespace py = pybind11;

namespace {

// Inputs this large are converted with the interpreter free for other threads.
constexpr std::size_t FreeTheLock = 16 << 10;

// Both are set once in the module init, before a function can be called, and hold references of
// their own. The raising functions read them, so they need the interpreter lock and a finished
// init.
PyObject* ConversionError = nullptr;
PyObject* RuconvError = nullptr;

// The bytes of any object with the buffer protocol, without a copy.
struct Input {
    // A simple buffer: contiguous bytes, or BufferError (a memoryview with a
    // step, say), never a strided view read as if it were contiguous.
    explicit Input(const py::buffer& b)
    {
        // A throw here leaves the constructor unfinished, so the destructor does not run and no
        // unfilled view is released.
        if (PyObject_GetBuffer(b.ptr(), &view, PyBUF_SIMPLE) != 0)
            throw py::error_already_set();
        data = view.buf;
        size = static_cast<std::size_t>(view.len);
    }
    // A copy would release the same view a second time.
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;
    // Releasing a buffer is a Python call, so an Input must end with the interpreter lock held.
    // The functions below declare it outside the block that gives the lock up, which also keeps
    // data valid for the whole of that block.
    ~Input() { PyBuffer_Release(&view); }
    Py_buffer view{};
    const void* data = nullptr;
    std::size_t size = 0;
};

// The names are matched exactly, and at most one of the two error flags is set, since errors holds
// a single word. 'strict' adds no flag. Any other word is a ValueError before a converter is made
// or a file is touched.
unsigned FlagsOf(const std::string& errors, bool bom)
{
    unsigned flags = bom ? RUCONV_WRITE_BOM : 0;
    if (errors == "ignore")
        flags |= RUCONV_SKIP_INVALID;
    else if (errors == "translit")
        flags |= RUCONV_TRANSLIT;
    else if (errors != "strict")
        throw py::value_error("errors must be 'strict', 'ignore' or 'translit', not '" + errors + "'");
    return flags;
}

// The error is set in the interpreter first, because error_already_set picks up the pending error
// when it is constructed. The lock must be held.
[[noreturn]] void RaiseLookup(const std::string& name)
{
    PyErr_SetString(PyExc_LookupError, ("unknown encoding: " + name).c_str());
    throw py::error_already_set();
}

// A conversion's failure as UnicodeDecodeError gives one: the encoding, the
// object, start and end of the bytes at fault, and the reason; with line,
// column and code_point beside them.
[[noreturn]] void RaiseConversion(const std::string& encoding, const py::bytes& object, const ruconv_place& place,
                                  const std::string& reason)
{
    const auto start = static_cast<Py_ssize_t>(place.offset);
    const auto end = static_cast<Py_ssize_t>(place.offset + place.length);
    // The format follows the constructor of UnicodeDecodeError: encoding, object, start, end,
    // reason. Each n reads a Py_ssize_t from the variable arguments, so start and end must have
    // exactly that type. An offset of 5 with a length of 2 gives start 5 and end 7, the end being
    // one past the last byte at fault.
    PyObject* e = PyObject_CallFunction(ConversionError, "sOnns", encoding.c_str(), object.ptr(), start, end,
                                        reason.c_str());
    if (!e)
        throw py::error_already_set();
    // The call gave a new reference; taking it over here frees the exception object if setting an
    // attribute throws.
    py::object error = py::reinterpret_steal<py::object>(e);
    error.attr("line") = place.line;
    error.attr("column") = place.column;
    // Only an unmappable character has a code point to report; bytes that are no character give
    // None. Both arms are made py::object because the conditional needs one common type.
    error.attr("code_point") = place.kind == RUCONV_FAILURE_UNMAPPABLE ? py::object(py::int_(place.code_point))
                                                                      : py::object(py::none());
    PyErr_SetObject(ConversionError, error.ptr());
    throw py::error_already_set();
}

// Large inputs are converted in pieces side by side: what costs there is
// less the conversion than the system giving the output its memory, page
// by page, which several threads do faster than one.
constexpr std::size_t ParallelFrom = 32 << 20;
// It serves twice: as the most input ConvertPiece feeds at once, and as the distance Cut searches
// for an ASCII byte before it gives up a cut.
constexpr std::size_t Step = 1 << 20;

// A half-open range of the input, begin included and end not. Cut fills the range, ConvertPiece
// the size, and each thread writes to its own piece alone, so no lock guards the vector.
struct Piece {
    std::size_t begin = 0, end = 0;  // of the input
    std::size_t size = 0;            // of its output
    bool ok = true;
};

// Whether a set is one whose text can be cut at an ASCII byte and written
// piece by piece: an 8-bit set or UTF-8, not UTF-16, whose units are not
// bytes and whose output starts with a byte-order mark of its own.
bool CutsAtBytes(const char* name)
{
    // The name must be a known one, for an unknown name gives a null pointer, from which no string
    // can be made. Convert gets here only after a converter was made from both names.
    const std::string canonical = ruconv_charset_canonical(name);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test:
    // "cp1251" passes, "utf-8" passes by the second half, and another name beginning with "utf-"
    // does not.
    return canonical.rfind("utf-", 0) != 0 || canonical == "utf-8";
}

// Pieces that start at an ASCII byte: never inside a character of an 8-bit
// set or of UTF-8, and never a byte-order mark. None for UTF-16 either way,
// or for input with no ASCII byte where a cut is wanted.
std::vector<Piece> Cut(const std::uint8_t* p, std::size_t n, const char* from, const char* to)
{
    if (!CutsAtBytes(from) || !CutsAtBytes(to))
        return {};
    // The smallest of the processor count, 8, and one thread for each full 8 MiB (ParallelFrom /
    // 4). An input of 32 MiB gets at most 4 threads, and 8 are reached from 64 MiB.
    // hardware_concurrency may answer 0 when it does not know, which counts as 1.
    const std::size_t threads = std::min<std::size_t>({std::max(1u, std::thread::hardware_concurrency()), 8,
                                                       n / (ParallelFrom / 4)});
    if (threads < 2)
        return {};
    std::vector<Piece> pieces;
    std::size_t begin = 0;
    for (std::size_t k = 1; k < threads; ++k) {
        // The even share: 32 MiB over 4 threads aims at 8, 16 and 24 MiB. The lower bound of begin
        // + 1 keeps a piece from being empty.
        std::size_t cut = std::max(begin + 1, n / threads * k);
        const std::size_t limit = std::min(n, cut + Step);
        // In UTF-8 both lead and continuation bytes have the high bit set, so a byte below 0x80
        // starts a character. The search only moves forward, and by no more than Step.
        while (cut < limit && p[cut] >= 0x80)
            ++cut;
        // No ASCII byte was near enough, so this cut is dropped and begin stays where it is: the
        // piece grows to the next cut that succeeds.
        if (cut >= limit)
            continue;
        pieces.push_back({begin, cut});
        begin = cut;
    }
    // The last piece runs to the end of the input, so the pieces cover it without gap or overlap.
    // A single piece would gain nothing over the plain path and is reported as no cut at all.
    pieces.push_back({begin, n});
    return pieces.size() > 1 ? pieces : std::vector<Piece>{};
}

// One piece converted in steps through a buffer of its own, then copied to
// out when out is given (the converter may use all of the room it is given,
// which here lies in the buffer, never in the next piece's output). False at
// a failure, which the caller then finds again in one piece.
bool ConvertPiece(const std::uint8_t* p, Piece& piece, const char* from, const char* to, unsigned flags,
                  std::uint8_t* out, std::size_t room, bool last)
{
    // Each call has a converter of its own, because a converter carries state from one feed to the
    // next and cannot be shared between threads working on different places.
    ruconv_converter* c = nullptr;
    if (ruconv_converter_new(from, to, flags, &c) != RUCONV_OK)
        return false;
    // Sized for the largest feed, one Step, and used again for each of them, so the memory a
    // thread needs does not grow with its piece.
    std::vector<std::uint8_t> buffer(ruconv_convert_bound(Step));
    std::size_t size = 0;
    bool ok = true;
    // Counts what was written and, when out is given, copies it there. Since size never passes
    // room while copying, room - size cannot wrap around. In the counting pass room is 0 and is
    // not looked at.
    const auto take = [&](std::size_t written) {
        if (out) {
            if (written > room - size)
                return false;
            std::memcpy(out + size, buffer.data(), written);
        }
        size += written;
        return true;
    };
    // A piece of 2.5 MiB is fed as 1, 1 and 0.5 MiB; the min below cuts the last feed to what is
    // left. The loop stops at the first failure.
    for (std::size_t at = piece.begin; at < piece.end && ok; at += Step) {
        std::size_t written = 0;
        ok = ruconv_converter_feed(c, p + at, std::min(Step, piece.end - at), buffer.data(), buffer.size(),
                                   &written) == RUCONV_OK &&
             take(written);
    }
    if (ok && last) {
        // Finish may still write output, and it goes through take like the rest, so the size
        // includes it.
        std::size_t written = 0;
        ok = ruconv_converter_finish(c, buffer.data(), buffer.size(), &written) == RUCONV_OK && take(written);
    }
    ruconv_converter_free(c);
    // The size is stored after a failure too, but then it covers only the part before it; the
    // result must be looked at first.
    piece.size = size;
    return ok;
}

// Runs f once for each index, piece 0 on the calling thread and the others on threads of their
// own, so 4 pieces start 3 threads. There must be at least one piece. All threads are joined
// before the return, which keeps what f refers to alive; k is captured by value because the loop
// goes on changing it.
template <typename F> void EachPiece(std::vector<Piece>& pieces, F&& f)
{
    std::vector<std::thread> threads;
    for (std::size_t k = 1; k < pieces.size(); ++k)
        threads.emplace_back([&, k] { f(k); });
    f(0);
    for (std::thread& t : threads)
        t.join();
}

// The whole of a large input side by side, or none when it failed anywhere
// (the caller then converts it in one piece, to say where).
PyObject* ConvertSideBySide(const Input& in, const std::string& from, const std::string& to, unsigned flags)
{
    // The input is converted twice: a first pass only counts the output of each piece, then the
    // bytes object is made at its exact size and a second pass writes each piece at its own
    // offset. Null comes back with no Python error set, so the caller can simply go on; only a
    // failed allocation throws.
    const auto* p = static_cast<const std::uint8_t*>(in.data);
    std::vector<Piece> pieces = Cut(p, in.size, from.c_str(), to.c_str());
    if (pieces.empty())
        return nullptr;
    // Only the first piece starts the text, with a mark when one is asked for.
    const auto flagsOf = [&](std::size_t k) { return k == 0 ? flags : flags & ~RUCONV_WRITE_BOM; };
    bool ok = true;
    {
        // The threads touch no Python object, only the raw input, the strings and the pieces.
        // Holding the lock here would stop other Python threads for the whole conversion.
        py::gil_scoped_release unlocked;
        EachPiece(pieces, [&](std::size_t k) {
            pieces[k].ok = ConvertPiece(p, pieces[k], from.c_str(), to.c_str(), flagsOf(k), nullptr, 0,
                                        k + 1 == pieces.size());
        });
    }
    std::size_t total = 0;
    for (const Piece& piece : pieces) {
        ok = ok && piece.ok;
        total += piece.size;
    }
    if (!ok)
        return nullptr;
    // The contents are uninitialised until the second pass has filled them, so the object must not
    // get out before all pieces have succeeded.
    PyObject* out = PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(total));
    if (!out)
        throw py::error_already_set();
    auto* o = reinterpret_cast<std::uint8_t*>(PyBytes_AS_STRING(out));
    {
        py::gil_scoped_release unlocked;
        // The offset of a piece is the sum of the sizes before it: sizes 5, 3 and 4 give offsets
        // 0, 5 and 8.
        std::vector<std::size_t> at(pieces.size(), 0);
        for (std::size_t k = 1; k < pieces.size(); ++k)
            at[k] = at[k - 1] + pieces[k - 1].size;
        // A copy of the counted sizes, because ConvertPiece overwrites piece.size in the second
        // pass. The copy is the room each piece may fill and the figure its new size is checked
        // against.
        std::vector<std::size_t> sizes(pieces.size());
        for (std::size_t k = 0; k < pieces.size(); ++k)
            sizes[k] = pieces[k].size;
        EachPiece(pieces, [&](std::size_t k) {
            // A piece must come out exactly as long as it was counted. A shorter one would leave
            // uninitialised bytes in front of the next.
            pieces[k].ok = ConvertPiece(p, pieces[k], from.c_str(), to.c_str(), flagsOf(k), o + at[k], sizes[k],
                                        k + 1 == pieces.size()) &&
                           pieces[k].size == sizes[k];
        });
    }
    for (const Piece& piece : pieces)
        ok = ok && piece.ok;
    if (!ok) {
        // The object is incomplete and nobody else has it, so this frees it.
        Py_DECREF(out);
        return nullptr;
    }
    return out;
}

py::bytes Convert(const py::buffer& data, const std::string& from, const std::string& to, const std::string& errors,
                  bool bom)
{
    const unsigned flags = FlagsOf(errors, bom);
    ruconv_converter* c = nullptr;
    // A failure here is taken as an unknown name. If from is known by itself, to must be the one
    // to blame.
    if (ruconv_converter_new(from.c_str(), to.c_str(), flags, &c) != RUCONV_OK)
        RaiseLookup(ruconv_charset_canonical(from.c_str()) ? to : from);
    // The converter is freed on each way out, the throws included, and lives long enough to be
    // asked for the place and reason of a failure.
    std::unique_ptr<ruconv_converter, void (*)(ruconv_converter*)> owner(c, ruconv_converter_free);
    Input in(data);
    // The pieces use converters of their own, so c is still unused when this gives nothing, and
    // the code below starts from the beginning of the text.
    if (in.size >= ParallelFrom)
        if (PyObject* whole = ConvertSideBySide(in, from, to, flags))
            return py::reinterpret_steal<py::bytes>(whole);
    // Written straight into the bytes object, which is then cut to size: the
    // room untouched is never given memory.
    const std::size_t bound = ruconv_convert_bound(in.size) + ruconv_convert_bound(0);
    // The second term of bound, the one for no input at all, leaves room for what finish writes
    // after the feed.
    PyObject* out = PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(bound));
    if (!out)
        throw py::error_already_set();
    char* o = PyBytes_AS_STRING(out);
    std::size_t a = 0, b = 0;
    ruconv_status s;
    {
        // Below FreeTheLock the optional stays empty and the lock is kept, as handing it over
        // would cost more than it gives on a short text. The end of the block takes the lock back
        // before the Python calls that follow.
        std::optional<py::gil_scoped_release> unlocked;
        if (in.size >= FreeTheLock)
            unlocked.emplace();
        s = ruconv_converter_feed(c, in.data, in.size, o, bound, &a);
        // Finish writes right behind the output of feed and is told only the room that is left.
        // After a failed feed it is not called, and s keeps the first error.
        if (s == RUCONV_OK)
            s = ruconv_converter_finish(c, o + a, bound - a, &b);
    }
    if (s == RUCONV_ERROR_UNMAPPABLE || s == RUCONV_ERROR_INVALID) {
        // Released first, because RaiseConversion does not return.
        Py_DECREF(out);
        ruconv_place place;
        ruconv_converter_place(c, &place);
        // The first call, without a buffer, gives the length, and the second fills the string. The
        // size passed is one more for the closing zero, which lands on the terminator the string
        // has anyway.
        std::string reason(ruconv_converter_describe(c, nullptr, 0), '\0');
        ruconv_converter_describe(c, reason.data(), reason.size() + 1);
        // The exception gets a copy of the whole input, so that its start and end index into its
        // object.
        RaiseConversion(from, py::bytes(static_cast<const char*>(in.data), in.size), place, reason);
    }
    if (s != RUCONV_OK) {
        Py_DECREF(out);
        throw std::runtime_error(ruconv_status_text(s));
    }
    // On failure the resize itself frees the object, sets out to null and leaves a MemoryError, so
    // there is nothing to release here.
    if (_PyBytes_Resize(&out, static_cast<Py_ssize_t>(a + b)) != 0)
        throw py::error_already_set();
    return py::reinterpret_steal<py::bytes>(out);
}

const char* KindName(ruconv_verdict_kind k)
{
    // There is no default, so that a compiler which checks switches over enums can point out a
    // kind added later; such a value gives "unknown" until then. The words are part of the Python
    // interface, named in the help of detect.
    switch (k) {
    case RUCONV_VERDICT_DECIDED: return "decided";
    case RUCONV_VERDICT_DAMAGED: return "damaged";
    case RUCONV_VERDICT_NO_LETTERS: return "no_letters";
    case RUCONV_VERDICT_TOO_FEW: return "too_few";
    case RUCONV_VERDICT_UNCLEAR: return "unclear";
    case RUCONV_VERDICT_BROKEN_UTF8: return "broken_utf8";
    case RUCONV_VERDICT_BINARY: return "binary";
    }
    return "unknown";
}

py::object OrNone(const char* s) { return s ? py::object(py::str(s)) : py::object(py::none()); }

py::dict Detect(const py::buffer& data)
{
    Input in(data);
    ruconv_verdict* v = nullptr;
    ruconv_status s;
    {
        std::optional<py::gil_scoped_release> unlocked;
        if (in.size >= FreeTheLock)
            unlocked.emplace();
        s = ruconv_detect(in.data, in.size, &v);
    }
    if (s != RUCONV_OK)
        throw std::runtime_error(ruconv_status_text(s));
    // Taken over only after the status was found good. The strings below are made into Python
    // objects while the verdict still exists.
    std::unique_ptr<ruconv_verdict, void (*)(ruconv_verdict*)> owner(v, ruconv_verdict_free);
    py::dict d;
    d["encoding"] = OrNone(ruconv_verdict_charset(v));
    // The library counts in hundredths: 87 becomes 0.87. Without a character set the confidence is
    // 0.0, whatever the library says, while best is still passed on.
    d["confidence"] = ruconv_verdict_charset(v) ? ruconv_verdict_confidence(v) / 100.0 : 0.0;
    d["language"] = OrNone(ruconv_verdict_language(v));
    d["chain"] = OrNone(ruconv_verdict_chain(v));
    d["kind"] = KindName(ruconv_verdict_kind_of(v));
    d["best"] = OrNone(ruconv_verdict_best(v));
    return d;
}

// Holds copies, so it outlives the library's result. An empty chain reaches Python as None.
struct Repaired {
    py::bytes data;
    std::string kind;
    std::optional<std::string> chain;
    double confidence = 0;
    std::uint64_t lines = 0, lines_repaired = 0, lost = 0, unwritable = 0;
};

Repaired Repair(const py::buffer& data, const std::optional<std::string>& to)
{
    // Checked ahead so that an unknown name is a LookupError. What is left for
    // RUCONV_ERROR_CHARSET below is a set that is known but that repair does not write, a
    // ValueError.
    if (to && !ruconv_charset_canonical(to->c_str()))
        RaiseLookup(*to);
    Input in(data);
    ruconv_repaired* r = nullptr;
    ruconv_status s;
    {
        std::optional<py::gil_scoped_release> unlocked;
        if (in.size >= FreeTheLock)
            unlocked.emplace();
        s = ruconv_repair(in.data, in.size, to ? to->c_str() : nullptr, &r);
    }
    if (s == RUCONV_ERROR_CHARSET)
        throw py::value_error("repair writes lines of bytes, not " + *to);
    if (s != RUCONV_OK)
        throw std::runtime_error(ruconv_status_text(s));
    std::unique_ptr<ruconv_repaired, void (*)(ruconv_repaired*)> owner(r, ruconv_repaired_free);
    Repaired out;
    std::size_t n = 0;
    const unsigned char* p = ruconv_repaired_data(r, &n);
    // The bytes are copied, since p belongs to r, which owner frees at the return.
    out.data = py::bytes(reinterpret_cast<const char*>(p), n);
    switch (ruconv_repaired_kind(r)) {
    case RUCONV_REPAIR_NO_LETTERS: out.kind = "no_letters"; break;
    case RUCONV_REPAIR_RIGHT: out.kind = "right"; break;
    case RUCONV_REPAIR_REPAIRED: out.kind = "repaired"; break;
    case RUCONV_REPAIR_TOO_LITTLE: out.kind = "too_little"; break;
    }
    if (const char* c = ruconv_repaired_chain(r))
        out.chain = c;
    out.confidence = ruconv_repaired_confidence(r) / 100.0;
    out.lines = ruconv_repaired_lines(r);
    out.lines_repaired = ruconv_repaired_lines_repaired(r);
    out.lost = ruconv_repaired_lost(r);
    out.unwritable = ruconv_repaired_unwritable(r);
    return out;
}

py::bytes Recode(const py::buffer& data, const std::string& direction)
{
    // Zero stands for a name that is no direction, and is turned away before the buffer is taken.
    const int d = ruconv_direction_from_name(direction.c_str());
    if (!d)
        throw py::value_error("direction must be one of W_U U_W W_D U_D D_U D_W, not '" + direction + "'");
    Input in(data);
    // One byte gives one byte, so the output has the size of the input and needs no bound and no
    // resize.
    PyObject* out = PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(in.size));
    if (!out)
        throw py::error_already_set();
    {
        std::optional<py::gil_scoped_release> unlocked;
        if (in.size >= FreeTheLock)
            unlocked.emplace();
        ruconv_translate(d, in.data, PyBytes_AS_STRING(out), in.size);
    }
    return py::reinterpret_steal<py::bytes>(out);
}

// A file job's failure: OSError with errno for the system's, FileExistsError
// for an output that is there, ConversionError for a character, and
// ruconv.Error for the rest.
void RaiseFile(ruconv_status s, const ruconv_file_result& r, const std::string& input, const std::string& output,
               const std::string& encoding)
{
    // Returns for RUCONV_OK alone; each other status ends in a throw, so callers may use the
    // result after this call. The lock must be held again by then.
    switch (s) {
    case RUCONV_OK: return;
    case RUCONV_ERROR_UNMAPPABLE:
    case RUCONV_ERROR_INVALID: {
        std::string reason = std::string(ruconv_status_text(s)) + " in " + input + ": line " +
                             std::to_string(r.place.line) + ", column " + std::to_string(r.place.column);
        // The set found by the library is preferred to the one asked for, which may be just
        // 'auto'. The object holds only the bytes at fault, or none for an unmappable character,
        // not the file; start and end are taken from the place and so need not index into it.
        RaiseConversion(r.source[0] ? r.source : encoding,
                        py::bytes(reinterpret_cast<const char*>(r.place.bytes),
                                  s == RUCONV_ERROR_INVALID ? r.place.length : 0),
                        r.place, reason);
    }
    case RUCONV_ERROR_CHARSET:
        if (ruconv_charset_canonical(encoding.c_str()))
            throw py::value_error("repair writes lines of bytes, not " + encoding);
        RaiseLookup(encoding);
    case RUCONV_ERROR_EXISTS:
        // The tuple becomes the arguments of the exception, which fill its errno, strerror and
        // filename.
        PyErr_SetObject(PyExc_FileExistsError,
                        py::make_tuple(EEXIST, std::strerror(EEXIST), output).ptr());
        throw py::error_already_set();
    case RUCONV_ERROR_OPEN_INPUT:
    case RUCONV_ERROR_READ:
    case RUCONV_ERROR_CREATE:
    case RUCONV_ERROR_WRITE:
    case RUCONV_ERROR_FINISH:
        // Without a system error number there is nothing to build an OSError from, and the status
        // goes on to ruconv.Error below.
        if (r.system_error) {
            // Opening and reading concern the input; creating, writing and finishing concern the
            // output. Given the number, OSError picks its own subclass, so ENOENT arrives as
            // FileNotFoundError.
            const std::string& name = s == RUCONV_ERROR_OPEN_INPUT || s == RUCONV_ERROR_READ ? input : output;
            PyErr_SetObject(PyExc_OSError, py::make_tuple(r.system_error, std::strerror(r.system_error), name).ptr());
            throw py::error_already_set();
        }
        break;
    default: break;
    }
    // The status code goes along as the second argument, so a caller can tell the cases apart
    // without reading the message.
    PyErr_SetObject(RuconvError, py::make_tuple(std::string(ruconv_status_text(s)) + ": " + input, static_cast<int>(s)).ptr());
    throw py::error_already_set();
}

unsigned FileFlags(bool replace) { return replace ? RUCONV_FILE_REPLACE : 0; }

std::string ConvertFile(const std::string& input, const std::string& output, const std::string& from,
                        const std::string& to, const std::string& errors, bool bom, bool replace)
{
    const unsigned flags = FlagsOf(errors, bom) | FileFlags(replace);
    ruconv_file_result r;
    ruconv_status s;
    {
        // File jobs give the lock up whatever the size, as they may wait for the disk. Inside,
        // only C++ strings and plain structures are used.
        py::gil_scoped_release unlocked;
        s = ruconv_file_convert(input.c_str(), output.c_str(), from.c_str(), to.c_str(), flags, &r);
    }
    // When from is known by name, a character set error is put down to to: 'cp1251' with an
    // unknown target names the target.
    RaiseFile(s, r, input, output, s == RUCONV_ERROR_CHARSET && from != "auto" && ruconv_charset_canonical(from.c_str()) ? to : from);
    return r.source;
}

void RepairFile(const std::string& input, const std::string& output, const std::optional<std::string>& to,
                bool replace)
{
    ruconv_file_result r;
    ruconv_status s;
    {
        py::gil_scoped_release unlocked;
        // The name in to is not checked ahead as in Repair; RaiseFile splits the one status into
        // LookupError for an unknown name and ValueError for a known one.
        s = ruconv_file_repair(input.c_str(), output.c_str(), to ? to->c_str() : nullptr, FileFlags(replace), &r);
    }
    RaiseFile(s, r, input, output, to.value_or(""));
}

void RecodeFile(const std::string& input, const std::string& output, const std::string& direction, bool replace)
{
    // Checked before the job starts, so a wrong direction never touches either file.
    const int d = ruconv_direction_from_name(direction.c_str());
    if (!d)
        throw py::value_error("direction must be one of W_U U_W W_D U_D D_U D_W, not '" + direction + "'");
    ruconv_file_result r;
    ruconv_status s;
    {
        py::gil_scoped_release unlocked;
        s = ruconv_file_recode(input.c_str(), output.c_str(), d, FileFlags(replace), &r);
    }
    RaiseFile(s, r, input, output, "");
}

} // namespace

PYBIND11_MODULE(ruconv, m)
{
    m.doc() = "Russian and Cyrillic text between character sets: conversion, detection of the character set, "
              "repair of text that went through wrong decodings, and the six code page directions.";
    m.attr("__version__") = ruconv_version();

    // Deriving from UnicodeDecodeError lets code that catches it, or ValueError, catch this too,
    // and fixes the five arguments RaiseConversion passes.
    ConversionError = PyErr_NewExceptionWithDoc(
        "ruconv.ConversionError",
        "A character the target lacks, or bytes that are no character of the source. As UnicodeDecodeError: "
        "encoding, object, start, end (the bytes at fault) and reason; also line and column (from 1) and "
        "code_point (the character the target lacks, or None).",
        PyExc_UnicodeDecodeError, nullptr);
    RuconvError = PyErr_NewExceptionWithDoc(
        "ruconv.Error",
        "A file that was refused: binary data, too little evidence, UTF-8 with broken sequences, an output "
        "that is the input itself. args: (message, status code).",
        PyExc_Exception, nullptr);
    // The handle lends the pointer and the module takes a reference of its own, so the globals
    // stay valid even if the attribute is deleted from Python.
    m.attr("ConversionError") = py::handle(ConversionError);
    m.attr("Error") = py::handle(RuconvError);

    // The argument is from_ because from is a keyword in Python. The defaults stand here and again
    // in the help text, and both must change together.
    m.def("convert", &Convert, py::arg("data"), py::arg("from_"), py::arg("to"), py::arg("errors") = "strict",
          py::arg("bom") = false,
          "convert(data, from_, to, errors='strict', bom=False) -> bytes\n\n"
          "The bytes of data in character set from_ converted to character set to. errors: 'strict' raises "
          "ConversionError at the first character the target lacks or invalid input; 'ignore' leaves them out; "
          "'translit' writes an approximation of what the target lacks. bom: UTF-8 output starts with a "
          "byte-order mark. An unknown character set raises LookupError.");
    m.def("detect", &Detect, py::arg("data"),
          "detect(data) -> dict\n\n"
          "Which character set the bytes are in: {'encoding': 'cp1251' or None, 'confidence': 0.0..1.0, "
          "'language': 'ru' or None, 'chain': the wrong decodings the text went through or None, 'kind': "
          "'decided', 'damaged', 'no_letters', 'too_few', 'unclear', 'broken_utf8' or 'binary', 'best': the "
          "best reading whatever the kind}. Too little evidence gives encoding None rather than a guess.");
    // Registered before repair, so that the signature pybind11 writes for that function can show
    // the Python name of its result.
    py::class_<Repaired>(m, "Repaired", "What repair() gives: data, and a report of what was done.")
        .def_readonly("data", &Repaired::data, "The repaired bytes (the input itself when nothing was done).")
        .def_readonly("kind", &Repaired::kind, "'no_letters', 'right', 'repaired' or 'too_little'.")
        .def_readonly("chain", &Repaired::chain, "The wrong decodings undone, or the set text that is right is in.")
        .def_readonly("confidence", &Repaired::confidence)
        .def_readonly("lines", &Repaired::lines)
        .def_readonly("lines_repaired", &Repaired::lines_repaired)
        .def_readonly("lost", &Repaired::lost, "Characters the damage lost, written as U+FFFD.")
        .def_readonly("unwritable", &Repaired::unwritable, "Characters the target has no code for.")
        .def("__bytes__", [](const Repaired& r) { return r.data; })
        .def("__repr__", [](const Repaired& r) {
            // With a chain the form is <ruconv.Repaired repaired: chain>, without one
            // <ruconv.Repaired no_letters>.
            return "<ruconv.Repaired " + r.kind + (r.chain ? ": " + *r.chain : std::string()) + ">";
        });
    m.def("repair", &Repair, py::arg("data"), py::arg("to") = py::none(),
          "repair(data, to=None) -> Repaired\n\n"
          "Text whose bytes were read in the wrong character set once or twice given back, line by line. Text "
          "that is right, and text with too little evidence, come back byte for byte (with to=None); repaired "
          "text comes in UTF-8, or in the character set to.");
    m.def("recode", &Recode, py::arg("data"), py::arg("direction"),
          "recode(data, direction) -> bytes\n\n"
          "The bytes in one of the six directions W_U U_W W_D U_D D_U D_W (W Windows-1251, U KOI8-R, D DOS-866), "
          "byte for byte: only the Cyrillic letters move.");
    m.def("convert_file", &ConvertFile, py::arg("input"), py::arg("output"), py::arg("from_"), py::arg("to"),
          py::arg("errors") = "strict", py::arg("bom") = false, py::arg("replace") = false,
          "convert_file(input, output, from_, to, errors='strict', bom=False, replace=False) -> str\n\n"
          "A file converted into another as ruconv-cli does: the output is written beside its name and takes "
          "it only once complete, the input itself is never written, an existing output is replaced only with "
          "replace=True. from_ may be 'auto'. Gives the character set read ('' for plain ASCII passed as it is).");
    m.def("repair_file", &RepairFile, py::arg("input"), py::arg("output"), py::arg("to") = py::none(),
          py::arg("replace") = false, "repair_file(input, output, to=None, replace=False)\n\nAs repair(), file to file, safely.");
    m.def("recode_file", &RecodeFile, py::arg("input"), py::arg("output"), py::arg("direction"),
          py::arg("replace") = false, "recode_file(input, output, direction, replace=False)\n\nAs recode(), file to file, safely.");
}
