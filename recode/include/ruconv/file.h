/* A file converted, recoded or repaired into another file as the command
 * line does it: the input is opened first, a missing or unreadable input
 * leaves the output untouched, an output that is the input itself (another
 * name, a link) is refused, and the output is written to a temporary file
 * beside it that takes its name only once complete, so a failure leaves no
 * half-written file and the old one in place. */
#ifndef RUCONV_FILE_H
#define RUCONV_FILE_H

#include "ruconv/common.h"
#include "ruconv/convert.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Flags of a file job, beside those of a conversion. */
#define RUCONV_FILE_REPLACE 0x100u /* an existing output is replaced (else RUCONV_ERROR_EXISTS) */
#define RUCONV_FILE_BINARY 0x200u  /* binary data is converted too (else RUCONV_ERROR_BINARY) */

/* What a file job did, beside its status. */
typedef struct ruconv_file_result {
    int system_error;       /* errno of a failed open, read, write or finish; 0 otherwise */
    ruconv_place place;     /* UNMAPPABLE and INVALID: where */
    uint64_t written;       /* bytes in the output */
    uint64_t omitted;       /* characters and invalid sequences left out */
    char source[16];        /* the character set read (auto: the one detected); "" for a direction */
} ruconv_file_result;

/* input converted from one set to another into output. from may be "auto":
 * the source is then detected as ruconv_detect() does, plain ASCII is
 * copied as it is (UTF-8 with a byte-order mark when asked for), and too
 * little evidence fails with RUCONV_ERROR_UNDECIDED. result may be null. */
RUCONV_API ruconv_status ruconv_file_convert(const char* input, const char* output, const char* from,
                                             const char* to, unsigned flags, ruconv_file_result* result);

/* input recoded in one of the six directions into output, byte for byte. */
RUCONV_API ruconv_status ruconv_file_recode(const char* input, const char* output, int direction, unsigned flags,
                                            ruconv_file_result* result);

/* input repaired into output as ruconv_repair() does (target may be null).
 * Text with too little evidence fails with RUCONV_ERROR_UNDECIDED; text
 * that is right is copied byte for byte. */
RUCONV_API ruconv_status ruconv_file_repair(const char* input, const char* output, const char* target,
                                            unsigned flags, ruconv_file_result* result);

/* The safe file layer itself, for a program that does its own work on
 * files: the jobs above are made of these calls. A failed call gives its
 * status; RUCONV_ERROR_SYSTEM leaves errno saying why. */

/* What an opened file is: two files with the same identity are one file,
 * whatever names or links led to them. */
typedef struct ruconv_file_id {
    uint64_t device, inode;
    int known; /* 0: no file (the fields are then 0) */
} ruconv_file_id;

/* The identity of the file a name leads to now, links followed, without
 * opening it; unknown, with errno saying why, when there is none. */
RUCONV_API void ruconv_file_id_of(const char* path, ruconv_file_id* id);
/* Both known and the same file. */
RUCONV_API int ruconv_file_id_same(const ruconv_file_id* a, const ruconv_file_id* b);

typedef struct ruconv_input ruconv_input;

/* Flags of ruconv_input_open. */
#define RUCONV_INPUT_ANY 0x1u /* a pipe or a device is read as a stream; else only a regular
                               * file is opened (a FIFO then does not hang the open) */

/* Opens a file for reading and measures it; *input is null on failure. */
RUCONV_API ruconv_status ruconv_input_open(const char* path, unsigned flags, ruconv_input** input);
/* Standard input, which stays open when the handle is freed. */
RUCONV_API ruconv_status ruconv_input_open_stdin(ruconv_input** input);
RUCONV_API void ruconv_input_free(ruconv_input* input);
RUCONV_API int ruconv_input_is_regular(const ruconv_input* input);
/* The size when it was opened; 0 for what is not a regular file. */
RUCONV_API uint64_t ruconv_input_size(const ruconv_input* input);
RUCONV_API void ruconv_input_id(const ruconv_input* input, ruconv_file_id* id);
/* Reads up to n bytes, retrying short reads: fewer than n only at the end.
 * *got says how many arrived, also on failure. */
RUCONV_API ruconv_status ruconv_input_read(ruconv_input* input, void* buffer, size_t n, size_t* got);
/* Whether ruconv_input_rewind can go back: a regular file can, a pipe cannot. */
RUCONV_API int ruconv_input_can_rewind(const ruconv_input* input);
/* Back to where the file stood when it was opened. */
RUCONV_API ruconv_status ruconv_input_rewind(ruconv_input* input);

