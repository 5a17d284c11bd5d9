// libruconv for C++: classes over the C calls of ruconv.h, inline here, so
// the library's binary interface stays the C one whatever compiler or
// standard library a program uses. Each class holds only the C handle
// (a pointer to an implementation the library keeps), so growing the
// library never changes a class's layout. Failures throw ruconv::Error.
#ifndef RUCONV_RUCONV_HPP
#define RUCONV_RUCONV_HPP

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "ruconv/ruconv.h"

namespace ruconv {

// What the throwing calls of this header raise: the status, a text for what() and, for a
// conversion, the place it stopped. It holds the status but no errno, so callers who need the
// system's own error use the calls that give std::error_code.
class Error : public std::runtime_error {
public:
    // The default place is value-initialized, so its fields are zero unless a caller passes the
    // place of a real conversion failure.
    Error(ruconv_status status, const std::string& what, const ruconv_place& place = {})
        : std::runtime_error(what), status_(status), place_(place)
    {
    }
    explicit Error(ruconv_status status) : Error(status, ruconv_status_text(status)) {}
    ruconv_status Status() const noexcept { return status_; }
    // Where a conversion stopped (kind RUCONV_FAILURE_NONE for other failures).
    const ruconv_place& Place() const noexcept { return place_; }

private:
    ruconv_status status_;
    ruconv_place place_;
};

// The library's statuses as error codes, beside the system's: the file
// layer's calls give std::error_code, RUCONV_ERROR_SYSTEM turned into its
// errno, so a status compares as ec == RUCONV_ERROR_CHANGED.
inline const std::error_category& Category() noexcept
{
    // Error categories are compared by address. A static inside an inline function is one object
    // for the whole program and is built once even when threads race, so codes made in different
    // source files still compare equal.
    static const struct final : std::error_category {
        const char* name() const noexcept override { return "ruconv"; }
        std::string message(int status) const override { return ruconv_status_text(static_cast<ruconv_status>(status)); }
    } category;
    return category;
}

namespace detail {
// What a call gave, errno read before anything can change it.
inline std::error_code Code(ruconv_status status) noexcept
{
    // A default error code has the value 0, so a plain if (ec) is false after success.
    if (status == RUCONV_OK)
        return {};
    // The braces are evaluated left to right, so errno is read before system_category() is called.
    // Code must be given the library call's result directly; anything run between the two could
    // change errno.
    if (status == RUCONV_ERROR_SYSTEM)
        return {errno, std::system_category()};
    // The same Category() that make_error_code uses, because equality of two codes needs both the
    // number and the category to match.
    return {static_cast<int>(status), Category()};
}

// Turns a C status into an exception for the calls that have no place or wording of their own to
// add. Constructors use it too, and their objects then never come to exist.
inline void Check(ruconv_status status)
{
    if (status != RUCONV_OK)
        throw Error(status);
}
} // namespace detail

// One set for conversions and file jobs, so the values can be passed to either C call after a cast
// to unsigned. The bits are the C constants themselves and are not renumbered here.
enum class Flags : unsigned {
    None = 0,
    SkipInvalid = RUCONV_SKIP_INVALID,
    Translit = RUCONV_TRANSLIT,
    WriteBom = RUCONV_WRITE_BOM,
    Replace = RUCONV_FILE_REPLACE,
    Binary = RUCONV_FILE_BINARY,
};
// An enum class has no | of its own. The result may be a value with no named member, such as
// SkipInvalid | Translit, which is valid because the underlying type is fixed as unsigned.
constexpr Flags operator|(Flags a, Flags b) { return static_cast<Flags>(static_cast<unsigned>(a) | static_cast<unsigned>(b)); }

// A streaming conversion: Feed the pieces, then Finish.
class Converter {
public:
    Converter(const char* from, const char* to, Flags flags = Flags::None)
    {
        // A destructor does not run for an object whose constructor throws, so the handle is
        // released by the destructor only when this call succeeded.
        const ruconv_status s = ruconv_converter_new(from, to, static_cast<unsigned>(flags), &impl_);
        // The names asked for are added to the message. A null name is shown as empty, since
        // building a std::string from null is undefined.
        if (s != RUCONV_OK)
            throw Error(s, std::string(ruconv_status_text(s)) + ": " + (from ? from : "") + " to " + (to ? to : ""));
    }
    // Leaves null in the other object, so only one of the two destructors gets the handle. A
    // moved-from converter should only be assigned to or destroyed. The other handle classes below
    // move in the same way.
    Converter(Converter&& other) noexcept : impl_(std::exchange(other.impl_, nullptr)) {}
    Converter& operator=(Converter&& other) noexcept
    {
        // The handle this object had goes to other and is released when other is destroyed, not at
        // the assignment. Assigning an object to itself therefore does no harm.
        std::swap(impl_, other.impl_);
        return *this;
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    ~Converter() { ruconv_converter_free(impl_); }

    // Appends the conversion of the piece to out.
    void Feed(std::string_view piece, std::string& out) { Run(piece, out, false); }
    // Needed even when the last piece has been fed: the converter may still have output to give or
    // an incomplete end to report. It goes through Run with an empty piece, so its output is
    // appended and its failures thrown as for Feed.
    void Finish(std::string& out) { Run({}, out, true); }
    // The whole of a text at once.
    static std::string Convert(const char* from, const char* to, std::string_view text, Flags flags = Flags::None)
    {
        // If Feed or Finish throws, c is released on the way out and the text converted so far is
        // lost with out. Callers who want the part before the failure keep their own string and
        // use Feed.
        Converter c(from, to, flags);
        std::string out;
        c.Feed(text, out);
        c.Finish(out);
        return out;
    }

    ruconv_place Place() const
    {
        ruconv_place p;
        ruconv_converter_place(impl_, &p);
        return p;
    }
    std::uint64_t OmittedCharacters() const { return ruconv_converter_omitted_characters(impl_); }
    std::uint64_t OmittedInvalid() const { return ruconv_converter_omitted_invalid(impl_); }
    // See ruconv_converter_resume.
    void Resume(std::uint64_t offset, std::uint64_t lines, std::uint64_t column)
    {
        ruconv_converter_resume(impl_, offset, lines, column);
    }
    ruconv_invalid_detail InvalidDetail() const { return ruconv_converter_invalid_detail(impl_); }
    std::uint64_t OutputRoom(std::uint64_t n) const { return ruconv_converter_output_room(impl_, n); }
    // The pointer is lent, for C calls this class does not wrap. This object still owns it, so the
    // caller must not free it or use it after the object is gone.
    ruconv_converter* Handle() const noexcept { return impl_; }

private:
    // The common path of Feed and Finish: make room at the end of out, let the library write
    // there, cut off what was not used, then report. piece must not point into out, because the
    // resize may move out's storage.
    void Run(std::string_view piece, std::string& out, bool finish)
    {
        const std::size_t before = out.size();
        // Room for the worst case, so the call cannot run out of space halfway. With 10 bytes in
        // out and a bound of 40, out grows to 50; if 25 are written it is cut to 35 below.
        out.resize(before + ruconv_convert_bound(piece.size()));
        std::size_t written = 0;
        const ruconv_status s = finish ? ruconv_converter_finish(impl_, out.data() + before, out.size() - before, &written)
                                       : ruconv_converter_feed(impl_, piece.data(), piece.size(), out.data() + before,
                                                               out.size() - before, &written);
        // Done before the status is looked at, so on a failure out keeps what was converted up to
        // it and has no padding left at its end.
        out.resize(before + written);
        if (s != RUCONV_OK) {
            // The first call, with no buffer, only gives the length without the terminating zero.
            // The second may use size() + 1 bytes because a std::string has a place for its own
            // zero there.
            std::string what(ruconv_converter_describe(impl_, nullptr, 0), '\0');
            ruconv_converter_describe(impl_, what.data(), what.size() + 1);
            // The place is read from the converter now, while it still describes this failure. An
            // empty description falls back to the status's general text.
            throw Error(s, what.empty() ? ruconv_status_text(s) : what, Place());
        }
    }

    ruconv_converter* impl_ = nullptr;
};

// The pieces of a conversion failure's text, for wording it in another language.
inline std::string DisplayName(const char* charset)
{
    // Null, which the library may give here, becomes an empty string, so callers need no check.
    const char* name = ruconv_charset_display_name(charset);
    return name ? name : "";
}
inline std::string ShowCharacter(std::uint32_t codePoint)
{
    // Asks for the length first and then fills a string of that length, the zero landing in the
    // string's own terminator. The length must come out the same both times, so both calls get the
    // same arguments.
    std::string text(ruconv_show_character(codePoint, nullptr, 0), '\0');
    ruconv_show_character(codePoint, text.data(), text.size() + 1);
    return text;
}
inline std::string ShowBytes(const void* bytes, std::size_t n)
{
    std::string text(ruconv_show_bytes(bytes, n, nullptr, 0), '\0');
    ruconv_show_bytes(bytes, n, text.data(), text.size() + 1);
    return text;
}

// What a text's bytes are.
class Verdict {
public:
    // All the detection happens here, and the methods below only read its result. A failure
    // throws, so an existing Verdict has an answer unless it was moved from.
    explicit Verdict(std::string_view data) { detail::Check(ruconv_detect(data.data(), data.size(), &impl_)); }
    Verdict(Verdict&& other) noexcept : impl_(std::exchange(other.impl_, nullptr)) {}
    Verdict& operator=(Verdict&& other) noexcept
    {
        std::swap(impl_, other.impl_);
        return *this;
    }
    Verdict(const Verdict&) = delete;
    Verdict& operator=(const Verdict&) = delete;
    ~Verdict() { ruconv_verdict_free(impl_); }

