// The safe file layer as C calls: handles over the core's own files, and a
// transfer over its pump, so a program doing its own work on files has
// what the command line has.

#include <cerrno>
#include <map>
#include <memory>
#include <utility>
#include <new>
#include <optional>
#include <span>
#include <system_error>
#include <vector>

#include "recode/api/api_internal.h"
#include "recode/file_io.h"
#include "recode/stream.h"
#include "ruconv/ruconv.h"

namespace io = recode::io;

// The handle a C caller holds: made by Opened, and the caller's to give up with ruconv_input_free.
struct ruconv_input {
    io::InputFile file;
};

// The output's handle, made by Opened in the same way and given up with ruconv_output_free.
struct ruconv_output {
    io::OutputFile file;
};

namespace {

// The status of a layer error; a system error leaves its errno.
ruconv_status StatusOf(const std::error_code& ec)
{
    if (!ec)
        return RUCONV_OK;
    if (ec.category() == io::Category()) {
        // A layer error has no errno of its own; clearing it keeps an older value from being read
        // as the cause.
        errno = 0;
        switch (static_cast<io::Error>(ec.value())) {
        case io::Error::not_regular: return RUCONV_ERROR_NOT_REGULAR;
        case io::Error::ended_early: return RUCONV_ERROR_ENDED_EARLY;
        case io::Error::same_file: return RUCONV_ERROR_SAME_FILE;
        case io::Error::empty_name: return RUCONV_ERROR_EMPTY_NAME;
        case io::Error::too_many_temporaries: return RUCONV_ERROR_TEMPORARIES;
        case io::Error::changed: return RUCONV_ERROR_CHANGED;
        }
        return RUCONV_ERROR_SYSTEM;
    }
    errno = ec.value();
    return RUCONV_ERROR_SYSTEM;
}

void IdOf(const io::FileId& from, ruconv_file_id* id)
{
    // An unknown file is written as all zeros, so known has to be tested before the other two
    // fields mean anything.
    if (id)
        *id = from.known ? ruconv_file_id{from.device, from.inode, 1} : ruconv_file_id{0, 0, 0};
}

io::FileId FromId(const ruconv_file_id* id)
{
    io::FileId f;
    // A null id, or one with known at 0, becomes a default FileId, whatever its other fields hold.
    if (id && id->known)
        f = {id->device, id->inode, true};
    return f;
}

// Makes a handle, runs the given open on its file and hands it over only on success; otherwise the
// caller's pointer stays null. The unique_ptr frees the handle on failure and on an exception,
// which is told as RUCONV_ERROR_MEMORY.
template <typename Handle, typename Open> ruconv_status Opened(Handle** handle, Open&& open)
{
    if (!handle)
        return RUCONV_ERROR_ARGUMENT;
    *handle = nullptr;
    try {
        auto made = std::make_unique<Handle>();
        if (const ruconv_status s = StatusOf(open(made->file)); s != RUCONV_OK) {
            // Destroying the handle may make system calls that change errno, so the value StatusOf
            // left is kept across it.
            const int e = errno;
            made.reset();
            errno = e;
            return s;
        }
        *handle = made.release();
        return RUCONV_OK;
    } catch (...) {
        return RUCONV_ERROR_MEMORY;
    }
}

ruconv_finish_step StepOf(io::FinishStep step)
{
    // Mapped case by case, so neither enum depends on the other's numbering.
    switch (step) {
    case io::FinishStep::Done: return RUCONV_FINISH_DONE;
    case io::FinishStep::Flush: return RUCONV_FINISH_FLUSH;
    case io::FinishStep::Exists: return RUCONV_FINISH_EXISTS;
    case io::FinishStep::Rename: return RUCONV_FINISH_RENAME;
    case io::FinishStep::FlushFolder: return RUCONV_FINISH_FLUSH_FOLDER;
    case io::FinishStep::Changed: return RUCONV_FINISH_CHANGED;
    }
    return RUCONV_FINISH_DONE;
}

// The caller's filter as a step of the pump.
class FilterStep final : public recode::Step {
public:
    // The struct is copied, but its context is only a pointer: what it points to must last as long
    // as the transfer.
    explicit FilterStep(const ruconv_filter& f) : filter_(f) {}
    bool Feed(std::span<std::uint8_t> block, std::span<std::uint8_t>& out, recode::StepFault&) override
    {
        const unsigned char* p = nullptr;
        std::size_t n = 0;
        // The callback returns 0 to go on; any other value stops the pump. A null p means no
        // output, whatever n says. The const_cast is only to fit the span type: ruconv_transfer
        // puts the filter last, so no later step is handed these bytes. They stay the filter's own
        // and must hold until the pump has used them.
        const bool ok = filter_.feed(filter_.context, block.data(), block.size(), &p, &n) == 0;
        out = {const_cast<std::uint8_t*>(p), p ? n : 0};
        return ok;
    }
    bool Finish(std::span<std::uint8_t>& out, recode::StepFault&) override
    {
        out = {};
        // The finish callback is optional; without it the filter has nothing to add at the end.
        if (!filter_.finish)
            return true;
        const unsigned char* p = nullptr;
        std::size_t n = 0;
        const bool ok = filter_.finish(filter_.context, &p, &n) == 0;
        out = {const_cast<std::uint8_t*>(p), p ? n : 0};
        return ok;
    }

private:
    ruconv_filter filter_;
};

} // namespace

