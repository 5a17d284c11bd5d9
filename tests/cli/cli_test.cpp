// ruconv-cli as a process: the bytes of every direction against the core,
// pipes, the beside and in-place modes (with real write and rename failures),
// refusals, usage errors, detection on real Russian text, the progress line,
// and batches done side by side.

#include <fcntl.h>
#include <iconv.h>
#include <linux/fs.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "recode/rules.h"
#include "tests/temp_folder.h"

// Runs the converter program as a child process and checks its exit status, both its output
// streams and the files it leaves behind. Most tests lay files out in a folder of their own, call
// RunCli with arguments and a RunSetup, and compare the Outcome with bytes computed apart from the
// program: by the core's RecodeByte for -d, by iconv for named character sets. Tests that must
// signal the child while it runs spawn it themselves, since RunCli returns only after the child
// has ended. Environment variables that start with RUCONV_CLI_ steer the program from a test, so
// inherited ones are dropped before each start.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// The path comes from a macro set by the build. Runs with InFolder change the child's folder
// before the program is started, so a relative path here would be looked up from the test's folder
// and not from where the tests were begun.
const std::string Program = RUCONV_CLI_PATH;

// What one run gave. Both texts are the raw bytes from the pipes, so they may hold zero bytes or
// text in a page other than UTF-8; a stream that was sent to a descriptor of the test's own leaves
// its text empty here.
struct Outcome {
    // Stays at -1 when the program could not be started. No exit status has that value, so a
    // failed start can't pass for the 0, 1 or 2 the tests look for.
    int status = -1;
    std::string out;
    std::string err;
};

// Gives the bytes as they are, without touching line ends. A file that is missing or can't be
// opened gives an empty string and no failure, so a test that must tell a missing output from an
// empty one has to ask fs::exists as well.
std::string ReadFile(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

// Creates the file or empties and refills the one that is there. The existing file stays the same
// inode, so writing to a name that is a link, or one of several hard links, changes the file
// behind it; tests that lay files out again remove such names first. The assertion leaves only
// this helper, not the test that called it.
void WriteFile(const fs::path& path, const std::string& data)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << data;
    ASSERT_TRUE(file.good()) << path;
}

// Everything up to the end; afterFirst, if set, runs once the first bytes came.
std::string ReadFd(int fd, const std::function<void()>& afterFirst = {})
{
    // Reads on until the other end is closed and so blocks as long as any process still holds a
    // write end. That makes closing the test's own copies a precondition for each caller.
    std::string text;
    char chunk[65536];
    for (;;) {
        const ssize_t r = ::read(fd, chunk, sizeof chunk);
        // A signal caught by the test process may break off a read; that is neither an end nor an
        // error, so the read is tried again.
        if (r < 0 && errno == EINTR)
            continue;
        // Zero is the end of a pipe. An error ends the reading too: the master side of a terminal
        // reports EIO, not zero, once its slave side is closed everywhere, and the text read so
        // far is what the caller wants.
        if (r <= 0)
            break;
        // Asked before the append, when the text is still empty only on the first round;
        // afterwards it would be false every time. While afterFirst runs nothing is read here, so
        // the program can write no more than the pipe holds and then has to wait.
        const bool first = text.empty();
        text.append(chunk, static_cast<std::size_t>(r));
        if (first && afterFirst)
            afterFirst();
    }
    return text;
}

// Everything about a run that is not an argument of the program. Each setter changes one field and
// returns the object, so settings can be chained on a temporary inside the call to RunCli; to keep
// a setup for longer it must be copied into a variable, as the chain gives only a reference.
// Descriptors handed over stay the caller's, who closes them after the run.
struct RunSetup {
    std::string input;                       // fed through a pipe
    std::map<std::string, std::string> env;  // added to the environment
    fs::path cwd;                            // empty: the test's own
    // A negative number means that the pipe is used. With a descriptor given here the input pipe
    // is still made, but the program is not joined to it, so input should be left empty.
    int stdinFd = -1;                        // given instead of the input's pipe
    // With this set, Outcome::out comes back empty, since the program never gets the pipe that is
    // read for it. The same holds for stderrFd and Outcome::err.
    int stdoutFd = -1;                       // given instead of a pipe
    int stderrFd = -1;
    // Put before the program's path, as in {"prlimit", "--fsize=100000", "--"}: the wrapper sets
    // its limit and then executes the program in its own process, so the limit holds for the
    // program and the status is the program's own.
    std::vector<std::string> wrapper;        // a command that runs the program
    std::function<void()> afterFirstOutput;  // while the program waits to write more

    RunSetup& Input(std::string text) { input = std::move(text); return *this; }
    RunSetup& Env(std::map<std::string, std::string> values) { env = std::move(values); return *this; }
    RunSetup& InFolder(fs::path folder) { cwd = std::move(folder); return *this; }
    RunSetup& StdinFrom(int fd) { stdinFd = fd; return *this; }
    RunSetup& StdoutTo(int fd) { stdoutFd = fd; return *this; }
    RunSetup& StderrTo(int fd) { stderrFd = fd; return *this; }
    RunSetup& Through(std::vector<std::string> command) { wrapper = std::move(command); return *this; }
    RunSetup& AfterFirstOutput(std::function<void()> action) { afterFirstOutput = std::move(action); return *this; }
};

// Runs the program with args, feeding input on a pipe and collecting what it
// writes to standard output and standard error.
Outcome RunCli(const std::vector<std::string>& args, const RunSetup& setup = RunSetup())
{
    int inPipe[2], outPipe[2], errPipe[2];
    // Close-on-exec keeps the pipes' original descriptors out of the child, which gets just the
    // copies made onto 0, 1 and 2. If the child inherited the write end of its own input pipe, it
    // would never see the end of its input and both sides would wait for ever.
    EXPECT_EQ(::pipe2(inPipe, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(outPipe, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(errPipe, O_CLOEXEC), 0);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The folder is changed in the child only; the test process has one working folder for all its
    // threads and must keep it. Relative file names in the arguments are then names in that
    // folder.
    if (!setup.cwd.empty())
        posix_spawn_file_actions_addchdir_np(&actions, setup.cwd.c_str());
    // A copy made by dup2 does not carry close-on-exec, so these three survive the start of the
    // program while the descriptors they were made from do not.
    posix_spawn_file_actions_adddup2(&actions, setup.stdinFd >= 0 ? setup.stdinFd : inPipe[0], 0);
    posix_spawn_file_actions_adddup2(&actions, setup.stdoutFd >= 0 ? setup.stdoutFd : outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, setup.stderrFd >= 0 ? setup.stderrFd : errPipe[1], 2);

    // The messages are English unless a test asks for a locale: the tester's
    // own language must not change the texts compared.
    std::vector<std::string> envText;
    // The child gets the test's environment with three kinds of entry taken out: names the test
    // sets itself, which would otherwise stand there twice, the program's own RUCONV_CLI_
    // switches, and the locale variables.
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        const bool locale = name == "LANG" || name == "LANGUAGE" || name.rfind("LC_", 0) == 0;
        if (!setup.env.count(name) && name.rfind("RUCONV_CLI_", 0) != 0 && !locale)
            envText.push_back(entry);
    }
    // LC_ALL outranks LANG and LC_MESSAGES, so it may be added only when the test gives none of
    // the three. With {"LANG", "ru_RU.UTF-8"} alone nothing is added and LANG decides; with an
    // empty env the run is in C.UTF-8, where messages are English and can still hold any
    // character.
    if (!setup.env.count("LC_ALL") && !setup.env.count("LANG") && !setup.env.count("LC_MESSAGES"))
        envText.push_back("LC_ALL=C.UTF-8");
    for (const auto& [name, value] : setup.env)
        envText.push_back(name + "=" + value);
    // The pointers lead into the strings of envText, which must be complete by now: adding another
    // entry could move the strings and leave the pointers dangling. The same order is kept for
    // argText and argv below.
    std::vector<char*> envp;
    for (auto& e : envText)
        envp.push_back(e.data());
    // The list has no length of its own; the null pointer ends it, here and in argv.
    envp.push_back(nullptr);

    // The wrapper, if any, comes first and is what gets started; the program's path is then one of
    // its arguments. With no wrapper the program itself is the front of the list.
    std::vector<std::string> argText = setup.wrapper;
    argText.push_back(Program);
    argText.insert(argText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argText)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = -1;
    // The p variant searches PATH, which wrappers such as prlimit or timeout need; a path with a
    // slash is taken as it stands. The result is the error number itself, and errno is not the
    // place to look.
    const int spawned = posix_spawnp(&pid, argText.front().c_str(), &actions, nullptr, argv.data(), envp.data());
    // After this the test closes its copies of the child's three ends, whether the start worked or
    // not. Were the write ends of the output pipes kept open here, ReadFd would never reach the
    // end.
    posix_spawn_file_actions_destroy(&actions);
    ::close(inPipe[0]);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    Outcome outcome;
    // Nobody is there to read or write, so the remaining ends are closed and the untouched outcome
    // goes back with status -1; starting the threads would serve nothing.
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << Program << ": " << std::strerror(spawned);
        ::close(inPipe[1]);
        ::close(outPipe[0]);
        ::close(errPipe[0]);
        return outcome;
    }
    // Input, output and messages must move at the same time. A pipe holds only a limited amount,
    // so with a long input the program would stop at a full output pipe while the test stood at a
    // full input pipe.
    std::thread feeder([&] {
        std::size_t done = 0;
        while (done < setup.input.size()) {
            // A write may take fewer bytes than offered, so the loop goes on from where the last
            // one ended. After the loop the end is closed, which is how the program learns that
            // its input is over.
            const ssize_t w = ::write(inPipe[1], setup.input.data() + done, setup.input.size() - done);
            if (w <= 0)
                break;  // the program stopped reading
            done += static_cast<std::size_t>(w);
        }
        ::close(inPipe[1]);
    });
    // The thread fills outcome.err while this thread fills outcome.out, two separate members, and
    // the join below comes before anyone reads them.
    std::thread errReader([&] { outcome.err = ReadFd(errPipe[0]); });
    // Runs in the calling thread, so afterFirstOutput does too, and returns when the program and
    // whatever shares its output have closed it.
    outcome.out = ReadFd(outPipe[0], setup.afterFirstOutput);
    errReader.join();
    feeder.join();
    ::close(outPipe[0]);
    ::close(errPipe[0]);
    // The child is waited for only after its streams are drained; the other way round it could
    // still be blocked on a full pipe and never end.
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A death by signal is told as shells tell it: SIGKILL, number 9, gives 137. The tests expect
    // 0, 1 or 2, so a crash never looks like a refusal.
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return outcome;
}

// What the core makes of these bytes.
std::string Expected(recode::Direction direction, const std::string& in)
{
    std::string out = in;
    // The cast to unsigned char matters where char is signed: 0xC0 would otherwise reach
    // RecodeByte as a negative number turned into some other value. The length never changes, as
    // one byte always gives one byte.
    for (char& c : out)
        c = static_cast<char>(recode::RecodeByte(direction, static_cast<unsigned char>(c)));
    return out;
}

// Every byte value many times over, in an order from a fixed-value generator,
// longer than the program's blocks and not a multiple of them.
std::string AllBytes(std::size_t n)
{
    // The seed is fixed and the standard lays down what this generator gives for it, so each run
    // of the tests sees the same bytes, and a shorter result is the beginning of a longer one.
    std::mt19937 random(20260105);
    std::string text(n, '\0');
    // The first 256 bytes are 0 to 255 in order, so from n = 256 up every value is present for
    // certain. That includes the zero byte and other control codes: the modes that work file by
    // file take such a file for binary data, which is why the tests pass --binary with it.
    for (std::size_t i = 0; i < n; ++i)
        text[i] = static_cast<char>(i < 256 ? i : random() & 0xFF);
    return text;
}

// Makes the bytes of an 8-bit page from UTF-8 text and fails the test if the page lacks a
// character, so it serves for texts chosen to fit. Iconv further down gives a refusal back as a
// result instead.
std::string Recode(const std::string& utf8, const char* page)
{
    iconv_t cd = iconv_open(page, "UTF-8");
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1)) << page;
    // As many bytes as the UTF-8 text has are enough here, because a character takes at least one
    // byte there and exactly one in an 8-bit page. For UTF-16 it would not do: each ASCII letter
    // grows from one byte to two.
    std::string out(utf8.size(), '\0');
    char* in = const_cast<char*>(utf8.data());
    std::size_t inLeft = utf8.size();
    char* o = out.data();
    std::size_t outLeft = out.size();
    EXPECT_NE(iconv(cd, &in, &inLeft, &o, &outLeft), static_cast<std::size_t>(-1)) << page << ": " << std::strerror(errno);
    iconv_close(cd);
    // outLeft is what iconv did not use of the buffer. "Да" is four bytes in UTF-8 and two in
    // Windows-1251, so two are cut off.
    out.resize(out.size() - outLeft);
    return out;
}

// The two lines that a mistake on the command line must print. The reason goes in as the program
// words it, without the program's name and without a full stop.
std::string Usage(const std::string& reason)
{
    return "ruconv-cli: " + reason + "\nTry 'ruconv-cli --help' for more information.\n";
}

// Base of the tests that run the program. The test framework makes a new object for each test, and
// with it a folder of its own, so no test sees another's files.
class CliTest : public ::testing::Test {
protected:
    fs::path Path(const std::string& name) const { return dir_ / name; }
    std::string P(const std::string& name) const { return Path(name).string(); }
    // Sorted, because a directory is read in no fixed order and the tests compare whole lists.
    // Names that begin with a dot are included, which is how a temporary file left behind is
    // noticed. Folders are listed but not entered.
    std::vector<std::string> Listing() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // Must stay above dir_: members are set up in the order of their declaration, and dir_ takes
    // its value from this one.
    TempFolder temp_;
    const fs::path dir_ = temp_.path();
};

// ---- the bytes ------------------------------------------------------------

TEST_F(CliTest, EveryDirectionGivesTheCoresBytes)
{
    // Longer than a pipe's usual 64 KiB, so the program has to write several times, and with every
    // byte value in it. Standard output is a stream, where a given direction is followed even for
    // binary bytes, so no --binary is needed.
    const std::string input = AllBytes(200'000);
    WriteFile(Path("in"), input);
    // The list comes from the core, so a direction added there is tested here without a change;
    // the name passed to -d is the core's own as well.
    for (const recode::Direction d : recode::AllDirections) {
        const std::string name(recode::DirectionName(d));
        SCOPED_TRACE(name);
        const Outcome r = RunCli({"-d", name, P("in")});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        // Compared inside EXPECT_TRUE and not with EXPECT_EQ, which on failure would print both
        // sides: 200,000 bytes of binary data each. The same form is used for the other long
        // outputs.
        EXPECT_TRUE(r.out == Expected(d, input)) << "output differs from the core's";
    }
}

// iconv's account of bytes; nothing when it refuses any of them.
std::optional<std::string> Iconv(const std::string& in, const char* to, const char* from)
{
    // Unlike Recode this takes any pair of sets and reports a refusal by an empty optional, so
    // callers can ask whether a character exists in a set. An empty input gives an empty string,
    // which is a result and no refusal.
    iconv_t cd = iconv_open(to, from);
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1)) << from << " to " << to;
    // Room for the widest growth: a byte of an 8-bit page takes up to three bytes in UTF-8, an
    // ASCII byte two in UTF-16. The 16 extra bytes leave room for a byte-order mark even when the
    // input is empty.
    std::string out(4 * in.size() + 16, '\0');
    char* src = const_cast<char*>(in.data());
    std::size_t srcLeft = in.size();
    char* o = out.data();
    std::size_t outLeft = out.size();
    // Success needs both: no error and nothing left over. iconv's return value counts inexact
    // conversions, so only the value -1 is an error.
    const bool ok = iconv(cd, &src, &srcLeft, &o, &outLeft) != static_cast<std::size_t>(-1) && srcLeft == 0;
    // Closed before the result is looked at, so the descriptor is released on both ways out.
    iconv_close(cd);
    if (!ok)
        return std::nullopt;
    out.resize(out.size() - outLeft);
    return out;
}

// Ё and ё move like the other letters: a real sentence comes out as the same
// sentence in the target page.
TEST_F(CliTest, SentenceWithYoComesOutInTheTargetPageInEveryDirection)
{
    // Holds Ё and ё next to ordinary letters and ASCII, and nothing else. The directions move
    // letters and leave other bytes by their own rule, so only for such a text must -d agree with
    // a true conversion between the pages.
    const std::string sentence = "Ёлка и ёж. ЁЖИК нашёл под ёлкой жёлтый лист, а мы ещё спим.\n";
    // In the direction names W stands for Windows-1251, U for KOI8-R and D for DOS-866, the source
    // first: W_U reads CP1251 and must give what iconv writes in KOI8-R.
    const struct {
        const char *direction, *from, *to;
    } cases[] = {
        {"W_U", "CP1251", "KOI8-R"}, {"U_W", "KOI8-R", "CP1251"}, {"W_D", "CP1251", "CP866"},
        {"U_D", "KOI8-R", "CP866"},  {"D_U", "CP866", "KOI8-R"},  {"D_W", "CP866", "CP1251"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.direction);
        WriteFile(Path("in"), Recode(sentence, c.from));
        const Outcome r = RunCli({"-d", c.direction, P("in")});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, Recode(sentence, c.to));
    }
}

