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

#ifdef __cplusplus
}
#endif

#endif