    ruconv_verdict_kind Kind() const { return ruconv_verdict_kind_of(impl_); }
    std::optional<std::string> Charset() const { return Text(ruconv_verdict_charset(impl_)); }
    std::optional<std::string> Best() const { return Text(ruconv_verdict_best(impl_)); }
    std::optional<std::string> Language() const { return Text(ruconv_verdict_language(impl_)); }
    int Confidence() const { return ruconv_verdict_confidence(impl_); }
    std::optional<std::string> Chain() const { return Text(ruconv_verdict_chain(impl_)); }

private:
    // Null means the verdict has no such answer and is kept apart from an empty string as nullopt.
    // The string is a copy, so it may outlive the Verdict.
    static std::optional<std::string> Text(const char* s) { return s ? std::optional<std::string>(s) : std::nullopt; }
    ruconv_verdict* impl_ = nullptr;
};

// Returned without a copy or a move, the object being built in the caller's place; copying is
// deleted.
inline Verdict Detect(std::string_view data) { return Verdict(data); }

// A text repaired, with its report.
class Repaired {
public:
    // Takes the whole text at once and does the repair in the constructor. For text that comes in
    // pieces, use a Judgement of its start and then a Repairer.
    explicit Repaired(std::string_view data, const char* target = nullptr)
    {
        detail::Check(ruconv_repair(data.data(), data.size(), target, &impl_));
    }
    Repaired(Repaired&& other) noexcept : impl_(std::exchange(other.impl_, nullptr)) {}
    Repaired& operator=(Repaired&& other) noexcept
    {
        std::swap(impl_, other.impl_);
        return *this;
    }
    Repaired(const Repaired&) = delete;
    Repaired& operator=(const Repaired&) = delete;
    ~Repaired() { ruconv_repaired_free(impl_); }

