/* What every part of the library shares: the version, the status codes and
 * the export of the public names. Plain C; usable from C++ and any FFI. */
#ifndef RUCONV_COMMON_H
#define RUCONV_COMMON_H

#include <stddef.h>
#include <stdint.h>

#if defined(RUCONV_STATIC)
#define RUCONV_API
#elif defined(_WIN32)
#if defined(RUCONV_BUILDING)
#define RUCONV_API __declspec(dllexport)
#else
#define RUCONV_API __declspec(dllimport)
#endif
#else
#define RUCONV_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* What a call did. Zero is success; every other value says why not. */
typedef enum ruconv_status {
    RUCONV_OK = 0,
    RUCONV_ERROR_ARGUMENT = 1,     /* a null pointer where one is not allowed, an unknown flag */
    RUCONV_ERROR_CHARSET = 2,      /* no character set has that name */
    RUCONV_ERROR_UNMAPPABLE = 3,   /* a character the target has no code for */
    RUCONV_ERROR_INVALID = 4,      /* bytes that are no character of the source */
    RUCONV_ERROR_SPACE = 5,        /* the output buffer is smaller than ruconv_convert_bound() */
    RUCONV_ERROR_MEMORY = 6,       /* out of memory */
    RUCONV_ERROR_STOPPED = 7,      /* the converter stopped at an earlier failure */
    RUCONV_ERROR_UNDECIDED = 8,    /* too little evidence to tell the source (or the damage) */
    RUCONV_ERROR_BINARY = 9,       /* the input looks like binary data */
    RUCONV_ERROR_BROKEN_UTF8 = 10, /* UTF-8 with broken sequences: not taken for a code page */
    RUCONV_ERROR_OPEN_INPUT = 11,  /* file job: the input cannot be opened; nothing was written */
    RUCONV_ERROR_READ = 12,        /* file job: reading failed; the output was left as it was */
    RUCONV_ERROR_CREATE = 13,      /* file job: the output cannot be created */
    RUCONV_ERROR_WRITE = 14,       /* file job: writing failed; the output was left as it was */
    RUCONV_ERROR_FINISH = 15,      /* file job: the output could not take its name, or reach the disk */
    RUCONV_ERROR_SAME_FILE = 16,   /* file job: the output is the input itself; nothing was written */
    RUCONV_ERROR_EXISTS = 17,      /* file job: the output exists and RUCONV_FILE_REPLACE was not given */
    RUCONV_ERROR_SYSTEM = 18,      /* file layer: a system call failed; errno says why */
    RUCONV_ERROR_NOT_REGULAR = 19, /* file layer: not a regular file */
    RUCONV_ERROR_ENDED_EARLY = 20, /* file layer: the file ended sooner than its size said */
    RUCONV_ERROR_EMPTY_NAME = 21,  /* file layer: the file name is empty */
    RUCONV_ERROR_TEMPORARIES = 22, /* file layer: too many temporary files at once */
    RUCONV_ERROR_CHANGED = 23,     /* file layer: the name leads to another file than before */
    RUCONV_ERROR_FILTER = 24       /* transfer: the caller's filter stopped it */
} ruconv_status;

/* A short English sentence for a status, never null. */
RUCONV_API const char* ruconv_status_text(ruconv_status status);

/* The version of the library that is running, "1.0.0", and its parts. */
RUCONV_API const char* ruconv_version(void);
RUCONV_API int ruconv_version_major(void);

#ifdef __cplusplus
}
#endif

#endif
