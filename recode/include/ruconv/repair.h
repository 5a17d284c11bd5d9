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

/* Judging first, repairing after, for a text read in pieces: its start is
 * judged (RUCONV_REPAIR_JUDGE_LIMIT bytes are enough, and more is taken as
 * a text that goes on), then the whole goes through a repairer, line by line. */
#define RUCONV_REPAIR_JUDGE_LIMIT (256u << 10)

/* TOO_LITTLE: why. */
typedef enum ruconv_repair_doubt {
    RUCONV_DOUBT_FEW_LETTERS = 0, /* too few letters either way */
    RUCONV_DOUBT_CLOSE = 1,       /* two readings score too close */
    RUCONV_DOUBT_PAGE = 2         /* the text's own 8-bit set is not clear */
} ruconv_repair_doubt;

typedef struct ruconv_judgement ruconv_judgement;

RUCONV_API ruconv_status ruconv_judge(const void* data, size_t n, ruconv_judgement** judgement);
RUCONV_API void ruconv_judgement_free(ruconv_judgement* judgement);
RUCONV_API ruconv_repair_kind ruconv_judgement_kind(const ruconv_judgement* judgement);
RUCONV_API ruconv_repair_doubt ruconv_judgement_doubt(const ruconv_judgement* judgement);
RUCONV_API int ruconv_judgement_confidence(const ruconv_judgement* judgement);
/* The best reading of the bytes as they are ("cp1251"). */
RUCONV_API const char* ruconv_judgement_as_is(const ruconv_judgement* judgement);
/* The chain (REPAIRED; otherwise the reading as it is, with no steps): the
 * set its bytes are in now, and each wrong decoding, the first first, as the
 * set it was written in and the set it was read as. Null past the last step. */
RUCONV_API const char* ruconv_judgement_stored(const ruconv_judgement* judgement);
RUCONV_API size_t ruconv_judgement_steps(const ruconv_judgement* judgement);
RUCONV_API const char* ruconv_judgement_written(const ruconv_judgement* judgement, size_t step);
RUCONV_API const char* ruconv_judgement_read_as(const ruconv_judgement* judgement, size_t step);
/* Whether the text is to go through a repairer into target (null: UTF-8
 * for repaired text, as it is otherwise), or is right as it is. */
RUCONV_API int ruconv_judgement_rewrites(const ruconv_judgement* judgement, const char* target);

typedef struct ruconv_repairer ruconv_repairer;

/* Lines repaired along a judgement into target (null: UTF-8). */
RUCONV_API ruconv_status ruconv_repairer_new(const ruconv_judgement* judgement, const char* target,
                                             ruconv_repairer** repairer);
RUCONV_API void ruconv_repairer_free(ruconv_repairer* repairer);
/* The next n bytes of the text; *out, *out_n: the lines they ended,
 * repaired, valid until the next call. A line too long to hold is cut
 * between two of its characters. */
RUCONV_API ruconv_status ruconv_repairer_feed(ruconv_repairer* repairer, const void* data, size_t n,
                                              const unsigned char** out, size_t* out_n);
/* The end of the text: its last line if it had no line feed. */
RUCONV_API ruconv_status ruconv_repairer_finish(ruconv_repairer* repairer, const unsigned char** out, size_t* out_n);
RUCONV_API uint64_t ruconv_repairer_lines(const ruconv_repairer* repairer);
RUCONV_API uint64_t ruconv_repairer_lines_repaired(const ruconv_repairer* repairer);
/* Characters the damage lost (written as U+FFFD, "?" in a code page), and
 * characters the target has no code for (written as "?"). */
RUCONV_API uint64_t ruconv_repairer_lost(const ruconv_repairer* repairer);
RUCONV_API uint64_t ruconv_repairer_unwritable(const ruconv_repairer* repairer);

#ifdef __cplusplus
}
#endif

#endif