    // A view, not a copy: it points at the result the handle holds, so the handle must live as
    // long as the view is used. A view taken from a temporary, as in Repair(data).Text(), is
    // already dangling at the next statement.
    std::string_view Text() const
    {
        std::size_t n = 0;
        const unsigned char* p = ruconv_repaired_data(impl_, &n);
        return {reinterpret_cast<const char*>(p), n};
    }
    ruconv_repair_kind Kind() const { return ruconv_repaired_kind(impl_); }
    std::string Chain() const
    {
        const char* c = ruconv_repaired_chain(impl_);
        return c ? c : "";
    }
    int Confidence() const { return ruconv_repaired_confidence(impl_); }
    std::uint64_t Lines() const { return ruconv_repaired_lines(impl_); }
    std::uint64_t LinesRepaired() const { return ruconv_repaired_lines_repaired(impl_); }
    std::uint64_t Lost() const { return ruconv_repaired_lost(impl_); }
    std::uint64_t Unwritable() const { return ruconv_repaired_unwritable(impl_); }

private:
    ruconv_repaired* impl_ = nullptr;
};

inline Repaired Repair(std::string_view data, const char* target = nullptr) { return Repaired(data, target); }

// Detection fed in pieces: the letter statistics' reading at any point.
class Detector {
public:
    Detector() { detail::Check(ruconv_detector_new(&impl_)); }
    Detector(Detector&& other) noexcept : impl_(std::exchange(other.impl_, nullptr)) {}
    Detector& operator=(Detector&& other) noexcept
    {
        std::swap(impl_, other.impl_);
        return *this;
    }
    Detector(const Detector&) = delete;
    Detector& operator=(const Detector&) = delete;
    ~Detector() { ruconv_detector_free(impl_); }

