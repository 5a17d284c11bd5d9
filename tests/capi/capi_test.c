/* The C face of libruconv, used from C as a program would: tables of cases
 * for conversion, detection, repair, the directions and the file jobs. */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "ruconv/ruconv.h"

static int failures = 0;

#define CHECK(cond, ...)                                                  \
    do {                                                                  \
        if (!(cond)) {                                                    \
            ++failures;                                                   \
            fprintf(stderr, "%s:%d: %s: ", __FILE__, __LINE__, #cond);    \
            fprintf(stderr, __VA_ARGS__);                                 \
            fputc('\n', stderr);                                          \
        }                                                                 \
    } while (0)

/* Real Russian text, long enough for the letter statistics. */
static const char* const Russian =
    "Мороз и солнце; день чудесный! Еще ты дремлешь, друг прелестный, пора, красавица, проснись: "
    "открой сомкнуты негой взоры навстречу северной Авроры, звездою севера явись!\n"
    "Вечор, ты помнишь, вьюга злилась, на мутном небе мгла носилась; луна, как бледное пятно, "
    "сквозь тучи мрачные желтела, и ты печальная сидела.\n";

/* The text in another set, through the library itself; the caller frees it. */
static char* Converted(const char* from, const char* to, const char* text, size_t n, size_t* written)
{
    char* out = malloc(ruconv_convert_bound(n));
    ruconv_status s = ruconv_convert(from, to, 0, text, n, out, ruconv_convert_bound(n), written, NULL);
    CHECK(s == RUCONV_OK, "%s to %s: %s", from, to, ruconv_status_text(s));
    return out;
}

struct ConvertCase {
    const char* from;
    const char* to;
    unsigned flags;
    const char* in;
    size_t in_length;
    const char* out;
    size_t out_length;
    ruconv_status status;
    /* a failure's place */
    uint64_t line, column, offset;
    uint32_t length, code_point;
    const char* text;
};

#define S(x) x, sizeof(x) - 1

static const struct ConvertCase ConvertCases[] = {
    {"cp1251", "utf-8", 0, S("\xcf\xf0\xe8\xe2\xe5\xf2"), S("Привет"), RUCONV_OK, 0, 0, 0, 0, 0, ""},
    {"W", "koi8-r", 0, S("\xcf\xf0\xe8"), S("\xf0\xd2\xc9"), RUCONV_OK, 0, 0, 0, 0, 0, ""},
    {"utf8", "IBM866", 0, S("Ёё"), S("\xf0\xf1"), RUCONV_OK, 0, 0, 0, 0, 0, ""},
    {"utf-8", "cp1251", RUCONV_WRITE_BOM, S("\xef\xbb\xbfА"), S("\xc0"), RUCONV_OK, 0, 0, 0, 0, 0, ""},
    {"cp1251", "utf-8", RUCONV_WRITE_BOM, S("\xc0"), S("\xef\xbb\xbfА"), RUCONV_OK, 0, 0, 0, 0, 0, ""},
    {"utf-8", "koi8-r", RUCONV_TRANSLIT, S("«да» №1"), S("\"\xc4\xc1\" N1"), RUCONV_OK, 0, 0, 0, 0, 0, ""},
    {"utf-8", "koi8-r", RUCONV_SKIP_INVALID, S("а«б\xff"), S("\xc1\xc2"), RUCONV_OK, 0, 0, 0, 0, 0, ""},
    {"utf-8", "koi8-r", 0, S("ab\ncd «x"), S("ab\ncd "), RUCONV_ERROR_UNMAPPABLE, 2, 4, 6, 2, 0xAB,
     "line 2, column 4: « (U+00AB) has no code in KOI8-R"},
    {"utf-8", "cp1251", 0, S("Жж\xd0\x41"), S("\xc6\xe6"), RUCONV_ERROR_INVALID, 1, 3, 4, 1, 0, ""},
    {"cp1251", "utf-8", 0, S("a\x98"), S("a"), RUCONV_ERROR_INVALID, 1, 2, 1, 1, 0, ""},
    {"utf-8", "cp866", 0, S("я\xd1"), S("\xef"), RUCONV_ERROR_INVALID, 1, 2, 2, 1, 0, ""},
    {"utf-16le", "koi8-r", 0, S("a\0\n\0\xab\0"), S("a\n"), RUCONV_ERROR_UNMAPPABLE, 2, 1, 4, 2, 0xAB, ""},
    {"utf-16be", "utf-8", 0, S("\xd8\x3d\xde\x00\x04\x10"), S("\xf0\x9f\x98\x80\xd0\x90"), RUCONV_OK, 0, 0, 0, 0, 0, ""},
    {"latin-9", "utf-8", 0, S("a"), S(""), RUCONV_ERROR_CHARSET, 0, 0, 0, 0, 0, ""},
};

static void TestConvert(void)
{
    for (size_t i = 0; i < sizeof ConvertCases / sizeof ConvertCases[0]; ++i) {
        const struct ConvertCase* c = &ConvertCases[i];
        /* At once, then in pieces of every size from one byte up: the same bytes. */
        size_t bound = ruconv_convert_bound(c->in_length);
        char* out = malloc(bound);
        size_t written = 0;
        ruconv_place place;
        ruconv_status s = ruconv_convert(c->from, c->to, c->flags, c->in, c->in_length, out, bound, &written, &place);
        CHECK(s == c->status, "case %zu: status %d", i, (int)s);
        CHECK(written == c->out_length && memcmp(out, c->out, written) == 0, "case %zu: %zu bytes out", i, written);
        if (c->status == RUCONV_ERROR_UNMAPPABLE || c->status == RUCONV_ERROR_INVALID) {
            CHECK(place.kind == (c->status == RUCONV_ERROR_UNMAPPABLE ? RUCONV_FAILURE_UNMAPPABLE : RUCONV_FAILURE_INVALID),
                  "case %zu: kind %d", i, (int)place.kind);
            CHECK(place.line == c->line && place.column == c->column && place.offset == c->offset,
                  "case %zu: line %llu column %llu offset %llu", i, (unsigned long long)place.line,
                  (unsigned long long)place.column, (unsigned long long)place.offset);
            CHECK(place.length == c->length, "case %zu: length %u", i, place.length);
            if (c->status == RUCONV_ERROR_UNMAPPABLE)
                CHECK(place.code_point == c->code_point, "case %zu: U+%04X", i, place.code_point);
            else
                CHECK(memcmp(place.bytes, c->in + c->offset, place.length) == 0, "case %zu: the bytes", i);
        }
        for (size_t piece = 1; piece <= c->in_length && c->status != RUCONV_ERROR_CHARSET; ++piece) {
            ruconv_converter* conv = NULL;
            CHECK(ruconv_converter_new(c->from, c->to, c->flags, &conv) == RUCONV_OK, "case %zu: new", i);
            char* whole = malloc(ruconv_convert_bound(c->in_length) + 16);
            size_t total = 0;
            ruconv_status last = RUCONV_OK;
            for (size_t at = 0; at < c->in_length && last == RUCONV_OK; at += piece) {
                size_t n = c->in_length - at < piece ? c->in_length - at : piece;
                char buffer[256];
                last = ruconv_converter_feed(conv, c->in + at, n, buffer, sizeof buffer, &written);
                memcpy(whole + total, buffer, written);
                total += written;
            }
            if (last == RUCONV_OK) {
                char buffer[256];
                last = ruconv_converter_finish(conv, buffer, sizeof buffer, &written);
                memcpy(whole + total, buffer, written);
                total += written;
            }
            CHECK(last == c->status, "case %zu, pieces of %zu: status %d", i, piece, (int)last);
            CHECK(total == c->out_length && memcmp(whole, c->out, total) == 0, "case %zu, pieces of %zu: output", i,
                  piece);
            if (last != RUCONV_OK) {
                ruconv_converter_place(conv, &place);
                CHECK(place.offset == c->offset && place.line == c->line && place.column == c->column,
                      "case %zu, pieces of %zu: place", i, piece);
                char text[128];
                size_t length = ruconv_converter_describe(conv, text, sizeof text);
                CHECK(length == strlen(text) && length > 0, "case %zu: describe", i);
                if (c->text[0])
                    CHECK(strcmp(text, c->text) == 0, "case %zu: '%s'", i, text);
                /* Stopped for good. */
                char buffer[256];
                CHECK(ruconv_converter_feed(conv, "a", 1, buffer, sizeof buffer, &written) == RUCONV_ERROR_STOPPED &&
                          written == 0,
                      "case %zu: fed after the failure", i);
            }
            ruconv_converter_free(conv);
            free(whole);
        }
        free(out);
    }
}

static void TestConverterArguments(void)
{
    ruconv_converter* conv = NULL;
    char out[64];
    size_t written = 7;
    CHECK(ruconv_converter_new("cp1251", "nope", 0, &conv) == RUCONV_ERROR_CHARSET && conv == NULL, "unknown target");
    CHECK(ruconv_converter_new(NULL, "utf-8", 0, &conv) == RUCONV_ERROR_CHARSET, "no source");
    CHECK(ruconv_converter_new("cp1251", "utf-8", 0x80, &conv) == RUCONV_ERROR_ARGUMENT, "unknown flag");
    CHECK(ruconv_converter_new("cp1251", "utf-8", 0, NULL) == RUCONV_ERROR_ARGUMENT, "no handle");
    CHECK(ruconv_converter_new("cp1251", "utf-8", 0, &conv) == RUCONV_OK, "new");
    /* Too little room: refused whole, nothing taken, and the converter goes on. */
    CHECK(ruconv_converter_feed(conv, "\xc0\xc1", 2, out, ruconv_convert_bound(2) - 1, &written) == RUCONV_ERROR_SPACE &&
              written == 0,
          "short buffer");
    CHECK(ruconv_converter_feed(conv, "\xc0\xc1", 2, out, sizeof out, &written) == RUCONV_OK && written == 4 &&
              memcmp(out, "АБ", 4) == 0,
          "after the short buffer");
    CHECK(ruconv_converter_feed(NULL, "a", 1, out, sizeof out, &written) == RUCONV_ERROR_ARGUMENT, "null converter");
    ruconv_place place;
    ruconv_converter_place(conv, &place);
    CHECK(place.kind == RUCONV_FAILURE_NONE, "no failure yet");
    CHECK(ruconv_converter_describe(conv, out, sizeof out) == 0 && out[0] == 0, "nothing to describe");
    ruconv_converter_free(conv);
    ruconv_converter_free(NULL);

    /* Skipped characters are counted. */
    CHECK(ruconv_converter_new("utf-8", "koi8-r", RUCONV_SKIP_INVALID, &conv) == RUCONV_OK, "new");
    CHECK(ruconv_converter_feed(conv, "«a»\xff", 6, out, sizeof out, &written) == RUCONV_OK && written == 1, "skip");
    CHECK(ruconv_converter_finish(conv, out, sizeof out, &written) == RUCONV_OK, "finish");
    CHECK(ruconv_converter_omitted_characters(conv) == 2 && ruconv_converter_omitted_invalid(conv) == 1,
          "counted %llu %llu", (unsigned long long)ruconv_converter_omitted_characters(conv),
          (unsigned long long)ruconv_converter_omitted_invalid(conv));
    ruconv_converter_free(conv);

    CHECK(strcmp(ruconv_charset_canonical("WINDOWS-1251"), "cp1251") == 0, "canonical");
    CHECK(ruconv_charset_canonical("auto") == NULL, "auto is no charset");
    CHECK(strstr(ruconv_charset_list(), "koi8-r") != NULL, "list");
    CHECK(ruconv_version_major() >= 1 && ruconv_version()[0] != 0, "version");
    for (int s = 0; s <= RUCONV_ERROR_EXISTS; ++s)
        CHECK(strcmp(ruconv_status_text((ruconv_status)s), "unknown status") != 0, "status %d has a text", s);
}

static void TestDetect(void)
{
    size_t n1251 = 0, nkoi = 0, ndamaged = 0;
    char* cp1251 = Converted("utf-8", "cp1251", Russian, strlen(Russian), &n1251);
    char* koi = Converted("utf-8", "koi8-r", Russian, strlen(Russian), &nkoi);
    /* UTF-8 read as Windows-1251 and saved as UTF-8. */
    char* damaged = Converted("cp1251", "utf-8", Russian, strlen(Russian), &ndamaged);
    const struct {
        const char* data;
        size_t n;
        ruconv_verdict_kind kind;
        const char* charset;  /* NULL: none */
        const char* language;
        const char* chain;
    } cases[] = {
        {cp1251, n1251, RUCONV_VERDICT_DECIDED, "cp1251", "ru", NULL},
        {koi, nkoi, RUCONV_VERDICT_DECIDED, "koi8-r", "ru", NULL},
        {Russian, strlen(Russian), RUCONV_VERDICT_DECIDED, "utf-8", "ru", NULL},
        {"ab \xc2\xa9 \xc3\xa9t\xc3\xa9 \xc3\xa0 \xc3\xa9t\xc3\xa9", 20, RUCONV_VERDICT_DECIDED, "utf-8", NULL, NULL},
        {damaged, ndamaged, RUCONV_VERDICT_DAMAGED, "utf-8", "ru", "UTF-8 read as Windows-1251"},
        {"plain ASCII text", 16, RUCONV_VERDICT_NO_LETTERS, NULL, NULL, NULL},
        {"", 0, RUCONV_VERDICT_NO_LETTERS, NULL, NULL, NULL},
        {"\xcf\xf0\xe8", 3, RUCONV_VERDICT_TOO_FEW, NULL, NULL, NULL},
        {"\x01\x02\x03\xcf\xf0\xe8\xe2\xe5\xf2", 9, RUCONV_VERDICT_BINARY, NULL, NULL, NULL},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        ruconv_verdict* v = NULL;
        CHECK(ruconv_detect(cases[i].data, cases[i].n, &v) == RUCONV_OK && v, "case %zu", i);
        CHECK(ruconv_verdict_kind_of(v) == cases[i].kind, "case %zu: kind %d", i, (int)ruconv_verdict_kind_of(v));
        const char* charset = ruconv_verdict_charset(v);
        CHECK(cases[i].charset ? charset && strcmp(charset, cases[i].charset) == 0 : charset == NULL,
              "case %zu: charset %s", i, charset ? charset : "(none)");
        const char* language = ruconv_verdict_language(v);
        CHECK(cases[i].language ? language && strcmp(language, cases[i].language) == 0 : language == NULL,
              "case %zu: language %s", i, language ? language : "(none)");
        const char* chain = ruconv_verdict_chain(v);
        CHECK(cases[i].chain ? chain && strcmp(chain, cases[i].chain) == 0 : chain == NULL, "case %zu: chain %s", i,
              chain ? chain : "(none)");
        if (cases[i].kind == RUCONV_VERDICT_DECIDED || cases[i].kind == RUCONV_VERDICT_DAMAGED)
            CHECK(ruconv_verdict_confidence(v) > 50, "case %zu: confidence %d", i, ruconv_verdict_confidence(v));
        ruconv_verdict_free(v);
    }
    CHECK(ruconv_detect(NULL, 1, NULL) == RUCONV_ERROR_ARGUMENT, "null");

    /* Repair: the damage undone, right text byte for byte. */
    const struct {
        const char* data;
        size_t n;
        const char* target;
        ruconv_repair_kind kind;
        const char* out;
        size_t out_length;
    } repairs[] = {
        {damaged, ndamaged, NULL, RUCONV_REPAIR_REPAIRED, Russian, strlen(Russian)},
        {damaged, ndamaged, "cp1251", RUCONV_REPAIR_REPAIRED, cp1251, n1251},
        {Russian, strlen(Russian), NULL, RUCONV_REPAIR_RIGHT, Russian, strlen(Russian)},
        {cp1251, n1251, NULL, RUCONV_REPAIR_RIGHT, cp1251, n1251},
        {"ascii\n", 6, NULL, RUCONV_REPAIR_NO_LETTERS, "ascii\n", 6},
    };
    for (size_t i = 0; i < sizeof repairs / sizeof repairs[0]; ++i) {
        ruconv_repaired* r = NULL;
        CHECK(ruconv_repair(repairs[i].data, repairs[i].n, repairs[i].target, &r) == RUCONV_OK, "repair %zu", i);
        CHECK(ruconv_repaired_kind(r) == repairs[i].kind, "repair %zu: kind %d", i, (int)ruconv_repaired_kind(r));
        size_t n = 0;
        const unsigned char* data = ruconv_repaired_data(r, &n);
        CHECK(n == repairs[i].out_length && memcmp(data, repairs[i].out, n) == 0, "repair %zu: %zu bytes", i, n);
        if (repairs[i].kind == RUCONV_REPAIR_REPAIRED) {
            CHECK(strstr(ruconv_repaired_chain(r), "UTF-8 read as Windows-1251") != NULL, "repair %zu: chain %s", i,
                  ruconv_repaired_chain(r));
            CHECK(ruconv_repaired_lines_repaired(r) == 2 && ruconv_repaired_lines(r) == 2 &&
                      ruconv_repaired_lost(r) == 0,
                  "repair %zu: lines", i);
        }
        ruconv_repaired_free(r);
    }
    ruconv_repaired* r = NULL;
    CHECK(ruconv_repair("a", 1, "nope", &r) == RUCONV_ERROR_CHARSET && r == NULL, "repair into an unknown set");
    CHECK(ruconv_repair("a", 1, "utf-16le", &r) == RUCONV_ERROR_CHARSET && r == NULL, "repair into UTF-16");
    free(cp1251);
    free(koi);
    free(damaged);
}

static void TestDirections(void)
{
    /* А, я, Ё in each page, and a DOS pseudo-graphic. */
    const struct {
        int direction;
        const char* name;
        unsigned char in[4];
        unsigned char out[4];
    } cases[] = {
        {RUCONV_W_U, "W_U", {0xC0, 0xFF, 0xA8, 'a'}, {0xE1, 0xD1, 0xB3, 'a'}},
        {RUCONV_U_W, "U_W", {0xE1, 0xD1, 0xB3, 'a'}, {0xC0, 0xFF, 0xA8, 'a'}},
        {RUCONV_W_D, "W_D", {0xC0, 0xFF, 0xA8, 'a'}, {0x80, 0xEF, 0xF0, 'a'}},
        {RUCONV_U_D, "U_D", {0xE1, 0xD1, 0xB3, 'a'}, {0x80, 0xEF, 0xF0, 'a'}},
        {RUCONV_D_U, "D_U", {0x80, 0xEF, 0xF0, 0xB3}, {0xE1, 0xD1, 0xB3, ' '}},
        {RUCONV_D_W, "D_W", {0x80, 0xEF, 0xF0, 'a'}, {0xC0, 0xFF, 0xA8, 'a'}},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        CHECK(ruconv_direction_from_name(cases[i].name) == cases[i].direction, "%s", cases[i].name);
        CHECK(strcmp(ruconv_direction_name(cases[i].direction), cases[i].name) == 0, "%s", cases[i].name);
        unsigned char out[4];
        CHECK(ruconv_translate(cases[i].direction, cases[i].in, out, 4) == RUCONV_OK, "%s", cases[i].name);
        CHECK(memcmp(out, cases[i].out, 4) == 0, "%s: translate", cases[i].name);
        for (int k = 0; k < 4; ++k)
            CHECK(ruconv_recode_byte(cases[i].direction, cases[i].in[k]) == cases[i].out[k], "%s: byte %d",
                  cases[i].name, k);
        /* The bulk path agrees with the byte rule on every code, in place. */
        unsigned char all[256];
        for (int b = 0; b < 256; ++b)
            all[b] = (unsigned char)b;
        ruconv_translate(cases[i].direction, all, all, sizeof all);
        for (int b = 0; b < 256; ++b)
            CHECK(all[b] == ruconv_recode_byte(cases[i].direction, b), "%s: code %d", cases[i].name, b);
    }
    CHECK(ruconv_direction_from_name("w_u") == RUCONV_W_U, "any case");
    CHECK(ruconv_direction_from_name("W_W") == 0 && ruconv_direction_name(7) == NULL, "no such direction");
    CHECK(ruconv_recode_byte(7, 0xC0) == 0xC0 && ruconv_recode_byte(RUCONV_W_U, 300) == 300, "outside the range");
    CHECK(ruconv_translate(0, "a", NULL, 0) == RUCONV_ERROR_ARGUMENT, "direction 0");
}

static void Write(const char* path, const char* data, size_t n)
{
    FILE* f = fopen(path, "wb");
    CHECK(f && fwrite(data, 1, n, f) == n && fclose(f) == 0, "writing %s", path);
}

static char* Read(const char* path, size_t* n)
{
    FILE* f = fopen(path, "rb");
    if (!f) {
        *n = 0;
        return NULL;
    }
    char* data = malloc(1 << 16);
    *n = fread(data, 1, 1 << 16, f);
    fclose(f);
    return data;
}

static void TestFiles(void)
{
    char folder[] = "/tmp/ruconv-capi.XXXXXX";
    CHECK(mkdtemp(folder) != NULL, "mkdtemp");
    char in[256], out[256], link_name[256];
    snprintf(in, sizeof in, "%s/in.txt", folder);
    snprintf(out, sizeof out, "%s/out.txt", folder);
    snprintf(link_name, sizeof link_name, "%s/link.txt", folder);
    size_t n1251 = 0, n = 0;
    char* cp1251 = Converted("utf-8", "cp1251", Russian, strlen(Russian), &n1251);
    Write(in, cp1251, n1251);

    ruconv_file_result result;
    /* From a named set and from auto: the same UTF-8. */
    const char* sources[] = {"cp1251", "auto"};
    for (int k = 0; k < 2; ++k) {
        unlink(out);
        ruconv_status s = ruconv_file_convert(in, out, sources[k], "utf-8", 0, &result);
        CHECK(s == RUCONV_OK, "%s: %s", sources[k], ruconv_status_text(s));
        CHECK(strcmp(result.source, "cp1251") == 0 && result.written == strlen(Russian), "%s: result", sources[k]);
        char* data = Read(out, &n);
        CHECK(data && n == strlen(Russian) && memcmp(data, Russian, n) == 0, "%s: output", sources[k]);
        free(data);
    }
    /* An output that is there already is kept unless replacing is asked for. */
    Write(out, "old", 3);
    CHECK(ruconv_file_convert(in, out, "cp1251", "utf-8", 0, &result) == RUCONV_ERROR_EXISTS, "exists");
    char* data = Read(out, &n);
    CHECK(n == 3 && memcmp(data, "old", 3) == 0, "the old output kept");
    free(data);
    CHECK(ruconv_file_convert(in, out, "cp1251", "utf-8", RUCONV_FILE_REPLACE, &result) == RUCONV_OK, "replace");

    /* The input under another name is refused before anything is written. */
    CHECK(link(in, link_name) == 0, "link");
    CHECK(ruconv_file_convert(in, link_name, "cp1251", "utf-8", RUCONV_FILE_REPLACE, &result) == RUCONV_ERROR_SAME_FILE,
          "hard link");
    CHECK(ruconv_file_recode(in, in, RUCONV_W_U, RUCONV_FILE_REPLACE, &result) == RUCONV_ERROR_SAME_FILE, "same name");
    data = Read(in, &n);
    CHECK(n == n1251 && memcmp(data, cp1251, n) == 0, "the input untouched");
    free(data);

    /* A failure part way leaves the old output as it was, and says where. */
    Write(in, "ok\n\xab", 4);
    Write(out, "old", 3);
    CHECK(ruconv_file_convert(in, out, "cp1251", "koi8-r", RUCONV_FILE_REPLACE, &result) == RUCONV_ERROR_UNMAPPABLE,
          "unmappable");
    CHECK(result.place.line == 2 && result.place.column == 1 && result.place.offset == 3 &&
              result.place.code_point == 0xAB,
          "the place of the failure");
    data = Read(out, &n);
    CHECK(n == 3 && memcmp(data, "old", 3) == 0, "the old output after a failure");
    free(data);
    CHECK(ruconv_file_convert(in, out, "cp1251", "koi8-r", RUCONV_FILE_REPLACE | RUCONV_TRANSLIT, &result) == RUCONV_OK,
          "translit");
    data = Read(out, &n);
    CHECK(n == 4 && memcmp(data, "ok\n\"", 4) == 0, "translit output");
    free(data);

    /* UTF-16 is not taken for binary data for its zero bytes. */
    Write(in, "\xff\xfe\x1f\x04\x40\x04\n\0", 8);
    CHECK(ruconv_file_convert(in, out, "utf-16", "cp1251", RUCONV_FILE_REPLACE, &result) == RUCONV_OK, "from UTF-16");
    data = Read(out, &n);
    CHECK(n == 3 && memcmp(data, "\xcf\xf0\n", 3) == 0, "from UTF-16: %zu bytes", n);
    free(data);

    /* Refusals: binary data, too little evidence, a missing input. */
    Write(in, "\x01\x02\xcf\xf0\xe8\xe2\xe5\xf2\xcf\xf0\xe8\xe2\xe5\xf2", 14);
    CHECK(ruconv_file_convert(in, out, "cp1251", "utf-8", RUCONV_FILE_REPLACE, &result) == RUCONV_ERROR_BINARY,
          "binary");
    Write(in, "\xcf\xf0\xe8", 3);
    CHECK(ruconv_file_convert(in, out, "auto", "utf-8", RUCONV_FILE_REPLACE, &result) == RUCONV_ERROR_UNDECIDED,
          "too little");
    CHECK(ruconv_file_repair(in, out, NULL, RUCONV_FILE_REPLACE, &result) == RUCONV_ERROR_UNDECIDED, "repair too little");
    unlink(in);
    CHECK(ruconv_file_convert(in, out, "cp1251", "utf-8", RUCONV_FILE_REPLACE, &result) == RUCONV_ERROR_OPEN_INPUT &&
              result.system_error == ENOENT,
          "missing input");
    CHECK(ruconv_file_convert(in, out, "auto2", "utf-8", 0, NULL) == RUCONV_ERROR_CHARSET, "unknown set");

    /* Recode and repair into files. */
    Write(in, "\xc0\xff", 2);
    unlink(out);
    CHECK(ruconv_file_recode(in, out, RUCONV_W_D, 0, &result) == RUCONV_OK, "recode");
    data = Read(out, &n);
    CHECK(n == 2 && memcmp(data, "\x80\xef", 2) == 0, "recoded");
    free(data);
    size_t ndamaged = 0;
    char* damaged = Converted("cp1251", "utf-8", Russian, strlen(Russian), &ndamaged);
    Write(in, damaged, ndamaged);
    CHECK(ruconv_file_repair(in, out, NULL, RUCONV_FILE_REPLACE, &result) == RUCONV_OK, "repair");
    data = Read(out, &n);
    CHECK(n == strlen(Russian) && memcmp(data, Russian, n) == 0, "repaired");
    free(data);
    free(damaged);

    unlink(in);
    unlink(out);
    unlink(link_name);
    rmdir(folder);
    free(cp1251);
}

static void TestNames(void)
{
    const struct {
        int direction;
        const char* base;
        const char* extension;
        const char* name;
    } cases[] = {
        {RUCONV_W_U, "letter", ".txt", "letter_KOI8.txt"},
        {RUCONV_D_W, "letter", ".txt", "letter_1251.txt"},
        {RUCONV_U_D, "letter", ".txt", "letter.866"},
        {RUCONV_W_D, "README", "", "README.866"},
        {RUCONV_U_W, "", ".profile", "_1251.profile"},
        {0, "letter", ".txt", "letter.txt"},
        {7, "letter", ".txt", "letter.txt"},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        char out[32];
        size_t needed = 0;
        CHECK(ruconv_output_name(cases[i].direction, cases[i].base, cases[i].extension, out, sizeof out, &needed) ==
                      RUCONV_OK &&
                  strcmp(out, cases[i].name) == 0 && needed == strlen(cases[i].name) + 1,
              "%s", cases[i].name);
    }
    /* Too small a buffer is left alone; the size asked for comes back. */
    char small[4] = "abc";
    size_t needed = 0;
    CHECK(ruconv_output_name(RUCONV_W_U, "letter", ".txt", small, sizeof small, &needed) == RUCONV_ERROR_SPACE &&
              needed == 16 && strcmp(small, "abc") == 0,
          "small buffer");
    CHECK(ruconv_output_name(RUCONV_W_U, NULL, ".txt", small, sizeof small, NULL) == RUCONV_ERROR_ARGUMENT, "null");
    CHECK(ruconv_extension_offset("report.2.txt") == 8 && ruconv_extension_offset("README") == 6 &&
              ruconv_extension_offset(".profile") == 0 && ruconv_extension_offset("archive.") == 7,
          "last dot");
}

/* What a job told its caller, and when to ask it to stop. */
struct JobLog {
    uint64_t length;
    uint64_t positions[8];
    int percents[8];
    int progressed, asked, stop_at, request;
};

static void JobStarted(void* context, uint64_t length) { ((struct JobLog*)context)->length = length; }

static void JobProgressed(void* context, uint64_t position, int percent)
{
    struct JobLog* log = context;
    if (log->progressed < 8) {
        log->positions[log->progressed] = position;
        log->percents[log->progressed] = percent;
    }
    ++log->progressed;
}

static int JobStop(void* context)
{
    struct JobLog* log = context;
    return ++log->asked == log->stop_at ? log->request : RUCONV_JOB_CONTINUE;
}

static void TestJob(void)
{
    char folder[] = "/tmp/ruconv-job.XXXXXX";
    CHECK(mkdtemp(folder) != NULL, "mkdtemp");
    char in[256], out[256], missing[256];
    snprintf(in, sizeof in, "%s/in.txt", folder);
    snprintf(out, sizeof out, "%s/out.txt", folder);
    snprintf(missing, sizeof missing, "%s/missing", folder);
    /* Two and a half chunks of every code. */
    static char text[25000], expected[25000];
    for (size_t i = 0; i < sizeof text; ++i)
        text[i] = (char)(i % 256);
    ruconv_translate(RUCONV_W_U, text, expected, sizeof text);
    Write(in, text, sizeof text);

    /* Run to the end, stopped at the first chunk, abandoned at the second. */
    const struct {
        const char* name;
        int stop_at, request;
        ruconv_job_outcome outcome;
        uint64_t written;
        int progressed;
    } cases[] = {
        {"whole", 0, RUCONV_JOB_CONTINUE, RUCONV_JOB_FINISHED, 25000, 3},
        {"interrupted", 1, RUCONV_JOB_INTERRUPT, RUCONV_JOB_INTERRUPTED, 10000, 1},
        {"abandoned", 2, RUCONV_JOB_ABANDON, RUCONV_JOB_ABANDONED, 20000, 2},
    };
    const uint64_t positions[] = {10000, 20000, 25000};
    const int percents[] = {40, 80, 100};
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        struct JobLog log = {0, {0}, {0}, 0, 0, cases[i].stop_at, cases[i].request};
        const ruconv_job_callbacks callbacks = {&log, JobStarted, JobProgressed, JobStop};
        ruconv_job_result r;
        CHECK(ruconv_job_run(in, out, RUCONV_W_U, &callbacks, &r) == RUCONV_OK, "%s", cases[i].name);
        CHECK(r.outcome == cases[i].outcome && r.failure == RUCONV_OK && r.written == cases[i].written &&
                  r.length == 25000 && r.interrupted == (cases[i].outcome == RUCONV_JOB_INTERRUPTED),
              "%s: result", cases[i].name);
        CHECK(log.length == 25000 && log.progressed == cases[i].progressed && log.asked == cases[i].progressed,
              "%s: calls", cases[i].name);
        for (int k = 0; k < log.progressed && k < 3; ++k)
            CHECK(log.positions[k] == positions[k] && log.percents[k] == percents[k], "%s: chunk %d",
                  cases[i].name, k);
        size_t n = 0;
        char* got = Read(out, &n);
        CHECK(got && n == cases[i].written && memcmp(got, expected, n) == 0, "%s: output", cases[i].name);
        free(got);
    }

    /* An empty file is asked once, and no callbacks at all is fine. */
    char empty[256];
    snprintf(empty, sizeof empty, "%s/empty", folder);
    Write(empty, "", 0);
    struct JobLog log = {0, {0}, {0}, 0, 0, 0, 0};
    const ruconv_job_callbacks callbacks = {&log, JobStarted, JobProgressed, JobStop};
    ruconv_job_result r;
    CHECK(ruconv_job_run(empty, out, RUCONV_D_U, &callbacks, &r) == RUCONV_OK && r.written == 0 &&
              log.progressed == 0 && log.asked == 1 && ruconv_percent(0, 0) == 0,
          "empty file");
    CHECK(ruconv_job_run(in, out, RUCONV_W_U, NULL, &r) == RUCONV_OK && r.written == 25000, "no callbacks");

    /* A missing input is the input's failure, with its reason, and no output. */
    unlink(out);
    CHECK(ruconv_job_run(missing, out, RUCONV_W_U, NULL, &r) == RUCONV_ERROR_OPEN_INPUT &&
              r.outcome == RUCONV_JOB_FAILED && r.failure == RUCONV_ERROR_OPEN_INPUT && !r.failed_output &&
              r.system_error == ENOENT && r.reason[0] != 0,
          "missing input: %s", r.reason);
    CHECK(access(out, F_OK) != 0, "no output for a missing input");
    CHECK(ruconv_job_run(in, in, RUCONV_W_U, NULL, &r) == RUCONV_ERROR_SAME_FILE && r.failed_output,
          "the input itself");
    CHECK(ruconv_job_run(in, out, 9, NULL, &r) == RUCONV_ERROR_ARGUMENT &&
              ruconv_job_run(NULL, out, RUCONV_W_U, NULL, &r) == RUCONV_ERROR_ARGUMENT &&
              ruconv_job_run(in, out, RUCONV_W_U, NULL, NULL) == RUCONV_ERROR_ARGUMENT,
          "arguments");
    unlink(in);
    unlink(out);
    unlink(empty);
    rmdir(folder);
}

int main(void)
{
    TestConvert();
    TestConverterArguments();
    TestDetect();
    TestDirections();
    TestFiles();
    TestNames();
    TestJob();
    if (failures) {
        fprintf(stderr, "%d checks failed\n", failures);
        return 1;
    }
    return 0;
}