extern "C" {

void ruconv_file_id_of(const char* path, ruconv_file_id* id)
{
    if (!path) {
        IdOf({}, id);
        return;
    }
    try {
        IdOf(io::IdOf(path), id);
    } catch (...) {
        IdOf({}, id);
    }
}

int ruconv_file_id_same(const ruconv_file_id* a, const ruconv_file_id* b)
{
    return a && b && FromId(a).Same(FromId(b));
}

ruconv_status ruconv_input_open(const char* path, unsigned flags, ruconv_input** input)
{
    // Opened is not reached on this path, so the handle is set to null here, and the caller can
    // free it without asking whether the open worked.
    if (!path || (flags & ~RUCONV_INPUT_ANY)) {
        if (input)
            *input = nullptr;
        return RUCONV_ERROR_ARGUMENT;
    }
    const io::Accept accept = flags & RUCONV_INPUT_ANY ? io::Accept::AnyButFolder : io::Accept::RegularOnly;
    return Opened(input, [&](io::InputFile& f) { return f.Open(path, accept); });
}

ruconv_status ruconv_input_open_stdin(ruconv_input** input)
{
    return Opened(input, [](io::InputFile& f) { return f.OpenStandardInput(); });
}

void ruconv_input_free(ruconv_input* input) { delete input; }
int ruconv_input_is_regular(const ruconv_input* input) { return input && input->file.IsRegular(); }
uint64_t ruconv_input_size(const ruconv_input* input) { return input ? input->file.Size() : 0; }
void ruconv_input_id(const ruconv_input* input, ruconv_file_id* id) { IdOf(input ? input->file.Id() : io::FileId{}, id); }

ruconv_status ruconv_input_read(ruconv_input* input, void* buffer, size_t n, size_t* got)
{
    std::size_t dummy = 0;
    size_t& g = got ? *got : dummy;
    // Set before the arguments are checked, so a refused call reports 0 bytes. A null buffer is
    // accepted when n is 0.
    g = 0;
    if (!input || (!buffer && n))
        return RUCONV_ERROR_ARGUMENT;
    return StatusOf(input->file.Read(static_cast<std::uint8_t*>(buffer), n, g));
}

int ruconv_input_can_rewind(const ruconv_input* input) { return input && input->file.CanRewind(); }

ruconv_status ruconv_input_rewind(ruconv_input* input)
{
    return input ? StatusOf(input->file.Rewind()) : RUCONV_ERROR_ARGUMENT;
}

ruconv_status ruconv_output_create(const char* path, unsigned flags, const ruconv_file_id* expect,
                                   ruconv_output** output)
{
    if (!path || (flags & ~(RUCONV_OUTPUT_REPLACE_LINK | RUCONV_OUTPUT_FREE | RUCONV_OUTPUT_KEEP_FOLDER))) {
        if (output)
            *output = nullptr;
        return RUCONV_ERROR_ARGUMENT;
    }
    const io::Links links = flags & RUCONV_OUTPUT_REPLACE_LINK ? io::Links::Replace : io::Links::Follow;
    // A batch's outputs mostly share a folder: opened once a thread.
    thread_local io::Folders folders;
    // An expect that is null or not known reaches CreateReplacing as a default FileId. The folder
    // cache is handed over only with RUCONV_OUTPUT_KEEP_FOLDER, and being thread_local it needs no
    // lock.
    return Opened(output, [&](io::OutputFile& f) {
        return f.CreateReplacing(path, links, FromId(expect), (flags & RUCONV_OUTPUT_FREE) != 0,
                                 flags & RUCONV_OUTPUT_KEEP_FOLDER ? &folders : nullptr);
    });
}

ruconv_status ruconv_output_open_stdout(ruconv_output** output)
{
    return Opened(output, [](io::OutputFile& f) { return f.OpenStandardOutput(); });
}

void ruconv_output_free(ruconv_output* output) { delete output; }
int ruconv_output_replacing(const ruconv_output* output) { return output && output->file.Replacing(); }
int ruconv_output_is_regular(const ruconv_output* output) { return output && output->file.IsRegular(); }

int ruconv_output_is_file_of(const ruconv_output* output, const ruconv_input* input)
{
    return output && input && output->file.IsFileOf(input->file);
}

void ruconv_output_reserve(ruconv_output* output, uint64_t size)
{
    if (output)
        output->file.Reserve(size);
}

ruconv_status ruconv_output_write(ruconv_output* output, const void* buffer, size_t n, size_t* done)
{
    std::size_t dummy = 0;
    size_t& d = done ? *done : dummy;
    // As in ruconv_input_read, the count is cleared first; Write then sets it directly, so the
    // caller sees it beside an error too.
    d = 0;
    if (!output || (!buffer && n))
        return RUCONV_ERROR_ARGUMENT;
    return StatusOf(output->file.Write(static_cast<const std::uint8_t*>(buffer), n, d));
}

uint64_t ruconv_output_written(const ruconv_output* output) { return output ? output->file.Written() : 0; }

ruconv_status ruconv_output_flush(ruconv_output* output)
{
    return output ? StatusOf(output->file.Flush()) : RUCONV_ERROR_ARGUMENT;
}

ruconv_status ruconv_output_finish(ruconv_output* output, int replace, int flush_folder, ruconv_finish_step* step)
{
    // Gives step a defined value even when the call is refused for a null output.
    if (step)
        *step = RUCONV_FINISH_DONE;
    if (!output)
        return RUCONV_ERROR_ARGUMENT;
    io::FinishStep at = io::FinishStep::Done;
    const std::error_code ec = output->file.Finish(replace != 0, at, flush_folder != 0);
    if (step)
        *step = StepOf(at);
    // Comes last, so that the errno it leaves is the one the caller finds.
    return StatusOf(ec);
}

ruconv_status ruconv_output_flush_folder(ruconv_output* output)
{
    return output ? StatusOf(output->file.FlushFolder()) : RUCONV_ERROR_ARGUMENT;
}

void ruconv_output_folder_id(const ruconv_output* output, ruconv_file_id* id)
{
    IdOf(output ? output->file.FolderId() : io::FileId{}, id);
}

void ruconv_output_abandon(ruconv_output* output)
{
    if (output)
        output->file.Abandon();
}

// Finishes a batch in three passes: flush the data, give the names, flush the folders. An output
// that fails drops out of the later passes and the others go on. With three outputs in one known
// folder and the second failing to flush, the second is abandoned, the first and third get their
// names, the folder is flushed once, and the second's status is returned.
ruconv_status ruconv_outputs_finish(ruconv_finishing* outputs, size_t n)
{
    if (!outputs && n)
        return RUCONV_ERROR_ARGUMENT;
    ruconv_status all = RUCONV_OK;
    // Each failure overwrites all, so the call returns the last one recorded; the entries
    // themselves tell which outputs failed and where.
    const auto fail = [&all](ruconv_finishing& f, ruconv_finish_step step, const std::error_code& ec) {
        f.status = StatusOf(ec);
        f.step = step;
        f.system_error = f.status == RUCONV_ERROR_SYSTEM ? ec.value() : 0;
        all = f.status;
    };
    // Done before anything can throw, so each entry has defined fields whatever follows. The
    // status also serves as the mark the passes go by: only entries still at RUCONV_OK are worked
    // on, which keeps a null output from being used.
    for (std::size_t i = 0; i < n; ++i) {
        outputs[i].status = outputs[i].output ? RUCONV_OK : RUCONV_ERROR_ARGUMENT;
        outputs[i].step = RUCONV_FINISH_DONE;
        outputs[i].system_error = 0;
        if (!outputs[i].output)
            all = RUCONV_ERROR_ARGUMENT;
    }
    try {
        // The data of all first: the first flush may well take the others' with it.
        for (std::size_t i = 0; i < n; ++i) {
            ruconv_finishing& f = outputs[i];
            if (f.status != RUCONV_OK)
                continue;
            if (const auto ec = f.output->file.Flush()) {
                // Abandoned at once, so an output whose data may not be on the disk never gets its
                // name.
                f.output->file.Abandon();
                fail(f, RUCONV_FINISH_FLUSH, ec);
            }
        }
        for (std::size_t i = 0; i < n; ++i) {
            ruconv_finishing& f = outputs[i];
            io::FinishStep step = io::FinishStep::Done;
            if (f.status != RUCONV_OK)
                continue;
            // The last argument puts off the folder's flush to the third pass; otherwise a folder
            // of 100 outputs could be flushed 100 times.
            if (const auto ec = f.output->file.Finish(f.replace != 0, step, false))
                fail(f, StepOf(step), ec);
        }
        // Then each folder once.
        std::map<std::pair<std::uint64_t, std::uint64_t>, std::error_code> folders;
        for (std::size_t i = 0; i < n; ++i) {
            ruconv_finishing& f = outputs[i];
            if (f.status != RUCONV_OK)
                continue;
            // Folders are told apart by device and inode together, and the outcome is kept, a
            // failure too, so each output in a folder gets the same answer. A folder with no known
            // id can't be looked up and is flushed for each of its outputs.
            const io::FileId folder = f.output->file.FolderId();
            std::error_code ec;
            if (!folder.known)
                ec = f.output->file.FlushFolder();
            else if (const auto known = folders.find({folder.device, folder.inode}); known != folders.end())
                ec = known->second;
            else
                ec = folders[{folder.device, folder.inode}] = f.output->file.FlushFolder();
            if (ec)
                fail(f, RUCONV_FINISH_FLUSH_FOLDER, ec);
        }
    } catch (...) {
        // Named, perhaps, but its folder not known to be on the disk.
        for (std::size_t i = 0; i < n; ++i)
            if (outputs[i].status == RUCONV_OK) {
                // Entries that failed earlier keep their own status and step.
                outputs[i].status = RUCONV_ERROR_MEMORY;
                outputs[i].step = RUCONV_FINISH_FLUSH_FOLDER;
            }
        return RUCONV_ERROR_MEMORY;
    }
    return all;
}

void ruconv_use_named_temporaries(void) { io::UseNamedTemporaries(); }
void ruconv_remove_temporary_files(void) { io::RemoveTemporaryFiles(); }
void ruconv_ignore_file_size_signal(void) { io::IgnoreFileSizeSignal(); }

// Moves the input through the chosen steps into the output. It doesn't finish the output: that is
// left to ruconv_output_finish or ruconv_outputs_finish, so the caller can still look at the
// result and abandon it.
ruconv_status ruconv_transfer(ruconv_input* input, ruconv_output* output, const ruconv_transfer_setup* setup,
                              ruconv_transfer_result* result)
{
    // Translation and conversion exclude each other, a filter must have its feed, and a size for
    // ahead needs a pointer. The result is cleared only after this test, so on
    // RUCONV_ERROR_ARGUMENT it keeps what the caller had in it.
    if (!input || !output || !setup || !result || (setup->flags & ~(RUCONV_TRANSFER_GUARD_BINARY |
                                                                      RUCONV_TRANSFER_OVERLAP)) ||
        setup->direction < 0 || setup->direction > 6 || (setup->direction && setup->converter) ||
        (setup->filter && !setup->filter->feed) || (!setup->ahead && setup->ahead_size))
        return RUCONV_ERROR_ARGUMENT;
    *result = ruconv_transfer_result{};
    try {
        recode::BinaryGuardStep guard{"binary"};  // (a filter's fault has no reason)
        std::optional<recode::TranslateStep> translate;
        std::optional<FilterStep> filter;
        // Three places are enough because direction and converter can't both be set: guard, one of
        // those two, filter. A further kind of step would need a longer array. The order of
        // filling is the order of the data, so the guard sees the input's bytes and the filter
        // gets them converted.
        recode::Step* list[3];
        std::size_t count = 0;
        if (setup->flags & RUCONV_TRANSFER_GUARD_BINARY)
            list[count++] = &guard;
        if (setup->direction)
            list[count++] = &translate.emplace(static_cast<recode::Direction>(setup->direction));
        // The step belongs to the caller's converter and is not made anew, so its state after the
        // transfer can still be asked for through that handle.
        recode::ConvertStep* convert = setup->converter ? &setup->converter->step : nullptr;
        if (convert)
            list[count++] = convert;
        if (setup->filter)
            list[count++] = &filter.emplace(*setup->filter);
        // Each thread keeps its buffers from file to file: a batch's memory
        // stays a small buffer a thread, and a small file costs little more
        // than its system calls.
        thread_local std::unique_ptr<std::uint8_t[]> block;
        thread_local std::vector<std::uint8_t> converted;
        // Lends the thread's buffer to the converter for the length of the pump. The swap after it
        // takes the buffer back with the room it has grown to, ready for the next file, and
        // returns the converter's own; neither swap copies the contents.
        if (convert)
            std::swap(convert->Buffer(), converted);
        std::function<void(std::uint64_t)> progress;
        // Left empty when the caller gave no callback. The lambda holds only the setup pointer,
        // which is enough as it is used during this call alone.
        if (setup->progress)
            progress = [setup](std::uint64_t read) { setup->progress(setup->progress_context, read); };
        const std::span<std::uint8_t> ahead(static_cast<std::uint8_t*>(setup->ahead), setup->ahead_size);
        const recode::PumpResult r =
            recode::Pump(input->file, output->file, std::span<recode::Step* const>(list, count), ahead, progress,
                         {&block, (setup->flags & RUCONV_TRANSFER_OVERLAP) != 0});
        if (convert)
            std::swap(convert->Buffer(), converted);
        // Set before the fault is looked at, so a failed transfer also tells how far it read.
        result->read = r.read;
        switch (r.fault) {
        case recode::PumpResult::Fault::None: break;
        case recode::PumpResult::Fault::Read:
        case recode::PumpResult::Fault::Write:
            // The status says which side failed, the cause says why. A read failing with errno 5
            // gives RUCONV_ERROR_READ, cause RUCONV_ERROR_SYSTEM and system_error 5; an input that
            // ended early gives the same status, cause RUCONV_ERROR_ENDED_EARLY and system_error
            // 0.
            result->status = r.fault == recode::PumpResult::Fault::Read ? RUCONV_ERROR_READ : RUCONV_ERROR_WRITE;
            result->cause = StatusOf(r.error);
            result->system_error = result->cause == RUCONV_ERROR_SYSTEM ? r.error.value() : 0;
            break;
        case recode::PumpResult::Fault::Step:
            // The order matters: a stopped conversion is asked about first, as it knows its own
            // problem. Of the rest, a fault with no reason is the filter's, if there is one, since
            // FilterStep leaves its StepFault untouched.
            if (convert && convert->Conversion().Stopped())
                result->status = ruconv_api::StatusOf(convert->Conversion().StoppedAt());
            else if (filter && r.step.reason.empty())
                result->status = RUCONV_ERROR_FILTER;
            else
                result->status = RUCONV_ERROR_BINARY;
            break;
        }
        return result->status;
    } catch (...) {
        // Stored as well as returned, so the result and the return value agree here too.
        return result->status = RUCONV_ERROR_MEMORY;
    }
}

} // extern "C"