    // Neither Feed nor End reports a failure; only the constructor can throw.
    void Feed(const void* data, std::size_t n) { ruconv_detector_feed(impl_, data, n); }
    void End() { ruconv_detector_end(impl_); }
    ruconv_reading Reading() const
    {
        ruconv_reading r;
        ruconv_detector_reading(impl_, &r);
        return r;
    }

private:
    ruconv_detector* impl_ = nullptr;
};

inline bool HasBinaryByte(const void* data, std::size_t n) { return ruconv_has_binary_byte(data, n) != 0; }

// What a text's start went through, judged before it is repaired.
class Judgement {
public:
    explicit Judgement(std::string_view start) { detail::Check(ruconv_judge(start.data(), start.size(), &impl_)); }
    Judgement(Judgement&& other) noexcept : impl_(std::exchange(other.impl_, nullptr)) {}
    Judgement& operator=(Judgement&& other) noexcept
    {
        std::swap(impl_, other.impl_);
        return *this;
    }
    Judgement(const Judgement&) = delete;
    Judgement& operator=(const Judgement&) = delete;
    ~Judgement() { ruconv_judgement_free(impl_); }

    ruconv_repair_kind Kind() const { return ruconv_judgement_kind(impl_); }
    ruconv_repair_doubt Doubt() const { return ruconv_judgement_doubt(impl_); }
    int Confidence() const { return ruconv_judgement_confidence(impl_); }
    std::string AsIs() const { return ruconv_judgement_as_is(impl_); }
    std::string Stored() const { return ruconv_judgement_stored(impl_); }
    std::size_t Steps() const { return ruconv_judgement_steps(impl_); }
    std::string Written(std::size_t step) const { return Text(ruconv_judgement_written(impl_, step)); }
    std::string ReadAs(std::size_t step) const { return Text(ruconv_judgement_read_as(impl_, step)); }
    bool Rewrites(const char* target) const { return ruconv_judgement_rewrites(impl_, target) != 0; }
    const ruconv_judgement* Handle() const noexcept { return impl_; }

private:
    // Null becomes an empty string here, unlike Verdict's Text, so a step without a name and a
    // step with an empty one look alike to the caller.
    static std::string Text(const char* s) { return s ? s : ""; }
    ruconv_judgement* impl_ = nullptr;
};

// Lines repaired along a judgement, fed in pieces.
class Repairer {
public:
    // Needs a Judgement that still has its handle, not one that was moved from.
    Repairer(const Judgement& judgement, const char* target = nullptr)
    {
        detail::Check(ruconv_repairer_new(judgement.Handle(), target, &impl_));
    }
    Repairer(Repairer&& other) noexcept : impl_(std::exchange(other.impl_, nullptr)) {}
    Repairer& operator=(Repairer&& other) noexcept
    {
        std::swap(impl_, other.impl_);
        return *this;
    }
    Repairer(const Repairer&) = delete;
    Repairer& operator=(const Repairer&) = delete;
    ~Repairer() { ruconv_repairer_free(impl_); }

