#pragma once
// The one file layer under both programs: inputs opened by name or taken
// from standard input, outputs written in place or to a temporary file beside
// their name that takes the name only once complete, and the test of whether
// an output is one of the inputs, made on the opened files. Every read and
// write is a straight system call where there are any, seen and checked as it
// happens. The backend is chosen by a source file in the build; this header
// is the same for every user of the layer.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <system_error>

namespace recode::io {

// Failures that have no errno of their own.
enum class Error { not_regular = 1, ended_early, same_file, empty_name, too_many_temporaries, changed };
const std::error_category& Category();
inline std::error_code make_error_code(Error e) { return {static_cast<int>(e), Category()}; }

// What an opened file is: two opened files with the same identity are one file,
// whatever names or links led to them.
struct FileId {
    std::uint64_t device = 0, inode = 0;
    bool known = false;
    bool operator==(const FileId&) const = default;
    bool Same(const FileId& other) const { return known && other.known && *this == other; }
};

// The identity of the file a name leads to now (links followed), without
// opening it; unknown when there is none.
FileId IdOf(const std::filesystem::path& path);

enum class Accept {
    RegularOnly,  // anything else is refused before it is read: a FIFO does not hang the open
    AnyButFolder, // a pipe or a device is read as a stream
};

class InputFile {
public:
    InputFile();
    ~InputFile();
    InputFile(InputFile&&) noexcept;
    InputFile& operator=(InputFile&&) noexcept;

    // Opens a file for reading and measures it.
    std::error_code Open(const std::filesystem::path& path, Accept accept = Accept::RegularOnly);
    // Standard input, which stays open when this is released.
    std::error_code OpenStandardInput();
    bool IsOpen() const;
    bool IsRegular() const;
    // The size when it was opened (0 for what is not a regular file).
    std::uint64_t Size() const;
    FileId Id() const;
    // Reads up to n bytes, retrying short reads; fewer than n only at the end of
    // the file. got says how many arrived, also on error.
    std::error_code Read(std::uint8_t* buffer, std::size_t n, std::size_t& got);
    // One read: what a pipe has now, at most n bytes; got is 0 only at the end.
    std::error_code ReadSome(std::uint8_t* buffer, std::size_t n, std::size_t& got);
    // Whether Rewind can go back: a regular file can, a pipe cannot.
    bool CanRewind() const;
    // Back to where the file stood when it was opened.
    std::error_code Rewind();

private:
    friend class OutputFile;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The steps of finishing an output, for saying what a failure left behind.
enum class FinishStep {
    Done,
    Flush,       // the data may not have reached the disk (a temporary file is then removed)
    Exists,      // the name was taken meanwhile and replacing was not allowed
    Rename,      // the temporary file could not take the name; it was removed
    FlushFolder, // the name was taken, but the folder's record of it may not have reached the disk
    Changed,     // the name was given to another file meanwhile; the temporary file was removed
};

// What replacing a name that is a symbolic link replaces.
enum class Links {
    Follow,   // the file the link names, as a shell's > would write it
    Replace,  // the link itself: the new file takes the name in that folder
};

// The folders that one thread's outputs took their names in, each kept
// open from output to output. A folder is still found by its name for every
// output, and its descriptor used only while that name leads to the very
// folder it was opened as: this spares opening it again, not looking it up.
// Used by one thread at a time; an output made with it may be finished on
// another thread and outlive it.
class Folders {
public:
    Folders();
    ~Folders();
    Folders(const Folders&) = delete;
    Folders& operator=(const Folders&) = delete;

private:
    friend class OutputFile;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

class OutputFile {
public:
    OutputFile();
    ~OutputFile();  // an unfinished temporary file is removed
    OutputFile(OutputFile&&) noexcept;
    OutputFile& operator=(OutputFile&&) noexcept;

    // Creates or truncates path and writes it in place. Refuses with same_file
    // set, and without changing anything, when path is the input file itself;
    // a FIFO without a reader is refused at once.
    std::error_code Create(const std::filesystem::path& path, const InputFile& input, bool& same_file);
    // A regular file, or a name that is free, is written to a new temporary
    // file in the same folder, which takes the name at Finish: an unnamed one
    // where the file system has them (a killed program leaves nothing behind),
    // else one with a short hidden name. The file it replaces gives it its
    // mode, its extended attributes (and its owner, where allowed); links says
    // what a symbolic link there stands for. When expect is known, the name
    // must lead to that very file, here and again at Finish (Error::changed).
    // free: the caller found no file under the name just now, so it is not
    // looked up again (a file that came meanwhile is met at Finish).
    // folders: where the folder may have been opened before, for outputs
    // made one after another.
    // Anything else (a device, a FIFO, a terminal) is opened and written
    // directly, and a name of one of our own descriptors (/dev/stdout,
    // /dev/fd/N) writes to that descriptor.
    std::error_code CreateReplacing(const std::filesystem::path& path, Links links = Links::Follow,
                                    FileId expect = {}, bool free = false, Folders* folders = nullptr);
    // Standard output, which stays open when this is released.
    std::error_code OpenStandardOutput();

    // Whether this writes a temporary file that is to take the name.
    bool Replacing() const;
    // Whether input is the file being written, or the file it is to replace.
    // Only a regular file counts: a device read and written at once
    // (/dev/null, a terminal) has no text to lose.
    bool IsFileOf(const InputFile& input) const;
    bool IsRegular() const;

    // A hint that about size bytes will follow: the file system may set the
    // room aside. Only an unnamed temporary file takes it, as nothing of such
    // a file outlives the program; what is left unused is given back when the
    // file is released.
    void Reserve(std::uint64_t size);
    // Writes all n bytes or fails; done says how many went out, also on error.
    std::error_code Write(const std::uint8_t* buffer, std::size_t n, std::size_t& done);
    // Bytes written since the file was opened.
    std::uint64_t Written() const;

    // Releases the file; reports the error that a delayed write may give.
    std::error_code Close();
    // A temporary file's data to the disk, at once (Finish then need not);
    // a direct output is left alone.
    std::error_code Flush();
    // Ends the output. A temporary file is flushed to the disk, given its
    // name (not over an existing file unless replaceExisting) and closed,
    // then the folder is flushed unless flushFolder is false (see
    // FlushFolder); step says where a failure came. A direct output is closed.
    std::error_code Finish(bool replaceExisting, FinishStep& step, bool flushFolder = true);
    // After Finish without its folder flush: the folder to the disk, so that
    // outputs finished together in one folder need it once. Unknown
    // FolderId (a direct output): nothing to do.
    std::error_code FlushFolder();
    FileId FolderId() const;
    // Gives up: a temporary file is removed; a direct output keeps what it holds.
    void Abandon();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Named temporary files from now on, even where unnamed ones could be had,
// as on a file system without them.
void UseNamedTemporaries();

// How many temporary files may be unfinished at once, across all threads.
inline constexpr int TemporaryFileRoom = 256;

// Removes every temporary file that has not taken its name yet, including
// those other threads are making meanwhile, and lets no new one be begun: the
// program is ending. Safe to call from a signal handler, where it is meant to
// be called.
void RemoveTemporaryFiles() noexcept;

// A file size limit then fails a write like a full disk, to be reported and
// cleaned up after, in place of ending the program part way. Every program on
// the core calls it at its start.
void IgnoreFileSizeSignal();

} // namespace recode::io

namespace std {
template <> struct is_error_code_enum<recode::io::Error> : true_type {};
} // namespace std