// Every name of each character set, and each pair of them, converts every
// character the two share as iconv does.
TEST_F(CliTest, CharsetNamesConvertEveryCommonCharacterAsIconvDoes)
{
    // The table spells the options in separate, joined, long and shortened forms and the sets in
    // capitals and small letters, so the parsing of names is tested along with the conversion. The
    // two names beside the arguments are what iconv calls the same sets.
    const struct {
        std::vector<std::string> args;
        const char* from;
        const char* to;
    } cases[] = {
        {{"-f", "cp1251", "-t", "koi8-r"}, "CP1251", "KOI8-R"},
        {{"-f", "windows-1251", "-t", "koi8"}, "CP1251", "KOI8-R"},
        {{"--from-code=KOI8-R", "--to-code=CP1251"}, "KOI8-R", "CP1251"},
        {{"-fkoi8", "-tW"}, "KOI8-R", "CP1251"},
        {{"-f", "W", "-t", "D"}, "CP1251", "CP866"},
        {{"--from", "u", "--to", "ibm866"}, "KOI8-R", "CP866"},
        {{"-f", "ibm866", "-t", "U"}, "CP866", "KOI8-R"},
        {{"-f", "cp866", "-t", "windows-1251"}, "CP866", "CP1251"},
        {{"-f", "koi8-r", "-t", "koi8"}, "KOI8-R", "KOI8-R"},
        {{"-f", "CP1251", "-t", "UTF-8"}, "CP1251", "UTF-8"},
        {{"-f", "koi8-r", "-t", "utf8"}, "KOI8-R", "UTF-8"},
        {{"-f", "D", "-t", "Utf-8"}, "CP866", "UTF-8"},
        {{"-f", "utf-8", "-t", "cp1251"}, "UTF-8", "CP1251"},
        {{"-f", "UTF8", "-t", "koi8-r"}, "UTF-8", "KOI8-R"},
        {{"-f", "utf-8", "-t", "cp866"}, "UTF-8", "CP866"},
        {{"-f", "utf-8", "-t", "utf-8"}, "UTF-8", "UTF-8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        // Each code of the source (for UTF-8: of Windows-1251, KOI8-R and
        // DOS-866) that the target has, in a random order, many times over.
        std::vector<std::string> characters;
        // An 8-bit source is tried with its own 256 codes. For UTF-8 there is no such list, so the
        // characters of all three pages are gathered; ASCII then comes in three times, which only
        // makes it more frequent in the random text.
        for (const char* page : {"CP1251", "KOI8-R", "CP866"}) {
            if (std::string(c.from) != "UTF-8" && page != std::string(c.from))
                continue;
            for (int b = 0; b < 256; ++b) {
                // Empty for a code that the page leaves free, such as 0x98 in Windows-1251. Such a
                // byte is skipped, since the program refuses it as invalid input and a refusal
                // would end the run.
                const auto utf8 = Iconv(std::string(1, static_cast<char>(b)), "UTF-8", page);
                // What goes into the input: the character's UTF-8 bytes when the source is UTF-8,
                // the single byte otherwise. value_or covers the free codes, which the next
                // condition drops anyway.
                const std::string source = std::string(c.from) == "UTF-8" ? utf8.value_or("") : std::string(1, static_cast<char>(b));
                // Kept only when the target has the character too. A character that the target
                // lacks makes the program stop with status 1; that behaviour has its own tests
                // below.
                if (utf8 && Iconv(*utf8, c.to, "UTF-8"))
                    characters.push_back(source);
            }
        }
        std::mt19937 random(20261222);
        std::string input;
        // Twenty thousand characters in random order put characters of different lengths at many
        // places of the program's blocks. The list is never empty, as ASCII is in every set here,
        // so the remainder is always defined.
        for (int i = 0; i < 20'000; ++i)
            input += characters[random() % characters.size()];
        WriteFile(Path("in"), input);
        std::vector<std::string> args = c.args;
        args.push_back(P("in"));
        const Outcome r = RunCli(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        // A string is compared with an optional here: had iconv refused the input, the optional
        // would be empty and unequal to any output, so the test would fail and not pass by
        // accident.
        EXPECT_TRUE(r.out == Iconv(input, c.to, c.from)) << "output differs from iconv's";
    }
}

// The other Cyrillic pages and UTF-16 under the names iconv gives them: a
// sentence that both ends can hold converts as iconv converts it, and
// UTF-16's zero bytes are no binary data.
TEST_F(CliTest, OtherCyrillicPagesAndUtf16ConvertAsIconvDoes)
{
    // Each sentence has letters that not every set holds, and the table pairs it with sets that
    // do. The Ukrainian one has ґ, which ISO-8859-5 lacks, so that page gets the Belarusian and
    // Bulgarian ones; DOS-866 gets the Russian one.
    const std::string ukrainian = "Ґанок і їжак: Єдність, 2024 р.\nДруга ї.\n";
    const std::string russian = "Съешь же ещё этих мягких французских булок, да выпей чаю.\n";
    const std::string belarusian = "Ўсё, што ёсць: Беларусь і ўсё.\n";
    const std::string bulgarian = "Ъгъл, щъркел и юнак.\n";
    const struct {
        std::vector<std::string> args;
        const char* from;
        const char* to;
        // A reference to one of the four strings above, which live until the end of the test, as
        // the table does.
        const std::string& text;
    } cases[] = {
        {{"-f", "koi8-u", "-t", "utf-8"}, "KOI8-U", "UTF-8", ukrainian},
        {{"-f", "KOI8U", "-t", "cp1251"}, "KOI8-U", "CP1251", ukrainian},
        {{"-f", "iso_8859-5", "-t", "UTF16LE"}, "ISO-8859-5", "UTF-16LE", belarusian},
        {{"-f", "MACCYRILLIC", "-t", "koi8-u"}, "MACCYRILLIC", "KOI8-U", ukrainian},
        {{"-f", "cp1125", "-t", "utf-16be"}, "CP1125", "UTF-16BE", ukrainian},
        {{"-f", "utf-16", "-t", "cp1125"}, "UTF-16", "CP1125", ukrainian},
        {{"-f", "UTF-16BE", "-t", "maccyrillic"}, "UTF-16BE", "MACCYRILLIC", bulgarian},
        {{"-f", "utf16le", "-t", "iso-8859-5"}, "UTF-16LE", "ISO-8859-5", belarusian},
        {{"-f", "utf-8", "-t", "utf-16"}, "UTF-8", "UTF-16", ukrainian},
        {{"-f", "UTF-16LE", "-t", "UTF-16BE"}, "UTF-16LE", "UTF-16BE", bulgarian},
        {{"-f", "ruscii", "-t", "866"}, "CP1125", "IBM866", russian},
        {{"-f", "cyrillic", "-t", "MS-CYRL"}, "ISO-8859-5", "CP1251", bulgarian},
        {{"-f", "cskoi8r", "-t", "mac-cyrillic"}, "KOI8-R", "MACCYRILLIC", russian},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        // The sentence as a file in the source set. For "UTF-16" iconv puts a byte-order mark in
        // front, so that row also has the program read its byte order from a mark.
        const auto input = Iconv(c.text, c.from, "UTF-8");
        ASSERT_TRUE(input);
        WriteFile(Path("in"), *input);
        std::vector<std::string> args = c.args;
        args.push_back(P("in"));
        const Outcome r = RunCli(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        // The wanted bytes are made from the same input by iconv, marks included: with UTF-16 as
        // the target iconv begins with a mark, and the program has to begin with the same one.
        EXPECT_TRUE(r.out == Iconv(*input, c.to, c.from)) << "output differs from iconv's";
    }
}

// Broken UTF-16 is invalid input at its place, the output left unmade.
TEST_F(CliTest, BrokenUtf16SaysWhereAndWritesNothing)
{
    // In "a\0b" the letter a takes bytes 0 and 1, and b at byte 2 lacks its second half: column 2,
    // byte 2. A mark counts as bytes but not as a column: after FF FE and a, the lone half of a
    // pair stands at byte 4 and still in column 2. The lengths are given because the texts hold
    // zero bytes, and the literal after \xFE is split since the a would be read as a hex digit.
    const struct {
        std::vector<std::string> args;
        std::string input;
        // Only the middle of the message; the loop adds the input's name in front and what became
        // of the output at the end. The last row is sound UTF-16 with a character that the target
        // lacks, so its message names the character and no byte offset.
        std::string message;
    } cases[] = {
        {{"-f", "utf-16le", "-t", "utf-8"}, std::string("a\0b", 3),
         "line 1, column 2, byte 2: invalid UTF-16LE input 0x62 (incomplete character)"},
        {{"-f", "utf-16be", "-t", "koi8-u"}, std::string("\0a\0\n\xDC\0", 6),
         "line 2, column 1, byte 4: invalid UTF-16BE input 0xDC 0x00"},
        {{"-f", "utf-16", "-t", "cp1251"}, std::string("\xFF\xFE" "a\0\x3D\xD8", 6),
         "line 1, column 2, byte 4: invalid UTF-16 input 0x3D 0xD8 (incomplete character)"},
        {{"-f", "utf-16le", "-t", "koi8-r"}, std::string("a\0\xAB\0", 4),
         "line 1, column 2: \xC2\xAB (U+00AB) has no code in KOI8-R"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        WriteFile(Path("in"), c.input);
        std::vector<std::string> args = c.args;
        // The output file does not exist beforehand, so a failure has to report it as not created
        // and must leave no such file behind, not even an empty one.
        args.insert(args.end(), {"-o", P("out"), P("in")});
        const Outcome r = RunCli(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "ruconv-cli: " + P("in") + ": " + c.message + "; " + P("out") + " was not created\n");
        EXPECT_FALSE(std::filesystem::exists(Path("out")));
    }
}

// --beside names the new sets' outputs as it names UTF-8's; --bom marks UTF-16 too.
TEST_F(CliTest, BesideAndBomForTheOtherSets)
{
    // The letters і and ї are U+0456 and U+0457, so UTF-16LE writes 56 04 57 04 and the big-endian
    // form swaps each pair. A mark appears in two rows for two reasons: --bom asks for it with
    // utf-16be, while plain utf-16 has one without being asked.
    const struct {
        std::vector<std::string> args;
        const char* output;
        std::string bytes;
    } cases[] = {
        {{"-f", "utf-8", "-t", "koi8-u", "--beside"}, "a_KOI8U.txt", "\xA6\xA7"},
        {{"-f", "utf-8", "-t", "iso-8859-5", "--beside"}, "a_ISO88595.txt", "\xF6\xF7"},
        {{"-f", "utf-8", "-t", "maccyrillic", "--beside"}, "a_MACCYR.txt", "\xB4\xBB"},
        {{"-f", "utf-8", "-t", "cp1125", "--beside"}, "a_CP1125.txt", "\xF7\xF9"},
        {{"-f", "utf-8", "-t", "utf-16le", "--beside"}, "a_UTF16LE.txt", std::string("\x56\x04\x57\x04", 4)},
        {{"-f", "utf-8", "-t", "utf-16be", "--beside", "--bom"}, "a_UTF16BE.txt",
         std::string("\xFE\xFF\x04\x56\x04\x57", 6)},
        {{"-f", "utf-8", "-t", "utf-16", "--beside"}, "a_UTF16.txt", std::string("\xFF\xFE\x56\x04\x57\x04", 6)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        WriteFile(Path("a.txt"), "\xD1\x96\xD1\x97");  // "ії"
        std::vector<std::string> args = c.args;
        args.push_back("a.txt");
        // Run inside the folder with a bare file name, so that the output's name is formed from a
        // relative name as well.
        const Outcome r = RunCli(args, RunSetup().InFolder(dir_));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(ReadFile(Path(c.output)), c.bytes);
        std::filesystem::remove(Path(c.output));
    }
}

TEST_F(CliTest, DirectionKeepsTheWindowsBytes)
{
    // Any byte value may come, also DOS-866's pseudo-graphics, which Windows-1251 lacks. A
    // conversion by set names would refuse them; -d follows the core's table for every byte, so
    // the status is 0 and the core is the measure, not iconv.
    const std::string input = AllBytes(3000);
    WriteFile(Path("in"), input);
    const Outcome r = RunCli({"--direction=D_W", P("in")});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out == Expected(recode::D_W, input));
}

// ---- pipes and several inputs ---------------------------------------------

TEST_F(CliTest, StandardInputToStandardOutput)
{
    // More than a pipe holds at once, so the program must read and write by turns. No file name
    // and a lone "-" have to mean the same thing.
    const std::string input = AllBytes(300'000);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-d", "U_W"}, std::vector<std::string>{"-d", "U_W", "-"}}) {
        const Outcome r = RunCli(args, RunSetup().Input(input));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(r.out == Expected(recode::U_W, input));
    }
}

// The program streams: a long input passes through an address space far
// smaller than itself.
TEST_F(CliTest, MemoryDoesNotGrowWithTheInput)
{
#if defined(__SANITIZE_ADDRESS__)
    // Leaves the whole test; the two runs below need the small address space to mean anything.
    GTEST_SKIP() << "the sanitizer reserves more address space than the limit";
#endif
    // One block repeated 64 times makes 64 MiB of input. The limit of 33,554,432 bytes is 32 MiB
    // for everything the program maps, its libraries included, so holding the input in memory, or
    // even half of it, can't succeed.
    const std::string block = AllBytes(1 << 20);
    std::string input;
    for (int i = 0; i < 64; ++i)
        input += block;
    Outcome r = RunCli({"-d", "D_W"}, RunSetup().Input(input).Through({"prlimit", "--as=33554432", "--"}));
    EXPECT_EQ(r.status, 0) << r.err;
    // The length is checked on its own as well, since its failure prints two numbers that tell how
    // far the program got.
    EXPECT_EQ(r.out.size(), input.size());
    EXPECT_TRUE(r.out == Expected(recode::D_W, input));

    // Every byte is a character of DOS-866: the conversion to UTF-8 streams too.
    r = RunCli({"-f", "cp866", "-t", "utf-8"}, RunSetup().Input(input).Through({"prlimit", "--as=33554432", "--"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out == Iconv(input, "UTF-8", "CP866")) << "output differs from iconv's";
}

TEST_F(CliTest, InputsAreJoinedInOrderAndDashIsStandardInput)
{
    // The three pieces carry different letters and words, so a wrong order, a piece left out or
    // one done twice shows in the joined result.
    WriteFile(Path("a"), "\xC0\xC1 first\n");
    WriteFile(Path("b"), "\xDE\xDF last\n");
    const std::string piped = "\xE0 middle\n";
    const Outcome r = RunCli({"-d", "W_U", P("a"), "-", P("b")}, RunSetup().Input(piped));
    EXPECT_EQ(r.status, 0);
    // The expected text is joined first and recoded as a whole. As each byte is recoded by itself,
    // it makes no difference where one input ends and the next begins.
    EXPECT_EQ(r.out, Expected(recode::W_U, ReadFile(Path("a")) + piped + ReadFile(Path("b"))));
}

TEST_F(CliTest, OutputOptionWritesTheFile)
{
    const std::string input = AllBytes(70'000);
    WriteFile(Path("in"), input);
    // The new content is 70,000 bytes long; writing over the old one without cutting it would
    // leave 130,000 letters x behind it.
    WriteFile(Path("out"), std::string(200'000, 'x'));  // longer: must be emptied first
    const Outcome r = RunCli({"-d", "D_U", "-o", P("out"), P("in")});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(ReadFile(Path("out")) == Expected(recode::D_U, input));
}

TEST_F(CliTest, EmptyInputGivesEmptyOutput)
{
    // An empty input is no error: the output has to be made and be empty. Its existence is asked
    // separately because ReadFile gives an empty string for a missing file too.
    WriteFile(Path("empty"), "");
    EXPECT_EQ(RunCli({"-d", "W_U", "-o", P("out"), P("empty")}).status, 0);
    EXPECT_TRUE(fs::exists(Path("out")));
    EXPECT_EQ(fs::file_size(Path("out")), 0u);
}

// ---- beside each input -----------------------------------------------------

TEST_F(CliTest, BesideNamesEachOutputAsTheWindowDoes)
{
    // The dot in the folder's name must not be taken for the start of the file's extension:
    // sub.dir/notes becomes sub.dir/notes_KOI8 and nothing is put after "sub".
    fs::create_directory(Path("sub.dir"));
    // For KOI8-R and Windows-1251 a suffix goes in front of the last dot, for DOS-866 the
    // extension itself becomes 866. So report.2.txt gives report.2_1251.txt, "archive." keeps its
    // bare dot at the end, and .profile, whose only dot is its first character, gets the suffix in
    // front.
    const struct {
        std::string input;
        recode::Direction direction;
        std::string output;
    } cases[] = {
        {"letter.txt", recode::W_U, "letter_KOI8.txt"},
        {"letter.txt", recode::D_U, "letter_KOI8.txt"},
        {"letter.txt", recode::U_W, "letter_1251.txt"},
        {"letter.txt", recode::D_W, "letter_1251.txt"},
        {"letter.txt", recode::W_D, "letter.866"},
        {"letter.txt", recode::U_D, "letter.866"},
        {"report.2.txt", recode::U_W, "report.2_1251.txt"},
        {"archive.", recode::W_U, "archive_KOI8."},
        {".profile", recode::W_U, "_KOI8.profile"},
        {"README", recode::U_W, "README_1251"},
        {"README", recode::W_D, "README.866"},
        {"sub.dir/notes", recode::W_U, "sub.dir/notes_KOI8"},
    };
    const std::string input = AllBytes(1000);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input + " " + std::string(recode::DirectionName(c.direction)));
        WriteFile(Path(c.input), input);
        // Two rows lead to the same output, as letter.txt gives letter_KOI8.txt from W_U and from
        // D_U. --beside refuses a name that exists, so the result of an earlier row has to go
        // first.
        fs::remove(Path(c.output));
        // The input holds zero bytes and other control codes; without --binary the program would
        // take the file for binary data and leave it.
        const Outcome r = RunCli({"-d", std::string(recode::DirectionName(c.direction)), "--binary", "--beside", P(c.input)});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(ReadFile(Path(c.output)) == Expected(c.direction, input));
        EXPECT_TRUE(ReadFile(Path(c.input)) == input) << "the input changed";
    }
}

TEST_F(CliTest, BesideWorksWithRelativeNamesInTheCurrentFolder)
{
    WriteFile(Path("a.txt"), "\xCF\xF0\xE8\xE2\xE5\xF2");  // Привет in 1251
    WriteFile(Path("b.txt"), "\xE0");
    const Outcome r = RunCli({"-f", "cp1251", "-t", "koi8-r", "-b", "a.txt", "b.txt"}, RunSetup().InFolder(dir_));
    EXPECT_EQ(r.status, 0) << r.err;
    // The KOI8-R bytes are written out by hand, so this check depends neither on the core's table
    // nor on iconv.
    EXPECT_EQ(ReadFile(Path("a_KOI8.txt")), "\xF0\xD2\xC9\xD7\xC5\xD4");
    EXPECT_EQ(ReadFile(Path("b_KOI8.txt")), "\xC1");
}

TEST_F(CliTest, BesideRefusesAnOutputThatIsTheInput)
{
    // W_D names letter.866 after letter.866 itself; a link is caught as well.
    const std::string input = "\xC0\xC1\xC2 text\n";
    WriteFile(Path("letter.866"), input);
    WriteFile(Path("memo.txt"), input);
    // The link carries the very name that the output of memo.txt would get and leads back to
    // memo.txt. Comparing names alone would not show that writing it means writing the input.
    fs::create_symlink(Path("memo.txt"), Path("memo_KOI8.txt"));
    WriteFile(Path("other.txt"), input);

    Outcome r = RunCli({"-d", "W_D", "-b", P("letter.866")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "ruconv-cli: " + P("letter.866") + ": the output " + P("letter.866") +
                         " is the input itself; nothing was written\n");
    EXPECT_EQ(ReadFile(Path("letter.866")), input);

    // The second file has nothing wrong with it. It must be done although the one before it was
    // refused, and the status must still be 1.
    r = RunCli({"-d", "W_U", "-b", P("memo.txt"), P("other.txt")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("ruconv-cli: " + P("memo.txt") + ": the output "), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(Path("memo.txt")), input);
    // The link must still be a link: had the program put its output over the name, a regular file
    // would stand here.
    EXPECT_TRUE(fs::is_symlink(Path("memo_KOI8.txt")));
    EXPECT_EQ(ReadFile(Path("other_KOI8.txt")), Expected(recode::W_U, input)) << "the other file is still done";
}

// A write that fails part way leaves no output behind, and says so.
TEST_F(CliTest, BesideWriteFailureLeavesNoOutput)
{
    // The output would be as long as the input, 300,000 bytes, and the limit is 100,000, so the
    // failure comes after a part has been written. Going past this limit also raises SIGXFSZ,
    // whose default action ends a process; status 1 and a message show that the program gets past
    // it.
    const std::string input = AllBytes(300'000);
    WriteFile(Path("in.txt"), input);
    const Outcome r = RunCli({"-d", "W_U", "--binary", "-b", P("in.txt")},
                             RunSetup().Through({"prlimit", "--fsize=100000", "--"}));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "ruconv-cli: " + P("in.txt") + ": cannot write " + P("in_KOI8.txt") +
                         ": File too large; nothing was written\n");
    // Neither the half-written output nor a temporary file may remain, so the input has to be
    // alone in the folder.
    EXPECT_EQ(Listing(), std::vector<std::string>{"in.txt"});
}

// ---- in place --------------------------------------------------------------

TEST_F(CliTest, InPlaceReplacesTheFileAndKeepsItsMode)
{
    const std::string input = AllBytes(150'000);
    WriteFile(Path("doc.txt"), input);
    // Mode 0640 differs from what a new file usually gets. The program replaces the file by
    // another one, so the mode has to be carried over on purpose, and an ordinary mode might match
    // by chance.
    fs::permissions(Path("doc.txt"), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    const Outcome r = RunCli({"-d", "U_D", "--binary", "--in-place", P("doc.txt")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(ReadFile(Path("doc.txt")) == Expected(recode::U_D, input));
    EXPECT_EQ(fs::status(Path("doc.txt")).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(Listing(), std::vector<std::string>{"doc.txt"}) << "a temporary file was left";
}

TEST_F(CliTest, InPlaceThroughALinkReplacesTheFileItNames)
{
    fs::create_directory(Path("real"));
    WriteFile(Path("real/data.txt"), "\xC0\xE0");
    // Putting the new file over link.txt itself would turn the link into a regular file and leave
    // real/data.txt as it was. The link must be followed first and the file it names replaced.
    fs::create_symlink(Path("real/data.txt"), Path("link.txt"));
    const Outcome r = RunCli({"-d", "W_U", "-i", P("link.txt")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(Path("link.txt")));
    EXPECT_EQ(ReadFile(Path("real/data.txt")), "\xE1\xC1");
}

// A file size limit fails the writes part way, with the temporary file half
// written.
TEST_F(CliTest, InPlaceWriteFailureLeavesTheOriginalUntouched)
{
    // Each file is 100,000 bytes and the limit is 70,000, so both temporary files break off part
    // way. Two files show that the first failure neither stops the batch nor spoils the clean-up
    // of the second.
    const std::string input = AllBytes(100'000);
    WriteFile(Path("keep.txt"), input);
    WriteFile(Path("also.txt"), input);
    fs::permissions(Path("keep.txt"), fs::perms::owner_read | fs::perms::owner_write);
    const Outcome r = RunCli({"-d", "W_U", "--binary", "-i", P("keep.txt"), P("also.txt")},
                             RunSetup().Through({"prlimit", "--fsize=70000", "--"}));
    EXPECT_EQ(r.status, 1);
    const std::string reason = ": cannot write the temporary file: File too large; the file was left as it was\n";
    EXPECT_EQ(r.err, "ruconv-cli: " + P("keep.txt") + reason + "ruconv-cli: " + P("also.txt") + reason);
    // The original may be replaced only after the temporary file is complete, so a failed write
    // can't have touched it.
    EXPECT_TRUE(ReadFile(Path("keep.txt")) == input);
    EXPECT_TRUE(ReadFile(Path("also.txt")) == input);
    EXPECT_EQ(fs::status(Path("keep.txt")).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(Listing(), (std::vector<std::string>{"also.txt", "keep.txt"})) << "a temporary file was left";
}

// Sets or clears the immutable flag; false when the file system or the
// process's rights do not allow it.
bool MarkImmutable(const fs::path& path, bool on)
{
    // The flags are read through an open descriptor, so read access to the file is enough here;
    // changing this flag needs a privilege that ordinary users lack.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    // The one flag is set or cleared in the value just read, since the call that follows writes
    // all the flags at once and would otherwise drop the others. If the reading failed, ok is
    // false and nothing is written.
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return ok;
}

// An immutable file cannot be renamed over, not even by root.
TEST_F(CliTest, InPlaceRenameFailureLeavesTheOriginalUntouched)
{
    const std::string input = AllBytes(100'000);
    WriteFile(Path("keep.txt"), input);
    WriteFile(Path("also.txt"), input);
    // Skipped where the flag can't be set, because without it the rename would simply succeed and
    // the test would say nothing.
    if (!MarkImmutable(Path("keep.txt"), true))
        GTEST_SKIP() << "cannot make a file immutable here: " << std::strerror(errno);
    const Outcome r = RunCli({"-d", "W_U", "--binary", "-i", P("keep.txt"), P("also.txt")});
    // Cleared before anything else is checked: an immutable file can't be removed, so the test's
    // folder could not be cleaned up as long as the flag stays.
    EXPECT_TRUE(MarkImmutable(Path("keep.txt"), false));
    EXPECT_EQ(r.status, 1);
    // The temporary file was written in full here and only the last step failed, so the message
    // differs from the one for a failed write, while the original is kept in the same way.
    EXPECT_EQ(r.err, "ruconv-cli: " + P("keep.txt") +
                         ": cannot replace the file: Operation not permitted; the file was left as it was\n");
    EXPECT_TRUE(ReadFile(Path("keep.txt")) == input);
    EXPECT_TRUE(ReadFile(Path("also.txt")) == Expected(recode::W_U, input)) << "the other file is still done";
    EXPECT_EQ(Listing(), (std::vector<std::string>{"also.txt", "keep.txt"})) << "a temporary file was left";
}

// Opening a FIFO would wait for a writer, and a device is no file to recode
// or replace: both are refused in the modes that work file by file.
TEST_F(CliTest, PerFileModesRefuseWhatIsNotARegularFile)
{
    // Nobody ever opens this FIFO for writing, so an ordinary open for reading would wait without
    // end.
    ASSERT_EQ(::mkfifo(P("fifo").c_str(), 0600), 0);
    fs::create_symlink("/dev/null", Path("device"));
    for (const std::string mode : {"--beside", "--in-place"}) {
        SCOPED_TRACE(mode);
        // Written again for each mode, because --in-place leaves the file recoded.
        WriteFile(Path("good.txt"), "\xC0");
        // timeout only ends a hang, should the open wait after all.
        const Outcome r = RunCli({"-d", "W_U", mode, P("fifo"), P("device"), P("good.txt")},
                                 RunSetup().Through({"timeout", "60"}));
        // Comes from the program itself: timeout passes the status on and gives 124 when it had to
        // end the run.
        EXPECT_EQ(r.status, 1);
        // --in-place works on the file that a link leads to and names that one in its message;
        // --beside leaves the link alone and uses the name it was given.
        const std::string device = mode == "--beside" ? P("device") : "/dev/null";
        EXPECT_EQ(r.err, "ruconv-cli: " + P("fifo") + ": not a regular file\n" + "ruconv-cli: " + device +
                             ": not a regular file\n");
        EXPECT_EQ(ReadFile(Path(mode == "--beside" ? "good_KOI8.txt" : "good.txt")), "\xE1");
    }
    // The FIFO and the link are still there and still the only odd names; good_KOI8.txt comes from
    // the --beside round.
    EXPECT_EQ(Listing(), (std::vector<std::string>{"device", "fifo", "good.txt", "good_KOI8.txt"}));
}

TEST_F(CliTest, InPlaceGoesOnAfterAFileFails)
{
    // The sound file is named last, after a missing one and a folder, so it can be recoded only if
    // the program goes on after failures. The status stays 1 even though one file was done.
    WriteFile(Path("good.txt"), "\xC0");
    fs::create_directory(Path("folder"));
    const Outcome r = RunCli({"-d", "W_U", "-i", P("missing.txt"), P("folder"), P("good.txt")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "ruconv-cli: " + P("missing.txt") + ": No such file or directory\n" + "ruconv-cli: " +
                         P("folder") + ": Is a directory\n");
    EXPECT_EQ(ReadFile(Path("good.txt")), "\xE1");
}

// ---- refusals and errors -----------------------------------------------------

TEST_F(CliTest, OutputThatIsTheInputIsRefusedUntouched)
{
    const std::string input = "\xC0\xC1\xC2\xC3 keep me\n";
    WriteFile(Path("f.txt"), input);
    WriteFile(Path("g.txt"), input);
    // Two further names for f.txt. The link can be resolved by its path, but the hard link has a
    // path of its own, so only a comparison of the files themselves catches it.
    fs::create_symlink(Path("f.txt"), Path("soft"));
    fs::create_hard_link(Path("f.txt"), Path("hard"));
    for (const std::string out : {"f.txt", "soft", "hard"}) {
        SCOPED_TRACE(out);
        // g.txt stands first on purpose. If the output were opened and filled before the later
        // inputs are compared with it, f.txt would already be lost when its turn came.
        const Outcome r = RunCli({"-d", "W_U", "-o", P(out), P("g.txt"), P("f.txt")});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "ruconv-cli: " + P("f.txt") + ": the output is the input itself; nothing was written\n");
        EXPECT_EQ(ReadFile(Path("f.txt")), input);
    }
}

// A device read and written at once holds no text to lose: only a regular
// file is refused as its own output.
TEST_F(CliTest, ADeviceIsNoInputToProtect)
{
    // The rows mix the ways in which /dev/null can be both ends at once: by the shell's
    // redirection, by name, or one of each. Device and inode are equal in each row, so sameness
    // alone must not lead to a refusal.
    const struct {
        const char* what;
        std::vector<std::string> args;
        bool stdinNull, stdoutNull;
    } cases[] = {
        {"< /dev/null > /dev/null", {"-f", "cp1251", "-t", "utf-8"}, true, true},
        {"/dev/null > /dev/null", {"-f", "cp1251", "-t", "utf-8", "/dev/null"}, false, true},
        {"-o /dev/null < /dev/null", {"-f", "cp1251", "-t", "utf-8", "-o", "/dev/null"}, true, false},
        {"-o /dev/null /dev/null", {"-d", "W_U", "-o", "/dev/null", "/dev/null"}, false, false},
        {"-o /dev/null - < /dev/null", {"-d", "W_U", "-o", "/dev/null", "-"}, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Opened for reading and writing, as the same descriptor may become the program's standard
        // input, its standard output or both.
        const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        ASSERT_GE(null, 0);
        RunSetup setup;
        if (c.stdinNull)
            setup.StdinFrom(null);
        if (c.stdoutNull)
            setup.StdoutTo(null);
        const Outcome r = RunCli(c.args, setup);
        ::close(null);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
    }
}

TEST_F(CliTest, StandardOutputAppendingToAnInputSkipsIt)
{
    const std::string input = "\xC0\xC1 text\n";
    WriteFile(Path("f.txt"), input);
    WriteFile(Path("g.txt"), input);
    // Stands for the shell's >> f.txt. The program gets a descriptor and no name, so it has to
    // compare the opened files to notice that the first input is its own output.
    const int out = ::open(P("f.txt").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(out, 0);
    const Outcome r = RunCli({"-d", "W_U", P("f.txt"), P("g.txt")}, RunSetup().StdoutTo(out));
    ::close(out);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "ruconv-cli: " + P("f.txt") + ": the output is the input itself; skipped\n");
    // The second input holds the same text as the first, so exactly one recoded copy must follow
    // the old content. Reading f.txt while adding to it would feed the program its own output
    // again and again.
    EXPECT_EQ(ReadFile(Path("f.txt")), input + Expected(recode::W_U, input)) << "only the other file is added";
}

TEST_F(CliTest, FileErrorsAreReportedAndTheOthersStillDone)
{
    WriteFile(Path("ok.txt"), "\xC0");
    fs::create_directory(Path("dir"));
    // Reading a process's own memory at offset 0 fails: a read error.
    const Outcome r = RunCli({"-d", "W_U", P("nosuch.txt"), P("dir"), "/proc/self/mem", P("ok.txt")});
    EXPECT_EQ(r.status, 1);
    // The messages come in the order of the arguments. Each unreadable input is skipped by itself,
    // and the last one still reaches standard output.
    EXPECT_EQ(r.err, "ruconv-cli: " + P("nosuch.txt") + ": No such file or directory\n" + "ruconv-cli: " +
                         P("dir") + ": Is a directory\n" + "ruconv-cli: /proc/self/mem: Input/output error; nothing of it was written\n");
    EXPECT_EQ(r.out, "\xE1");
}

TEST_F(CliTest, FullDiskIsReported)
{
    WriteFile(Path("in"), AllBytes(200'000));
    // Every write to /dev/full fails with "no space left". It is a device and can't be replaced by
    // a finished temporary file, so the program writes to it directly and has to say how much
    // arrived.
    Outcome r = RunCli({"-d", "W_U", "-o", "/dev/full", P("in")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "ruconv-cli: /dev/full: No space left on device; the output is incomplete: it holds 0 bytes\n");

    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    // The same input is named twice: once standard output has failed, the second would fail as
    // well, so the program has to stop after one message.
    r = RunCli({"-d", "W_U", P("in"), P("in")}, RunSetup().StdoutTo(full));
    ::close(full);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "ruconv-cli: standard output: No space left on device; the output is incomplete: it holds 0 bytes\n")
        << "reported once, then stopped";
}

TEST_F(CliTest, OutputThatCannotBeCreated)
{
    WriteFile(Path("in"), "x");
    // The input is fine here; the message has to name the output, whose folder does not exist.
    const Outcome r = RunCli({"-d", "W_U", "-o", P("no/such/folder/out"), P("in")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "ruconv-cli: " + P("no/such/folder/out") + ": No such file or directory\n");
}

// ---- no file lost ----------------------------------------------------------------

// Windows 1251 text with letters enough for -f auto to be sure of it.
std::string Text1251() { return Recode("Привет! Это письмо о том, как мы живём и что делаем.\n", "CP1251"); }

// Whatever goes wrong, an existing -o output keeps its bytes, a missing one is
// not created, and no temporary file is left.
TEST_F(CliTest, OutputIsLeftAsItWasByABadInput)
{
    const std::string text = Text1251();
    // The inputs each have one defect: tiny.txt has five letters, too few to tell a page by;
    // nul.txt is proper text but for a zero byte at its very end; stray.txt is UTF-8 with the byte
    // 0xC0 in the middle; big.txt is longer than the size limit of its row.
    WriteFile(Path("good.txt"), text);
    WriteFile(Path("tiny.txt"), "\xC4\xE0 \xED\xE5\xF2\n");
    WriteFile(Path("nul.txt"), text + std::string(1, '\0'));
    WriteFile(Path("big.txt"), AllBytes(300'000));
    WriteFile(Path("stray.txt"), "Привет! Это письмо о том, \xC0как мы живём.\n");
    fs::create_directory(Path("folder"));
    // Rows with two inputs put the sound one first, so a part of the output has already been made
    // when the second fails, and it must not show. An empty through means that no wrapper is used.
    const struct {
        std::vector<std::string> args;
        std::string about;  // the file the message names
        std::string reason;
        std::vector<std::string> through;
    } cases[] = {
        {{"-d", "W_U", P("missing.txt")}, P("missing.txt"), "No such file or directory", {}},
        {{"-d", "W_U", P("good.txt"), P("missing.txt")}, P("missing.txt"), "No such file or directory", {}},
        {{"-d", "W_U", P("folder")}, P("folder"), "Is a directory", {}},
        {{"-d", "W_U", "/proc/self/mem"}, "/proc/self/mem", "Input/output error", {}},
        {{"-f", "auto", "-t", "U", P("tiny.txt")}, P("tiny.txt"),
         "cannot tell the source code page: too little evidence", {}},
        {{"-f", "auto", "-t", "U", P("good.txt"), P("nul.txt")}, P("nul.txt"), "looks like binary data; not recoded",
         {}},
        {{"-f", "auto", "-t", "U", P("stray.txt")}, P("stray.txt"),
         "looks like UTF-8 with broken sequences; not recoded", {}},
        {{"-d", "W_U", "--binary", P("big.txt")}, P("out"), "File too large", {"prlimit", "--fsize=100000", "--"}},
    };
    for (const auto& c : cases) {
        for (const bool existing : {true, false}) {
            SCOPED_TRACE(::testing::PrintToString(c.args) + (existing ? " over an existing output" : ""));
            if (existing)
                WriteFile(Path("out"), "kept\n");
            else
                fs::remove(Path("out"));
            // Taken after the output was laid out or removed, so the list holds "out" exactly when
            // it existed before, and any extra name afterwards is something the program left.
            const std::vector<std::string> before = Listing();
            std::vector<std::string> args = c.args;
            // The option comes after the file names, which the program has to accept.
            args.insert(args.end(), {"-o", P("out")});
            const Outcome r = RunCli(args, RunSetup().Through(c.through));
            EXPECT_EQ(r.status, 1);
            // In the row with the size limit the name at fault is the output itself, so it stands
            // in the message twice: once as the file that failed and once as the one that was kept
            // or never made.
            EXPECT_EQ(r.err, "ruconv-cli: " + c.about + ": " + c.reason + "; " + P("out") +
                                 (existing ? " was left as it was\n" : " was not created\n"));
            EXPECT_EQ(Listing(), before);
            if (existing) {
                EXPECT_EQ(ReadFile(Path("out")), "kept\n");
            }
        }
    }
}

// A file's mode is no bar to a rename: -o refuses a file it may not write, as
// the shell's > would; where no temporary file can be made beside a file,
// nothing is written and the file is kept. Recoding and repair alike.
TEST_F(CliTest, OutputThatMayNotBeWrittenIsNotReplaced)
{
    // Mode 0444. Without a check of its own, the program could still replace such a file, because
    // a rename needs rights on the folder and not on the file.
    const auto readOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    WriteFile(Path("in"), "\xC0");
    WriteFile(Path("locked"), "kept\n");
    fs::permissions(Path("locked"), readOnly);
    fs::create_directory(Path("shut"));
    WriteFile(Path("shut/open"), "kept\n");
    // Anyone may write this file, so its own mode is no reason to refuse. What stands in the way
    // is its folder, set to 0555 below, where nothing can be created or renamed.
    fs::permissions(Path("shut/open"), fs::perms::all);
    fs::permissions(Path("shut"), readOnly | fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec);
    RunSetup setup;
    TempFolder libraries;
    if (::geteuid() == 0) {
        // Root may write anything: run as nobody, in a folder open to all.
        // The build tree may lie where nobody cannot reach the library the
        // program loads from it, so nobody gets a copy of its own.
        fs::permissions(dir_, fs::perms::all);
        fs::permissions(libraries.path(), fs::perms::all);
        const fs::path library = RUCONV_LIBRARY_PATH;
        // The program asks for libruconv.so.1. If the copied file carries another name, a link of
        // the expected name is put beside it, and LD_LIBRARY_PATH leads the loader to this folder.
        fs::copy_file(library, libraries.path() / library.filename());
        if (library.filename() != "libruconv.so.1")
            fs::create_symlink(library.filename(), libraries.path() / "libruconv.so.1");
        setup.Env({{"LD_LIBRARY_PATH", libraries.path().string()}});
        // Changes the user and the group and drops the extra groups, one of which might still give
        // access, and then starts the program in the same process.
        setup.Through({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"});
    }
    const struct {
        std::vector<std::string> args;
        std::string err;
        std::string file;
    } cases[] = {
        {{"-o", P("locked"), P("in")}, P("locked") + ": Permission denied; it was left as it was", "locked"},
        {{"-o", P("shut/open"), P("in")},
         P("shut/open") + ": cannot create a temporary file beside it: Permission denied; it was left as it was",
         "shut/open"},
        {{"-i", P("shut/open")},
         P("shut/open") +
             ": cannot create a temporary file beside it: Permission denied; the file was left as it was",
         "shut/open"},
    };
    // Recoding and repair each get every row, as both must respect the same limits. The content
    // "kept" is plain ASCII and would not change either way; what counts is that the attempt is
    // refused.
    const std::vector<std::string> modes[] = {{"-d", "W_U", "--binary"}, {"--repair"}};
    for (const auto& mode : modes)
        for (const auto& c : cases) {
            std::vector<std::string> args = mode;
            args.insert(args.end(), c.args.begin(), c.args.end());
            SCOPED_TRACE(::testing::PrintToString(args));
            const Outcome r = RunCli(args, setup);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, "ruconv-cli: " + c.err + "\n");
            EXPECT_EQ(ReadFile(Path(c.file)), "kept\n");
        }
    EXPECT_EQ(Listing(), (std::vector<std::string>{"in", "locked", "shut"}));
    // Write permission comes back on the folder, or the file inside it could not be removed when
    // the test's folder is cleared.
    fs::permissions(Path("shut"), fs::perms::owner_all, fs::perm_options::add);
}

// /dev/stdout and its kin name the open file itself: what >> kept stays.
// "-" is standard output by convention, no file of that name.
TEST_F(CliTest, OutputNamingOurOwnDescriptorWritesThrough)
{
    WriteFile(Path("in"), "\xC0\xC1");
    // Three paths lead to the program's own descriptor 1, and "-" means it by convention. Treating
    // one of them as an ordinary output, with a temporary file and a rename, would miss the log or
    // leave a file with that name.
    for (const std::string name : {"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1", "-"}) {
        SCOPED_TRACE(name);
        WriteFile(Path("log"), "kept\n");
        // Opened as the shell does for >>. The old line must survive, so the program may neither
        // empty the file nor write from its start.
        const int log = ::open(P("log").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        ASSERT_GE(log, 0);
        const Outcome r = RunCli({"-d", "W_U", "-o", name, P("in")}, RunSetup().StdoutTo(log));
        ::close(log);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(ReadFile(Path("log")), "kept\n\xE1\xE2");
        EXPECT_EQ(Listing(), (std::vector<std::string>{"in", "log"}));
    }
}

// The program waits on a FIFO, its first input, while the name of the next is
// turned into a link to the output: only the opened files can tell.
TEST_F(CliTest, AnInputSwappedForTheOutputIsCaughtOnTheOpenedFiles)
{
    for (const bool toFile : {true, false}) {
        SCOPED_TRACE(toFile ? "-o" : "standard output appending");
        WriteFile(Path("out"), "kept\n");
        WriteFile(Path("in.txt"), "\xC0");
        ASSERT_EQ(::mkfifo(P("first").c_str(), 0600), 0);
        // A FIFO opened for writing without waiting fails until somebody has it open for reading.
        // So the first success shows that the program has begun with its first input and has
        // already looked at its arguments.
        std::thread swapper([&] {
            int fd = -1;
            for (int i = 0; i < 20000 && fd < 0; ++i) {  // until the program opens it, at most 20 s
                fd = ::open(P("first").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd < 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            // The swap is made before the byte is sent and before the FIFO is closed. The program
            // can't finish its first input until then, so it can't reach in.txt before the name
            // leads to the output.
            fs::remove(Path("in.txt"));
            fs::create_symlink(Path("out"), Path("in.txt"));
            if (fd >= 0) {
                EXPECT_EQ(::write(fd, "\xC1", 1), 1);
                ::close(fd);
            }
        });
        std::vector<std::string> args{"-d", "W_U", P("first"), P("in.txt")};
        RunSetup setup;
        int append = -1;
        if (toFile) {
            args.insert(args.end(), {"-o", P("out")});
        } else {
            // The swapped input and this descriptor are the same file in the second round, where
            // the output has no name on the command line at all.
            append = ::open(P("out").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
            setup.StdoutTo(append);
        }
        const Outcome r = RunCli(args, setup);
        // Joined before the checks, so that its last step is over and the variables it refers to
        // are still there.
        swapper.join();
        if (append >= 0)
            ::close(append);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "ruconv-cli: " + P("in.txt") + ": the output is the input itself; " +
                             (toFile ? P("out") + " was left as it was\n" : "skipped\n"));
        // With -o the result is gathered apart and dropped on failure, so nothing changes.
        // Appending can't be undone: the byte 0xC1 from the FIFO was already added as 0xE2 when
        // the second input was refused.
        EXPECT_EQ(ReadFile(Path("out")), toFile ? "kept\n" : "kept\n\xE2");
        EXPECT_EQ(Listing(), (std::vector<std::string>{"first", "in.txt", "out"}));
        // Both names are made anew in the next round. Removing in.txt takes away the link only,
        // not the file behind it.
        fs::remove(Path("first"));
        fs::remove(Path("in.txt"));
    }
}

TEST_F(CliTest, BesideRefusesCollisionsAndKeepsExistingOutputs)
{
    const std::string text = "\xC0\xC1 text\n";
    // The text recoded to KOI8-R and to DOS-866, ready for the rows that expect one or the other.
    const std::string u = Expected(recode::W_U, text), d = Expected(recode::W_D, text);
    const struct {
        // Options and files share the list: what has a dot in it is a file to be made, and
        // NAME=TEXT is a file that is made but not passed.
        std::vector<std::string> args;  // run in the test's folder, each named file made first
        int status;
        // Holds the messages without the program's name. Each line has to end with a newline,
        // since the loop below steps from one newline to the next.
        std::string err;
        // Inputs keep their text in every row. In the first, x.txt is refused because its output
        // is another input, while x_KOI8.txt is done as usual and gives x_KOI8_KOI8.txt. In the
        // third, the first file to claim a.866 gets it and the second is refused.
        std::map<std::string, std::string> after;  // every file afterwards
    } cases[] = {
        {{"-d", "W_U", "x.txt", "x_KOI8.txt"}, 1,
         "x.txt: the output x_KOI8.txt is one of the inputs (x_KOI8.txt); nothing was written\n",
         {{"x.txt", text}, {"x_KOI8.txt", text}, {"x_KOI8_KOI8.txt", u}}},
        {{"-d", "W_U", "x.txt", "./x_KOI8.txt"}, 1,
         "x.txt: the output x_KOI8.txt is one of the inputs (./x_KOI8.txt); nothing was written\n",
         {{"x.txt", text}, {"x_KOI8.txt", text}, {"x_KOI8_KOI8.txt", u}}},
        {{"-d", "W_D", "a.txt", "a.doc"}, 1, "a.doc: the output a.866 is the output of a.txt too; nothing was written\n",
         {{"a.txt", text}, {"a.doc", text}, {"a.866", d}}},
        {{"-d", "W_U", "x.txt", "y.txt", "x_KOI8.txt=old"}, 1, "x_KOI8.txt already exists; not overwritten\n",
         {{"x.txt", text}, {"y.txt", text}, {"x_KOI8.txt", "old"}, {"y_KOI8.txt", u}}},
        {{"-d", "W_U", "--force", "x.txt", "y.txt", "x_KOI8.txt=old"}, 0, "",
         {{"x.txt", text}, {"y.txt", text}, {"x_KOI8.txt", u}, {"y_KOI8.txt", u}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        // Emptied between rows, as an output of one row would stand in the way of the next. The
        // folder holds only plain files here.
        for (const auto& entry : fs::directory_iterator(dir_))
            fs::remove(entry.path());
        std::vector<std::string> args{"--beside"};
        for (const std::string& arg : c.args) {
            // "NAME=TEXT" makes a file that is not named on the command line.
            if (const auto eq = arg.find('='); eq != std::string::npos) {
                WriteFile(Path(arg.substr(0, eq)), arg.substr(eq + 1));
                continue;
            }
            // Options such as -d, W_U and --force have no dot and make no file, but they are
            // passed on just the same.
            if (arg.find('.') != std::string::npos)
                WriteFile(Path(arg), text);
            args.push_back(arg);
        }
        const Outcome r = RunCli(args, RunSetup().InFolder(dir_));
        EXPECT_EQ(r.status, c.status);
        std::string err;
        for (std::size_t start = 0; start < c.err.size();) {
            const auto end = c.err.find('\n', start) + 1;
            err += "ruconv-cli: " + c.err.substr(start, end - start);
            start = end;
        }
        EXPECT_EQ(r.err, err);
        std::vector<std::string> names;
        for (const auto& [name, bytes] : c.after) {
            names.push_back(name);
            EXPECT_EQ(ReadFile(Path(name)), bytes) << name;
        }
        std::sort(names.begin(), names.end());
        // The complete list is compared, so a file that the row does not mention counts as a
        // failure too.
        EXPECT_EQ(Listing(), names);
    }
}

TEST_F(CliTest, AFileNamedSeveralTimesIsDoneOnce)
{
    const std::string text = "\xC0\xC1 text\n";
    fs::create_directory(Path("sub"));
    // Six names of one file: four spellings of its path, a link and a hard link. The folder sub
    // exists only so that sub/../f.txt can be followed.
    const std::vector<std::string> names{"f.txt", "./f.txt", "sub/../f.txt", P("f.txt"), "soft", "hard"};
    for (const std::string mode : {"--in-place", "--beside"}) {
        SCOPED_TRACE(mode);
        // The names are removed before f.txt is written again: after the --in-place round f.txt is
        // a new file while "hard" still holds the old one, and both links have to be made afresh.
        for (const std::string name : {"f.txt", "soft", "hard", "f_KOI8.txt"})
            fs::remove(Path(name));
        WriteFile(Path("f.txt"), text);
        fs::create_symlink("f.txt", Path("soft"));
        fs::create_hard_link(Path("f.txt"), Path("hard"));
        std::vector<std::string> args{"-d", "W_U", mode};
        args.insert(args.end(), names.begin(), names.end());
        const Outcome r = RunCli(args, RunSetup().InFolder(dir_));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        // A second pass would show in place: 0xC0 becomes 0xE1, and 0xE1 taken for Windows-1251
        // once more would become 0xC2. With --beside a second pass would stop at the output that
        // exists.
        EXPECT_EQ(ReadFile(Path(mode == "--beside" ? "f_KOI8.txt" : "f.txt")), Expected(recode::W_U, text));
        std::vector<std::string> listing{"f.txt", "hard", "soft", "sub"};
        // Keeps the list sorted as Listing gives it: the dot comes before the underscore, so
        // f_KOI8.txt follows f.txt.
        if (mode == "--beside")
            listing.insert(listing.begin() + 1, "f_KOI8.txt");
        EXPECT_EQ(Listing(), listing);
    }
}

// Files that pid has open in dir with no name there: temporary files that
// take a name only once they are complete.
int UnnamedFilesOpen(pid_t pid, const fs::path& dir)
{
    int count = 0;
    // If the process has already ended, the folder in /proc can't be opened; the loop then has
    // nothing to go through and the count is 0.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        std::error_code linkError;
        // A descriptor may be closed between the listing and this call. The error is kept in
        // linkError and the entry skipped, so the race does no harm.
        const std::string target = fs::read_symlink(entry.path(), linkError).string();
        // Linux shows a file without a name as a path in its folder followed by " (deleted)". Both
        // parts are asked for, so named files in dir and nameless ones elsewhere do not count.
        count += !linkError && target.rfind(dir.string() + "/", 0) == 0 && target.find(" (deleted)") != std::string::npos;
    }
    return count;
}

// The program is caught with its temporary file made: its first progress line
// goes to a terminal whose output is stopped, as by ^S, and waits there. A
// named temporary file goes with a signal that can be caught; an unnamed one
// leaves nothing whatever the signal, SIGKILL too.
TEST_F(CliTest, ASignalRemovesTheTemporaryFile)
{
    // Big enough to have a progress line once the threshold is lowered to one byte, which is what
    // makes the program stop where the test wants it.
    const std::string input = AllBytes(1 << 20);
    const struct {
        std::vector<std::string> args;
        int signal;
        // True for the rows where the program is told to use named temporary files. SIGKILL can't
        // be caught, so no program could remove a named one then, and these rows are run unnamed.
        bool named = true;
    } cases[] = {
        {{"-i", "in.txt"}, SIGTERM},
        {{"-i", "in.txt"}, SIGINT},
        {{"-i", "in.txt"}, SIGHUP},
        {{"-i", "in.txt"}, SIGPIPE},
        {{"-o", "out.txt", "in.txt"}, SIGTERM},
        {{"--beside", "--force", "in.txt"}, SIGINT},
        {{"-i", "in.txt"}, SIGKILL, false},
        {{"-o", "out.txt", "in.txt"}, SIGKILL, false},
        {{"--beside", "--force", "in.txt"}, SIGKILL, false},
        {{"--beside", "in.txt"}, SIGTERM, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args) + " " + strsignal(c.signal) + (c.named ? " named" : " unnamed"));
        // True for the last row alone, which has --beside without --force: it needs a free output
        // name, while the other rows find an old output that has to survive.
        const bool besideNew = c.args.size() == 2 && c.args.front() == "--beside";  // no output there before
        WriteFile(Path("in.txt"), input);
        WriteFile(Path("out.txt"), "kept\n");
        WriteFile(Path("in_KOI8.txt"), "kept\n");
        if (besideNew)
            fs::remove(Path("in_KOI8.txt"));
        int master = -1, slave = -1;
        ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        // Stops the output of the terminal. A write to it now waits, and as the program's standard
        // error is this terminal, it is held at its first progress line for as long as the test
        // needs.
        ASSERT_EQ(::tcflow(slave, TCOOFF), 0);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, dir_.c_str());
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, slave, 2);
        // Whatever this test inherited, the program starts with the signals at their defaults.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t defaults, none;
        // Ignored signals and the signal mask both survive the start of a program. If the test
        // runner ignored SIGPIPE, say, the child would not die of it and the row would fail for no
        // fault of the program.
        sigemptyset(&defaults);
        sigemptyset(&none);
        for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
            sigaddset(&defaults, s);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setsigmask(&attributes, &none);
        // The two sets above take effect only with these flags.
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
        std::vector<std::string> argText{Program, "-d", "W_U", "--binary"};
        argText.insert(argText.end(), c.args.begin(), c.args.end());
        std::vector<char*> argv;
        for (auto& a : argText)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        // Sets the size from which a progress line is drawn to one byte. RunCli can't be used
        // here, as it gives back no process number, so the environment and the arguments are put
        // together in place.
        std::vector<std::string> envText{"RUCONV_CLI_PROGRESS_MIN=1"};
        if (c.named)
            envText.push_back("RUCONV_CLI_NAMED_TEMPORARIES=1");
        for (char** e = environ; *e; ++e)
            if (std::string(*e).rfind("RUCONV_CLI_", 0) != 0)
                envText.push_back(*e);
        std::vector<char*> envp;
        for (auto& e : envText)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        pid_t pid = -1;
        const int spawned = posix_spawn(&pid, Program.c_str(), &actions, &attributes, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        ASSERT_EQ(spawned, 0) << std::strerror(spawned);

        // Looked for every millisecond: a named temporary file shows as a name with a dot in
        // front, an unnamed one only among the descriptors of the process.
        bool seen = false;  // the temporary file, at most 20 s on
        for (int i = 0; i < 20000 && !seen; ++i) {
            if (c.named)
                for (const std::string& name : Listing())
                    seen = seen || name.rfind(".", 0) == 0;
            else
                seen = UnnamedFilesOpen(pid, dir_) > 0;
            if (!seen)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // An expectation and not an assertion: the test goes on to kill and wait for the child in
        // any case, so none is left hanging on the stopped terminal.
        EXPECT_TRUE(seen) << "no temporary file appeared";
        ::kill(pid, c.signal);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ::tcflow(slave, TCOON);
        ::close(slave);
        ::close(master);
        // The program must die of the signal itself. If it cleaned up and then exited with a
        // status, whoever started it could not tell that it had been interrupted.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << "status " << status;
        // The three files laid out before are still the only ones, or two where there was no
        // output yet: an output that was not finished must not take its name.
        const std::vector<std::string> listing =
            besideNew ? std::vector<std::string>{"in.txt", "out.txt"}
                      : std::vector<std::string>{"in.txt", "in_KOI8.txt", "out.txt"};
        EXPECT_EQ(Listing(), listing);
        EXPECT_TRUE(ReadFile(Path("in.txt")) == input);
        EXPECT_EQ(ReadFile(Path("out.txt")), "kept\n");
        if (!besideNew) {
            EXPECT_EQ(ReadFile(Path("in_KOI8.txt")), "kept\n");
        }
    }
}

// Real binary files: no mode that guesses the page or replaces files touches
// them; a stream with its page given does as it is told.
TEST_F(CliTest, BinaryFilesAreLeftUntouched)
{
    // The data folder lies three levels below the source tree's root, where the assets are.
    const fs::path source = fs::path(RUCONV_CLI_DATA).parent_path().parent_path().parent_path();
    const std::vector<std::pair<std::string, fs::path>> files{
        {"program", Program},
        {"icon.png", source / "assets" / "icon-16.png"},
        {"manual.gz", fs::path(Program).parent_path() / "ruconv-cli.1.gz"},
    };
    std::map<std::string, std::string> bytes;
    std::vector<std::string> names;
    for (const auto& [name, from] : files) {
        fs::copy_file(from, Path(name));
        // The bytes as copied are the measure for everything below; the last run changes icon.png,
        // so it has to come last.
        bytes[name] = ReadFile(Path(name));
        names.push_back(name);
    }
    // Saying "binary data" is an answer and no failure, so the status is 0, while the modes that
    // would change such files end with 1.
    Outcome r = RunCli({"--detect", "program", "icon.png", "manual.gz"}, RunSetup().InFolder(dir_));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "program: binary data\nicon.png: binary data\nmanual.gz: binary data\n");

    // Both ways to name the source, guessed and given, are tried with both modes that work file by
    // file. In all four the verdict is the same and only the words on what became of the output
    // differ.
    const struct {
        std::vector<std::string> args;
        std::string kept;  // what the message says of the output
    } cases[] = {
        {{"-f", "auto", "-t", "U", "-i"}, "the file was left as it was"},
        {{"-d", "W_U", "-i"}, "the file was left as it was"},
        {{"-f", "auto", "-t", "D", "--beside"}, "nothing was written"},
        {{"-d", "U_W", "--beside"}, "nothing was written"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        std::vector<std::string> args = c.args;
        args.insert(args.end(), names.begin(), names.end());
        r = RunCli(args, RunSetup().InFolder(dir_));
        EXPECT_EQ(r.status, 1);
        std::string err;
        for (const std::string& name : names)
            err += "ruconv-cli: " + name + ": looks like binary data; not recoded; " + c.kept + "\n";
        EXPECT_EQ(r.err, err);
        for (const std::string& name : names)
            EXPECT_TRUE(ReadFile(Path(name)) == bytes[name]) << name;
        EXPECT_EQ(Listing(), (std::vector<std::string>{"icon.png", "manual.gz", "program"}));
    }

    r = RunCli({"-f", "auto", "-t", "U", "-o", "out", "icon.png"}, RunSetup().InFolder(dir_));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "ruconv-cli: icon.png: looks like binary data; not recoded; out was not created\n");
    // To standard output with the direction given, the bytes are recoded as asked: nothing is
    // replaced, and nothing has to be guessed.
    r = RunCli({"-d", "W_U", "icon.png"}, RunSetup().InFolder(dir_));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out == Expected(recode::W_U, bytes["icon.png"])) << "as told";
    r = RunCli({"-d", "W_U", "--binary", "-i", "icon.png"}, RunSetup().InFolder(dir_));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(ReadFile(Path("icon.png")) == Expected(recode::W_U, bytes["icon.png"])) << "--binary";
}

// Text holds no control codes but TAB, LF, VT, FF, CR, SUB and ESC; UTF-8 is
// called only on a complete sequence.
TEST_F(CliTest, DetectTellsBinaryDataAndUtf8)
{
    const std::string text = Text1251();
    // The first row has every allowed control code and is still text; the next four add one
    // forbidden code each, at the end or at the start. "abc" with one byte above 127 gives no
    // ground for a page. The cut at 60 bytes falls inside a letter: the words up to "мы " take 57
    // bytes and ж two more, so half of the next letter remains.
    const struct {
        std::string bytes;
        std::string verdict;  // the start of what --detect says
    } cases[] = {
        {text + "\t\n\v\f\r\x1A\x1B[0m", "cp1251 (Russian), confidence "},
        {text + std::string(1, '\0'), "binary data"},
        {"\x01" + text, "binary data"},
        {text + "\b", "binary data"},
        {text + "\x1F", "binary data"},
        {"abc\xE9", "too little evidence (only 1 byte above 127)"},
        {"abc " + std::string("привет, мир"), "utf-8 (well-formed UTF-8)"},
        // UTF-8 with a stray byte, or cut in the middle of its last letter, is
        // not an 8-bit page; DOS 866 text, some of whose letters pair up as
        // UTF-8 by chance, still is.
        {"Привет! Это письмо о \xE9том, как мы живём.", "utf-8 with broken sequences"},
        {std::string("Привет! Это письмо о том, как мы живём.").substr(0, 60), "utf-8 with broken sequences"},
        {Recode("Привет! Это письмо о том, как мы живём и что делаем.\n", "CP866"), "cp866 (Russian), confidence "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.bytes));
        WriteFile(Path("f"), c.bytes);
        const Outcome r = RunCli({"--detect", "f"}, RunSetup().InFolder(dir_));
        EXPECT_EQ(r.status, 0);
        // A search from the end that may start no later than position 0 finds the text only at the
        // very beginning. Only that is compared, because the confidence behind it is a number the
        // test does not fix. The other tests use the same form.
        EXPECT_EQ(r.out.rfind("f: " + c.verdict, 0), 0u) << r.out;
    }
}

TEST_F(CliTest, UsageErrorsExitWithTwo)
{
    // Each row must be refused on the strength of the command line alone, so the file names in it
    // need not exist. Status 2 sets these mistakes apart from the 1 of a file that could not be
    // done.
    const struct {
        std::vector<std::string> args;
        // Without the program's name and the hint at --help, which Usage adds. "--b" is ambiguous
        // since --beside, --binary and --bom all begin that way, and a number of jobs has to be
        // digits only, so "+4" is refused though it would be in range.
        std::string reason;
    } cases[] = {
        {{}, "no target character set given (use -t or -d)"},
        {{"-t", "koi8-r"}, "no source character set given (use -f, -f auto or -d)"},
        {{"-f", "latin1", "-t", "U"}, "unknown source character set 'latin1' (-l lists them; or auto)"},
        {{"-f", "W", "-t", "utf-32"}, "unknown target character set 'utf-32' (-l lists them)"},
        {{"-f", "W", "-t", "cp10007"}, "unknown target character set 'cp10007' (-l lists them)"},
        {{"-t", "auto", "-f", "W"}, "unknown target character set 'auto' (-l lists them)"},
        {{"-f", "W", "-t", "koi8-r//FOO"}, "unknown suffix '//FOO' after 'koi8-r' (//TRANSLIT or //IGNORE)"},
        {{"-d", "W_U", "-c"}, "-d keeps the window's bytes: -c and --bom go with -f and -t"},
        {{"-f", "utf-8", "-t", "U", "--bom"}, "--bom goes with -t utf-8 or utf-16 only"},
        {{"-f", "utf-16", "-t", "koi8-u", "--bom"}, "--bom goes with -t utf-8 or utf-16 only"},
        {{"--repair", "-t", "utf-16le"}, "--repair writes UTF-8 or a code page, not UTF-16"},
        {{"--repair", "-t", "UTF16"}, "--repair writes UTF-8 or a code page, not UTF-16"},
        {{"--b", "-d", "W_U"}, "option '--b' is ambiguous"},
        {{"--list=all"}, "option '--list' doesn't allow an argument"},
        {{"-d", "W_W"}, "unknown direction 'W_W' (W_U, U_W, W_D, U_D, D_U or D_W)"},
        {{"-d", "W_U", "-t", "D"}, "-d cannot be combined with -f or -t"},
        {{"-d", "W_U", "-i", "-o", "x", "y"}, "choose one of -o, --beside and --in-place"},
        {{"-d", "W_U", "-b", "-i", "y"}, "choose one of -o, --beside and --in-place"},
        {{"-d", "W_U", "-i"}, "--in-place needs file names"},
        {{"-d", "W_U", "--beside", "-"}, "--beside cannot work on standard input"},
        {{"--detect", "-t", "U", "x"}, "--detect takes only file names"},
        {{"--detect", "--repair", "x"}, "--detect takes only file names"},
        {{"--repair", "-f", "W"}, "--repair finds the source itself: no -f or -d"},
        {{"--repair", "-d", "W_U"}, "--repair finds the source itself: no -f or -d"},
        {{"--repair", "--beside", "x"}, "--repair takes -t, -o, --in-place and --explain only"},
        {{"--repair", "-o", "x", "-i", "y"}, "choose one of -o and --in-place"},
        {{"--repair", "-i"}, "--in-place needs file names"},
        {{"--repair", "-i", "-"}, "--in-place cannot work on standard input"},
        {{"--explain", "x"}, "--explain goes with --repair only"},
        {{"--bogus"}, "unrecognized option '--bogus'"},
        {{"-x"}, "invalid option -- 'x'"},
        {{"-", "-b:W_D"}, "invalid option -- ':'"},
        {{"-d"}, "option requires an argument -- 'd'"},
        {{"--output"}, "option '--output' requires an argument"},
        {{"--beside=yes"}, "option '--beside' doesn't allow an argument"},
        {{"-d", "W_U", "-o", ""}, "the output file name after -o is empty"},
        {{"-d", "W_U", "-i", ""}, "an input file name is empty"},
        {{"-d", "W_U", "-j", "0", "-b", "x"}, "invalid number of jobs '0' (a whole number from 1 to 256)"},
        {{"-d", "W_U", "-j257", "-b", "x"}, "invalid number of jobs '257' (a whole number from 1 to 256)"},
        {{"-d", "W_U", "--jobs=+4", "-b", "x"}, "invalid number of jobs '+4' (a whole number from 1 to 256)"},
        {{"-d", "W_U", "--jobs=", "-b", "x"}, "invalid number of jobs '' (a whole number from 1 to 256)"},
        {{"-j"}, "option requires an argument -- 'j'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const Outcome r = RunCli(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, Usage(c.reason));
        EXPECT_EQ(r.out, "");
    }
}

TEST_F(CliTest, MessagesFollowTheLocale)
{
    const std::string missing = P("missing.txt");
    const std::string quote = P("quote.txt");
    // « is the third character after а and a space, so the message must give column 3, though the
    // character starts at byte 3 of the file and the letter before it takes two bytes.
    WriteFile(quote, "\xD0\xB0 \xC2\xAB");  // "а «" in UTF-8
    // A name as a KOI8-R system keeps it, no UTF-8: shown as it is.
    const std::string koi8Name = P("\xD0\xC9\xD3\xD8\xCD\xCF.txt");  // "письмо.txt"
    const std::string utf8Name = P("письмо.txt");
    const struct {
        // With LANG Russian and LC_MESSAGES set to C the messages are English: the language goes
        // by the more special variable.
        std::map<std::string, std::string> env;
        std::vector<std::string> args;
        std::string err;            // in UTF-8
        // Empty means that err is compared as it stands. Otherwise err is converted with Recode,
        // which fails the test for a character the set lacks; so where the program must write "?",
        // the text has the "?" already.
        const char* written = "";  // the locale's character set, when the err is to be written in it
        // Such a name must not pass through the conversion, so err has NAME in its place.
        std::string rawName = {};   // a name in err that goes out as it is
    } cases[] = {
        {{{"LC_ALL", "ru_RU.UTF-8"}}, {"--bogus"},
         "ruconv-cli: нераспознанный параметр «--bogus»\n"
         "По команде «ruconv-cli --help» можно получить дополнительную информацию.\n"},
        {{{"LANG", "ru_RU.UTF-8"}}, {"-d", "W_U", missing},
         "ruconv-cli: " + missing + ": Нет такого файла или каталога\n"},
        {{{"LC_ALL", "C"}}, {"--bogus"}, Usage("unrecognized option '--bogus'")},
        {{{"LANG", "ru_RU.UTF-8"}, {"LC_MESSAGES", "C"}}, {"-d", "W_U", missing},
         "ruconv-cli: " + missing + ": No such file or directory\n"},
        {{{"LANG", "ru_RU.UTF-8"}}, {"-f", "utf-8", "-t", "koi8-r", "-b", quote},
         "ruconv-cli: " + quote + ": строка 1, столбец 3: для « (U+00AB) нет кода в KOI8-R; ничего не записано\n"},
        // Messages in the terminal's character set, '?' for what it lacks.
        {{{"LANG", "ru_RU.KOI8-R"}}, {"-f", "utf-8", "-t", "koi8-r", "-b", quote},
         "ruconv-cli: " + quote + ": строка 1, столбец 3: для ? (U+00AB) нет кода в KOI8-R; ничего не записано\n",
         "KOI8-R"},
        {{{"LANG", "ru_RU.KOI8-R"}}, {"-d", "W_U", missing},
         "ruconv-cli: " + missing + ": Нет такого файла или каталога\n", "KOI8-R"},
        {{{"LANG", "ru_RU.KOI8-R"}}, {"-d", "W_U", koi8Name},
         "ruconv-cli: NAME: Нет такого файла или каталога\n", "KOI8-R", koi8Name},
        // A name in UTF-8 goes out as it is too, whatever the terminal.
        {{{"LANG", "ru_RU.KOI8-R"}}, {"-d", "W_U", utf8Name},
         "ruconv-cli: NAME: Нет такого файла или каталога\n", "KOI8-R", utf8Name},
        {{{"LC_ALL", "C"}}, {"-d", "W_U", utf8Name}, "ruconv-cli: " + utf8Name + ": No such file or directory\n"},
        {{{"LC_ALL", "ru_RU.CP1251"}}, {"-f", "utf-8", "-t", "koi8-r", "-b", quote},
         "ruconv-cli: " + quote + ": строка 1, столбец 3: для « (U+00AB) нет кода в KOI8-R; ничего не записано\n",
         "CP1251"},
        {{{"LC_ALL", "ru_RU"}}, {"-f", "utf-8", "-t", "koi8-r", "-b", quote},
         "ruconv-cli: " + quote + ": строка 1, столбец 3: для ? (U+00AB) нет кода в KOI8-R; ничего не записано\n",
         "ISO-8859-5"},
        {{{"LC_ALL", "C"}}, {"-f", "utf-8", "-t", "koi8-r", "-b", quote},
         "ruconv-cli: " + quote + ": line 1, column 3: ? (U+00AB) has no code in KOI8-R; nothing was written\n"},
        {{{"LC_ALL", "C"}}, {"--bogus\xC2\xAB"}, Usage("unrecognized option '--bogus?'")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args) + " " + ::testing::PrintToString(c.env));
        const Outcome r = RunCli(c.args, RunSetup().Env(c.env));
        // The rows mix mistakes on the command line, status 2, with files that fail, status 1;
        // only the wording is the subject here.
        EXPECT_NE(r.status, 0);
        std::string err = *c.written ? Recode(c.err, c.written) : c.err;
        // Filled in after the conversion, so that the name's bytes stand unchanged among words in
        // the terminal's set.
        if (!c.rawName.empty())
            err.replace(err.find("NAME"), 4, c.rawName);
        EXPECT_EQ(r.err, err);
    }
}

// --detect's lines name each file as the file system holds it, so a script
// reads the names back whatever the locale; the rest is in the locale's set.
TEST_F(CliTest, DetectGivesEachNameAsItIs)
{
    const std::string utf8Name = P("письмо.txt");
    const std::string koi8Name = P("\xD0\xC9\xD3\xD8\xCD\xCF.txt");  // "письмо.txt" in KOI8-R
    WriteFile(utf8Name, "plain\n");
    WriteFile(koi8Name, "plain\n");
    // Gives --detect the same file name in two encodings. The files hold the same plain text, so
    // the words after each name have to be the same too.
    const auto detect = [&](const char* locale) {
        return RunCli({"--detect", "-j", "1", utf8Name, koi8Name}, RunSetup().Env({{"LC_ALL", locale}}));
    };
    // The words as a UTF-8 locale has them, in English and in Russian.
    const auto verdictIn = [&](const char* locale) {
        // The verdict is cut out of the first line and the whole output is then rebuilt from it,
        // which shows that both lines carry the same words and both names their own bytes. The
        // wording itself is not fixed here.
        const Outcome r = detect(locale);
        const std::string head = utf8Name + ": ";
        EXPECT_EQ(r.out.rfind(head, 0), 0u) << r.out;
        // The length is the distance from the end of the name to the newline, so the verdict comes
        // without either.
        const std::string verdict = r.out.substr(head.size(), r.out.find('\n') - head.size());
        EXPECT_EQ(r.out, head + verdict + "\n" + koi8Name + ": " + verdict + "\n");
        return verdict;
    };
    const std::string english = verdictIn("C.UTF-8"), russian = verdictIn("ru_RU.UTF-8");
    const struct {
        const char* locale;
        std::string verdict;
    } cases[] = {
        {"C", english},
        {"ru_RU.KOI8-R", Recode(russian, "KOI8-R")},
        {"ru_RU.CP1251", Recode(russian, "CP1251")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        const Outcome r = detect(c.locale);
        EXPECT_EQ(r.out, utf8Name + ": " + c.verdict + "\n" + koi8Name + ": " + c.verdict + "\n");
        EXPECT_EQ(r.err, "");
    }
}

TEST_F(CliTest, DoubleDashEndsTheOptions)
{
    // A file whose name looks like an option. Behind "--" it is an input; without that, -d would
    // be taken as a second direction that lacks its argument.
    WriteFile(Path("-d"), "\xC0");
    const Outcome r = RunCli({"-d", "W_U", "--", "-d"}, RunSetup().InFolder(dir_));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "\xE1");
}

TEST_F(CliTest, HelpAndVersion)
{
    Outcome r = RunCli({"--help"});
    EXPECT_EQ(r.status, 0);
    // Only a few fixed places of the help text are looked at, so the rest of it can change freely.
    EXPECT_EQ(r.out.rfind("Usage: ruconv-cli -f FROM -t TO", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("--in-place"), std::string::npos);
    EXPECT_NE(r.out.find("With -d only the 66 letters"), std::string::npos) << "says -d keeps the window's rule";
    EXPECT_EQ(r.err, "");
    r = RunCli({"-V"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string("ruconv-cli (ruconv) ") + RUCONV_VERSION_TEXT + "\n" +
                         "Copyright (C) 2026 The ruconv developers.\n"
                         "License MIT: <https://opensource.org/licenses/MIT>.\n"
                         "This is free software: you are free to change and redistribute it.\n"
                         "There is NO WARRANTY, to the extent permitted by law.\n");

    // Output this short may sit in a buffer until the program ends. The failure shows only when
    // the buffer is written out, and the program has to notice it even then and not report
    // success.
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    for (const std::string option : {"--help", "--version"}) {
        r = RunCli({option}, RunSetup().StdoutTo(full));
        EXPECT_EQ(r.status, 1) << option;
        EXPECT_EQ(r.err, "ruconv-cli: standard output: No space left on device\n") << option;
    }
    ::close(full);
}

// ---- detection on real text ------------------------------------------------

struct Page {
    const char* iconvName;
    const char* printed;
    const char* letter;  // as in the direction names
};
// The order is shared with paged_ in DetectionTest: the same index means the same page in both.
constexpr Page Pages[] = {{"CP1251", "cp1251", "W"}, {"KOI8-R", "koi8-r", "U"}, {"CP866", "cp866", "D"}};

// Adds a long Russian text to the base, once in UTF-8 and once in each page of Pages, for tests
// that cut samples from it.
class DetectionTest : public CliTest {
protected:
    void SetUp() override
    {
        utf8_ = ReadFile(fs::path(RUCONV_CLI_DATA) / "coreutils-ru.txt");
        // A missing data file would come back from ReadFile as an empty string. A failed assertion
        // in SetUp keeps the test's body from running, where the cuts would then reach past the
        // end.
        ASSERT_GT(utf8_.size(), 40'000u);
        // Recode fails for a character that a page lacks, so the text has to consist of characters
        // that all three pages hold.
        for (const Page& page : Pages)
            paged_.push_back(Recode(utf8_, page.iconvName));
    }

    std::string utf8_;
    std::vector<std::string> paged_;
};

// Samples cut from the text at even steps, written to files and judged by one
// --detect run for each size.
TEST_F(DetectionTest, AccuracyOnRealTextOfSeveralSizes)
{
    const struct {
        std::size_t size;
        // Undecided samples lower this share, but a wrong page is never allowed. With 180 samples,
        // 0.97 asks for 175 right ones, so up to five may be left undecided; from 2,000 bytes on
        // none may.
        double minRight;  // share of samples named right
    } sizes[] = {{200, 0.97}, {500, 0.99}, {2000, 1.0}, {8000, 1.0}};
    for (const auto& s : sizes) {
        SCOPED_TRACE("samples of " + std::to_string(s.size) + " bytes");
        std::vector<std::string> args{"--detect"};
        std::vector<std::string> truth;
        for (std::size_t p = 0; p < 3; ++p) {
            const std::string& text = paged_[p];
            // Steps at least as long as a sample keep the samples from overlapping, and a sixtieth
            // of the text keeps their number near 60 a page. For a page of 48,000 bytes, samples
            // of 200 start every 800 bytes, which makes 60, and samples of 8,000 follow each other
            // closely, which makes 6.
            const std::size_t step = std::max<std::size_t>(s.size, text.size() / 60);
            for (std::size_t at = 0; at + s.size <= text.size(); at += step) {
                const std::string name = std::string(Pages[p].letter) + std::to_string(s.size) + "_" + std::to_string(at);
                WriteFile(Path(name), text.substr(at, s.size));
                args.push_back(P(name));
                // Grows along with args, which has "--detect" in front: the page of the file
                // args[i + 1] is truth[i].
                truth.push_back(Pages[p].printed);
            }
        }
        const Outcome r = RunCli(args);
        ASSERT_EQ(r.status, 0) << r.err;
        std::istringstream lines(r.out);
        std::string line;
        std::size_t i = 0, right = 0, wrong = 0;
        // Lines come in the order of the arguments. The count of lines is checked after the loop,
        // since output that ends early would otherwise go unnoticed.
        for (; std::getline(lines, line) && i < truth.size(); ++i) {
            const std::string prefix = args[i + 1] + ": ";
            ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
            const std::string verdict = line.substr(prefix.size());
            // The language is named where the letters tell it.
            if (verdict.rfind(truth[i] + " (Russian), confidence ", 0) == 0 ||
                verdict.rfind(truth[i] + ", confidence ", 0) == 0)
                ++right;
            else if (verdict.rfind("too little evidence", 0) != 0) {
                ++wrong;
                ADD_FAILURE() << line << ", but it is " << truth[i];
            }
        }
        EXPECT_EQ(i, truth.size()) << "one line per file";
        // The samples that --detect would not decide are neither right nor wrong; they count only
        // here, by being missing from the right ones.
        EXPECT_GE(static_cast<double>(right), s.minRight * static_cast<double>(truth.size()))
            << right << " of " << truth.size() << " right";
        EXPECT_EQ(wrong, 0u) << "a wrong page named with confidence";
    }
}

// A sentence of real text (translations and manual pages the detector's
// statistics were not built on) in each language and each character set that
// holds its letters comes back as it was written.
TEST_F(CliTest, AutoSourceGivesBackASentenceOfEachLanguageInEachCharset)
{
    const char* const unicode[] = {"UTF-8", "UTF-16LE", "UTF-16BE", "UTF-16"};  // "UTF-16" with a mark
    const struct {
        const char* language;
        const char* text;
        // Only pages that hold all the letters of the sentence: KOI8-R has no і and ї and is
        // missing from the Ukrainian row, and DOS-866 is missing there for the same reason.
        std::vector<const char*> pages;
    } cases[] = {
        {"Russian", "Доступно просто неразрушающее кадрирование: вместо удаления пикселей теперь можно кадрировать холст.",
         {"CP1251", "KOI8-R", "KOI8-U", "CP866", "CP1125", "ISO-8859-5", "MACCYRILLIC"}},
        {"Ukrainian", "Цей переклад є безкоштовною документацією; будь ласка, ознайомтеся з умовами.",
         {"CP1251", "KOI8-U", "CP1125", "ISO-8859-5", "MACCYRILLIC"}},
        {"Belarusian", "Драйвер не ўтрымлівае функцыі змены апісанняў калонак (змена назвы).",
         {"CP1251", "ISO-8859-5", "MACCYRILLIC"}},
        {"Bulgarian", "Име използвано за обръщение към текстовия етикет. NULL за анонимен етикет.",
         {"CP1251", "KOI8-R", "CP866", "ISO-8859-5", "MACCYRILLIC"}},
        {"Serbian", "Гномову помоћ преводе добровољне заједнице широм света. Добродошли сте у учествовању.",
         {"CP1251", "ISO-8859-5", "MACCYRILLIC"}},
        {"Macedonian", "Или покасно за условите на копирање и дистрибуција. Нема ЛЕГАЛНА ОДГОВОРНОСТ.",
         {"CP1251", "ISO-8859-5", "MACCYRILLIC"}},
    };
    for (const auto& c : cases) {
        const std::string text = std::string(c.text) + "\n";
        std::vector<const char*> charsets = c.pages;
        charsets.insert(charsets.end(), std::begin(unicode), std::end(unicode));
        for (const char* charset : charsets) {
            SCOPED_TRACE(std::string(c.language) + " in " + charset);
            // value() throws when the page can't hold the sentence, which fails the test at once,
            // before the program is run on an empty file.
            WriteFile(Path("in.txt"), Iconv(text, charset, "UTF-8").value());
            const Outcome r = RunCli({"-f", "auto", "-t", "utf-8", P("in.txt")});
            EXPECT_EQ(r.status, 0) << r.err;
            // Compared with the UTF-8 text without a mark: the mark that "UTF-16" input begins
            // with must not reach a UTF-8 output that did not ask for one.
            EXPECT_EQ(r.out, text);
        }
    }
}

// Where two character sets read a text differently and its letters do not
// settle which, --detect says so and -f auto writes nothing.
TEST_F(CliTest, AutoSourceRefusesWhatTheLettersDoNotSettle)
{
    // The letters а to ю have the same codes in Windows-1251 and MacCyrillic; only я, 0xFF in the
    // first, is another sign in the second. So few words leave both readings open, and they give
    // different texts.
    WriteFile(Path("in.txt"), Iconv("тут и я, и он\n", "CP1251", "UTF-8").value());
    Outcome r = RunCli({"-f", "auto", "-t", "utf-8", "-o", P("out.txt"), P("in.txt")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "ruconv-cli: " + P("in.txt") +
                         ": cannot tell the source code page: too little evidence (cp1251 or maccyrillic, which read "
                         "differently); " + P("out.txt") + " was not created\n");
    EXPECT_FALSE(fs::exists(Path("out.txt")));
    r = RunCli({"--detect", P("in.txt")});
    EXPECT_EQ(r.status, 0);
    // --detect may name the likelier page with "perhaps", since it changes nothing; its status is
    // 0 where the conversion had to stop with 1.
    EXPECT_EQ(r.out.rfind(P("in.txt") + ": too little evidence (cp1251 or maccyrillic, which read differently; perhaps "
                                        "cp1251, confidence ", 0), 0u) << r.out;
}

// --detect names the character set with the language.
// A file in KOI8-U whose Ukrainian letters come only after a long Russian
// start (or DOS text whose CP1125 letters do): the start reads alike in the
// sibling page, so -f auto reads on for the letters that tell them apart.
TEST_F(CliTest, AutoSourceReadsOnWhileASiblingPageReadsAlike)
{
    // The long start has no letter in which KOI8-U differs from KOI8-R, or CP1125 from DOS-866.
    // Only the last line has such letters, far behind what a program would look at if it judged by
    // the beginning alone.
    std::string russian;
    while (russian.size() < 200'000)
        russian += "Съешь же ещё этих мягких французских булок, да выпей чаю. ";
    const std::string text = russian + "\nЦе їхній ґанок, і він є новим.\n";
    for (const char* page : {"KOI8-U", "CP1125"}) {
        SCOPED_TRACE(page);
        const std::string bytes = Iconv(text, page, "UTF-8").value();
        WriteFile(Path("in.txt"), bytes);
        Outcome r = RunCli({"-f", "auto", "-t", "utf-8", P("in.txt")});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(r.out == text) << "from a file";
        // A pipe can't be wound back, so here the bytes read while the page is open have to be
        // kept and converted later; the result must be the same as from a file.
        r = RunCli({"-f", "auto", "-t", "utf-8"}, RunSetup().Input(bytes));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(r.out == text) << "from a pipe";
    }
}

TEST_F(CliTest, DetectNamesTheLanguage)
{
    // Six files for six kinds of verdict: a page with its language, UTF-16 with a mark and without
    // one, and UTF-8. "Привет, мир!" is too short for a language, so its two lines name the
    // character set alone.
    WriteFile(Path("uk"), Iconv("Це їхній ґанок, і він є новим. Повторно створіть базу даних з іншою локалізацією.\n",
                                "KOI8-U", "UTF-8").value());
    WriteFile(Path("sr"), Iconv("Гномову помоћ преводе добровољне заједнице широм света.\n", "ISO-8859-5", "UTF-8").value());
    WriteFile(Path("le"), Iconv("Привет, мир!\n", "UTF-16LE", "UTF-8").value());
    WriteFile(Path("bom"), Iconv("Привет, мир!\n", "UTF-16", "UTF-8").value());
    WriteFile(Path("be8"), "Драйвер не ўтрымлівае функцыі змены апісанняў калонак (змена назвы).\n");
    WriteFile(Path("bg16"), Iconv("Име използвано за обръщение към текстовия етикет.\n", "UTF-16", "UTF-8").value());
    const Outcome r = RunCli({"--detect", P("uk"), P("sr"), P("le"), P("bom"), P("be8"), P("bg16")});
    EXPECT_EQ(r.status, 0) << r.err;
    std::istringstream lines(r.out);
    std::string line;
    const std::string expected[] = {
        P("uk") + ": koi8-u (Ukrainian), confidence ",
        P("sr") + ": iso-8859-5 (Serbian), confidence ",
        P("le") + ": utf-16le (UTF-16 without a byte-order mark)",
        P("bom") + ": utf-16 (UTF-16 with a byte-order mark)",  // too few letters for a language
        P("be8") + ": utf-8 (Belarusian), well-formed UTF-8",
        P("bg16") + ": utf-16 (Bulgarian), UTF-16 with a byte-order mark",
    };
    // The lines have to come in the order in which the files were named, one for each.
    for (const std::string& e : expected) {
        ASSERT_TRUE(std::getline(lines, line)) << r.out;
        EXPECT_EQ(line.rfind(e, 0), 0u) << line;
    }
}

TEST_F(DetectionTest, AutoSourceRecodesEachFileFromItsOwnPage)
{
    // One sample in each page, all to KOI8-R in one call: each as iconv
    // converts it from the page it is in (the KOI8-R one unchanged).
    std::vector<std::string> args{"-f", "auto", "-t", "koi8-r"};
    std::string expected;
    for (std::size_t p = 0; p < 3; ++p) {
        // Cut from the text in its 8-bit page, where a letter is one byte, so no cut can fall
        // inside a letter.
        const std::string sample = paged_[p].substr(1000, 3000);
        WriteFile(Path(Pages[p].letter), sample);
        args.push_back(P(Pages[p].letter));
        // The outputs follow each other on standard output. The page must be found anew for each
        // file: reading all three by the first one's page would spoil the other two.
        expected += Iconv(sample, "KOI8-R", Pages[p].iconvName).value();
    }
    const Outcome r = RunCli(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(r.out == expected);
}

// Plain ASCII is no evidence: the page is told from the letters after it, how
// ever far into the input they come, in every mode.
TEST_F(DetectionTest, AutoSourceLooksPastAPlainAsciiStart)
{
    const std::string text = paged_[0].substr(1000, 3000);
    const std::string line = "plain ASCII, the same in every code page\n";
    // One size of about 100 KB and one of 5 MiB, so the letters begin far behind any first block
    // that a detector might be content with.
    for (const std::size_t asciiSize : {std::size_t{106'890}, std::size_t{5u << 20}}) {
        SCOPED_TRACE(asciiSize);
        std::string ascii;
        while (ascii.size() < asciiSize)
            ascii += line;
        // Cut to the exact size, which may break the last line in two; the start is plain ASCII
        // all the same.
        ascii.resize(asciiSize);
        const std::string input = ascii + text;
        const std::string expected = ascii + Iconv(text, "KOI8-R", "CP1251").value();
        const std::vector<std::string> auto_{"-f", "auto", "-t", "koi8-r"};
        WriteFile(Path("in.txt"), input);

        std::vector<std::string> args = auto_;
        args.push_back(P("in.txt"));
        Outcome r = RunCli(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(r.out == expected) << "from a file";

        r = RunCli(auto_, RunSetup().Input(input));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(r.out == expected) << "from a pipe";

        args = auto_;
        // --force because the output of the first round is still there in the second.
        args.insert(args.end(), {"--force", "-b", P("in.txt")});
        EXPECT_EQ(RunCli(args).status, 0);
        EXPECT_TRUE(ReadFile(Path("in_KOI8.txt")) == expected) << "beside";

        args = auto_;
        // Last of the four ways, since it changes in.txt, which the others read; the next round
        // writes the file again.
        args.insert(args.end(), {"-i", P("in.txt")});
        EXPECT_EQ(RunCli(args).status, 0);
        EXPECT_TRUE(ReadFile(Path("in.txt")) == expected) << "in place";
    }
}

TEST_F(DetectionTest, ConfidenceIsPrinted)
{
    // Twenty thousand bytes of real text are enough for full confidence, so here the whole line
    // with its figure can be compared.
    WriteFile(Path("k"), paged_[1].substr(0, 20'000));
    const Outcome r = RunCli({"--detect", P("k")});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, P("k") + ": koi8-r (Russian), confidence 100%\n");
}

TEST_F(CliTest, TooLittleEvidenceIsSaidAsSuch)
{
    WriteFile(Path("ascii"), "plain ASCII text, long enough to be sure of nothing at all\n");
    WriteFile(Path("tiny"), "\xC4\xE0 \xED\xE5\xF2\n");  // "Да нет" in 1251: five letters
    WriteFile(Path("utf8"), "Привет, как дела? Всё хорошо.\n");
    const Outcome r = RunCli({"--detect", P("ascii"), P("tiny"), P("utf8"), P("missing")});
    // The 1 comes from the missing file alone. Too little evidence is an answer, and the three
    // lines before it are printed as usual.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, P("ascii") + ": too little evidence (no bytes above 127: plain ASCII reads the same in all of them)\n" +
                         P("tiny") + ": too little evidence (only 5 bytes above 127)\n" + P("utf8") +
                         ": utf-8 (Russian), well-formed UTF-8\n");
    EXPECT_EQ(r.err, "ruconv-cli: " + P("missing") + ": No such file or directory\n");
}

TEST_F(CliTest, DetectReadsStandardInput)
{
    // With no file named, the line speaks of "standard input" where a name would stand.
    const Outcome r = RunCli({"--detect"}, RunSetup().Input("ASCII only\n"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("standard input: too little evidence", 0), 0u) << r.out;
}

TEST_F(CliTest, AutoSourceRefusesToGuess)
{
    WriteFile(Path("tiny.txt"), "\xC4\xE0 \xED\xE5\xF2\n");
    WriteFile(Path("utf8.txt"), "Привет, как дела? Всё хорошо.\n");
    WriteFile(Path("ascii.txt"), "nothing to recode\n");
    WriteFile(Path("short.txt"), "\xD0\x94\xD0\xB0!\n");  // "Да!" in UTF-8: four bytes may be chance
    // The files that can't be told come first, and plain ASCII last. ASCII needs no decision,
    // because its bytes mean the same in every page the program might choose, so it is written
    // while the others are refused.
    Outcome r = RunCli({"-f", "auto", "-t", "cp866", "-b", P("tiny.txt"), P("short.txt"), P("ascii.txt")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "ruconv-cli: " + P("tiny.txt") +
                         ": cannot tell the source code page: too little evidence; nothing was written\n" +
                         "ruconv-cli: " + P("short.txt") +
                         ": cannot tell the source code page: too little evidence; nothing was written\n");
    EXPECT_FALSE(fs::exists(Path("tiny.866")));
    EXPECT_FALSE(fs::exists(Path("short.866")));
    EXPECT_EQ(ReadFile(Path("ascii.866")), "nothing to recode\n") << "ASCII reads the same in every page";

    r = RunCli({"-f", "auto", "-t", "U"}, RunSetup().Input("\xC4\xE0"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "ruconv-cli: standard input: cannot tell the source code page: too little evidence; nothing was written\n");
}

TEST_F(CliTest, TooFewLettersAfterAPlainAsciiStartAreRefused)
{
    // All ASCII for 200,000 bytes and then five letters, too few to name a page. From a file the
    // program can look ahead to them before it writes anything, so standard output must stay
    // empty.
    const std::string ascii(200'000, 'a');
    const std::string input = ascii + "\n\xC4\xE0 \xED\xE5\xF2\n";
    WriteFile(Path("in.txt"), input);
    Outcome r = RunCli({"-f", "auto", "-t", "U", P("in.txt")});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.empty()) << r.out.size() << " bytes written";
    EXPECT_EQ(r.err, "ruconv-cli: " + P("in.txt") + ": cannot tell the source code page: too little evidence; nothing was written\n");
    EXPECT_EQ(RunCli({"-f", "auto", "-t", "U", "-i", P("in.txt")}).status, 1);
    EXPECT_TRUE(ReadFile(Path("in.txt")) == input);

    // A pipe cannot be read twice: its ASCII start may have gone out already.
    r = RunCli({"-f", "auto", "-t", "U"}, RunSetup().Input(input));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "ruconv-cli: standard input: cannot tell the source code page: too little evidence; "
                     "only its plain ASCII start was written\n");
    // How much went out depends on how the pipe was read, so the test asks only that it is a
    // beginning of the ASCII part. Anything longer or different would compare unequal.
    EXPECT_EQ(ascii.compare(0, r.out.size(), r.out), 0) << "only a part of the ASCII start";
}

// ---- characters the target lacks, invalid input, -c, //TRANSLIT, the mark ----

std::string Utf8To(const char* page, const std::string& utf8) { return Iconv(utf8, page, "UTF-8").value(); }

TEST_F(CliTest, WhatTheTargetLacksAndInvalidInputOnAStream)
{
    // The UTF-8 form of the byte-order mark, three bytes that stand for one character.
    const std::string bom = "\xEF\xBB\xBF";
    const struct {
        std::vector<std::string> args;
        // A row can have output and a message together: on a stream what went out before a fault
        // stays out, and with -c or //TRANSLIT the message is only a count of what was left out,
        // with status 0.
        std::string input, out, err;
        int status;
    } cases[] = {
        // Refused where it stands; what went out before stays, line ends as they were.
        {{"-f", "cp1251", "-t", "koi8-r"}, "ab\r\n" + Utf8To("CP1251", "Аб«!"), "ab\r\n" + Utf8To("KOI8-R", "Аб"),
         "line 2, column 3: « (U+00AB) has no code in KOI8-R; only its first 6 bytes were written", 1},
        {{"-f", "utf-8", "-t", "cp866"}, "\xD0\x96x\n\n\xE2\x80\x94", Utf8To("CP866", "Жx\n\n"),
         "line 3, column 1: — (U+2014) has no code in CP866; only its first 4 bytes were written", 1},
        {{"-f", "utf-8", "-t", "cp1251"}, "\xD0\x96x\xD0\x41", Utf8To("CP1251", "Жx"),
         "line 1, column 3, byte 3: invalid UTF-8 input 0xD0 (incomplete character); only its first 2 bytes were written", 1},
        {{"-f", "utf-8", "-t", "utf-8"}, "\xC0\x80", "",
         "line 1, column 1, byte 0: invalid UTF-8 input 0xC0; nothing of it was written", 1},
        {{"-f", "cp1251", "-t", "utf-8"}, "a\x98", "a",
         "line 1, column 2, byte 1: invalid Windows-1251 input 0x98 (no character); only its first 1 byte was written", 1},
        // What both pages have goes across, pseudo-graphics, ° and the no-break space too.
        {{"-f", "cp866", "-t", "koi8-r"}, Utf8To("CP866", "╔═╗ ° \u00A0Ё"), Utf8To("KOI8-R", "╔═╗ ° \u00A0Ё"), "", 0},
        {{"-f", "cp866", "-t", "cp1251"}, Utf8To("CP866", "° \u00A0№"), Utf8To("CP1251", "° \u00A0№"), "", 0},
        // -c leaves it out and says how much.
        {{"-c", "-f", "cp1251", "-t", "koi8-r"}, Utf8To("CP1251", "«Мир» — №1"), Utf8To("KOI8-R", "Мир  1"),
         "4 characters that KOI8-R lacks were left out", 0},
        {{"-f", "utf-8", "-t", "cp866//IGNORE"}, "\xD0\xB0\xFF\xD0\xB1", Utf8To("CP866", "аб"),
         "1 invalid sequence was left out", 0},
        // //TRANSLIT approximates, and leaves out what has no approximation.
        {{"-f", "utf-8", "-t", "koi8-r//TRANSLIT"}, "«Мир» „да“ — №1… ✓", Utf8To("KOI8-R", "\"Мир\" \"да\" - N1... "),
         "1 character that KOI8-R lacks, with no approximation, was left out", 0},
        {{"-f", "cp866", "-t", "cp1251//translit"}, Utf8To("CP866", "╔═╗\n╚═╝"), "+=+\n+=+", "", 0},
        {{"-c", "-f", "utf-8", "-t", "koi8-r//TRANSLIT"}, "a\xFF«", "a\"", "1 invalid sequence was left out", 0},
        {{"-f", "utf-8", "-t", "koi8-r//TRANSLIT"}, "a\xFF", "a",
         "line 1, column 2, byte 1: invalid UTF-8 input 0xFF; only its first 1 byte was written", 1},
        // The byte-order mark: dropped into a page, written to UTF-8 only when asked.
        {{"-f", "utf-8", "-t", "cp1251"}, bom + "\xD0\xAF", "\xDF", "", 0},
        {{"-f", "cp1251", "-t", "utf-8"}, "\xDF", "\xD0\xAF", "", 0},
        {{"-f", "cp1251", "-t", "utf-8", "--bom"}, "\xDF", bom + "\xD0\xAF", "", 0},
        {{"-f", "auto", "-t", "utf-8", "--bom"}, "plain", bom + "plain", "", 0},
        {{"-f", "utf-8", "-t", "utf-8", "--bom"}, bom + "a", bom + "a", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args) + " " + c.input);
        const Outcome r = RunCli(c.args, RunSetup().Input(c.input));
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err.empty() ? "" : "ruconv-cli: standard input: " + c.err + "\n");
    }
}

// Into a file, nothing half-written is left and the original is untouched.
TEST_F(CliTest, WhatTheTargetLacksLeavesNoOutputBehind)
{
    const std::string original = Utf8To("CP1251", "Письмо\n«цитата»\n");
    const std::string where = ": line 2, column 1: « (U+00AB) has no code in KOI8-R; ";
    const struct {
        std::vector<std::string> mode;
        std::string rest;       // of the message
        std::string stdoutText; // what went out before
        std::vector<std::string> files;
    } cases[] = {
        {{}, "only its first 7 bytes were written", Utf8To("KOI8-R", "Письмо\n"), {"letter.txt"}},
        {{"-o", "out.txt"}, "out.txt was not created", "", {"letter.txt"}},
        {{"--beside"}, "nothing was written", "", {"letter.txt"}},
        {{"-i"}, "the file was left as it was", "", {"letter.txt"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.mode));
        // Laid out anew for each mode, though no mode may have changed it.
        WriteFile(Path("letter.txt"), original);
        std::vector<std::string> args{"-f", "cp1251", "-t", "koi8-r"};
        args.insert(args.end(), c.mode.begin(), c.mode.end());
        args.push_back("letter.txt");
        const Outcome r = RunCli(args, RunSetup().InFolder(dir_));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "ruconv-cli: letter.txt" + where + c.rest + "\n");
        EXPECT_EQ(r.out, c.stdoutText);
        EXPECT_EQ(Listing(), c.files);
        EXPECT_EQ(ReadFile(Path("letter.txt")), original);
    }
}

// A plain ASCII start that went out ahead of the decision still counts.
TEST_F(CliTest, AFaultAfterAPlainAsciiStartIsPlacedRight)
{
    std::string input;
    for (int i = 0; i < 30'000; ++i)
        input += "plain line\n";
    input += Utf8To("CP1251", "Вот он, длинный текст: «цитата»");
    const Outcome r = RunCli({"-f", "auto", "-t", "koi8-r"}, RunSetup().Input(input));
    EXPECT_EQ(r.status, 1);
    // The end of the message tells how many bytes were written, which may depend on how the pipe
    // was read, so it is left out of the comparison.
    EXPECT_EQ(r.err.rfind("ruconv-cli: standard input: line 30001, column 24: « (U+00AB) has no code in KOI8-R; ", 0), 0u)
        << r.err;
}

TEST_F(CliTest, ListNamesEveryCharset)
{
    const Outcome r = RunCli({"-l"});
    EXPECT_EQ(r.status, 0);
    // One line for each set, its usual name first and then the others it is known by; the first
    // three end with the letters of the direction names.
    EXPECT_EQ(r.out, "cp1251, windows-1251, windows1251, ms-cyrl, W\n"
                     "koi8-r, koi8r, cskoi8r, koi8, U\n"
                     "cp866, ibm866, 866, csibm866, D\n"
                     "koi8-u, koi8u\n"
                     "iso-8859-5, iso8859-5, iso_8859-5, iso_8859-5:1988, iso88595, 8859_5, iso-ir-144, cyrillic, "
                     "csisolatincyrillic, ibm915, cp915\n"
                     "maccyrillic, mac-cyrillic, x-mac-cyrillic, mac-uk, macuk, macukrainian\n"
                     "cp1125, ruscii, ibm848\n"
                     "utf-8, utf8\n"
                     "utf-16le, utf16le\n"
                     "utf-16be, utf16be\n"
                     "utf-16, utf16\n");
    EXPECT_EQ(RunCli({"--li"}).out, r.out) << "an unambiguous abbreviation";
}

// -f auto takes UTF-8 for a source too: a mixed folder all becomes UTF-8,
// and what already is UTF-8 is not rewritten.
TEST_F(DetectionTest, AutoSourceTakesUtf8Too)
{
    const char* names[] = {"w.txt", "k.txt", "d.txt"};
    std::vector<std::string> args{"-f", "auto", "-t", "utf-8", "-i"};
    std::vector<std::string> expected;
    for (std::size_t p = 0; p < 3; ++p) {
        // A different stretch for each page. The cut is made in the 8-bit page, so the UTF-8 text
        // that follows from it has no letter broken at either end.
        const std::string sample = paged_[p].substr(2000 * p, 3000);
        WriteFile(Path(names[p]), sample);
        expected.push_back(Iconv(sample, "UTF-8", Pages[p].iconvName).value());
        args.push_back(P(names[p]));
    }
    const std::string utf8 = expected[0];
    WriteFile(Path("u.txt"), utf8);
    args.push_back(P("u.txt"));
    // The inode number tells a file left alone from one that was replaced by a copy with the same
    // bytes: a file put in place by a rename has another inode.
    struct stat before {};
    ASSERT_EQ(::stat(P("u.txt").c_str(), &before), 0);

    Outcome r = RunCli(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    for (std::size_t p = 0; p < 3; ++p)
        EXPECT_TRUE(ReadFile(Path(names[p])) == expected[p]) << names[p];
    struct stat after {};
    ASSERT_EQ(::stat(P("u.txt").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the UTF-8 file was rewritten";
    EXPECT_TRUE(ReadFile(Path("u.txt")) == utf8);

    r = RunCli({"-f", "auto", "-t", "cp1251", P("u.txt")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out == Iconv(utf8, "CP1251", "UTF-8")) << "UTF-8 converted as iconv converts it";

    r = RunCli({"--detect", P("u.txt")});
    EXPECT_EQ(r.out, P("u.txt") + ": utf-8 (Russian), well-formed UTF-8\n");
}

// ---- the progress line -------------------------------------------------------

TEST_F(CliTest, ProgressLineOnlyOnATerminal)
{
    const std::string input = AllBytes(3 << 20);
    WriteFile(Path("big"), input);
    // The input is 3 MiB and this threshold 1 MiB, so the line is due without the test needing a
    // really large file.
    const std::map<std::string, std::string> env{{"RUCONV_CLI_PROGRESS_MIN", "1048576"}};

    int master = -1, slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    std::string terminal;
    std::thread reader([&] { terminal = ReadFd(master); });  // ends with EIO once the program is gone
    const Outcome r = RunCli({"-d", "W_U", P("big")}, RunSetup().Env(env).StderrTo(slave));
    ::close(slave);
    // Both the program's copy of the slave side and the test's own have to be closed before the
    // reader sees the end, so the join comes after the close above.
    reader.join();
    ::close(master);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out == Expected(recode::W_U, input)) << "the bar stays off standard output";
    EXPECT_NE(terminal.find("100% [########################]"), std::string::npos) << terminal;
    EXPECT_NE(terminal.find(" MiB/s 0:00 left"), std::string::npos) << terminal;
    // The last thing drawn is a newline, so that what is printed next does not begin in the middle
    // of the bar.
    EXPECT_EQ(terminal.back(), '\n');

    // Not a terminal: nothing; on a terminal but small: nothing.
    EXPECT_EQ(RunCli({"-d", "W_U", "-o", P("out"), P("big")}, RunSetup().Env(env)).err, "");
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    std::thread reader2([&] { terminal = ReadFd(master); });
    // A thousand bytes are below the threshold, so the terminal must get nothing. The reader puts
    // its whole result into the variable, which also clears what the first run left there.
    WriteFile(Path("small"), input.substr(0, 1000));
    EXPECT_EQ(RunCli({"-d", "W_U", "-o", P("out"), P("small")}, RunSetup().Env(env).StderrTo(slave)).status, 0);
    ::close(slave);
    reader2.join();
    ::close(master);
    EXPECT_EQ(terminal, "");

    // Large files side by side: their lines would draw over each other, so none is drawn.
    WriteFile(Path("big2"), input);
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    std::thread reader3([&] { terminal = ReadFd(master); });
    // Two files and two jobs, each file above the threshold by itself, so the line is missing
    // because of the jobs and not because of the size.
    EXPECT_EQ(RunCli({"-d", "W_U", "--binary", "-j", "2", "-i", P("big"), P("big2")},
                     RunSetup().Env(env).StderrTo(slave))
                  .status,
              0);
    ::close(slave);
    reader3.join();
    ::close(master);
    EXPECT_EQ(terminal, "");
}

// A long name is shown by its end, cut where a letter starts, and the line
// speaks the user's language in the terminal's character set.
TEST_F(CliTest, ProgressLineCutsALongNameWhereALetterStarts)
{
    // Cyrillic letters take two bytes. Of the last 21 bytes two are ".t" and 19 are letters: nine
    // whole ones and half of a tenth. The half must go, so nine letters follow the dots.
    const std::string name = P("ааааааааааа.t");  // its last 21 bytes start inside a letter
    WriteFile(name, AllBytes(1 << 20));
    for (const char* locale : {"ru_RU.UTF-8", "ru_RU.KOI8-R"}) {
        SCOPED_TRACE(locale);
        // The part behind "ru_RU.", which is both the terminal's set and a name that iconv knows.
        // For UTF-8 Recode gives the text back unchanged.
        const std::string set = std::string(locale).substr(6);
        int master = -1, slave = -1;
        ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        std::string terminal;
        std::thread reader([&] { terminal = ReadFd(master); });
        const Outcome r = RunCli({"-d", "W_U", "-o", P("out"), name},
                                 RunSetup().Env({{"RUCONV_CLI_PROGRESS_MIN", "1"}, {"LC_ALL", locale}}).StderrTo(slave));
        ::close(slave);
        reader.join();
        ::close(master);
        EXPECT_EQ(r.status, 0) << r.err;
        // The line starts with a carriage return, so each drawing covers the one before. Unlike in
        // an error message, the name is expected in the terminal's set here.
        EXPECT_NE(terminal.find(Recode("\r...ааааааааа.t 100% [########################]", set.c_str())),
                  std::string::npos)
            << terminal;
        EXPECT_NE(terminal.find(Recode(" МиБ/с, осталось 0:00", set.c_str())), std::string::npos) << terminal;
    }
}

// The file grows while it is read, past the size the line was drawn for.
TEST_F(CliTest, ProgressLineCopesWithAnInputThatGrows)
{
    const std::string input = AllBytes(1 << 20);
    const std::string more = AllBytes(2 << 20);
    WriteFile(Path("growing"), input);
    int master = -1, slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    std::string terminal;
    std::thread reader([&] { terminal = ReadFd(master); });
    // The program has started writing and soon waits for the pipe to be
    // drained, long before it reaches the end of the first megabyte.
    const Outcome r = RunCli({"-d", "W_U", P("growing")},
                             RunSetup().Env({{"RUCONV_CLI_PROGRESS_MIN", "1"}}).StderrTo(slave).AfterFirstOutput([&] {
                                 // The stream goes out of scope at the end of the callback and so
                                 // has written everything before the reading goes on. The program
                                 // gets the first megabyte and then finds two more.
                                 std::ofstream file(Path("growing"), std::ios::binary | std::ios::app);
                                 file << more;
                             }));
    ::close(slave);
    reader.join();
    ::close(master);
    EXPECT_EQ(r.status, 0) << terminal;
    // What was added must be recoded too: the program has to read to the real end of the file and
    // not stop at the size it saw at the start.
    EXPECT_TRUE(r.out == Expected(recode::W_U, input + more)) << r.out.size() << " bytes";
    EXPECT_NE(terminal.find("100% [########################]"), std::string::npos) << terminal;
}

// ---- several files at once ---------------------------------------------------

struct BatchCase {
    const char* name;
    std::vector<std::string> args;
    // Set for --detect, which opens a FIFO and waits for a writer, so the batch is laid out
    // without one.
    bool detect = false;
    // Keeps the test framework from printing the object's raw bytes in its reports.
    friend void PrintTo(const BatchCase& c, std::ostream* os) { *os << c.name; }
};

// One batch holding what a batch meets: text of many sizes in all three pages,
// a file named twice and under a link and a hard link, a missing file, a
// folder, a FIFO, binary data, plain ASCII, an empty file, too few letters to
// tell the page, an output that exists and one that is an input, and a file
// too large for the file size limit the runs are given. It is laid out twice,
// run with -j 1 in one copy and with more jobs in the other, and the two runs
// must say, return and leave behind exactly the same.
class BatchTest : public DetectionTest, public ::testing::WithParamInterface<BatchCase> {
protected:
    // The files in folder; gives the names to pass, relative to it.
    std::vector<std::string> LayOut(const fs::path& folder)
    {
        fs::create_directory(folder);
        auto write = [&](const std::string& name, const std::string& data) { WriteFile(folder / name, data); };
        std::vector<std::string> names;
        for (int i = 0; i < 30; ++i) {
            // The pages take turns, so neighbouring files differ in their source. Sizes run up and
            // down: file 1 asks for 3,217 bytes, file 24 for 308 and file 29 for 14,893, so files
            // started together end at different times. Where the text is shorter than asked,
            // substr stops at its end.
            const std::string& text = paged_[static_cast<std::size_t>(i) % 3];
            const std::size_t size = 300 + static_cast<std::size_t>(i) * 2917 % 70'000;
            const std::string name = "text" + std::to_string(i) + ".txt";
            write(name, text.substr(static_cast<std::size_t>(i) * 1000 % 8000, size));
            names.push_back(name);
        }
        // More than 400,000 bytes against the limit of 300,000 in Run, so its output fails part
        // way.
        std::string big;
        while (big.size() < 400'000)
            big += paged_[0];
        write("big.txt", big);
        // Begins like a Linux program, with two zero bytes in it. The first literal ends after
        // \x7f because the E of ELF would be taken as a further hex digit; the length is needed
        // for the zero bytes.
        write("binary.dat", std::string("\x7f" "ELF\0\0\1", 7) + paged_[0].substr(0, 5000));
        write("ascii.txt", "plain text only\n");
        write("empty.txt", "");
        write("few.txt", "ab \xC0\xC1 cd\n");
        // An output that is there already for text7.txt and is not itself an input. The next one,
        // text8_KOI8.txt, is named as an input as well, so it may not become the output of
        // text8.txt.
        write("text7_KOI8.txt", "an old output\n");
        write("text8_KOI8.txt", paged_[0].substr(0, 2000));
        // UTF-8 once read as KOI8-R and saved as UTF-8 again: one for --repair.
        write("garbled.txt", Iconv(utf8_.substr(0, 3000), "UTF-8", "KOI8-R").value_or(""));
        fs::create_symlink("text5.txt", folder / "link.txt");
        fs::create_hard_link(folder / "text6.txt", folder / "hard.txt");
        fs::create_directory(folder / "folder");
        // Put among the ordinary texts and not at the end, so that with several jobs failures and
        // successes run beside each other and the order of the messages is really tested.
        names.insert(names.begin() + 10, {"big.txt", "missing.txt", "text3.txt", "link.txt", "hard.txt", "folder",
                                          "binary.dat", "ascii.txt", "empty.txt", "few.txt", "text8_KOI8.txt", "garbled.txt"});
        if (!GetParam().detect) {
            // Its open would wait for a writer with --detect, as it should.
            EXPECT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
            names.insert(names.begin() + 20, "fifo");
        }
        return names;
    }

    // Every name in folder with what it is and holds.
    static std::map<std::string, std::string> Contents(const fs::path& folder)
    {
        std::map<std::string, std::string> seen;
        for (const auto& entry : fs::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            // Asked first, since the other questions follow a link and would describe the file
            // behind it. The FIFO falls under "other": reading it would wait for a writer.
            if (entry.is_symlink())
                seen[name] = "link to " + fs::read_symlink(entry.path()).string();
            else if (entry.is_regular_file())
                seen[name] = ReadFile(entry.path());
            else
                seen[name] = entry.is_directory() ? "folder" : "other";
        }
        return seen;
    }

    Outcome Run(const fs::path& folder, const std::vector<std::string>& names, const std::string& jobs)
    {
        // An empty jobs leaves -j out, so the program uses its own default.
        std::vector<std::string> args = GetParam().args;
        if (!jobs.empty())
            args.insert(args.end(), {"-j", jobs});
        args.insert(args.end(), names.begin(), names.end());
        Outcome r = RunCli(args, RunSetup().InFolder(folder).Through({"prlimit", "--fsize=300000", "--"}));
        // --in-place names a file by the path a link leads to.
        const std::string path = folder.string() + "/";
        // The two copies of the batch lie in differently named folders, so the full path is
        // replaced by a fixed word before messages are compared. The word does not contain the
        // path, so the loop comes to an end.
        for (std::size_t at; (at = r.err.find(path)) != std::string::npos;)
            r.err.replace(at, path.size(), "FOLDER/");
        return r;
    }
};

TEST_P(BatchTest, SideBySideSaysAndLeavesWhatOneAtATimeDoes)
{
    const std::vector<std::string> names = LayOut(Path("serial"));
    const Outcome serial = Run(Path("serial"), names, "1");
    // If everything succeeded, or nothing were said, the comparisons below would hold trivially.
    // At least two messages are asked for, because the order of messages can only be wrong when
    // there are two.
    EXPECT_EQ(serial.status, 1) << "the batch holds files that fail";
    const std::size_t messages = static_cast<std::size_t>(std::count(serial.err.begin(), serial.err.end(), '\n'));
    EXPECT_GE(messages, 2u) << serial.err;
    const auto serialContents = Contents(Path("serial"));
    for (const std::string jobs : {"7", ""}) {
        SCOPED_TRACE("-j " + (jobs.empty() ? std::string("as the default") : jobs));
        const fs::path folder = Path("side" + jobs);
        // Laid out afresh for each number of jobs, as a run changes its folder. The names are
        // relative and have to be the same ones in the same order.
        ASSERT_EQ(LayOut(folder), names);
        const Outcome side = Run(folder, names, jobs);
        EXPECT_EQ(side.status, serial.status);
        // The messages must come in the order of the arguments, whichever file was finished first;
        // that is why the texts are compared whole and not as sorted lines.
        EXPECT_EQ(side.err, serial.err);
        EXPECT_TRUE(side.out == serial.out) << side.out;
        EXPECT_TRUE(Contents(folder) == serialContents) << "the files differ";
    }
    // garbled.txt was cut at 3,000 bytes, perhaps inside a letter, so its very end may not come
    // back. The first 2,000 bytes are clear of that.
    if (GetParam().args.front() == "--repair") {
        EXPECT_TRUE(ReadFile(Path("side7") / "garbled.txt").substr(0, 2000) == utf8_.substr(0, 2000)) << "not repaired";
    }
    if (GetParam().args.front() == "-d") {
        // The files that could be done were done right.
        const std::vector<std::string> fresh = LayOut(Path("fresh"));
        const bool beside = GetParam().args.back() == "--beside";
        for (const std::string name : {"text0.txt", "text13.txt", "text29.txt"})
            EXPECT_TRUE(ReadFile(Path("side7") / (beside ? name.substr(0, name.size() - 4) + "_KOI8.txt" : name)) ==
                        Expected(recode::W_U, ReadFile(Path("fresh") / name)))
                << name;
    }
}

// The last argument turns each case's name into the end of the test's name, so a single mode can
// be picked out when the tests are run.
INSTANTIATE_TEST_SUITE_P(
    Modes, BatchTest,
    ::testing::Values(BatchCase{"beside", {"-d", "W_U", "--beside"}},
                      BatchCase{"beside_auto_force", {"-f", "auto", "-t", "koi8-r", "--force", "--beside"}},
                      BatchCase{"in_place", {"-d", "W_U", "--in-place"}},
                      BatchCase{"in_place_auto", {"-f", "auto", "-t", "cp866", "-i"}},
                      BatchCase{"detect", {"--detect"}, true},
                      BatchCase{"repair_in_place", {"--repair", "-t", "utf-8", "-i"}}),
    [](const ::testing::TestParamInfo<BatchCase>& p) { return std::string(p.param.name); });

// What a batch must never do, each run with one job and with two, which must
// say and leave the same: follow a name that changed hands after the plan,
// write through a link planted as an output's name, fail on a long name,
// word a missing file by what another file's work made meanwhile, or drop a
// file's extended attributes.
struct BatchSafetyCase {
    // Also the end of the test's name, so letters, digits and underscores only, and no two alike.
    const char* name;
    std::vector<std::string> args;               // the options, then the files named
    // Names may have a folder in front, which is made when needed. A text that begins with "-> "
    // never becomes a file's content.
    std::map<std::string, std::string> files;    // laid out first; "-> TARGET" makes a link
    // Where it is empty, the batch runs straight through with no pause after the plan.
    std::function<void(const fs::path&)> afterPlan;  // run once the batch is planned, before any file starts
    int status;
    // Each line has to end with a newline, as the test puts the program's name in front of one
    // line after another.
    std::string err;                             // each line after "ruconv-cli: "
    // Must name every file and link, since it is compared whole; a folder shows only through what
    // is in it.
    std::map<std::string, std::string> after;    // every name afterwards, folders' too
    // Where something must be set up or looked at beyond names and bytes;
    // prepare returns why the case cannot run here, or nothing.
    std::function<std::string(const fs::path&)> prepare;
    std::function<void(const fs::path&)> check;
    friend void PrintTo(const BatchSafetyCase& c, std::ostream* os) { *os << c.name; }
};

// Has to be defined above the table of cases. Within one source file such objects are set up from
// top to bottom, and the table copies this text while it is being built.
const std::string SafetyText = "\xC0\xC1 text\n";

// Replaces name in folder with a link to target.
void SwapForLink(const fs::path& folder, const std::string& name, const std::string& target)
{
    // The name is gone for a moment between the two steps. That does no harm, as the batch is
    // being held when the cases call this.
    fs::remove(folder / name);
    fs::create_symlink(target, folder / name);
}

std::string UserAttribute(const fs::path& file)
{
    char value[64];
    // On failure the reason becomes part of the result, so a failed comparison with "kept" shows
    // at once why there was no attribute.
    const ssize_t n = ::getxattr(file.c_str(), "user.note", value, sizeof value);
    return n < 0 ? std::string("none: ") + std::strerror(errno) : std::string(value, static_cast<std::size_t>(n));
}

// 251 and 4 make 255 bytes, the usual limit for a name on Linux. Adding anything to it, for a
// temporary file as well as for an output, would be too long.
const std::string LongName = std::string(251, 'n') + ".txt";      // as long as a name may be
// 246 and 4 make 250, and the five characters of "_KOI8" bring the output to exactly 255.
const std::string LongBeside = std::string(246, 'b') + ".txt";    // its output is as long as a name may be

// Each row has its fields in the order of the struct: name, arguments, files, the step after the
// plan, status, messages, the files afterwards, then prepare and check. An empty pair of braces
// means that there is no such step. In the row with the missing input, x_KOI8.txt is absent when
// the plan is made and appears as the output of x.txt; the message has to go by the plan, or it
// would depend on which job was quicker.
const BatchSafetyCase BatchSafetyCases[] = {
    {"swapped_in_place",
     {"-d", "W_U", "-i", "a.txt", "b.txt", "c.txt"},
     {{"a.txt", SafetyText}, {"b.txt", SafetyText}, {"c.txt", SafetyText}, {"elsewhere/secret.txt", "secret\n"}},
     [](const fs::path& folder) {
         // a.txt now leads to another input of the same batch, which would be recoded twice if the
         // link were followed.
         SwapForLink(folder, "a.txt", "b.txt");
         // c.txt now leads to a file that nobody named, which must be neither recoded nor read
         // into an output.
         SwapForLink(folder, "c.txt", "elsewhere/secret.txt");
     },
     1,
     "a.txt: replaced by another file since the batch began; skipped\n"
     "c.txt: replaced by another file since the batch began; skipped\n",
     {{"a.txt", "-> b.txt"}, {"b.txt", Expected(recode::W_U, SafetyText)}, {"c.txt", "-> elsewhere/secret.txt"},
      {"elsewhere/secret.txt", "secret\n"}},
     {},
     {}},
    {"swapped_beside",
     {"-d", "W_U", "--beside", "a.txt", "b.txt", "c.txt"},
     {{"a.txt", SafetyText}, {"b.txt", SafetyText}, {"c.txt", SafetyText}, {"elsewhere/secret.txt", "secret\n"}},
     [](const fs::path& folder) {
         // Followed here, the link would make a_KOI8.txt out of the text of b.txt, a wrong output
         // under a name that looks right.
         SwapForLink(folder, "a.txt", "b.txt");
         SwapForLink(folder, "c.txt", "elsewhere/secret.txt");
     },
     1,
     "a.txt: replaced by another file since the batch began; skipped\n"
     "c.txt: replaced by another file since the batch began; skipped\n",
     {{"a.txt", "-> b.txt"}, {"b.txt", SafetyText}, {"b_KOI8.txt", Expected(recode::W_U, SafetyText)},
      {"c.txt", "-> elsewhere/secret.txt"}, {"elsewhere/secret.txt", "secret\n"}},
     {},
     {}},
    {"swapped_repair",
     {"--repair", "-i", "a.txt"},
     {{"a.txt", SafetyText}, {"elsewhere/secret.txt", "secret\n"}},
     [](const fs::path& folder) { SwapForLink(folder, "a.txt", "elsewhere/secret.txt"); },
     1,
     "a.txt: replaced by another file since the batch began; skipped\n",
     {{"a.txt", "-> elsewhere/secret.txt"}, {"elsewhere/secret.txt", "secret\n"}},
     {},
     {}},
    {"planted_link_forced",
     {"-d", "W_U", "--beside", "--force", "x.txt", "y.txt"},
     {{"x.txt", SafetyText}, {"y.txt", SafetyText}, {"x_KOI8.txt", "-> elsewhere/victim.txt"},
      {"elsewhere/victim.txt", "precious\n"}},
     {},
     0,
     "",
     {{"x.txt", SafetyText}, {"y.txt", SafetyText}, {"x_KOI8.txt", Expected(recode::W_U, SafetyText)},
      {"y_KOI8.txt", Expected(recode::W_U, SafetyText)}, {"elsewhere/victim.txt", "precious\n"}},
     {},
     {}},
    {"planted_link_unforced",
     {"-d", "W_U", "--beside", "x.txt"},
     {{"x.txt", SafetyText}, {"x_KOI8.txt", "-> elsewhere/victim.txt"}, {"elsewhere/victim.txt", "precious\n"}},
     {},
     1,
     "x_KOI8.txt already exists; not overwritten\n",
     {{"x.txt", SafetyText}, {"x_KOI8.txt", "-> elsewhere/victim.txt"}, {"elsewhere/victim.txt", "precious\n"}},
     {},
     {}},
    {"longest_name_in_place",
     {"-d", "W_U", "-i", LongName},
     {{LongName, SafetyText}},
     {},
     0,
     "",
     {{LongName, Expected(recode::W_U, SafetyText)}},
     {},
     {}},
    {"longest_name_beside",
     {"-d", "W_U", "--beside", LongBeside},
     {{LongBeside, SafetyText}},
     {},
     0,
     "",
     {{LongBeside, SafetyText}, {std::string(246, 'b') + "_KOI8.txt", Expected(recode::W_U, SafetyText)}},
     {},
     {}},
    {"name_too_long_for_its_output",
     {"-d", "W_U", "--beside", LongName},
     {{LongName, SafetyText}},
     {},
     1,
     LongName + ": cannot create " + std::string(251, 'n') + "_KOI8.txt: File name too long; nothing was written\n",
     {{LongName, SafetyText}},
     {},
     {}},
    {"output_made_after_the_plan",
     {"-d", "W_U", "--beside", "x.txt"},
     {{"x.txt", SafetyText}},
     [](const fs::path& folder) { WriteFile(folder / "x_KOI8.txt", "newcomer\n"); },
     1,
     "x_KOI8.txt already exists; not overwritten\n",
     {{"x.txt", SafetyText}, {"x_KOI8.txt", "newcomer\n"}},
     {},
     {}},
    {"output_made_after_the_plan_forced",
     {"-d", "W_U", "--beside", "--force", "x.txt"},
     {{"x.txt", SafetyText}},
     [](const fs::path& folder) { SwapForLink(folder, "x_KOI8.txt", "elsewhere/victim.txt"); },
     0,
     "",
     {{"x.txt", SafetyText}, {"x_KOI8.txt", Expected(recode::W_U, SafetyText)}, {"elsewhere/victim.txt", "precious\n"}},
     [](const fs::path& folder) -> std::string {
         // Only a link made after the plan leads to this file. With --force the link itself is
         // replaced by the output, and the file behind it must keep its bytes.
         fs::create_directory(folder / "elsewhere");
         WriteFile(folder / "elsewhere/victim.txt", "precious\n");
         return "";
     },
     {}},
    {"missing_input_named_as_an_output",
     {"-d", "W_U", "--beside", "x.txt", "x_KOI8.txt"},
     {{"x.txt", SafetyText}},
     {},
     1,
     "x_KOI8.txt: No such file or directory\n",
     {{"x.txt", SafetyText}, {"x_KOI8.txt", Expected(recode::W_U, SafetyText)}},
     {},
     {}},
    {"attributes_kept",
     {"-d", "W_U", "-i", "a.txt"},
     {{"a.txt", SafetyText}},
     {},
     0,
     "",
     {{"a.txt", Expected(recode::W_U, SafetyText)}},
     [](const fs::path& folder) -> std::string {
         // The new content arrives as a new file, so attributes have to be copied over to it. Not
         // every file system takes user attributes; then the reason is returned and the case
         // skipped.
         if (::setxattr((folder / "a.txt").c_str(), "user.note", "kept", 4, 0) != 0)
             return std::string("no user attributes here: ") + std::strerror(errno);
         // Mode 0640, unlike the usual mode of a new file, so that it is seen to have been carried
         // over together with the attribute.
         fs::permissions(folder / "a.txt", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
         return "";
     },
     [](const fs::path& folder) {
         EXPECT_EQ(UserAttribute(folder / "a.txt"), "kept");
         EXPECT_EQ(fs::status(folder / "a.txt").permissions(), fs::perms::owner_read | fs::perms::owner_write |
                                                                  fs::perms::group_read);
     }},
};

class BatchSafetyTest : public CliTest, public ::testing::WithParamInterface<BatchSafetyCase> {
protected:
    // Every name under folder with what it holds or where it links.
    static std::map<std::string, std::string> Everything(const fs::path& folder)
    {
        // Goes into folders, since the files that must stay untouched lie in one. Links are not
        // followed, so each file is listed once under its own name.
        std::map<std::string, std::string> seen;
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            const std::string name = entry.path().lexically_relative(folder).string();
            // A link is recorded by its target and not by the content behind it, so a link that
            // was replaced by an equal file still shows as a difference.
            if (entry.is_symlink())
                seen[name] = "-> " + fs::read_symlink(entry.path()).string();
            else if (entry.is_regular_file())
                seen[name] = ReadFile(entry.path());
        }
        return seen;
    }
};

TEST_P(BatchSafetyTest, SaysAndLeavesTheSameWithOneJobOrTwo)
{
    const BatchSafetyCase& c = GetParam();
    for (const std::string jobs : {"1", "2"}) {
        SCOPED_TRACE("-j " + jobs);
        // Each number of jobs gets a folder of its own, laid out from the start, so the second run
        // does not find what the first one made.
        const fs::path folder = Path("j" + jobs);
        fs::create_directory(folder);
        for (const auto& [name, data] : c.files) {
            fs::create_directories((folder / name).parent_path());
            // The target is what follows the three characters "-> ". It is taken as written, so it
            // is relative to the folder of the link.
            if (data.rfind("-> ", 0) == 0)
                fs::create_symlink(data.substr(3), folder / name);
            else
                WriteFile(folder / name, data);
        }
        if (c.prepare)
            if (const std::string why = c.prepare(folder); !why.empty())
                GTEST_SKIP() << why;
        std::vector<std::string> args{"-j", jobs};
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunSetup setup = RunSetup().InFolder(folder);
        std::thread seam;
        // Lies beside the folder under test and not in it, or Everything and the comparison with
        // the row would have to allow for it.
        const fs::path fifo = Path("plan-" + jobs);
        if (c.afterPlan) {
            ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
            // Tells the program to stop at this FIFO once it has planned its batch, which gives
            // the test a fixed moment to change the files.
            setup.Env({{"RUCONV_CLI_AFTER_PLAN", fifo.string()}});
            // As in the test with the swapped input, opening for writing without waiting succeeds
            // only when the program has the FIFO open. No byte is sent: the program is held while
            // the write end stays open, and closing it after afterPlan lets the batch go on.
            seam = std::thread([&] {
                int fd = -1;
                for (int i = 0; i < 20000 && fd < 0; ++i) {  // until the plan is made, at most 20 s
                    fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                    if (fd < 0)
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                c.afterPlan(folder);
                if (fd >= 0)
                    ::close(fd);
            });
        }
        const Outcome r = RunCli(args, setup);
        // Only rows with a step after the plan started the thread, and joining one that was never
        // started would be an error. The checks below need the step to be over.
        if (seam.joinable())
            seam.join();
        EXPECT_EQ(r.status, c.status);
        std::string err;
        // Takes one line at a time, newline included, and puts the program's name in front: "a: x"
        // and "b: y" become two lines that each begin with "ruconv-cli: ".
        for (std::size_t start = 0; start < c.err.size();) {
            const auto end = c.err.find('\n', start) + 1;
            err += "ruconv-cli: " + c.err.substr(start, end - start);
            start = end;
        }
        EXPECT_EQ(r.err, err);
        // The same expected map serves for one job and for two, which is what makes the two runs
        // equal.
        EXPECT_EQ(Everything(folder), c.after);
        if (c.check)
            c.check(folder);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, BatchSafetyTest, ::testing::ValuesIn(BatchSafetyCases),
                         [](const ::testing::TestParamInfo<BatchSafetyCase>& p) { return std::string(p.param.name); });

// A signal while files are being written side by side: every temporary file
// goes with the program, the inputs are as they were, and the outputs that
// took their names are whole. Named temporary files go with a signal that is
// caught; unnamed ones with any, SIGKILL too.
TEST_F(CliTest, SignalDuringABatchLeavesNoTemporaryFile)
{
    for (const bool named : {true, false}) {
        SCOPED_TRACE(named ? "named, SIGTERM" : "unnamed, SIGKILL");
        // The second round starts with an empty folder, so that the files counted at the end are
        // its own.
        for (const std::string& name : Listing())
            fs::remove(Path(name));
        // Twenty-four files of 8 MiB give the four jobs enough work that the batch is still
        // running when the signal comes.
        const std::string input = AllBytes(8 << 20);
        std::vector<std::string> args{"-d", "W_U", "--binary", "-j", "4", "-i"};
        for (int i = 0; i < 24; ++i) {
            const std::string name = std::string("f").append(std::to_string(i));
            WriteFile(Path(name), input);
            args.push_back(P(name));
        }
        std::vector<std::string> argText{Program};
        argText.insert(argText.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : argText)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> envText;
        for (char** e = environ; *e; ++e)
            if (std::string(*e).rfind("RUCONV_CLI_", 0) != 0)
                envText.push_back(*e);
        if (named)
            envText.push_back("RUCONV_CLI_NAMED_TEMPORARIES=1");
        std::vector<char*> envp;
        for (auto& e : envText)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        pid_t pid = -1;
        ASSERT_EQ(posix_spawn(&pid, Program.c_str(), nullptr, nullptr, argv.data(), envp.data()), 0);
        // As soon as two temporary files are there at once.
        bool seen = false;
        // Asks again without a pause, because temporary files come and go quickly here. The number
        // of tries is bounded, so a program that makes none can't hold the test up for ever.
        for (int tries = 0; tries < 200'000 && !seen; ++tries) {
            int temporaries = 0;
            // Named ones show in the folder with a dot in front; the others can be seen only
            // through the descriptors of the process.
            if (named) {
                std::error_code ec;
                for (const auto& entry : fs::directory_iterator(dir_, ec))
                    temporaries += entry.path().filename().string().front() == '.';
            } else {
                temporaries = UnnamedFilesOpen(pid, dir_);
            }
            // Two at once show that files really are being written side by side, so that the
            // clean-up has more than one to remove.
            seen = temporaries >= 2;
        }
        const int signal = named ? SIGTERM : SIGKILL;
        ::kill(pid, signal);
        int status = 0;
        // The child is waited for before seen is asserted: a failed assertion leaves the test, and
        // an unfinished child would stay behind.
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(seen) << "no two temporary files were seen at once";
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "the batch ended before the signal";
        const std::string output = Expected(recode::W_U, input);
        for (const std::string& name : Listing()) {
            EXPECT_NE(name.front(), '.') << "a temporary file was left";
            const std::string data = ReadFile(Path(name));
            // Files that were finished have the new content and the others the old one. Anything
            // in between, such as a shorter file, would mean that an input was overwritten before
            // its replacement was complete.
            EXPECT_TRUE(data == input || data == output) << name << " is neither the input nor its output";
        }
        // None may be missing either: a file that was being replaced has to be there under its
        // name the whole time.
        EXPECT_EQ(Listing().size(), 24u);
    }
}

// ---- repair ------------------------------------------------------------------

class RepairTest : public CliTest {
protected:
    void SetUp() override
    {
        CliTest::SetUp();
        const std::string corpus = ReadFile(fs::path(RUCONV_CLI_DATA) / "coreutils-ru.txt");
        // Starts just after a newline and ends with one, so the piece consists of whole lines and
        // no letter is cut. With a start at 30,050 and the next newline after 33,050 at 33,100,
        // the piece is 33,100 + 1 - 30,050 = 3,051 bytes long.
        const std::size_t from = corpus.find('\n', 30'000) + 1;
        text_ = corpus.substr(from, corpus.find('\n', from + 3000) + 1 - from);
        // UTF-8 read as KOI8-R, which assigns every byte, so iconv does it.
        broken_ = Iconv(text_, "UTF-8", "KOI8-R").value_or("");
    }
    // text_ is the text as it should be, broken_ what became of it: the letter П, bytes D0 9F, is
    // read as the two KOI8-R characters п and ÷, and these are then stored as UTF-8.
    std::string text_, broken_;
};

TEST_F(RepairTest, UndoesTheChainFromAPipeAndExplains)
{
    // --explain writes to standard error, so the repaired text on standard output stays free of
    // it.
    const Outcome r = RunCli({"--repair", "--explain"}, RunSetup().Input(broken_));
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out == text_);
    // The confidence is a figure of the detector's, so only the words around it are fixed.
    EXPECT_EQ(r.err.rfind("ruconv-cli: standard input: UTF-8 read as KOI8-R (confidence ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(" repaired\n"), std::string::npos) << r.err;
}

TEST_F(RepairTest, RightTextIsLeftAsItIs)
{
    const std::string cp1251 = Recode(text_, "CP1251");
    // Sound text in UTF-8, in an 8-bit page and in plain ASCII. Without -t it has to keep its
    // character set: the Windows-1251 text is not turned into UTF-8 on the way.
    for (const std::string& input : {text_, cp1251, std::string("plain ASCII\n")}) {
        const Outcome r = RunCli({"--repair", "--explain"}, RunSetup().Input(input));
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(r.out == input);
    }
    WriteFile(Path("right.txt"), cp1251);
    // Writing the file again, even with the same bytes, would change this time, so it shows
    // whether the file was touched at all.
    const auto before = fs::last_write_time(Path("right.txt"));
    const Outcome r = RunCli({"--repair", "--explain", "-i", P("right.txt")});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err.rfind("ruconv-cli: " + P("right.txt") + ": right as it is, in Windows-1251 (confidence ", 0), 0u)
        << r.err;
    EXPECT_TRUE(ReadFile(Path("right.txt")) == cp1251);
    EXPECT_EQ(fs::last_write_time(Path("right.txt")), before) << "rewritten";
    EXPECT_EQ(Listing(), (std::vector<std::string>{"right.txt"}));
}

TEST_F(RepairTest, InPlaceAndIntoThePageOfTarget)
{
    WriteFile(Path("broken.txt"), broken_);
    Outcome r = RunCli({"--repair", "-i", P("broken.txt")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(ReadFile(Path("broken.txt")) == text_);

    // Laid out again, because the run before has repaired the file in place.
    WriteFile(Path("broken.txt"), broken_);
    r = RunCli({"--repair", "-t", "cp866", "-o", P("out.txt"), P("broken.txt")});
    EXPECT_EQ(r.status, 0) << r.err;
    // -t decides the character set of the result, not the way the damage is undone.
    EXPECT_TRUE(ReadFile(Path("out.txt")) == Recode(text_, "CP866"));
}

// What the repair cannot tell it leaves as it is, in every mode, and says
// so; that is no failure.
TEST_F(RepairTest, TooLittleEvidenceLeavesTheTextAsItIs)
{
    // П is 0xCF in Windows-1251; read as Windows-1252 that is Ï, stored in UTF-8 as C3 8F, the
    // first two bytes here.
    const std::string tiny = "\xc3\x8f\xc3\xb0\xc3\xa8\xc3\xa2\xc3\xa5\xc3\xb2\n";  // "Привет" as 1252, six letters
    WriteFile(Path("tiny.txt"), tiny);
    Outcome r = RunCli({"--repair", "--explain", "-o", P("out.txt"), P("tiny.txt")});
    // Having too little to go by is not treated as an error: the output is made and holds the
    // input's bytes unchanged.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "ruconv-cli: " + P("tiny.txt") +
                         ": left as it is: too few letters to tell what it went through\n");
    EXPECT_EQ(ReadFile(Path("out.txt")), tiny);

    struct stat before{};
    // Inode and time are both kept: a replacement by rename gives another inode, and writing into
    // the same file gives another time.
    ASSERT_EQ(stat(P("tiny.txt").c_str(), &before), 0);
    r = RunCli({"--repair", "-i", P("tiny.txt")});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ReadFile(Path("tiny.txt")), tiny);
    struct stat after{};
    ASSERT_EQ(stat(P("tiny.txt").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "rewritten";
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec) << "rewritten";

    r = RunCli({"--repair"}, RunSetup().Input(tiny));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, tiny);
    // Into the set of -t all the same.
    r = RunCli({"--repair", "-t", "cp1251"}, RunSetup().Input("\xd0\x94\xd0\xb0\n"));
    EXPECT_EQ(r.status, 0);
    // The input is sound UTF-8 with two letters, too little for a verdict on damage, and still has
    // to come out in Windows-1251 because -t asks for it.
    EXPECT_EQ(r.out, "\xc4\xe0\n");
}

TEST_F(RepairTest, WhatCouldNotBeRecoveredIsCounted)
{
    // UTF-8 read as Windows-1252, which has no 0x81 and 0x8F: с and я lose
    // their second byte, and so could each be с, э or я.
    const std::string broken = "Ð¡Ð¿Ð°Ñ\uFFFDÐ¸Ð±Ð¾, Ñ\uFFFD Ð¾Ñ‡ÐµÐ½ÑŒ Ñ€Ð°Ð´ Ð²Ð°Ñ\uFFFD Ð²Ð¸Ð´ÐµÑ‚ÑŒ. "
                               "Ð¡Ñ\uFFFDÐ´ÑŒÑ‚Ðµ, Ð¿Ð¾Ð¶Ð°Ð»ÑƒÐ¹Ñ\uFFFDÑ‚Ð°.\n";
    // с, э and я are D1 81, D1 8D and D1 8F in UTF-8. Windows-1252 has none of the three second
    // bytes, so each letter arrives as Ñ followed by U+FFFD, and only the words around can tell
    // which one it was.
    const Outcome r = RunCli({"--repair"}, RunSetup().Input(broken));
    EXPECT_EQ(r.status, 0);
    // Where its word or the letters beside it decide, the lost one comes
    // back; "я" alone may as well be "с".
    EXPECT_EQ(r.out, "Спасибо, \uFFFD очень рад вас видеть. Сядьте, пожалуйста.\n");
    // The loss is reported without being asked for by --explain, and the status stays 0, as the
    // rest was repaired.
    EXPECT_EQ(r.err, "ruconv-cli: standard input: 1 character could not be recovered (written as U+FFFD)\n");
}

TEST_F(RepairTest, DetectNamesTheChain)
{
    WriteFile(Path("broken.txt"), broken_);
    WriteFile(Path("right.txt"), text_);
    // --detect names the damage for the first file and the plain character set for the second,
    // which is the same text undamaged.
    const Outcome r = RunCli({"--detect", P("broken.txt"), P("right.txt")});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind(P("broken.txt") + ": UTF-8 read as KOI8-R (confidence ", 0), 0u) << r.out;
    EXPECT_NE(r.out.find(P("right.txt") + ": utf-8 (Russian), well-formed UTF-8\n"), std::string::npos) << r.out;
}

// The judge looks at a start of the text; plain ASCII lines before the
// letters do not count towards it.
TEST_F(RepairTest, LooksPastALongPlainAsciiStart)
{
    std::string ascii;
    // Counts as no evidence at all, so the program has to look behind 600,000 bytes before it can
    // judge. The damaged text follows twice to give it enough letters.
    while (ascii.size() < 600'000)
        ascii += "plain ASCII, the same in every reading\n";
    const std::string input = ascii + broken_ + broken_;
    const std::string expected = ascii + text_ + text_;
    Outcome r = RunCli({"--repair"}, RunSetup().Input(input));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out == expected) << "from a pipe";
    WriteFile(Path("in.txt"), input);
    // In place and through the pipe the result has to be the same, the ASCII start included.
    r = RunCli({"--repair", "-i", P("in.txt")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(ReadFile(Path("in.txt")) == expected) << "in place";
}

TEST_F(RepairTest, FailuresLeaveTheOriginalUntouched)
{
    std::string big;
    // Repairing shortens the text, since each damaged letter had grown to several characters, so
    // the input has to be well above the limit of 70,000 bytes for the output to pass it too.
    while (big.size() < 200'000)  // repaired, still more than the limit
        big += broken_;
    WriteFile(Path("big.txt"), big);
    // Two control codes between two damaged stretches are enough to make it binary data, and then
    // even text that could be repaired is left alone.
    WriteFile(Path("binary.txt"), broken_ + std::string("\x01\x02", 2) + broken_);
    const Outcome r = RunCli({"--repair", "-i", P("big.txt"), P("binary.txt")},
                             RunSetup().Through({"prlimit", "--fsize=70000", "--"}));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "ruconv-cli: " + P("big.txt") +
                         ": cannot write the temporary file: File too large; the file was left as it was\n"
                         "ruconv-cli: " + P("binary.txt") + ": looks like binary data; not repaired\n");
    EXPECT_TRUE(ReadFile(Path("big.txt")) == big);
    // Neither file was replaced, for two different reasons, and the temporary file that broke off
    // at the limit is gone.
    EXPECT_EQ(Listing(), (std::vector<std::string>{"big.txt", "binary.txt"})) << "a temporary file was left";
}

} // namespace