    // The lines the piece ended, repaired; valid until the next call.
    std::string_view Feed(const void* data, std::size_t n)
    {
        const unsigned char* out = nullptr;
        std::size_t k = 0;
        detail::Check(ruconv_repairer_feed(impl_, data, n, &out, &k));
        return {reinterpret_cast<const char*>(out), k};
    }
    // Call it once after the last piece: Feed gives only the lines a piece ended, so a last line
    // without a line end comes out here. Copy or write the view from Feed before calling this.
    std::string_view Finish()
    {
        const unsigned char* out = nullptr;
        std::size_t k = 0;
        detail::Check(ruconv_repairer_finish(impl_, &out, &k));
        return {reinterpret_cast<const char*>(out), k};
    }
    std::uint64_t Lines() const { return ruconv_repairer_lines(impl_); }
    std::uint64_t LinesRepaired() const { return ruconv_repairer_lines_repaired(impl_); }
    std::uint64_t Lost() const { return ruconv_repairer_lost(impl_); }
    std::uint64_t Unwritable() const { return ruconv_repairer_unwritable(impl_); }

private:
    ruconv_repairer* impl_ = nullptr;
};

// The six directions of the desktop program.
enum class Direction { W_U = RUCONV_W_U, U_W = RUCONV_U_W, W_D = RUCONV_W_D, U_D = RUCONV_U_D, D_U = RUCONV_D_U, D_W = RUCONV_D_W };
// In the order of the fixed numbers 1 to 6, for loops over the directions. A direction's place in
// the array is thus its number less one: U_D, number 4, is at index 3.
inline constexpr Direction AllDirections[] = {Direction::W_U, Direction::U_W, Direction::W_D,
                                              Direction::U_D, Direction::D_U, Direction::D_W};

// "W_U" ... "D_W"; "" for a value outside the six.
inline std::string_view DirectionName(Direction d)
{
    const char* name = ruconv_direction_name(static_cast<int>(d));
    return name ? name : "";
}

// Never fails: a code outside 0..255 or a direction outside the six gives the code back unchanged,
// where Translate throws for such a direction.
inline int RecodeByte(Direction d, int code) { return ruconv_recode_byte(static_cast<int>(d), code); }
// out must have room for n bytes, as the output is exactly as long as the input. It may be the
// same buffer as in.
inline void Translate(Direction d, const void* in, void* out, std::size_t n)
{
    detail::Check(ruconv_translate(static_cast<int>(d), in, out, n));
}
// Taken by value so that the caller's string stays as it was; a caller who no longer needs it can
// move it in and save the copy.
inline std::string Translate(Direction d, std::string text)
{
    // Picks the buffer overload above and works in place, which the library allows and the equal
    // length makes possible.
    Translate(d, text.data(), text.data(), text.size());
    return text;
}

// The name --beside gives an output into charset ("letter_UTF8.txt").
inline std::string CharsetOutputName(const char* charset, const std::string& base, const std::string& extension)
{
    std::size_t needed = 0;
    ruconv_status s = ruconv_charset_output_name(charset, base.c_str(), extension.c_str(), nullptr, 0, &needed);
    // With no buffer, RUCONV_ERROR_SPACE is the expected answer and means needed is set. Other
    // failures, such as RUCONV_ERROR_CHARSET for an unknown name, are thrown here before a buffer
    // is made.
    if (s != RUCONV_ERROR_SPACE)
        detail::Check(s);
    std::string name(needed, '\0');
    detail::Check(ruconv_charset_output_name(charset, base.c_str(), extension.c_str(), name.data(), needed, &needed));
    // needed counts the terminating zero, which a std::string does not count in its size:
    // "letter_UTF8.txt" needs 16 bytes and is left with 15.
    name.resize(needed - 1);
    return name;
}

// The file jobs; each throws on failure, with the place of a conversion's.
namespace detail {
// r must stay a reference. The callers pass the C call that fills it and r itself in one argument
// list, whose order of evaluation is not fixed; a copy could be taken before the call had run.
inline ruconv_file_result FileCheck(ruconv_status s, const ruconv_file_result& r)
{
    // Of the result only the place survives a failure; its other fields are lost to the caller.
    if (s != RUCONV_OK)
        throw Error(s, ruconv_status_text(s), r.place);
    return r;
}
} // namespace detail

inline ruconv_file_result ConvertFile(const std::string& input, const std::string& output, const char* from,
                                      const char* to, Flags flags = Flags::None)
{
    ruconv_file_result r;
    return detail::FileCheck(
        ruconv_file_convert(input.c_str(), output.c_str(), from, to, static_cast<unsigned>(flags), &r), r);
}
inline ruconv_file_result RecodeFile(const std::string& input, const std::string& output, Direction d,
                                     Flags flags = Flags::None)
{
    ruconv_file_result r;
    return detail::FileCheck(
        ruconv_file_recode(input.c_str(), output.c_str(), static_cast<int>(d), static_cast<unsigned>(flags), &r), r);
}
inline ruconv_file_result RepairFile(const std::string& input, const std::string& output,
                                     const char* target = nullptr, Flags flags = Flags::None)
{
    ruconv_file_result r;
    return detail::FileCheck(
        ruconv_file_repair(input.c_str(), output.c_str(), target, static_cast<unsigned>(flags), &r), r);
}

// The safe file layer (see file.h): each call gives what it failed at.
using FileId = ruconv_file_id;
inline FileId IdOf(const std::string& path)
{
    FileId id;
    ruconv_file_id_of(path.c_str(), &id);
    return id;
}
inline bool Same(const FileId& a, const FileId& b) { return ruconv_file_id_same(&a, &b) != 0; }

// An input handle that may be empty: a new object has none, and Open or OpenStandardInput gives it
// one. Failures come back as error codes instead of exceptions. Check IsOpen() or the code of the
// opening call before using the rest.
class InputFile {
public:
    InputFile() = default;
    InputFile(InputFile&& other) noexcept : impl_(std::exchange(other.impl_, nullptr)) {}
    InputFile& operator=(InputFile&& other) noexcept
    {
        std::swap(impl_, other.impl_);
        return *this;
    }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile() { ruconv_input_free(impl_); }

