/* Which character set a text is in, told from its bytes: well-formed UTF-8
 * is UTF-8, and otherwise each code page's reading is scored by how Russian
 * its letters look. Text that went through wrong decodings ("РџСЂРёРІРµС‚")
 * is told by its chain of them. Too little evidence gives no charset rather
 * than a guess. */
#ifndef RUCONV_DETECT_H
#define RUCONV_DETECT_H

#include "ruconv/common.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum ruconv_verdict_kind {
    RUCONV_VERDICT_DECIDED = 0,      /* charset, with a confidence */
    RUCONV_VERDICT_DAMAGED = 1,      /* the text went through wrong decodings: see the chain */
    RUCONV_VERDICT_NO_LETTERS = 2,   /* nothing above ASCII: it reads the same in every set */
    RUCONV_VERDICT_TOO_FEW = 3,      /* a handful of bytes above 127 only */
    RUCONV_VERDICT_UNCLEAR = 4,      /* two readings score too close */
    RUCONV_VERDICT_BROKEN_UTF8 = 5,  /* nearly UTF-8, but a sequence is broken */
    RUCONV_VERDICT_BINARY = 6        /* control codes that no text holds */
} ruconv_verdict_kind;

typedef struct ruconv_verdict ruconv_verdict;

/* Judges the n bytes at data. Only their first few MiB are looked at. */
RUCONV_API ruconv_status ruconv_detect(const void* data, size_t n, ruconv_verdict** verdict);
RUCONV_API void ruconv_verdict_free(ruconv_verdict* verdict);

RUCONV_API ruconv_verdict_kind ruconv_verdict_kind_of(const ruconv_verdict* verdict);
/* The character set the bytes are in now ("cp1251", "utf-8"); null when
 * the kind is neither DECIDED nor DAMAGED. */
RUCONV_API const char* ruconv_verdict_charset(const ruconv_verdict* verdict);
/* The best reading whatever the kind: a guess that is not to be trusted
 * unless the kind is DECIDED or DAMAGED; null when there is none. */
RUCONV_API const char* ruconv_verdict_best(const ruconv_verdict* verdict);
/* The language of the text as ISO 639-1 ("ru"); null where not known. */
RUCONV_API const char* ruconv_verdict_language(const ruconv_verdict* verdict);
/* Percent, for the best reading. */
RUCONV_API int ruconv_verdict_confidence(const ruconv_verdict* verdict);
/* DAMAGED: the wrong decodings, the first first, in English ("UTF-8 read as
 * Windows-1251"); null otherwise. */
RUCONV_API const char* ruconv_verdict_chain(const ruconv_verdict* verdict);

#ifdef __cplusplus
}
#endif

#endif