typedef struct ruconv_output ruconv_output;

/* Flags of ruconv_output_create. */
#define RUCONV_OUTPUT_REPLACE_LINK 0x1u /* a symbolic link under the name is itself replaced; else
                                         * the file it names is, as a shell's > writes it */
#define RUCONV_OUTPUT_FREE 0x2u         /* the caller found no file under the name just now: it is
                                         * not looked up again (one that came meanwhile is met
                                         * at the finish) */
#define RUCONV_OUTPUT_KEEP_FOLDER 0x4u  /* the folder stays open on this thread for the outputs to
                                         * come there, each of which still finds it by name; it is
                                         * closed when the thread ends (for a batch of outputs) */

/* Where finishing an output failed, for saying what the failure left. */
typedef enum ruconv_finish_step {
    RUCONV_FINISH_DONE = 0,
    RUCONV_FINISH_FLUSH = 1,        /* the data may not have reached the disk; the temporary file was removed */
    RUCONV_FINISH_EXISTS = 2,       /* the name was taken meanwhile and replacing was not allowed */
    RUCONV_FINISH_RENAME = 3,       /* the temporary file could not take the name; it was removed */
    RUCONV_FINISH_FLUSH_FOLDER = 4, /* the name was taken, but the folder's record of it may not be on the disk */
    RUCONV_FINISH_CHANGED = 5       /* the name was given to another file meanwhile; the temporary file was removed */
} ruconv_finish_step;

/* An output under path. A regular file, or a name that is free, is written
 * to a new temporary file in the same folder that takes the name only at
 * ruconv_output_finish: an unnamed one where the file system has them (a
 * killed program leaves nothing behind), else one with a short hidden
 * name; the file it replaces gives it its mode, extended attributes and,
 * where allowed, owner. expect (may be null), when known: the name must
 * lead to that very file, now and again at the finish (RUCONV_ERROR_CHANGED).
 * Anything else (a device, a FIFO, a terminal) is written directly, and a
 * name of one of our own descriptors (/dev/stdout) writes to it. */
RUCONV_API ruconv_status ruconv_output_create(const char* path, unsigned flags, const ruconv_file_id* expect,
                                              ruconv_output** output);
/* Standard output, which stays open when the handle is freed. */
RUCONV_API ruconv_status ruconv_output_open_stdout(ruconv_output** output);
/* Releases the output; an unfinished temporary file is removed. */
RUCONV_API void ruconv_output_free(ruconv_output* output);
/* Whether a temporary file is written that is to take the name. */
RUCONV_API int ruconv_output_replacing(const ruconv_output* output);
RUCONV_API int ruconv_output_is_regular(const ruconv_output* output);
/* Whether input is the file written, or the file it is to replace. Only a
 * regular file counts: a device read and written at once has no text to lose. */
RUCONV_API int ruconv_output_is_file_of(const ruconv_output* output, const ruconv_input* input);
/* A hint that about size bytes will follow; only an unnamed temporary
 * file takes it, and gives back what is left unused. */
RUCONV_API void ruconv_output_reserve(ruconv_output* output, uint64_t size);
/* Writes all n bytes or fails; *done (may be null) says how many went out. */
RUCONV_API ruconv_status ruconv_output_write(ruconv_output* output, const void* buffer, size_t n, size_t* done);
/* Bytes written since the output was opened. */
RUCONV_API uint64_t ruconv_output_written(const ruconv_output* output);
/* A temporary file's data to the disk now (the finish then need not). */
RUCONV_API ruconv_status ruconv_output_flush(ruconv_output* output);
/* Ends the output: a temporary file is flushed, given its name (over an
 * existing file only with replace), closed, and its folder flushed unless
 * flush_folder is 0 (see ruconv_output_flush_folder); *step (may be null)
 * says where a failure came. A direct output is closed. */
RUCONV_API ruconv_status ruconv_output_finish(ruconv_output* output, int replace, int flush_folder,
                                              ruconv_finish_step* step);
/* After a finish without its folder flush: the folder to the disk, so that
 * outputs finished together in one folder need it once. */