    // any: a pipe or a device is read as a stream; else only a regular file is opened.
    std::error_code Open(const std::string& path, bool any = false)
    {
        // Releases the former file first; otherwise its handle would be overwritten and lost. A
        // failed Open thus does not bring the former file back.
        Reset();
        return detail::Code(ruconv_input_open(path.c_str(), any ? RUCONV_INPUT_ANY : 0u, &impl_));
    }
    std::error_code OpenStandardInput()
    {
        Reset();
        return detail::Code(ruconv_input_open_stdin(&impl_));
    }
    bool IsOpen() const { return impl_ != nullptr; }
    bool IsRegular() const { return ruconv_input_is_regular(impl_) != 0; }
    std::uint64_t Size() const { return ruconv_input_size(impl_); }
    FileId Id() const
    {
        FileId id;
        ruconv_input_id(impl_, &id);
        return id;
    }
    std::error_code Read(void* buffer, std::size_t n, std::size_t& got)
    {
        return detail::Code(ruconv_input_read(impl_, buffer, n, &got));
    }
    bool CanRewind() const { return ruconv_input_can_rewind(impl_) != 0; }
    std::error_code Rewind() { return detail::Code(ruconv_input_rewind(impl_)); }
    ruconv_input* Handle() const noexcept { return impl_; }

private:
    void Reset()
    {
        ruconv_input_free(impl_);
        // Null again, so the destructor does not release the same handle twice if the open that
        // follows fails without setting it.
        impl_ = nullptr;
    }
    ruconv_input* impl_ = nullptr;
};

// An output on its way to becoming a file: Create, Write as often as needed, then Finish. Until
// Finish succeeds the result is not in place, and dropping the object gives it up. Failures come
// back as error codes, as for InputFile.
class OutputFile {
public:
    OutputFile() = default;
    OutputFile(OutputFile&& other) noexcept : impl_(std::exchange(other.impl_, nullptr)) {}
    OutputFile& operator=(OutputFile&& other) noexcept
    {
        // The former output stays open in other until other is destroyed, so its unfinished
        // temporary file also stays until then.
        std::swap(impl_, other.impl_);
        return *this;
    }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile() { ruconv_output_free(impl_); }  // an unfinished temporary file is removed

