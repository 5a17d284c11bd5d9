/* A program of a library user: converts its argument from Windows-1251 to
 * UTF-8 and tells the character set of a KOI8-R text. */
#include <stdio.h>
#include <string.h>

#include <ruconv/ruconv.h>

int main(void)
{
    const char in[] = "\xcf\xf0\xe8\xe2\xe5\xf2";
    char out[64];
    size_t n = 0;
    if (ruconv_convert("cp1251", "utf-8", 0, in, strlen(in), out, sizeof out, &n, NULL) != RUCONV_OK)
        return 1;
    ruconv_verdict* v = NULL;
    const char koi[] = "\xf0\xd2\xc9\xd7\xc5\xd4, \xcb\xc1\xcb \xc4\xc5\xcc\xc1 \xd5 \xd4\xc5\xc2\xd1 "
                       "\xd3\xc5\xc7\xcf\xc4\xce\xd1?";
    if (ruconv_detect(koi, strlen(koi), &v) != RUCONV_OK)
        return 1;
    printf("%.*s %s %s\n", (int)n, out, ruconv_verdict_charset(v) ? ruconv_verdict_charset(v) : "-", ruconv_version());
    ruconv_verdict_free(v);
    return 0;
}
