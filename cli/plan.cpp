#include "cli/plan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "cli/i18n.h"
#include "cli/parallel.h"

namespace cli {

namespace {

// Keeps the trailing slash, so a name can be appended directly: "dir/a.txt" gives "dir/", "/a.txt"
// gives "/", and "a.txt" gives an empty string.
std::string FolderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string NameOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

struct KeyHash {
    std::size_t operator()(const std::pair<std::uint64_t, std::uint64_t>& k) const noexcept
    {
        return std::hash<std::uint64_t>{}(k.second * 0x9E3779B97F4A7C15ull ^ k.first);
    }
};

bool Exists(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;  // a dangling link is a name taken too
}

} // namespace

std::vector<FileTask> PlanFiles(const Options& options)
{
    std::vector<FileTask> tasks;
    const std::size_t count = options.inputs.size();
    std::vector<ruconv::FileId> inputs(count);  // of every name given, to find outputs that are inputs
    std::vector<int> missing(count);            // why a name leads to no file, or 0
    // --beside: each output's name, whether a name is there (a dangling link
    // is a name taken too), why it could not be looked up, what it leads to.
    std::vector<std::string> outputNames(count);
    std::vector<char> outputThere(count);
    std::vector<int> outputWhy(count);
    std::vector<ruconv::FileId> outputIds(count);
    // Every name is looked up on the batch's threads, the work cannot begin
    // before every one is made; but on no more than four: lookups in one
    // folder wait for each other's hold on it, and eight took longer than
    // one does (10,000 files on tmpfs: 1 thread 103 ms a run, 4 89, 8 107).
    constexpr unsigned MostLookingUp = 4;
    RunEach(count, std::min(options.jobs, MostLookingUp), [&](std::size_t i) {
        const std::string& name = options.inputs[i];
        errno = 0;
        inputs[i] = ruconv::IdOf(name);
        missing[i] = inputs[i].known ? 0 : errno;
        if (options.beside && inputs[i].known) {
            const std::string file = NameOf(name);
            const std::size_t dot = ruconv_extension_offset(file.c_str());
            outputNames[i] = FolderOf(name) +
                             ruconv::CharsetOutputName(options.to->c_str(), file.substr(0, dot), file.substr(dot));
            errno = 0;
            outputThere[i] = Exists(outputNames[i]);
            outputWhy[i] = errno;
            if (outputThere[i])
                outputIds[i] = ruconv::IdOf(outputNames[i]);
        }
    });

    // Each file by its identity: the first name it was given under, and
    // whether it has been planned.
    using Key = std::pair<std::uint64_t, std::uint64_t>;
    // Hashed: a batch may name many thousands of files, and this part is
    // made on one thread while the others wait.
    std::unordered_map<Key, std::size_t, KeyHash> firstName(count);
    for (std::size_t i = inputs.size(); i-- > 0;)
        if (inputs[i].known)
            firstName[{inputs[i].device, inputs[i].inode}] = i;
    std::unordered_set<Key, KeyHash> done(count);
    std::map<std::string, ruconv::FileId> folders;  // by name as given: most batches have one
    const std::pair<const std::string, ruconv::FileId>* lastFolder = nullptr;
    // --beside: each output by its folder and name (to the input it is the
    // output of), to find two inputs with one output.
    std::map<Key, std::unordered_map<std::string, std::size_t>> outputs;
    tasks.reserve(count);
    for (std::size_t i = 0; i < options.inputs.size(); ++i) {
        FileTask task;
        task.name = task.path = options.inputs[i];
        const ruconv::FileId id = inputs[i];
        if (id.known && !done.insert({id.device, id.inode}).second)
            continue;
        task.id = id;
        if (!id.known) {
            // Said now, so that no output made meanwhile under that name
            // changes what is said of it.
            task.refused.emplace().Fail(task.name, std::strerror(missing[i] ? missing[i] : ENOENT));
            tasks.push_back(std::move(task));
            continue;
        }

        if (options.inPlace) {
            // A link is followed, so the file it names is replaced, not the link.
            if (char* resolved = ::realpath(task.name.c_str(), nullptr)) {
                task.path = resolved;
                std::free(resolved);
            }
        } else if (options.beside) {
            task.output = std::move(outputNames[i]);
            task.outputExists = outputThere[i];
            if (const int why = outputWhy[i]; !task.outputExists && why != ENOENT) {
                // Said as the work would, which is spared looking at a free name again.
                task.refused.emplace().Fail(task.name,
                                            Fill(_("cannot create %1: %2"), {task.output, std::strerror(why)}) + "; " +
                                                _("nothing was written"));
                tasks.push_back(std::move(task));
                continue;
            }
            const ruconv::FileId outId = outputIds[i];
            std::string clash;
            if (const auto k = outId.known ? firstName.find({outId.device, outId.inode}) : firstName.end();
                k != firstName.end())
                clash = ruconv::Same(outId, id) ? Fill(_("the output %1 is the input itself; nothing was written"),
                                              {task.output})
                                       : Fill(_("the output %1 is one of the inputs (%2); nothing was written"),
                                              {task.output, options.inputs[k->second]});
            std::string folderName = FolderOf(task.name);
            if (folderName.empty())
                folderName = ".";
            if (!lastFolder || lastFolder->first != folderName) {
                auto known = folders.find(folderName);
                if (known == folders.end())
                    known = folders.emplace(folderName, ruconv::IdOf(folderName)).first;
                lastFolder = &*known;
            }
            const ruconv::FileId folder = lastFolder->second;
            auto& names = outputs[{folder.device, folder.inode}];
            const std::string outName = NameOf(task.output);
            const auto other = names.find(outName);
            if (clash.empty() && folder.known && other != names.end())
                clash = Fill(_("the output %1 is the output of %2 too; nothing was written"),
                             {task.output, options.inputs[other->second]});
            if (!clash.empty()) {
                task.refused.emplace().Fail(task.name, clash);
            } else {
                if (folder.known)
                    names.emplace(outName, i);
                if (task.outputExists && !options.force)
                    task.refused.emplace().Fail(Fill(_("%1 already exists; not overwritten"), {task.output}));
            }
        }
        tasks.push_back(std::move(task));
    }
    // A test seam: with the plan made, the work waits until the FIFO named
    // here is closed by whoever opened it for writing.
    if (const char* fifo = std::getenv("RUCONV_CLI_AFTER_PLAN")) {
        if (const int fd = ::open(fifo, O_RDONLY | O_CLOEXEC); fd >= 0) {
            char byte;
            while (::read(fd, &byte, 1) > 0) {
            }
            ::close(fd);
        }
    }
    return tasks;
}

} // namespace cli
