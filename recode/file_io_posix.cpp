// The file layer on POSIX system calls.
#include "recode/file_io.h"

#include <fcntl.h>
#if defined(__linux__)
#include <linux/falloc.h>
#endif
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace recode::io {

namespace fs = std::filesystem;

namespace {

std::error_code LastError() { return {errno, std::system_category()}; }

// Below these sizes a file is read or written in a few calls, and asking the
// kernel to read ahead or to set room aside costs more than it saves.
constexpr std::uint64_t ReadAheadFrom = 1 << 20;
constexpr std::uint64_t ReserveFrom = 8 << 20;

FileId IdOfStat(const struct stat& st)
{
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), true};
}

int OpenRetrying(const char* path, int flags, mode_t mode = 0)
{
    int fd;
    do
        fd = ::open(path, flags, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

void ClearNonBlocking(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0 && (flags & O_NONBLOCK))
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

// The names of the temporary files not yet renamed, where a signal handler
// can find them: fixed slots, each claimed and freed with one atomic store.
// Other threads may be making theirs while the handler runs, so a slot says
// when its file is being created, and once the program is ending no new one
// is begun.
constexpr int SlotCount = TemporaryFileRoom;
constexpr std::size_t NameRoom = 4096;
enum SlotState { Free, Filling, Creating, Live };
struct Slot {
    std::atomic<int> state{Free};
    std::atomic<pid_t> owner{0};  // the thread making the file
};
Slot slots[SlotCount];
// Apart from the slots, so that starting the program touches none of its
// pages: a run that makes no temporary file never pays for this room.
char slotNames[SlotCount][NameRoom];
std::atomic<bool> ending{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<pid_t>::is_always_lock_free &&
              std::atomic<bool>::is_always_lock_free);

// A slot in the Creating state for the name, or -1: none free, or the program
// is ending (then with canceled set).
int Claim(const std::string& name, bool& canceled)
{
    canceled = false;
    if (name.size() >= NameRoom)
        return -1;
    for (int i = 0; i < SlotCount; ++i) {
        int expected = Free;
        if (!slots[i].state.compare_exchange_strong(expected, Filling))
            continue;
        if (!ending.load()) {
            std::memcpy(slotNames[i], name.c_str(), name.size() + 1);
            slots[i].owner.store(::gettid(), std::memory_order_relaxed);
            // Published before ending is looked at again: either the handler
            // sees this slot, or this thread sees that it is ending.
            slots[i].state.store(Creating);
            if (!ending.load())
                return i;
        }
        slots[i].state.store(Free);
        canceled = true;
        return -1;
    }
    return -1;
}

void Release(int slot)
{
    if (slot >= 0)
        slots[slot].state.store(Free, std::memory_order_release);
}

std::string RandomSuffix()
{
    static constexpr char Letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 random([] {
        std::random_device device;
        return (static_cast<std::uint64_t>(device()) << 32) ^ device() ^
               static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
               static_cast<std::uint64_t>(::getpid());
    }());
    std::string suffix(6, 'x');
    for (char& c : suffix)
        c = Letters[random() % (sizeof Letters - 1)];
    return suffix;
}

// Renames within a folder without replacing an existing file; EEXIST when
// one is there.
int RenameNoReplace(int folder, const char* from, const char* to)
{
#if defined(__linux__) && defined(RENAME_NOREPLACE)
    if (::renameat2(folder, from, folder, to, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return -1;
#endif
    // A file system without it: a hard link is made only where no name is.
    if (::linkat(folder, from, folder, to, 0) == 0) {
        ::unlinkat(folder, from, 0);
        return 0;
    }
    if (errno == EEXIST)
        return -1;
    struct stat st {};
    if (::fstatat(folder, to, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return -1;
    }
    return ::renameat(folder, from, folder, to);
}

std::string FolderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The descriptor of our own that a name such as /dev/stdout or /dev/fd/3
// leads to, or -1. Such a name stands for the open file, with its offset
// and append mode: replacing the file it shows would throw away what the
// shell's ">>" meant to keep.
int OwnDescriptorNamed(const std::string& path)
{
    const std::string ours = "/proc/" + std::to_string(::getpid()) + "/fd";
    std::string name = path;
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st {};
        if (::lstat(name.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return -1;
        const std::string folder = FolderOf(name);
        if (char* resolved = ::realpath(folder.c_str(), nullptr)) {
            const bool fds = ours == resolved;
            std::free(resolved);
            if (fds) {
                const std::string number = name.substr(name.rfind('/') + 1);
                if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos)
                    return -1;
                return std::atoi(number.c_str());
            }
        }
        char target[NameRoom];
        const ssize_t n = ::readlink(name.c_str(), target, sizeof target - 1);
        if (n <= 0)
            return -1;
        target[n] = '\0';
        name = target[0] == '/' ? std::string(target) : folder + "/" + target;
    }
    return -1;
}

} // namespace

FileId IdOf(const fs::path& path)
{
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0)
        return {};
    return IdOfStat(st);
}

// ---- input -------------------------------------------------------------------

struct InputFile::Impl {
    int fd = -1;
    bool owned = false;
    bool regular = false;
    std::uint64_t size = 0;
    FileId id;
    off_t start = -1;  // where Rewind goes back to; -1 when it cannot

    ~Impl()
    {
        if (owned && fd >= 0)
            ::close(fd);
    }

    std::error_code Adopt(int descriptor, bool own, Accept accept)
    {
        fd = descriptor;
        owned = own;
        struct stat st {};
        if (::fstat(fd, &st) != 0)
            return LastError();
        if (S_ISDIR(st.st_mode))
            return std::make_error_code(std::errc::is_a_directory);
        regular = S_ISREG(st.st_mode);
        if (!regular && accept == Accept::RegularOnly)
            return make_error_code(Error::not_regular);
        id = IdOfStat(st);
        if (regular) {
            size = static_cast<std::uint64_t>(st.st_size);
            // A file we opened starts at its start; one handed to us may not.
            start = own ? 0 : ::lseek(fd, 0, SEEK_CUR);
#if defined(POSIX_FADV_SEQUENTIAL)
            // Read-ahead matters for a big file only; a small one is read in one go.
            if (size >= ReadAheadFrom)
                ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
        }
        return {};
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
    if (accept == Accept::RegularOnly) {
        // A device may act on being opened: refused by name first, and again
        // on the opened file, for a name that changed hands meanwhile.
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0)
            return LastError();
        if (S_ISDIR(st.st_mode))
            return std::make_error_code(std::errc::is_a_directory);
        if (!S_ISREG(st.st_mode))
            return make_error_code(Error::not_regular);
    }
    // Non-blocking where only a regular file will do, so that a FIFO put in
    // the file's place cannot hang the open; a stream waits for its writer.
    const int fd = OpenRetrying(path.c_str(), O_RDONLY | O_CLOEXEC | (accept == Accept::RegularOnly ? O_NONBLOCK : 0));
    if (fd < 0)
        return LastError();
    const auto ec = impl_->Adopt(fd, true, accept);
    // A regular file's reads never block whatever the flag says.
    if (!ec && !impl_->regular)
        ClearNonBlocking(fd);
    return ec;
}

std::error_code InputFile::OpenStandardInput()
{
    impl_ = std::make_unique<Impl>();
    return impl_->Adopt(0, false, Accept::AnyButFolder);
}

bool InputFile::IsOpen() const { return impl_->fd >= 0; }
bool InputFile::IsRegular() const { return impl_->regular; }
std::uint64_t InputFile::Size() const { return impl_->size; }
FileId InputFile::Id() const { return impl_->id; }
bool InputFile::CanRewind() const { return impl_->start >= 0; }

std::error_code InputFile::Rewind()
{
    if (impl_->start < 0)
        return std::make_error_code(std::errc::invalid_seek);
    if (::lseek(impl_->fd, impl_->start, SEEK_SET) != impl_->start)
        return LastError();
    return {};
}

std::error_code InputFile::Read(std::uint8_t* buffer, std::size_t n, std::size_t& got)
{
    got = 0;
    while (got < n) {
        const ssize_t r = ::read(impl_->fd, buffer + got, n - got);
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

std::error_code InputFile::ReadSome(std::uint8_t* buffer, std::size_t n, std::size_t& got)
{
    got = 0;
    ssize_t r;
    do
        r = ::read(impl_->fd, buffer, n);
    while (r < 0 && errno == EINTR);
    if (r < 0)
        return LastError();
    got = static_cast<std::size_t>(r);
    return {};
}

// ---- output ------------------------------------------------------------------

namespace {

std::atomic<bool> namedOnly{false};

// A hidden name for a temporary file beside base that stays short whatever
// base is, so that every name the system allows can be replaced.
std::string TemporaryName(const std::string& base)
{
    std::size_t keep = std::min<std::size_t>(base.size(), 24);
    while (keep > 0 && keep < base.size() && (static_cast<unsigned char>(base[keep]) & 0xC0) == 0x80)
        --keep;  // not inside a letter
    std::string name;
    name.reserve(keep + 8);
    name.push_back('.');
    name.append(base, 0, keep);
    name.push_back('.');
    name.append(RandomSuffix());
    return name;
}

// The file's extended attributes (user attributes, ACLs, security labels)
// onto fd, as far as we may set them.
void CopyAttributes(const std::string& from, int fd)
{
    ssize_t size = ::llistxattr(from.c_str(), nullptr, 0);
    if (size <= 0)
        return;
    std::string names(static_cast<std::size_t>(size), '\0');
    size = ::llistxattr(from.c_str(), names.data(), names.size());
    if (size <= 0)
        return;
    names.resize(static_cast<std::size_t>(size));
    std::string value;
    for (std::size_t at = 0; at < names.size();) {
        const char* name = names.c_str() + at;
        at += std::strlen(name) + 1;
        const ssize_t n = ::lgetxattr(from.c_str(), name, nullptr, 0);
        if (n < 0)
            continue;
        value.resize(static_cast<std::size_t>(n));
        const ssize_t got = ::lgetxattr(from.c_str(), name, value.data(), value.size());
        if (got >= 0)
            (void)::fsetxattr(fd, name, value.data(), static_cast<std::size_t>(got), 0);
    }
}

// Links an unnamed file into folder under name; EEXIST when a name is there.
int LinkUnnamed(int fd, int folder, const char* name)
{
    if (::linkat(fd, "", folder, name, AT_EMPTY_PATH) == 0)
        return 0;
    if (errno == EEXIST)
        return -1;
    // Without the right to link by descriptor, the descriptor's name in /proc.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    return ::linkat(AT_FDCWD, self.c_str(), folder, name, AT_SYMLINK_FOLLOW);
}

bool NoUnnamedFiles(int e)
{
    return e == EOPNOTSUPP || e == EISDIR || e == EINVAL || e == ENOENT || e == ENOSYS;
}

} // namespace

void UseNamedTemporaries() { namedOnly.store(true); }

namespace {

// A folder opened for outputs; closed once no output nor Folders holds it.
struct HeldFolder {
    int fd = -1;
    FileId id;
    HeldFolder(int descriptor, FileId identity) : fd(descriptor), id(identity) {}
    ~HeldFolder() { ::close(fd); }
    HeldFolder(const HeldFolder&) = delete;
    HeldFolder& operator=(const HeldFolder&) = delete;
};

} // namespace

struct Folders::Impl {
    struct Entry {
        std::string path;
        std::shared_ptr<const HeldFolder> folder;
    };
    // A batch mostly has one folder; a few are kept for one that mixes them.
    static constexpr std::size_t Most = 8;
    std::vector<Entry> entries;

    // The folder opened before under path, if path still leads to it: looked
    // up now, as opening it by name now would.
    std::shared_ptr<const HeldFolder> Find(const std::string& path)
    {
        for (auto e = entries.begin(); e != entries.end(); ++e) {
            if (e->path != path)
                continue;
            struct stat st {};
            if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && IdOfStat(st).Same(e->folder->id))
                return e->folder;
            entries.erase(e);
            return nullptr;
        }
        return nullptr;
    }

    // Keeps fd, just opened under path, for the outputs to come; null (fd
    // still the caller's) when its identity cannot be had.
    std::shared_ptr<const HeldFolder> Keep(const std::string& path, int fd)
    {
        struct stat st {};
        if (::fstat(fd, &st) != 0)
            return nullptr;
        if (entries.size() >= Most)
            entries.erase(entries.begin());
        entries.push_back({path, std::make_shared<const HeldFolder>(fd, IdOfStat(st))});
        return entries.back().folder;
    }
};

Folders::Folders() : impl_(std::make_unique<Impl>()) {}
Folders::~Folders() = default;

struct OutputFile::Impl {
    int fd = -1;
    bool owned = true;
    bool regular = false;
    bool reserved = false;
    bool flushed = false;
    bool unnamed = false;  // a temporary file with no name yet
    std::uint64_t written = 0;
    FileId id, target, expect;
    mutable FileId folderId;  // looked up when asked for
    int folder = -1;       // where a temporary file takes its name
    std::shared_ptr<const HeldFolder> held;  // folder's owner when it is kept for other outputs
    std::string base;      // that name, in folder
    std::string folderPath;
    std::string temp;      // a named temporary file, in folder (for messages and signals: tempPath)
    std::string tempPath;
    int slot = -1;

    ~Impl()
    {
        Abandon();
        CloseFolder();
    }

    void CloseFolder()
    {
        if (held)
            held.reset();
        else if (folder >= 0)
            ::close(folder);
        folder = -1;
    }

    void GiveBackReserve()
    {
        // Truncating to the size it has releases the blocks set aside past it.
        if (reserved && fd >= 0) {
            // Nothing is lost when it fails: the room is only not given back.
            [[maybe_unused]] const int ignored = ::ftruncate(fd, static_cast<off_t>(written));
        }
        reserved = false;
    }

    void RemoveTemporary()
    {
        if (!temp.empty()) {
            ::unlinkat(folder, temp.c_str(), 0);
            Release(slot);
            slot = -1;
            temp.clear();
            tempPath.clear();
        }
    }

    void Abandon()
    {
        if (fd >= 0) {
            GiveBackReserve();
            if (owned)
                ::close(fd);
            fd = -1;
        }
        unnamed = false;
        RemoveTemporary();
    }

    // A temporary name in the folder, listed for the signal handler before it
    // exists; -1 with errno set, or with canceled.
    int MakeNamed(const char* linkFrom, mode_t mode, std::error_code& ec)
    {
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string name = TemporaryName(base);
            std::string path = folderPath + "/" + name;
            bool canceled = false;
            const int s = Claim(path, canceled);
            if (s < 0) {
                ec = canceled ? std::make_error_code(std::errc::operation_canceled)
                              : make_error_code(Error::too_many_temporaries);
                return -1;
            }
            int made;
            if (linkFrom)
                made = LinkUnnamed(fd, folder, name.c_str());
            else
                do
                    made = ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
                while (made < 0 && errno == EINTR);
            if (made < 0) {
                const int e = errno;
                Release(s);
                if (e == EEXIST)
                    continue;
                ec = {e, std::system_category()};
                return -1;
            }
            slots[s].state.store(Live, std::memory_order_release);
            slot = s;
            temp = std::move(name);
            tempPath = std::move(path);
            return made;
        }
        ec = std::make_error_code(std::errc::file_exists);
        return -1;
    }

    // Whether the name still leads to the file it led to when this began.
    bool StillExpected() const
    {
        if (!expect.known)
            return true;
        struct stat st {};
        return ::fstatat(folder, base.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
               IdOfStat(st).Same(expect);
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
    const FileId inputId = input.Id();
    // Looked at before opening, so that a read-only input named as the output
    // is refused as itself rather than as a file we may not write.
    if (IdOf(path).Same(inputId)) {
        same_file = true;
        return make_error_code(Error::same_file);
    }
    // Opened without O_TRUNC: only once we know it is not the input may it be
    // emptied. O_NONBLOCK keeps a FIFO without a reader from hanging the
    // window; it is cleared again below.
    const int fd = OpenRetrying(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0)
        return LastError();
    ClearNonBlocking(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        auto ec = LastError();
        ::close(fd);
        return ec;
    }
    // Again on the open file: the name may have changed hands in between.
    if (IdOfStat(st).Same(inputId)) {
        ::close(fd);
        same_file = true;
        return make_error_code(Error::same_file);
    }
    if (S_ISREG(st.st_mode) && st.st_size != 0 && ::ftruncate(fd, 0) != 0) {
        auto ec = LastError();
        ::close(fd);
        return ec;
    }
    impl_->fd = fd;
    impl_->regular = S_ISREG(st.st_mode);
    impl_->id = IdOfStat(st);
    return {};
}

std::error_code OutputFile::CreateReplacing(const fs::path& path, Links links, FileId expect, bool free,
                                            Folders* folders)
{
    impl_ = std::make_unique<Impl>();
    Impl& o = *impl_;
    if (path.empty())
        return make_error_code(Error::empty_name);
    std::string name = path.string();
    auto direct = [&](int fd) -> std::error_code {
        struct stat opened {};
        if (fd < 0 || ::fstat(fd, &opened) != 0) {
            auto ec = LastError();
            if (fd >= 0)
                ::close(fd);
            return ec;
        }
        o.fd = fd;
        o.id = IdOfStat(opened);
        o.regular = S_ISREG(opened.st_mode);
        return {};
    };
    struct stat st {};
    // Looking up a name that is not there takes the folder's lock on some
    // file systems, where many files made side by side would wait for it.
    bool exists = !free && ::lstat(name.c_str(), &st) == 0;
    if (!exists && !free && errno != ENOENT)
        return LastError();
    const bool follow = links == Links::Follow;
    if (exists && S_ISLNK(st.st_mode)) {
        if (const int own = OwnDescriptorNamed(name); own >= 0)
            return direct(::fcntl(own, F_DUPFD_CLOEXEC, 3));
        if (follow) {
            exists = ::stat(name.c_str(), &st) == 0;
            if (!exists && errno != ENOENT)
                return LastError();
        }
    }
    if (expect.known && !(exists && S_ISREG(st.st_mode) && IdOfStat(st).Same(expect)))
        return make_error_code(Error::changed);
    if (exists && S_ISDIR(st.st_mode))
        return std::make_error_code(std::errc::is_a_directory);
    // A link to be replaced is a name like any other; what it names is no concern.
    const bool replaced = exists && S_ISREG(st.st_mode);
    if (exists && !replaced && !S_ISLNK(st.st_mode))
        // A device, a FIFO or a terminal has no place to rename into.
        return direct(OpenRetrying(name.c_str(), O_WRONLY | O_CLOEXEC));
    if (replaced && follow) {
        // Through a link, the file it names is replaced, not the link.
        if (char* resolved = ::realpath(name.c_str(), nullptr)) {
            name = resolved;
            std::free(resolved);
        }
    }
    if (replaced)
        o.target = IdOfStat(st);
    o.expect = expect;
    const auto slash = name.rfind('/');
    o.folderPath = slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
    o.base = slash == std::string::npos ? name : name.substr(slash + 1);
    if (folders)
        o.held = folders->impl_->Find(o.folderPath);
    if (o.held) {
        o.folder = o.held->fd;
        o.folderId = o.held->id;
    } else {
        o.folder = OpenRetrying(o.folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (o.folder < 0)
            return LastError();
        if (folders && (o.held = folders->impl_->Keep(o.folderPath, o.folder)))
            o.folderId = o.held->id;
    }
    // A new file gets the mode a plain create would give it; one that stands
    // for an existing file is kept private until it has that file's mode.
    const mode_t mode = replaced ? 0600 : 0666;
    int fd = -1;
    if (!namedOnly.load()) {
        do
            fd = ::openat(o.folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
        while (fd < 0 && errno == EINTR);
        if (fd < 0 && !NoUnnamedFiles(errno))
            return LastError();

    }
    o.unnamed = fd >= 0;
    if (fd < 0) {
        std::error_code ec;
        fd = o.MakeNamed(nullptr, mode, ec);
        if (fd < 0)
            return ec;
    }
    o.fd = fd;
    o.regular = true;
    // A new unnamed file can be no other file: it needs no identity.
    if (!o.unnamed) {
        struct stat opened {};
        if (::fstat(fd, &opened) != 0) {
            auto ec = LastError();
            o.Abandon();
            return ec;
        }
        o.id = IdOfStat(opened);
    }
    if (replaced) {
        // The owner first: a change of owner clears the set-id bits. Only
        // root may give a file away; the mode is kept all the same.
        [[maybe_unused]] const int ignored = ::fchown(fd, st.st_uid, st.st_gid);
        if (::fchmod(fd, st.st_mode & 07777) != 0) {
            auto ec = LastError();
            o.Abandon();
            return ec;
        }
        CopyAttributes(name, fd);
    }
    return {};
}

std::error_code OutputFile::OpenStandardOutput()
{
    impl_ = std::make_unique<Impl>();
    impl_->fd = 1;
    impl_->owned = false;
    struct stat st {};
    if (::fstat(1, &st) != 0) {
        impl_->fd = -1;
        return LastError();
    }
    impl_->id = IdOfStat(st);
    impl_->regular = S_ISREG(st.st_mode);
    return {};
}

bool OutputFile::Replacing() const { return impl_->unnamed || !impl_->temp.empty(); }
bool OutputFile::IsRegular() const { return impl_->regular; }

bool OutputFile::IsFileOf(const InputFile& input) const
{
    if (!input.IsRegular())
        return false;
    const FileId in = input.Id();
    return in.Same(impl_->id) || in.Same(impl_->target);
}

void OutputFile::Reserve(std::uint64_t size)
{
#if defined(__linux__)
    // Keeps the size, so the file still holds exactly what was written. Only
    // a file that dies with the program may hold room it does not use: a
    // named one would keep it after a kill. Even a failed attempt may have set
    // some room aside, so it is given back all the same.
    if (impl_->unnamed && size >= ReserveFrom && impl_->fd >= 0) {
        (void)::fallocate(impl_->fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size));
        impl_->reserved = true;
    }
#else
    (void)size;
#endif
}

std::error_code OutputFile::Write(const std::uint8_t* buffer, std::size_t n, std::size_t& done)
{
    done = 0;
    while (done < n) {
        const ssize_t w = ::write(impl_->fd, buffer + done, n - done);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return LastError();
        }
        if (w == 0)
            return std::make_error_code(std::errc::no_space_on_device);
        done += static_cast<std::size_t>(w);
        impl_->written += static_cast<std::uint64_t>(w);
    }
    return {};
}

std::uint64_t OutputFile::Written() const { return impl_->written; }

std::error_code OutputFile::Close()
{
    FinishStep step;
    return Finish(true, step);
}

std::error_code OutputFile::Flush()
{
    Impl& o = *impl_;
    if (o.fd < 0 || !Replacing() || o.flushed)
        return {};
    o.GiveBackReserve();
    if (::fsync(o.fd) != 0)
        return LastError();
    o.flushed = true;
    return {};
}

std::error_code OutputFile::Finish(bool replaceExisting, FinishStep& step, bool flushFolder)
{
    Impl& o = *impl_;
    step = FinishStep::Done;
    if (o.fd < 0)
        return {};
    if (!Replacing()) {
        const int fd = o.fd;
        o.fd = -1;
        if (o.owned && ::close(fd) != 0 && errno != EINTR) {
            step = FinishStep::Flush;
            return LastError();
        }
        return {};
    }
    auto failed = [&](FinishStep at, int e) -> std::error_code {
        o.Abandon();
        step = at;
        return {e, std::system_category()};
    };
    if (const auto ec = Flush())
        return failed(FinishStep::Flush, ec.value());
    if (!o.StillExpected()) {
        failed(FinishStep::Changed, 0);
        return make_error_code(Error::changed);
    }
    if (o.unnamed) {
        // Straight to its name where that is free; else under a temporary
        // name first, which then replaces the old file in one step.
        if (LinkUnnamed(o.fd, o.folder, o.base.c_str()) == 0) {
            o.unnamed = false;
        } else {
            const int e = errno;
            if (e != EEXIST)
                return failed(FinishStep::Rename, e);
            if (!replaceExisting)
                return failed(FinishStep::Exists, e);
            std::error_code ec;
            if (o.MakeNamed(o.base.c_str(), 0, ec) < 0)
                return failed(FinishStep::Rename, ec.category() == std::system_category() ? ec.value() : EEXIST);
            o.unnamed = false;
        }
    }
    // Its data reached the disk with the flush: nothing is left for close to report.
    ::close(o.fd);
    o.fd = -1;
    if (!o.temp.empty()) {
        const int renamed = replaceExisting ? ::renameat(o.folder, o.temp.c_str(), o.folder, o.base.c_str())
                                            : RenameNoReplace(o.folder, o.temp.c_str(), o.base.c_str());
        if (renamed != 0) {
            const int e = errno;
            step = e == EEXIST && !replaceExisting ? FinishStep::Exists : FinishStep::Rename;
            o.RemoveTemporary();
            return {e, std::system_category()};
        }
        Release(o.slot);
        o.slot = -1;
        o.temp.clear();
        o.tempPath.clear();
    }
    if (!flushFolder)
        return {};
    if (const auto ec = FlushFolder()) {
        step = FinishStep::FlushFolder;
        return ec;
    }
    return {};
}

std::error_code OutputFile::FlushFolder()
{
    Impl& o = *impl_;
    if (o.folder < 0)
        return {};
    // The new name lives in the folder: flushed too, or a crash may bring
    // the old file back.
    std::error_code ec;
    if (::fsync(o.folder) != 0 && errno != EINVAL && errno != EROFS)
        ec = LastError();
    o.CloseFolder();
    return ec;
}

FileId OutputFile::FolderId() const
{
    const Impl& o = *impl_;
    if (o.folder < 0)
        return {};
    struct stat st {};
    if (!o.folderId.known && ::fstat(o.folder, &st) == 0)
        o.folderId = IdOfStat(st);
    return o.folderId;
}

void OutputFile::Abandon() { impl_->Abandon(); }

void RemoveTemporaryFiles() noexcept
{
    ending.store(true);
    const pid_t self = ::gettid();
    for (int i = 0; i < SlotCount; ++i) {
        Slot& slot = slots[i];
        int state = slot.state.load();
        // Another thread's open is about to make the file or fail: waited for,
        // but not forever (that thread may be held in a handler of its own).
        for (long spins = 0; state == Creating && slot.owner.load(std::memory_order_relaxed) != self &&
                             spins < 100'000'000;
             ++spins)
            state = slot.state.load();
        // This thread's own may or may not exist yet; it is not made after this.
        if (state == Live || state == Creating)
            ::unlink(slotNames[i]);
    }
}

void IgnoreFileSizeSignal() { std::signal(SIGXFSZ, SIG_IGN); }

} // namespace recode::io
