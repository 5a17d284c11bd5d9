#include "cli/plan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>

#include "cli/i18n.h"
#include "recode/charset_names.h"
#include "recode/file_io.h"
#include "recode/names.h"

namespace cli {

namespace {

namespace io = recode::io;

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

bool Exists(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;  // a dangling link is a name taken too
}

} // namespace

std::vector<FileTask> PlanFiles(const Options& options)
{
    std::vector<FileTask> tasks;
    std::vector<io::FileId> inputs;  // of every name given, to find outputs that are inputs
    for (const std::string& name : options.inputs)
        inputs.push_back(io::IdOf(name));

    std::vector<io::FileId> done;
    // --beside: each output by its folder and name, to find two inputs with one output.
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::map<std::string, std::string>> outputs;
    for (std::size_t i = 0; i < options.inputs.size(); ++i) {
        FileTask task;
        task.name = task.path = options.inputs[i];
        const io::FileId id = inputs[i];
        bool again = false;
        for (const io::FileId& d : done)
            again = again || id.Same(d);
        if (again)
            continue;
        if (id.known)
            done.push_back(id);
        task.id = id;
        if (struct stat st {}; ::stat(task.name.c_str(), &st) != 0) {
            // Said now, so that no output made meanwhile under that name
            // changes what is said of it.
            task.refused.emplace().Fail(task.name, std::strerror(errno));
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
            const recode::FileNameParts parts = recode::SplitAtLastDot(NameOf(task.name));
            task.output = FolderOf(task.name) + OutputName(*options.to, parts.baseName, parts.extension);
            const io::FileId outId = io::IdOf(task.output);
            std::string clash;
            for (std::size_t k = 0; k < inputs.size() && clash.empty(); ++k)
                if (outId.Same(inputs[k]))
                    clash = outId.Same(id) ? Fill(_("the output %1 is the input itself; nothing was written"),
                                                  {task.output})
                                           : Fill(_("the output %1 is one of the inputs (%2); nothing was written"),
                                                  {task.output, options.inputs[k]});
            const io::FileId folder = io::IdOf(FolderOf(task.name).empty() ? "." : FolderOf(task.name));
            auto& names = outputs[{folder.device, folder.inode}];
            const std::string outName = NameOf(task.output);
            if (clash.empty() && folder.known && names.count(outName))
                clash = Fill(_("the output %1 is the output of %2 too; nothing was written"),
                             {task.output, names[outName]});
            if (!clash.empty()) {
                task.refused.emplace().Fail(task.name, clash);
            } else {
                if (folder.known)
                    names[outName] = task.name;
                task.outputExists = Exists(task.output);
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
