/* Conversion between two character sets, character for character as the
 * sets define them, fed in pieces of any size.
 *
 * Names are case-insensitive: "cp1251" "windows-1251" "W", "koi8-r" "koi8"
 * "U", "cp866" "ibm866" "D", "utf-8" "utf8" and any others that
 * ruconv_charset_list() gives. */
#ifndef RUCONV_CONVERT_H
#define RUCONV_CONVERT_H

#include "ruconv/common.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Flags of a conversion, or-ed together. */
#define RUCONV_SKIP_INVALID 0x1u /* leave out what the target lacks and invalid input, and count it */
#define RUCONV_TRANSLIT 0x2u     /* write an approximation of what the target lacks ("<<" for U+00AB) */
#define RUCONV_WRITE_BOM 0x4u    /* UTF-8 output starts with a byte-order mark */

/* Where a conversion stopped. */
typedef enum ruconv_failure_kind {
    RUCONV_FAILURE_NONE = 0,
    RUCONV_FAILURE_UNMAPPABLE = 1, /* code_point has no code in the target */
    RUCONV_FAILURE_INVALID = 2     /* bytes[0..length) are no character of the source */
} ruconv_failure_kind;

typedef struct ruconv_place {
    ruconv_failure_kind kind;
    uint64_t line;        /* from 1 */
    uint64_t column;      /* from 1, in characters of the input */
    uint64_t offset;      /* of the character's first byte in the whole input, from 0 */
    uint32_t length;      /* the input bytes of the character (or of the invalid sequence) */
    uint32_t code_point;  /* UNMAPPABLE: the character */
    unsigned char bytes[8]; /* INVALID: the bytes, length of them (at most 8) */
} ruconv_place;

/* The most a feed or a finish writes for n bytes of input. */
RUCONV_API size_t ruconv_convert_bound(size_t n);

/* Whether a name is a character set's, and its usual spelling ("cp1251"
 * for "W"); null for an unknown name. */
RUCONV_API const char* ruconv_charset_canonical(const char* name);
/* Every character set with all its names, one set a line: "cp1251, windows-1251, W\n...". */
RUCONV_API const char* ruconv_charset_list(void);

/* The byte of a character in an 8-bit set (by any name the library takes
 * or gives, "Windows-1252" too); -1 where the set has none (in UTF-8 a
 * code point below 0x80 is its own byte, in UTF-16 there is none), -2 for
 * an unknown name. */
RUCONV_API int ruconv_charset_byte_of(const char* charset, uint32_t code_point);

/* The UTF-8 character at p, reading at most avail (>= 1) bytes, as the
 * converter reads it: 0 with *code_point and *length (1..4) for a character;
 * 1 for bytes that are none, *length (1..3) of them, the longest start that
 * could have been one, so skipping them finds the next possible lead; 2 for
 * a start that the avail bytes cut off (*length is avail). */
RUCONV_API int ruconv_utf8_decode(const void* p, size_t avail, uint32_t* code_point, size_t* length);

typedef struct ruconv_converter ruconv_converter;

/* A converter from one set to another; RUCONV_ERROR_CHARSET for an unknown name. */
RUCONV_API ruconv_status ruconv_converter_new(const char* from, const char* to, unsigned flags,
                                              ruconv_converter** converter);
RUCONV_API void ruconv_converter_free(ruconv_converter* converter);

/* Converts the next n bytes into out, which has room for at least
 * ruconv_convert_bound(n) bytes (else RUCONV_ERROR_SPACE and nothing is
 * taken); *written says how many bytes were written. A character cut by the
 * end of a piece is completed by the next. At a character that stops the
 * conversion, everything before it is written and the call gives
 * RUCONV_ERROR_UNMAPPABLE or RUCONV_ERROR_INVALID; ruconv_converter_place()
 * then says where, and later calls give RUCONV_ERROR_STOPPED. */
RUCONV_API ruconv_status ruconv_converter_feed(ruconv_converter* converter, const void* in, size_t n, void* out,
                                               size_t out_size, size_t* written);
/* The end of the input: a character left incomplete is invalid. out needs
 * room for ruconv_convert_bound(0) bytes. */
RUCONV_API ruconv_status ruconv_converter_finish(ruconv_converter* converter, void* out, size_t out_size,
                                                 size_t* written);
/* Where the converter stopped (kind RUCONV_FAILURE_NONE while it has not). */
RUCONV_API void ruconv_converter_place(const ruconv_converter* converter, ruconv_place* place);
/* The failure in English: "line 3, column 17: « (U+00AB) has no code in
 * KOI8-R". Writes at most size bytes, the last a NUL, and gives the length
 * of the whole text (as snprintf does); 0 when the converter has not stopped. */
RUCONV_API size_t ruconv_converter_describe(const ruconv_converter* converter, char* text, size_t size);
/* Characters left out for want of a code (skip-invalid or translit), and
 * invalid sequences left out (skip-invalid). */
RUCONV_API uint64_t ruconv_converter_omitted_characters(const ruconv_converter* converter);
RUCONV_API uint64_t ruconv_converter_omitted_invalid(const ruconv_converter* converter);

/* The input fed from now on follows bytes that went out by another road,
 * unconverted: offset of them, holding lines line ends, with column
 * characters after the last; places count from their start. Before the
 * first feed only. */
RUCONV_API void ruconv_converter_resume(ruconv_converter* converter, uint64_t offset, uint64_t lines,
                                        uint64_t column);
/* What else is known of invalid input where the converter stopped. */
typedef enum ruconv_invalid_detail {
    RUCONV_INVALID_PLAIN = 0,
    RUCONV_INVALID_NO_CHARACTER = 1, /* an 8-bit code that stands for no character */
    RUCONV_INVALID_INCOMPLETE = 2    /* a character cut short by the end of the input */
} ruconv_invalid_detail;
RUCONV_API ruconv_invalid_detail ruconv_converter_invalid_detail(const ruconv_converter* converter);
/* The room worth setting aside for the output of n bytes of input (twice
 * n into UTF-8 from a code page): a file that outgrows it is slower to write. */
RUCONV_API uint64_t ruconv_converter_output_room(const ruconv_converter* converter, uint64_t n);

/* The pieces of ruconv_converter_describe's text, for a program that words
 * it in another language; each writes as snprintf does. A set's name as it
 * is shown, "KOI8-R" for "koi8" (null for an unknown name; the names the
 * library gives are known too, such as a repair chain's "Windows-1252",
 * which no conversion takes); a character,
 * "« (U+00AB)", or the code point alone where it shows nothing by itself;
 * bytes, "0xD0 0x41". */
RUCONV_API const char* ruconv_charset_display_name(const char* name);
RUCONV_API size_t ruconv_show_character(uint32_t code_point, char* text, size_t size);
RUCONV_API size_t ruconv_show_bytes(const void* bytes, size_t n, char* text, size_t size);

/* The whole of an input at once: out needs room for ruconv_convert_bound(n).
 * place, when not null, says where a failure came. */
RUCONV_API ruconv_status ruconv_convert(const char* from, const char* to, unsigned flags, const void* in, size_t n,
                                        void* out, size_t out_size, size_t* written, ruconv_place* place);

#ifdef __cplusplus
}
#endif

#endif
