/* Undoing wrong decodings: Russian text whose bytes were read in the wrong
 * character set once or twice is given back as it was written, line by
 * line, so lines that were right stay so. Text that is right comes back
 * byte for byte; too little evidence changes nothing. */
#ifndef RUCONV_REPAIR_H
#define RUCONV_REPAIR_H

#include "ruconv/common.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum ruconv_repair_kind {
    RUCONV_REPAIR_NO_LETTERS = 0, /* nothing above ASCII: nothing to repair */
    RUCONV_REPAIR_RIGHT = 1,      /* the text reads best as it is */
    RUCONV_REPAIR_REPAIRED = 2,   /* the chain was undone on the lines it improves */
    RUCONV_REPAIR_TOO_LITTLE = 3  /* no reading stands out clearly enough: left as it was */
} ruconv_repair_kind;

typedef struct ruconv_repaired ruconv_repaired;

/* Judges and repairs the n bytes at data. With target null, text that is
 * right or undecided comes back byte for byte and repaired text in UTF-8;
 * with a target ("cp1251"), all text but undecided text is written in it.
 * The target is an 8-bit set or UTF-8; UTF-16 gives RUCONV_ERROR_CHARSET.
 * A character the damage lost is written as U+FFFD (or "?" in a code page). */
RUCONV_API ruconv_status ruconv_repair(const void* data, size_t n, const char* target, ruconv_repaired** repaired);
RUCONV_API void ruconv_repaired_free(ruconv_repaired* repaired);

/* The repaired bytes; *n says how many. Valid until the result is freed. */
RUCONV_API const unsigned char* ruconv_repaired_data(const ruconv_repaired* repaired, size_t* n);
RUCONV_API ruconv_repair_kind ruconv_repaired_kind(const ruconv_repaired* repaired);
/* The wrong decodings undone, in English ("UTF-8 read as Windows-1251");
 * for text that is right, the set it is in ("as it is, in UTF-8"). */
RUCONV_API const char* ruconv_repaired_chain(const ruconv_repaired* repaired);
RUCONV_API int ruconv_repaired_confidence(const ruconv_repaired* repaired);
RUCONV_API uint64_t ruconv_repaired_lines(const ruconv_repaired* repaired);
RUCONV_API uint64_t ruconv_repaired_lines_repaired(const ruconv_repaired* repaired);
/* Characters the damage lost (written as U+FFFD), and characters the target has no code for. */
RUCONV_API uint64_t ruconv_repaired_lost(const ruconv_repaired* repaired);
RUCONV_API uint64_t ruconv_repaired_unwritable(const ruconv_repaired* repaired);

#ifdef __cplusplus
}
#endif

#endif