    // flags: RUCONV_OUTPUT_REPLACE_LINK, RUCONV_OUTPUT_FREE, RUCONV_OUTPUT_KEEP_FOLDER.
    std::error_code Create(const std::string& path, unsigned flags = 0, const FileId& expect = {})
    {
        // Gives up an output still in progress in this object, so finish one before creating the
        // next.
        Reset();
        // expect is passed even when the caller gave none; it is then an id of all zero fields,
        // not a null pointer.
        return detail::Code(ruconv_output_create(path.c_str(), flags, &expect, &impl_));
    }
    std::error_code OpenStandardOutput()
    {
        Reset();
        return detail::Code(ruconv_output_open_stdout(&impl_));
    }
    bool Replacing() const { return ruconv_output_replacing(impl_) != 0; }
    bool IsRegular() const { return ruconv_output_is_regular(impl_) != 0; }
    bool IsFileOf(const InputFile& input) const { return ruconv_output_is_file_of(impl_, input.Handle()) != 0; }
    void Reserve(std::uint64_t size) { ruconv_output_reserve(impl_, size); }
    std::error_code Write(const void* buffer, std::size_t n, std::size_t& done)
    {
        return detail::Code(ruconv_output_write(impl_, buffer, n, &done));
    }
    std::uint64_t Written() const { return ruconv_output_written(impl_); }
    std::error_code Flush() { return detail::Code(ruconv_output_flush(impl_)); }
    // The last two arguments change places on the way to the C call, so that flushFolder can have
    // a default here. With false the folder's flush is left to a later FlushFolder().
    std::error_code Finish(bool replace, ruconv_finish_step& step, bool flushFolder = true)
    {
        return detail::Code(ruconv_output_finish(impl_, replace, flushFolder, &step));
    }
    std::error_code FlushFolder() { return detail::Code(ruconv_output_flush_folder(impl_)); }
    FileId FolderId() const
    {
        FileId id;
        ruconv_output_folder_id(impl_, &id);
        return id;
    }
    void Abandon() { ruconv_output_abandon(impl_); }
    ruconv_output* Handle() const noexcept { return impl_; }

private:
    void Reset()
    {
        ruconv_output_free(impl_);
        impl_ = nullptr;
    }
    ruconv_output* impl_ = nullptr;
};

// A status with the errno that came with it, as an error code.
inline std::error_code ErrorOf(ruconv_status status, int systemError)
{
    // Like detail::Code, but with the errno saved in a result when the failure happened. The errno
    // of this moment may belong to some later call.
    if (status == RUCONV_ERROR_SYSTEM)
        return {systemError, std::system_category()};
    return status == RUCONV_OK ? std::error_code{} : std::error_code{static_cast<int>(status), Category()};
}

// A transfer's read or write failure as an error code.
inline std::error_code CauseOf(const ruconv_transfer_result& r) { return ErrorOf(r.cause, r.system_error); }

// What came of an output finished in a group (ruconv_outputs_finish).
inline std::error_code ErrorOf(const ruconv_finishing& f) { return ErrorOf(f.status, f.system_error); }

// Read and write failures do not throw: they are in the returned result, so callers must look at
// it, for instance with CauseOf.
inline ruconv_transfer_result Transfer(InputFile& input, OutputFile& output, const ruconv_transfer_setup& setup)
{
    ruconv_transfer_result r{};
    const ruconv_status s = ruconv_transfer(input.Handle(), output.Handle(), &setup, &r);
    // Only a wrong argument or lack of memory throws. Other statuses are not passed on as such;
    // the caller sees what r says.
    if (s == RUCONV_ERROR_ARGUMENT || s == RUCONV_ERROR_MEMORY)
        throw Error(s);
    return r;
}

} // namespace ruconv

// In the global namespace on purpose: std::error_code finds it by the namespace of its argument's
// type, and ruconv_status is a C type declared there.
inline std::error_code make_error_code(ruconv_status status) noexcept
{
    // Carries no errno, so RUCONV_ERROR_SYSTEM made this way has only the status's general text.
    // Use ErrorOf or detail::Code where the system's error is known.
    return {static_cast<int>(status), ruconv::Category()};
}

// Lets a ruconv_status turn into a std::error_code by itself, which is what makes ec ==
// RUCONV_ERROR_CHANGED compile.
template <> struct std::is_error_code_enum<ruconv_status> : std::true_type {};

// The desktop program's file job with a view of its own.
#include "ruconv/job.hpp"

#endif
