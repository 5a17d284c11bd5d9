#pragma once
// Unbuffered whole-file I/O for the job: straight system calls where there are
// any, so every read and write is seen and checked as it happens.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <system_error>

namespace recode::io {

// Failures that have no errno of their own.
enum class Error { not_regular = 1, ended_early };
const std::error_category& Category();
inline std::error_code make_error_code(Error e) { return {static_cast<int>(e), Category()}; }

class InputFile {
public:
    InputFile() = default;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile();

    // Opens a regular file for reading and measures it.
    std::error_code Open(const std::filesystem::path& path);
    std::uint64_t Size() const { return size_; }
    // Reads up to n bytes, retrying short reads; fewer than n only at the end of
    // the file. got says how many arrived, also on error.
    std::error_code Read(std::uint8_t* buffer, std::size_t n, std::size_t& got);

private:
    friend class OutputFile;
    std::uint64_t size_ = 0;
#if defined(RECODE_POSIX_IO)
    int fd_ = -1;
    std::uint64_t device_ = 0, inode_ = 0;
#else
    void* file_ = nullptr;
    std::filesystem::path path_;
#endif
};

class OutputFile {
public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();

    // Creates or truncates path for writing. Refuses with same_file set, and
    // without changing anything, when path is the input file itself.
    std::error_code Create(const std::filesystem::path& path, const InputFile& input, bool& same_file);
    // A hint that about size bytes will follow: the file system may set the
    // room aside, beyond the end of the file, which stays where the writes
    // leave it. What is left unused is given back when the file is released.
    void Reserve(std::uint64_t size);
    // Writes all n bytes or fails; done says how many went out, also on error.
    std::error_code Write(const std::uint8_t* buffer, std::size_t n, std::size_t& done);
    // Releases the file; reports the error that a delayed write may give.
    std::error_code Close();
    // Bytes written since Create.
    std::uint64_t Written() const { return written_; }

private:
    std::uint64_t written_ = 0;
#if defined(RECODE_POSIX_IO)
    void GiveBackReserve();
    int fd_ = -1;
    bool regular_ = false, reserved_ = false;
#else
    void* file_ = nullptr;
#endif
};

} // namespace recode::io
