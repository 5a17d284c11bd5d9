// The file layer on the C library and std::filesystem, for systems without
// POSIX calls. A FileId here is only a hash of a canonical name, which a hard
// link escapes; whether an output is the input is asked of the file system
// instead (std::filesystem::equivalent, which compares its own identity of
// the files), on the names they were opened by.
#include "recode/file_io.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <random>
#include <string>

namespace recode::io {

namespace fs = std::filesystem;

namespace {

std::error_code LastError() { return {errno ? errno : EIO, std::generic_category()}; }

std::FILE* OpenFile(const fs::path& path, const char* mode)
{
#if defined(_WIN32)
    std::FILE* f = nullptr;
    const std::wstring wide(mode, mode + std::char_traits<char>::length(mode));
    _wfopen_s(&f, path.c_str(), wide.c_str());
    return f;
#else
    return std::fopen(path.string().c_str(), mode);
#endif
}

FileId IdOfName(const fs::path& path)
{
    std::error_code ec;
    const auto canonical = fs::canonical(path, ec);
    if (ec)
        return {};
    return {0, std::hash<std::string>{}(canonical.string()), true};
}

// Whether two names lead to one file now, however spelt or linked; false
// when either leads nowhere.
bool SameFile(const fs::path& a, const fs::path& b)
{
    if (a.empty() || b.empty())
        return false;
    std::error_code ec;
    return fs::equivalent(a, b, ec) && !ec;
}

// The name made absolute, so that a change of the working folder leaves it
// naming the same file.
fs::path Absolute(const fs::path& path)
{
    std::error_code ec;
    auto absolute = fs::absolute(path, ec);
    return ec ? path : absolute;
}

} // namespace

FileId IdOf(const fs::path& path) { return path.empty() ? FileId{} : IdOfName(path); }

struct InputFile::Impl {
    std::FILE* file = nullptr;
    bool owned = false, regular = false;
    std::uint64_t size = 0;
    FileId id;
    fs::path path;  // the name it was opened by; standard input has none, and is no output's file
    ~Impl()
    {
        if (file && owned)
            std::fclose(file);
    }
};

InputFile::InputFile() : impl_(std::make_unique<Impl>()) {}
InputFile::~InputFile() = default;
InputFile::InputFile(InputFile&&) noexcept = default;
InputFile& InputFile::operator=(InputFile&&) noexcept = default;

std::error_code InputFile::Open(const fs::path& path, Accept accept)
{
    impl_ = std::make_unique<Impl>();
    if (path.empty())
        return make_error_code(Error::empty_name);
    std::error_code ec;
    const auto status = fs::status(path, ec);
    if (ec)
        return ec;
    if (fs::is_directory(status))
        return std::make_error_code(std::errc::is_a_directory);
    impl_->regular = fs::is_regular_file(status);
    if (!impl_->regular && accept == Accept::RegularOnly)
        return make_error_code(Error::not_regular);
    if (impl_->regular) {
        impl_->size = fs::file_size(path, ec);
        if (ec)
            return ec;
    }
    errno = 0;
    impl_->file = OpenFile(path, "rb");
    if (!impl_->file)
        return LastError();
    impl_->owned = true;
    std::setvbuf(impl_->file, nullptr, _IONBF, 0);
    impl_->id = IdOfName(path);
    impl_->path = Absolute(path);
    return {};
}

std::error_code InputFile::OpenStandardInput()
{
    impl_ = std::make_unique<Impl>();
    impl_->file = stdin;
    return {};
}

bool InputFile::IsOpen() const { return impl_->file != nullptr; }
bool InputFile::IsRegular() const { return impl_->regular; }
std::uint64_t InputFile::Size() const { return impl_->size; }
FileId InputFile::Id() const { return impl_->id; }
bool InputFile::CanRewind() const { return impl_->regular; }

std::error_code InputFile::Rewind()
{
    if (!impl_->regular || std::fseek(impl_->file, 0, SEEK_SET) != 0)
        return std::make_error_code(std::errc::invalid_seek);
    return {};
}

std::error_code InputFile::Read(std::uint8_t* buffer, std::size_t n, std::size_t& got)
{
    errno = 0;
    got = std::fread(buffer, 1, n, impl_->file);
    if (got < n && std::ferror(impl_->file))
        return LastError();
    return {};
}

std::error_code InputFile::ReadSome(std::uint8_t* buffer, std::size_t n, std::size_t& got)
{
    return Read(buffer, n, got);
}

struct OutputFile::Impl {
    std::FILE* file = nullptr;
    bool owned = true, regular = false;
    std::uint64_t written = 0;
    // The file written in place, or the one a temporary file is to replace;
    // empty when there is neither.
    fs::path file_of;
    fs::path temp, name;
    FileId expect;  // the file the name must still lead to at Finish

