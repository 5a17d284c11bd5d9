#include "recode/file_io.h"

#include <cerrno>
#include <string>

#if defined(RECODE_POSIX_IO)
#include <fcntl.h>
#if defined(__linux__)
#include <linux/falloc.h>
#endif
#include <sys/stat.h>
#include <unistd.h>
#else
#include <cstdio>
#endif

namespace recode::io {

namespace fs = std::filesystem;

const std::error_category& Category()
{
    class C final : public std::error_category {
    public:
        const char* name() const noexcept override { return "recode"; }
        std::string message(int e) const override
        {
            switch (static_cast<Error>(e)) {
            case Error::not_regular: return "Not a regular file";
            case Error::ended_early: return "The file ended sooner than its size said";
            }
            return "Unknown error";
        }
    };
    static const C category;
    return category;
}

#if defined(RECODE_POSIX_IO)

namespace {
std::error_code LastError() { return {errno, std::system_category()}; }
} // namespace

InputFile::~InputFile()
{
    if (fd_ >= 0)
        ::close(fd_);
}

std::error_code InputFile::Open(const fs::path& path)
{
    // O_NONBLOCK keeps a FIFO from hanging the open; it is cleared again below.
    int fd;
    do
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return LastError();
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        auto ec = LastError();
        ::close(fd);
        return ec;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return S_ISDIR(st.st_mode) ? std::make_error_code(std::errc::is_a_directory)
                                   : make_error_code(Error::not_regular);
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
#if defined(POSIX_FADV_SEQUENTIAL)
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
    fd_ = fd;
    size_ = static_cast<std::uint64_t>(st.st_size);
    device_ = static_cast<std::uint64_t>(st.st_dev);
    inode_ = static_cast<std::uint64_t>(st.st_ino);
    return {};
}

std::error_code InputFile::Read(std::uint8_t* buffer, std::size_t n, std::size_t& got)
{
    got = 0;
    while (got < n) {
        const ssize_t r = ::read(fd_, buffer + got, n - got);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return LastError();
        }
        if (r == 0)
            break;
        got += static_cast<std::size_t>(r);
    }
    return {};
}

OutputFile::~OutputFile()
{
    if (fd_ >= 0) {
        GiveBackReserve();
        ::close(fd_);
    }
}

void OutputFile::Reserve(std::uint64_t size)
{
#if defined(__linux__)
    // Keeps the size, so the file still holds exactly what was written.
    // Even a failed attempt may have set some room aside, so it is given back
    // all the same.
    if (regular_ && size > 0) {
        (void)::fallocate(fd_, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size));
        reserved_ = true;
    }
#else
    (void)size;
#endif
}

void OutputFile::GiveBackReserve()
{
    // Truncating to the size it has releases the blocks set aside past it.
    if (reserved_)
        (void)::ftruncate(fd_, static_cast<off_t>(written_));
    reserved_ = false;
}

std::error_code OutputFile::Create(const fs::path& path, const InputFile& input, bool& same_file)
{
    same_file = false;
    auto isInput = [&input](const struct stat& st) {
        return static_cast<std::uint64_t>(st.st_dev) == input.device_ &&
               static_cast<std::uint64_t>(st.st_ino) == input.inode_;
    };
    // Looked at before opening, so that a read-only input named as the output
    // is refused as itself rather than as a file we may not write.
    struct stat before {};
    if (::stat(path.c_str(), &before) == 0 && isInput(before)) {
        same_file = true;
        return std::make_error_code(std::errc::file_exists);
    }
    // Opened without O_TRUNC: only once we know it is not the input may it be
    // emptied. O_NONBLOCK keeps a FIFO without a reader from hanging the
    // window; it is cleared again below.
    int fd;
    do
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return LastError();
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        auto ec = LastError();
        ::close(fd);
        return ec;
    }
    // Again on the open file: the name may have changed hands in between.
    if (isInput(st)) {
        ::close(fd);
        same_file = true;
        return std::make_error_code(std::errc::file_exists);
    }
    if (S_ISREG(st.st_mode) && st.st_size != 0 && ::ftruncate(fd, 0) != 0) {
        auto ec = LastError();
        ::close(fd);
        return ec;
    }
    fd_ = fd;
    regular_ = S_ISREG(st.st_mode);
    return {};
}

std::error_code OutputFile::Write(const std::uint8_t* buffer, std::size_t n, std::size_t& done)
{
    done = 0;
    while (done < n) {
        const ssize_t w = ::write(fd_, buffer + done, n - done);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return LastError();
        }
        if (w == 0)
            return std::make_error_code(std::errc::no_space_on_device);
        done += static_cast<std::size_t>(w);
        written_ += static_cast<std::uint64_t>(w);
    }
    return {};
}

std::error_code OutputFile::Close()
{
    if (fd_ < 0)
        return {};
    GiveBackReserve();
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR)
        return LastError();
    return {};
}

#else // portable fallback on the C library

namespace {
std::FILE* F(void* p) { return static_cast<std::FILE*>(p); }
std::error_code LastError() { return {errno ? errno : EIO, std::generic_category()}; }
std::FILE* OpenFile(const fs::path& path, bool write)
{
#if defined(_WIN32)
    std::FILE* f = nullptr;
    _wfopen_s(&f, path.c_str(), write ? L"wb" : L"rb");
    return f;
#else
    return std::fopen(path.string().c_str(), write ? "wb" : "rb");
#endif
}
} // namespace

InputFile::~InputFile()
{
    if (file_)
        std::fclose(F(file_));
}

std::error_code InputFile::Open(const fs::path& path)
{
    std::error_code ec;
    const auto status = fs::status(path, ec);
    if (ec)
        return ec;
    if (fs::is_directory(status))
        return std::make_error_code(std::errc::is_a_directory);
    if (!fs::is_regular_file(status))
        return make_error_code(Error::not_regular);
    size_ = fs::file_size(path, ec);
    if (ec)
        return ec;
    errno = 0;
    file_ = OpenFile(path, false);
    if (!file_)
        return LastError();
    std::setvbuf(F(file_), nullptr, _IONBF, 0);
    path_ = path;
    return {};
}

std::error_code InputFile::Read(std::uint8_t* buffer, std::size_t n, std::size_t& got)
{
    errno = 0;
    got = std::fread(buffer, 1, n, F(file_));
    if (got < n && std::ferror(F(file_)))
        return LastError();
    return {};
}

OutputFile::~OutputFile()
{
    if (file_)
        std::fclose(F(file_));
}

std::error_code OutputFile::Create(const fs::path& path, const InputFile& input, bool& same_file)
{
    std::error_code ec;
    same_file = fs::exists(path, ec) && fs::equivalent(path, input.path_, ec);
    if (same_file)
        return std::make_error_code(std::errc::file_exists);
    errno = 0;
    file_ = OpenFile(path, true);
    if (!file_)
        return LastError();
    std::setvbuf(F(file_), nullptr, _IONBF, 0);
    return {};
}

void OutputFile::Reserve(std::uint64_t) {}

std::error_code OutputFile::Write(const std::uint8_t* buffer, std::size_t n, std::size_t& done)
{
    errno = 0;
    done = std::fwrite(buffer, 1, n, F(file_));
    written_ += done;
    if (done != n)
        return LastError();
    return {};
}

std::error_code OutputFile::Close()
{
    if (!file_)
        return {};
    std::FILE* f = F(file_);
    file_ = nullptr;
    errno = 0;
    if (std::fclose(f) != 0)
        return LastError();
    return {};
}

#endif

} // namespace recode::io