RUCONV_API ruconv_status ruconv_output_flush_folder(ruconv_output* output);
/* The folder's identity; unknown for a direct output. */
RUCONV_API void ruconv_output_folder_id(const ruconv_output* output, ruconv_file_id* id);
/* Gives up: a temporary file is removed; a direct output keeps what it holds. */
RUCONV_API void ruconv_output_abandon(ruconv_output* output);

/* One output of a group finished together, and what came of it. */
typedef struct ruconv_finishing {
    ruconv_output* output;
    int replace;               /* an existing file under the name is replaced */
    ruconv_status status;      /* set by ruconv_outputs_finish */
    ruconv_finish_step step;   /* where it failed */
    int system_error;          /* errno of the failure, 0 for none or one of the layer's own */
} ruconv_finishing;

/* n outputs finished together, as a batch of files wants them: the data of
 * all to the disk first (the first flush may take the others' with it),
 * then each given its name, then each folder flushed once, so a batch
 * costs one folder flush a folder instead of one a file. Each is as safe
 * as one finished alone: its status is OK only once its name is on the
 * disk. Gives RUCONV_OK when every one is; otherwise see each status (out
 * of memory, those not known to be done have RUCONV_ERROR_MEMORY). */
RUCONV_API ruconv_status ruconv_outputs_finish(ruconv_finishing* outputs, size_t n);

/* How many temporary files may be unfinished at once, across all threads. */
#define RUCONV_TEMPORARY_FILE_ROOM 256

/* Named temporary files from now on, even where unnamed ones could be had. */
RUCONV_API void ruconv_use_named_temporaries(void);
/* Removes every temporary file that has not taken its name, those other
 * threads are making included, and lets no new one begin: the program is
 * ending. Safe to call from a signal handler, where it is meant to be. */
RUCONV_API void ruconv_remove_temporary_files(void);
/* A file size limit then fails a write like a full disk, to be reported and
 * cleaned up after, instead of ending the program part way. */
RUCONV_API void ruconv_ignore_file_size_signal(void);

/* A step of a transfer that is the caller's own. feed is handed each block
 * (which it may change in place) and sets *out, *out_n to the bytes to pass
 * on: the block itself or a buffer of its own that holds until its next
 * call; finish (may be null) gives what it still held at the end. A nonzero
 * return stops the transfer with RUCONV_ERROR_FILTER. */
typedef struct ruconv_filter {
    void* context;
    int (*feed)(void* context, unsigned char* block, size_t n, const unsigned char** out, size_t* out_n);
    int (*finish)(void* context, const unsigned char** out, size_t* out_n);
} ruconv_filter;

/* Flags of a transfer. */
#define RUCONV_TRANSFER_GUARD_BINARY 0x1u /* stop at the first block with a byte no text holds */
#define RUCONV_TRANSFER_OVERLAP 0x2u      /* a big regular file may be read, converted and written on threads
                                           * of their own (a guard and a converter or a direction; the result
                                           * is the same) */

typedef struct ruconv_transfer_setup {
    unsigned flags;
    int direction;                /* 1..6: the bytes recoded in it, as ruconv_translate(); 0: not */
    ruconv_converter* converter;  /* the characters converted by it (finished too); null: not */
    const ruconv_filter* filter;  /* after both; null: none */
    void* ahead;                  /* bytes already read from the input, carried first (the steps
                                   * may change them in place) */
    size_t ahead_size;
    void (*progress)(void* context, uint64_t read); /* after each block: bytes read so far */
    void* progress_context;
} ruconv_transfer_setup;

typedef struct ruconv_transfer_result {
    /* RUCONV_OK; READ or WRITE (cause says why); BINARY (the guard);
     * UNMAPPABLE or INVALID (the converter, which says where); FILTER. */
    ruconv_status status;
    ruconv_status cause; /* READ, WRITE: RUCONV_ERROR_SYSTEM (see system_error) or the layer's own */
    int system_error;    /* errno of a failed read or write; 0 otherwise */
    uint64_t read; /* bytes taken from the input, ahead included */
} ruconv_transfer_result;

/* Carries the input, block by block, through the steps setup names to the
 * output; nothing is finished or abandoned, that is the caller's. Gives
 * result->status, or RUCONV_ERROR_ARGUMENT without running. */
RUCONV_API ruconv_status ruconv_transfer(ruconv_input* input, ruconv_output* output,
                                         const ruconv_transfer_setup* setup, ruconv_transfer_result* result);

#ifdef __cplusplus
}
#endif

#endif