    ~Impl() { Abandon(); }
    void Abandon()
    {
        if (file && owned)
            std::fclose(file);
        file = nullptr;
        if (!temp.empty()) {
            std::error_code ec;
            fs::remove(temp, ec);
            temp.clear();
        }
    }
};

OutputFile::OutputFile() : impl_(std::make_unique<Impl>()) {}
OutputFile::~OutputFile() = default;
OutputFile::OutputFile(OutputFile&&) noexcept = default;
OutputFile& OutputFile::operator=(OutputFile&&) noexcept = default;

std::error_code OutputFile::Create(const fs::path& path, const InputFile& input, bool& same_file)
{
    impl_ = std::make_unique<Impl>();
    same_file = false;
    if (path.empty())
        return make_error_code(Error::empty_name);
    // Asked right before the open that empties the file: the C library has
    // no way to open it for writing without truncating, nor to ask the opened
    // file what it is.
    if (SameFile(path, input.impl_->path)) {
        same_file = true;
        return make_error_code(Error::same_file);
    }
    // Opening a FIFO for writing waits until a reader comes, and the C
    // library has no open that does not wait: a FIFO is refused at once, with
    // the error the system calls give for one without a reader, whether it
    // has one or not. A socket cannot be opened at all.
    std::error_code ec;
    const auto status = fs::status(path, ec);
    if (!ec && (fs::is_fifo(status) || fs::is_socket(status)))
        return std::make_error_code(std::errc::no_such_device_or_address);
    errno = 0;
    impl_->file = OpenFile(path, "wb");
    if (!impl_->file)
        return LastError();
    std::setvbuf(impl_->file, nullptr, _IONBF, 0);
    impl_->regular = fs::is_regular_file(path, ec);
    impl_->file_of = Absolute(path);
    return {};
}

struct Folders::Impl {};
Folders::Folders() : impl_(std::make_unique<Impl>()) {}
Folders::~Folders() = default;

std::error_code OutputFile::CreateReplacing(const fs::path& path, Links links, FileId expect, bool, Folders*)
{
    impl_ = std::make_unique<Impl>();
    if (path.empty())
        return make_error_code(Error::empty_name);
    std::error_code ec;
    const bool follow = links == Links::Follow;
    const auto status = follow ? fs::status(path, ec) : fs::symlink_status(path, ec);
    const bool exists = !ec && fs::exists(status);
    if (expect.known && !(exists && fs::is_regular_file(status) && IdOfName(path).Same(expect)))
        return make_error_code(Error::changed);
    if (exists && fs::is_directory(status))
        return std::make_error_code(std::errc::is_a_directory);
    const bool replaced = exists && fs::is_regular_file(status);
    if (exists && !replaced && !fs::is_symlink(status)) {
        errno = 0;
        impl_->file = OpenFile(path, "wb");
        if (!impl_->file)
            return LastError();
        std::setvbuf(impl_->file, nullptr, _IONBF, 0);
        impl_->file_of = Absolute(path);
        return {};
    }
    impl_->name = replaced && follow ? fs::canonical(path, ec) : path;
    if (replaced)
        impl_->file_of = impl_->name;
    impl_->expect = expect;
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Short whatever the name is, so that every name allowed can be replaced.
        fs::path temp = impl_->name;
        temp.replace_filename(".ruconv." + std::to_string(random() % 1000000));
        errno = 0;
        impl_->file = OpenFile(temp, "wbx");
        if (!impl_->file) {
            if (errno == EEXIST)
                continue;
            return LastError();
        }
        std::setvbuf(impl_->file, nullptr, _IONBF, 0);
        impl_->temp = temp;
        impl_->regular = true;
        if (replaced)
            fs::permissions(temp, status.permissions(), ec);
        return {};
    }
    return std::make_error_code(std::errc::file_exists);
}

std::error_code OutputFile::OpenStandardOutput()
{
    impl_ = std::make_unique<Impl>();
    impl_->file = stdout;
    impl_->owned = false;
    return {};
}

bool OutputFile::Replacing() const { return !impl_->temp.empty(); }
bool OutputFile::IsRegular() const { return impl_->regular; }

bool OutputFile::IsFileOf(const InputFile& input) const
{
    return input.IsRegular() && SameFile(impl_->file_of, input.impl_->path);
}

void OutputFile::Reserve(std::uint64_t) {}

std::error_code OutputFile::Write(const std::uint8_t* buffer, std::size_t n, std::size_t& done)
{
    errno = 0;
    done = std::fwrite(buffer, 1, n, impl_->file);
    impl_->written += done;
    if (done != n)
        return LastError();
    return {};
}

std::uint64_t OutputFile::Written() const { return impl_->written; }

std::error_code OutputFile::Close()
{
    FinishStep step;
    return Finish(true, step);
}

std::error_code OutputFile::Flush() { return {}; }
std::error_code OutputFile::FlushFolder() { return {}; }
FileId OutputFile::FolderId() const { return {}; }
void UseNamedTemporaries() {}

std::error_code OutputFile::Finish(bool replaceExisting, FinishStep& step, bool)
{
    Impl& o = *impl_;
    step = FinishStep::Done;
    if (!o.file)
        return {};
    std::FILE* f = o.file;
    o.file = nullptr;
    errno = 0;
    if (o.owned && std::fclose(f) != 0) {
        auto ec = LastError();
        o.Abandon();
        step = FinishStep::Flush;
        return ec;
    }
    if (o.temp.empty())
        return {};
    std::error_code ec;
    if (o.expect.known && !IdOfName(o.name).Same(o.expect)) {
        o.Abandon();
        step = FinishStep::Changed;
        return make_error_code(Error::changed);
    }
    if (!replaceExisting && fs::exists(fs::symlink_status(o.name, ec))) {
        o.Abandon();
        step = FinishStep::Exists;
        return std::make_error_code(std::errc::file_exists);
    }
    fs::rename(o.temp, o.name, ec);
    if (ec) {
        o.Abandon();
        step = FinishStep::Rename;
        return ec;
    }
    o.temp.clear();
    return {};
}

void OutputFile::Abandon() { impl_->Abandon(); }

void RemoveTemporaryFiles() noexcept {}

void IgnoreFileSizeSignal()
{
#if defined(SIGXFSZ)
    std::signal(SIGXFSZ, SIG_IGN);
#endif
}

} // namespace recode::io
