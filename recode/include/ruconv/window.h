/* The six directions between the three Cyrillic code pages, byte for byte
 * as the desktop program recodes: only the 66 letters А..я, Ё and ё move,
 * every other code passes unchanged, except that DOS to KOI8 turns the DOS
 * pseudo-graphics into spaces. The output has the input's length. */
#ifndef RUCONV_WINDOW_H
#define RUCONV_WINDOW_H

#include "ruconv/common.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The numbers are fixed. */
typedef enum ruconv_direction {
    RUCONV_W_U = 1, /* Windows-1251 to KOI8-R */
    RUCONV_U_W = 2, /* KOI8-R to Windows-1251 */
    RUCONV_W_D = 3, /* Windows-1251 to DOS-866 */
    RUCONV_U_D = 4, /* KOI8-R to DOS-866 */
    RUCONV_D_U = 5, /* DOS-866 to KOI8-R */
    RUCONV_D_W = 6  /* DOS-866 to Windows-1251 */
} ruconv_direction;

/* The direction of "W_U" ... "D_W" (case ignored); 0 for any other name. */
RUCONV_API int ruconv_direction_from_name(const char* name);
/* "W_U" ... "D_W"; null for a number outside 1..6. */
RUCONV_API const char* ruconv_direction_name(int direction);

/* The character sets of a direction as ruconv_charset_canonical() names
 * them ("cp1251" and "koi8-r" for W_U); null for a number outside 1..6. */
RUCONV_API const char* ruconv_direction_source(int direction);
RUCONV_API const char* ruconv_direction_target(int direction);

/* The code of one byte code 0..255 in a direction; a code outside 0..255,
 * or a direction outside 1..6, comes back unchanged. */
RUCONV_API int ruconv_recode_byte(int direction, int code);

/* n bytes from in to out, the fastest way this processor has; in and out may
 * be the same buffer. RUCONV_ERROR_ARGUMENT for a direction outside 1..6. */
RUCONV_API ruconv_status ruconv_translate(int direction, const void* in, void* out, size_t n);

/* The offset of the last '.' in a file name, where its extension starts;
 * the name's length when it has none. */
RUCONV_API size_t ruconv_extension_offset(const char* name);

/* The output file's name the desktop program proposes for base name and
 * extension (the dot included, or ""): "letter" ".txt" becomes
 * "letter_KOI8.txt" into KOI8-R, "letter_1251.txt" into Windows-1251,
 * "letter.866" into DOS-866 (the extension replaced); a direction outside
 * 1..6 gives the name unchanged. The name and its terminating zero go into
 * out; needed (may be null) gets the bytes that takes, and a smaller size
 * gives RUCONV_ERROR_SPACE with out untouched. */
RUCONV_API ruconv_status ruconv_output_name(int direction, const char* base, const char* extension, char* out,
                                            size_t size, size_t* needed);

/* The same for an output converted into a character set: the desktop
 * program's names for its three pages, "letter_UTF8.txt" into UTF-8,
 * "letter_KOI8U.txt", "letter_ISO88595.txt", "letter_MACCYR.txt",
 * "letter_CP1125.txt", "letter_UTF16LE.txt" ... for the others.
 * RUCONV_ERROR_CHARSET for an unknown name. */
RUCONV_API ruconv_status ruconv_charset_output_name(const char* charset, const char* base, const char* extension,
                                                    char* out, size_t size, size_t* needed);

#ifdef __cplusplus
}
#endif

#endif
