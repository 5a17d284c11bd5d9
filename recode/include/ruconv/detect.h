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

/* Detection fed in pieces, as a program reading a file meets it: the letter
 * statistics' own reading, which ruconv_detect() builds on, at any point of
 * the input. */
typedef enum ruconv_reading_kind {
    RUCONV_READING_DECIDED = 0,     /* charset, with a confidence */
    RUCONV_READING_NO_LETTERS = 1,  /* nothing above ASCII yet */
    RUCONV_READING_TOO_FEW = 2,     /* a handful of bytes above 127 only */
    RUCONV_READING_UNCLEAR = 3,     /* charset and other score too close, and read differently */
    RUCONV_READING_UTF8 = 4,        /* the bytes above 127 form UTF-8 (decided from RUCONV_MIN_EVIDENCE on) */
    RUCONV_READING_BROKEN_UTF8 = 5, /* nearly all of them do, but a sequence is broken */
    RUCONV_READING_BINARY = 6,      /* control codes that no text holds */
    RUCONV_READING_UTF16 = 7        /* charset "utf-16" with a byte-order mark, else "utf-16le" or "utf-16be" */
} ruconv_reading_kind;

/* Fewer bytes above 127 than this are too few to decide on. */
#define RUCONV_MIN_EVIDENCE 8

typedef struct ruconv_reading {
    ruconv_reading_kind kind;
    const char* charset;  /* the best reading whatever the kind ("cp1251"), never null */
    const char* other;    /* UNCLEAR: the close reading that gives another text; null otherwise */
    const char* language; /* of the best reading, ISO 639-1, where its letters tell; null otherwise */
    int confidence;       /* percent, for the best reading */
    int unsettled;        /* another set reads what was seen alike (KOI8-R and KOI8-U before a
                           * Ukrainian letter) but would read a byte not seen yet otherwise */
    uint64_t evidence;    /* bytes above 127 seen */
} ruconv_reading;

typedef struct ruconv_detector ruconv_detector;

RUCONV_API ruconv_status ruconv_detector_new(ruconv_detector** detector);
RUCONV_API void ruconv_detector_free(ruconv_detector* detector);
/* The next n bytes of the input. */
RUCONV_API void ruconv_detector_feed(ruconv_detector* detector, const void* data, size_t n);
/* The input ended: a UTF-8 sequence left open is broken. */
RUCONV_API void ruconv_detector_end(ruconv_detector* detector);
/* The reading of what was fed so far; the names are the library's own. */
RUCONV_API void ruconv_detector_reading(const ruconv_detector* detector, ruconv_reading* reading);

/* Whether any of the n bytes is a control code that no text holds (every
 * code below 32 but TAB, LF, VT, FF, CR, SUB and ESC). */
RUCONV_API int ruconv_has_binary_byte(const void* data, size_t n);

#ifdef __cplusplus
}
#endif

#endif
