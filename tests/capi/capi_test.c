/* The C face of libruconv, used from C as a program would: tables of cases
 * for conversion, detection, repair, the directions and the file jobs. */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ruconv/ruconv.h"

/* Raised by CHECK and read at the end of main, where a count above zero turns into exit status 1. */
static int failures = 0;

/* Counts a failure and goes on, so one run reports as many as it can and code after a failed check
   still runs. The condition is evaluated once and often holds the call under test, so the macro
   must not be compiled out. The message arguments are evaluated after a failure, where they may
   read what the condition's call has set. The do-while makes it one statement, fit for an if and
   else without braces. */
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
    /* The room is the library's own bound for n input bytes, so a short buffer cannot be the
       reason for a failure. The result has no terminating zero: callers go by written. */
    char* out = malloc(ruconv_convert_bound(n));
    ruconv_status s = ruconv_convert(from, to, 0, text, n, out, ruconv_convert_bound(n), written, NULL);
    CHECK(s == RUCONV_OK, "%s to %s: %s", from, to, ruconv_status_text(s));
    return out;
}

/* One row serves both ways of converting, at once and in pieces. For a failing row, out holds what
   was converted before the failure, since that output is checked too. */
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
    /* The length is in input bytes, so « in UTF-8 has 2. The code point is compared for an
       unmappable character; bytes that are invalid have none, and their rows hold 0. */
    uint32_t length, code_point;
    /* The whole description expected of the converter. An empty one asks just that there be some
       text, with a length that agrees with it. */
    const char* text;
};

/* Fills two neighbouring fields, the pointer and the length. sizeof counts zero bytes inside the
   literal, where strlen would stop: "a\0\n\0\xab\0" gives 6. It takes a string literal; for a
   pointer it would give the pointer's size less one. */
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

/* Holds ruconv_convert and the feed and finish calls to the same row, so what a converter carries
   over a cut between pieces has to give the output and the place of the undivided input. Each
   piece size gets a converter of its own, as a failed one takes no more input. */
static void TestConvert(void)
{
    for (size_t i = 0; i < sizeof ConvertCases / sizeof ConvertCases[0]; ++i) {
        const struct ConvertCase* c = &ConvertCases[i];
        /* At once, then in pieces of every size from one byte up: the same bytes. */
        size_t bound = ruconv_convert_bound(c->in_length);
        char* out = malloc(bound);
        /* The zero stands for the row with an unknown set, which expects no output. */
        size_t written = 0;
        ruconv_place place;
        ruconv_status s = ruconv_convert(c->from, c->to, c->flags, c->in, c->in_length, out, bound, &written, &place);
        CHECK(s == c->status, "case %zu: status %d", i, (int)s);
        /* The lengths are compared first, so memcmp does not run past the expected bytes when too
           much came out. A failing row is checked too: "ab\ncd «x" has to leave the six bytes
           before the «. */
        CHECK(written == c->out_length && memcmp(out, c->out, written) == 0, "case %zu: %zu bytes out", i, written);
        /* A place is expected just for a failure within the text; an unknown set fails before
           there is a text to point into. */
        if (c->status == RUCONV_ERROR_UNMAPPABLE || c->status == RUCONV_ERROR_INVALID) {
            CHECK(place.kind == (c->status == RUCONV_ERROR_UNMAPPABLE ? RUCONV_FAILURE_UNMAPPABLE : RUCONV_FAILURE_INVALID),
                  "case %zu: kind %d", i, (int)place.kind);
            CHECK(place.line == c->line && place.column == c->column && place.offset == c->offset,
                  "case %zu: line %llu column %llu offset %llu", i, (unsigned long long)place.line,
                  (unsigned long long)place.column, (unsigned long long)place.offset);
            CHECK(place.length == c->length, "case %zu: length %u", i, place.length);
            /* The invalid bytes themselves are reported, and they must be those of the input at
               the offset. In "Жж\xd0\x41" the two letters take four bytes, so the one byte at
               offset 4 is 0xD0; 0x41 cannot continue it and is not part of the fault. */
            if (c->status == RUCONV_ERROR_UNMAPPABLE)
                CHECK(place.code_point == c->code_point, "case %zu: U+%04X", i, place.code_point);
            else
                CHECK(memcmp(place.bytes, c->in + c->offset, place.length) == 0, "case %zu: the bytes", i);
        }
        /* The largest piece is the whole input in one feed. An unknown set is left out, since
           there is no converter to feed. */
        for (size_t piece = 1; piece <= c->in_length && c->status != RUCONV_ERROR_CHARSET; ++piece) {
            ruconv_converter* conv = NULL;
            CHECK(ruconv_converter_new(c->from, c->to, c->flags, &conv) == RUCONV_OK, "case %zu: new", i);
            char* whole = malloc(ruconv_convert_bound(c->in_length) + 16);
            size_t total = 0;
            ruconv_status last = RUCONV_OK;
            /* Stops at the first failure and keeps its status for the checks below. */
            for (size_t at = 0; at < c->in_length && last == RUCONV_OK; at += piece) {
                /* The last piece may be shorter: 6 bytes in pieces of 4 go as 4 and 2. */
                size_t n = c->in_length - at < piece ? c->in_length - at : piece;
                /* Feed refuses a piece as a whole when the room is below the bound for it, so this
                   has to stay ahead of the longest input in the table. */
                char buffer[256];
                last = ruconv_converter_feed(conv, c->in + at, n, buffer, sizeof buffer, &written);
                /* Copied before the status is looked at, because a failing feed has also written
                   the characters ahead of the fault, and the total must include them. */
                memcpy(whole + total, buffer, written);
                total += written;
            }
            /* An input that ends inside a character fails here and not in a feed: after "я\xd1"
               the converter is still waiting for a second byte. After a failed feed there is
               nothing to finish. */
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
                /* The place counts from the start of the input, not of the piece. Fed byte by
                   byte, "Жж\xd0\x41" still has to report offset 4 and column 3. */
                ruconv_converter_place(conv, &place);
                CHECK(place.offset == c->offset && place.line == c->line && place.column == c->column,
                      "case %zu, pieces of %zu: place", i, piece);
                char text[128];
                /* The length given back leaves out the terminating zero, so it must equal strlen
                   of the text. */
                size_t length = ruconv_converter_describe(conv, text, sizeof text);
                CHECK(length == strlen(text) && length > 0, "case %zu: describe", i);
                if (c->text[0])
                    CHECK(strcmp(text, c->text) == 0, "case %zu: '%s'", i, text);
                /* Stopped for good. */
                char buffer[256];
                /* A lone "a" would convert, so the refusal can come from nothing but the earlier
                   failure. written has to be set to 0 and not left at an old count. */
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

/* Goes from the arguments a new converter refuses to one that is refused room and then used again,
   then to the counters of skipped characters and the lookups of sets, version and status texts. */
static void TestConverterArguments(void)
{
    ruconv_converter* conv = NULL;
    char out[64];
    /* Starts at a value no call here should leave, so the zero expected after the short buffer
       shows that the refused call sets it. */
    size_t written = 7;
    CHECK(ruconv_converter_new("cp1251", "nope", 0, &conv) == RUCONV_ERROR_CHARSET && conv == NULL, "unknown target");
    CHECK(ruconv_converter_new(NULL, "utf-8", 0, &conv) == RUCONV_ERROR_CHARSET, "no source");
    /* A flag bit that has no meaning is an error and is not passed over, so a caller learns of it
       at once. */
    CHECK(ruconv_converter_new("cp1251", "utf-8", 0x80, &conv) == RUCONV_ERROR_ARGUMENT, "unknown flag");
    CHECK(ruconv_converter_new("cp1251", "utf-8", 0, NULL) == RUCONV_ERROR_ARGUMENT, "no handle");
    CHECK(ruconv_converter_new("cp1251", "utf-8", 0, &conv) == RUCONV_OK, "new");
    /* Too little room: refused whole, nothing taken, and the converter goes on. */
    CHECK(ruconv_converter_feed(conv, "\xc0\xc1", 2, out, ruconv_convert_bound(2) - 1, &written) == RUCONV_ERROR_SPACE &&
              written == 0,
          "short buffer");
    /* Two Cyrillic letters take two bytes each in UTF-8. Any other count than 4 would mean that
       the refused call had kept some of the input. */
    CHECK(ruconv_converter_feed(conv, "\xc0\xc1", 2, out, sizeof out, &written) == RUCONV_OK && written == 4 &&
              memcmp(out, "АБ", 4) == 0,
          "after the short buffer");
    CHECK(ruconv_converter_feed(NULL, "a", 1, out, sizeof out, &written) == RUCONV_ERROR_ARGUMENT, "null converter");
    ruconv_place place;
    ruconv_converter_place(conv, &place);
    CHECK(place.kind == RUCONV_FAILURE_NONE, "no failure yet");
    /* With no failure the buffer still gets a terminating zero, so a caller can print it without
       looking at the length. */
    CHECK(ruconv_converter_describe(conv, out, sizeof out) == 0 && out[0] == 0, "nothing to describe");
    ruconv_converter_free(conv);
    /* Freeing a null handle has to be harmless, as it is with free. */
    ruconv_converter_free(NULL);

    /* Skipped characters are counted. */
    CHECK(ruconv_converter_new("utf-8", "koi8-r", RUCONV_SKIP_INVALID, &conv) == RUCONV_OK, "new");
    /* The text is 2 + 1 + 2 + 1 = 6 bytes. KOI8-R lacks both quotes and 0xFF is no UTF-8, so just
       the "a" comes out. */
    CHECK(ruconv_converter_feed(conv, "«a»\xff", 6, out, sizeof out, &written) == RUCONV_OK && written == 1, "skip");
    CHECK(ruconv_converter_finish(conv, out, sizeof out, &written) == RUCONV_OK, "finish");
    /* Characters the target lacks and invalid bytes are counted apart: the two quotes in one
       counter, 0xFF in the other. */
    CHECK(ruconv_converter_omitted_characters(conv) == 2 && ruconv_converter_omitted_invalid(conv) == 1,
          "counted %llu %llu", (unsigned long long)ruconv_converter_omitted_characters(conv),
          (unsigned long long)ruconv_converter_omitted_invalid(conv));
    ruconv_converter_free(conv);

    /* Names are matched in any case and come back in one fixed form, which other checks here
       compare with strcmp. */
    CHECK(strcmp(ruconv_charset_canonical("WINDOWS-1251"), "cp1251") == 0, "canonical");
    CHECK(ruconv_charset_canonical("auto") == NULL, "auto is no charset");
    CHECK(strstr(ruconv_charset_list(), "koi8-r") != NULL, "list");
    CHECK(ruconv_version_major() >= 1 && ruconv_version()[0] != 0, "version");
    /* Walks the statuses as consecutive numbers from 0. One added after RUCONV_ERROR_FILTER is not
       covered until the bound moves with it. */
    for (int s = 0; s <= RUCONV_ERROR_FILTER; ++s)
        CHECK(strcmp(ruconv_status_text((ruconv_status)s), "unknown status") != 0, "status %d has a text", s);
}

/* The samples are made from the one Russian text by the library's converter, so a conversion that
   fails shows up here as well. The repairs further down use the same samples, which is why they
   are freed at the very end. */
static void TestDetect(void)
{
    size_t n1251 = 0, nkoi = 0, ndamaged = 0;
    char* cp1251 = Converted("utf-8", "cp1251", Russian, strlen(Russian), &n1251);
    char* koi = Converted("utf-8", "koi8-r", Russian, strlen(Russian), &nkoi);
    /* UTF-8 read as Windows-1251 and saved as UTF-8. */
    char* damaged = Converted("cp1251", "utf-8", Russian, strlen(Russian), &ndamaged);
    /* For charset, language and chain, NULL means that the call has to give null. The row of
       accented Latin letters is decided as UTF-8 and yet has no language. */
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
        /* The handle is checked with the status, since the calls below all take it. */
        CHECK(ruconv_detect(cases[i].data, cases[i].n, &v) == RUCONV_OK && v, "case %zu", i);
        CHECK(ruconv_verdict_kind_of(v) == cases[i].kind, "case %zu: kind %d", i, (int)ruconv_verdict_kind_of(v));
        const char* charset = ruconv_verdict_charset(v);
        /* Where the row names a set, the answer is tested for null before strcmp sees it, so a
           missing answer fails the check and does not end the program. Language and chain below go
           the same way. */
        CHECK(cases[i].charset ? charset && strcmp(charset, cases[i].charset) == 0 : charset == NULL,
              "case %zu: charset %s", i, charset ? charset : "(none)");
        const char* language = ruconv_verdict_language(v);
        CHECK(cases[i].language ? language && strcmp(language, cases[i].language) == 0 : language == NULL,
              "case %zu: language %s", i, language ? language : "(none)");
        const char* chain = ruconv_verdict_chain(v);
        CHECK(cases[i].chain ? chain && strcmp(chain, cases[i].chain) == 0 : chain == NULL, "case %zu: chain %s", i,
              chain ? chain : "(none)");
        /* Only these two kinds claim a reading of the text; for the others no confidence is
           expected. */
        if (cases[i].kind == RUCONV_VERDICT_DECIDED || cases[i].kind == RUCONV_VERDICT_DAMAGED)
            CHECK(ruconv_verdict_confidence(v) > 50, "case %zu: confidence %d", i, ruconv_verdict_confidence(v));
        ruconv_verdict_free(v);
    }
    CHECK(ruconv_detect(NULL, 1, NULL) == RUCONV_ERROR_ARGUMENT, "null");

    /* Repair: the damage undone, right text byte for byte. */
    const struct {
        const char* data;
        size_t n;
        /* NULL keeps the set the text is stored in: the damaged text comes back as UTF-8 and the
           cp1251 sample as cp1251. A name converts the repaired text as well, so the second row
           expects the cp1251 bytes. */
        const char* target;
        ruconv_repair_kind kind;
        /* For text that is right or has no letters these are the input's own bytes: a repair must
           not alter what needs none. */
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
        /* Compared while r is still held, as the pointer comes from it and is not freed on its
           own. */
        CHECK(n == repairs[i].out_length && memcmp(data, repairs[i].out, n) == 0, "repair %zu: %zu bytes", i, n);
        if (repairs[i].kind == RUCONV_REPAIR_REPAIRED) {
            CHECK(strstr(ruconv_repaired_chain(r), "UTF-8 read as Windows-1251") != NULL, "repair %zu: chain %s", i,
                  ruconv_repaired_chain(r));
            /* Russian has two line ends and damage in both of its lines, so both counts are 2.
               Nothing is lost, since the bytes compared above are the original text. */
            CHECK(ruconv_repaired_lines_repaired(r) == 2 && ruconv_repaired_lines(r) == 2 &&
                      ruconv_repaired_lost(r) == 0,
                  "repair %zu: lines", i);
        }
        ruconv_repaired_free(r);
    }
    ruconv_repaired* r = NULL;
    CHECK(ruconv_repair("a", 1, "nope", &r) == RUCONV_ERROR_CHARSET && r == NULL, "repair into an unknown set");
    /* UTF-16 is a set that conversions take, as the table above shows, but a repair refuses it
       just like an unknown name. */
    CHECK(ruconv_repair("a", 1, "utf-16le", &r) == RUCONV_ERROR_CHARSET && r == NULL, "repair into UTF-16");
    free(cp1251);
    free(koi);
    free(damaged);
}

/* Each direction is looked up by name and by number, then run over four sample bytes in bulk and
   one by one, then over the 256 codes. The samples pin the values themselves; the full run shows
   that both calls agree. */
static void TestDirections(void)
{
    /* А, я, Ё in each page, and a DOS pseudo-graphic. */
    const struct {
        int direction;
        const char* name;
        unsigned char in[4];
        /* W_U and U_W mirror each other: 0xC0 becomes 0xE1 and 0xE1 becomes 0xC0. In D_U the last
           byte is 0xB3, a vertical line in cp866 but Ё in KOI8-R; kept as it is, a frame would
           turn into letters, so a space is expected. */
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
        /* Letters change and the plain "a" does not, which holds for the byte rule as for the bulk
           call. */
        for (int k = 0; k < 4; ++k)
            CHECK(ruconv_recode_byte(cases[i].direction, cases[i].in[k]) == cases[i].out[k], "%s: byte %d",
                  cases[i].name, k);
        /* The bulk path agrees with the byte rule on every code, in place. */
        unsigned char all[256];
        /* Each place holds its own index, so after the translation all[b] is what code b has
           become. */
        for (int b = 0; b < 256; ++b)
            all[b] = (unsigned char)b;
        /* Input and output are the same buffer, so no result may depend on a byte that has been
           written already. */
        ruconv_translate(cases[i].direction, all, all, sizeof all);
        for (int b = 0; b < 256; ++b)
            CHECK(all[b] == ruconv_recode_byte(cases[i].direction, b), "%s: code %d", cases[i].name, b);
    }
    CHECK(ruconv_direction_from_name("w_u") == RUCONV_W_U, "any case");
    /* An unknown name gives 0, which is no direction, and an unknown number gives a null name. */
    CHECK(ruconv_direction_from_name("W_W") == 0 && ruconv_direction_name(7) == NULL, "no such direction");
    /* A direction that does not exist leaves the byte alone, and so does a value that is no byte:
       300 comes back as 300, not cut to eight bits. */
    CHECK(ruconv_recode_byte(7, 0xC0) == 0xC0 && ruconv_recode_byte(RUCONV_W_U, 300) == 300, "outside the range");
    /* The direction is judged even with no bytes to translate. */
    CHECK(ruconv_translate(0, "a", NULL, 0) == RUCONV_ERROR_ARGUMENT, "direction 0");
}

/* Makes the file or empties one that is there, so a test can reuse a path for its next input. */
static void Write(const char* path, const char* data, size_t n)
{
    FILE* f = fopen(path, "wb");
    /* fclose is part of the check because buffered bytes may reach the file just then, and a
       failure to write them shows in its result. */
    CHECK(f && fwrite(data, 1, n, f) == n && fclose(f) == 0, "writing %s", path);
}

/* Gives back up to 64 KiB, which the caller frees. A file that cannot be opened gives NULL and a
   length of 0, so a test can also check that there is no output; free takes that NULL too. */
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

/* The steps share two paths, and each starts from what the one before left: an old output to keep,
   a replaced one, a missing input. Moving a step means setting up its files again. */
static void TestFiles(void)
{
    /* An array and not a pointer to a literal, because mkdtemp writes the name it chose over the
       X's. The folder is new for each run, so runs side by side do not meet. */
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
        /* Without this the second round would be refused with RUCONV_ERROR_EXISTS, as replacing is
           not asked for here. */
        unlink(out);
        ruconv_status s = ruconv_file_convert(in, out, sources[k], "utf-8", 0, &result);
        CHECK(s == RUCONV_OK, "%s: %s", sources[k], ruconv_status_text(s));
        /* The source is the set in fact used, so "auto" must have become cp1251. written counts
           bytes of UTF-8 output, not characters. */
        CHECK(strcmp(result.source, "cp1251") == 0 && result.written == strlen(Russian), "%s: result", sources[k]);
        char* data = Read(out, &n);
        CHECK(data && n == strlen(Russian) && memcmp(data, Russian, n) == 0, "%s: output", sources[k]);
        free(data);
    }
    /* An output that is there already is kept unless replacing is asked for. */
    Write(out, "old", 3);
    /* No RUCONV_FILE_REPLACE, so a file with the output's name is enough for a refusal. */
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
    /* Checked after both refusals: had either opened the output for writing, the input would be
       empty or changed by now. */
    CHECK(n == n1251 && memcmp(data, cp1251, n) == 0, "the input untouched");
    free(data);

    /* A failure part way leaves the old output as it was, and says where. */
    Write(in, "ok\n\xab", 4);
    Write(out, "old", 3);
    CHECK(ruconv_file_convert(in, out, "cp1251", "koi8-r", RUCONV_FILE_REPLACE, &result) == RUCONV_ERROR_UNMAPPABLE,
          "unmappable");
    /* The byte 0xAB comes after "ok" and a line end, three bytes in, and begins the second line.
       In cp1251 it is «, U+00AB, which KOI8-R lacks. */
    CHECK(result.place.line == 2 && result.place.column == 1 && result.place.offset == 3 &&
              result.place.code_point == 0xAB,
          "the place of the failure");
    data = Read(out, &n);
    CHECK(n == 3 && memcmp(data, "old", 3) == 0, "the old output after a failure");
    free(data);
    CHECK(ruconv_file_convert(in, out, "cp1251", "koi8-r", RUCONV_FILE_REPLACE | RUCONV_TRANSLIT, &result) == RUCONV_OK,
          "translit");
    data = Read(out, &n);
    /* The same input now goes through, since « may be written as a plain quote: four bytes in,
       four out. */
    CHECK(n == 4 && memcmp(data, "ok\n\"", 4) == 0, "translit output");
    free(data);

    /* UTF-16 is not taken for binary data for its zero bytes. */
    Write(in, "\xff\xfe\x1f\x04\x40\x04\n\0", 8);
    /* FF FE marks the text as little-endian, so 1F 04 is U+041F and 40 04 is U+0440. The output is
       three bytes, as the mark itself is not carried into cp1251. */
    CHECK(ruconv_file_convert(in, out, "utf-16", "cp1251", RUCONV_FILE_REPLACE, &result) == RUCONV_OK, "from UTF-16");
    data = Read(out, &n);
    CHECK(n == 3 && memcmp(data, "\xcf\xf0\n", 3) == 0, "from UTF-16: %zu bytes", n);
    free(data);

    /* Refusals: binary data, too little evidence, a missing input. */
    Write(in, "\x01\x02\xcf\xf0\xe8\xe2\xe5\xf2\xcf\xf0\xe8\xe2\xe5\xf2", 14);
    /* The control bytes at the start make the file binary even though its set is named. */
    CHECK(ruconv_file_convert(in, out, "cp1251", "utf-8", RUCONV_FILE_REPLACE, &result) == RUCONV_ERROR_BINARY,
          "binary");
    Write(in, "\xcf\xf0\xe8", 3);
    /* Three letters are too little to tell a set from, so "auto" has to refuse and not guess. */
    CHECK(ruconv_file_convert(in, out, "auto", "utf-8", RUCONV_FILE_REPLACE, &result) == RUCONV_ERROR_UNDECIDED,
          "too little");
    CHECK(ruconv_file_repair(in, out, NULL, RUCONV_FILE_REPLACE, &result) == RUCONV_ERROR_UNDECIDED, "repair too little");
    unlink(in);
    /* The input was removed just before, and system_error must keep the system's own reason beside
       the library's status. */
    CHECK(ruconv_file_convert(in, out, "cp1251", "utf-8", RUCONV_FILE_REPLACE, &result) == RUCONV_ERROR_OPEN_INPUT &&
              result.system_error == ENOENT,
          "missing input");
    /* The input is still missing, yet the unknown name is what gets reported: names are judged
       before files are opened. The result may be NULL. */
    CHECK(ruconv_file_convert(in, out, "auto2", "utf-8", 0, NULL) == RUCONV_ERROR_CHARSET, "unknown set");

    /* Recode and repair into files. */
    Write(in, "\xc0\xff", 2);
    unlink(out);
    /* Replacing is not asked for, which works because the output was unlinked first. */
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

    /* rmdir takes an empty folder alone, so the three names go first. */
    unlink(in);
    unlink(out);
    unlink(link_name);
    rmdir(folder);
    free(cp1251);
}

/* A filter that stops at a '!' and passes the rest on. */
static int StopAtBang(void* context, unsigned char* block, size_t n, const unsigned char** out, size_t* out_n)
{
    (void)context;
    *out = block;
    *out_n = n;
    /* Nonzero stops the transfer, which then reports RUCONV_ERROR_FILTER; zero passes the block on
       unchanged. */
    return memchr(block, '!', n) != NULL;
}

/* Stores and does not add, so the caller's variable ends up with the last count reported. */
static void CountRead(void* context, uint64_t read) { *(uint64_t*)context = read; }

/* Counts the names in a folder with ls -A, which lists hidden files but leaves out "." and "..",
   so a leftover with a dot in front counts too. A listing that cannot be run or read gives 0. */
static size_t Entries(const char* folder)
{
    char command[300];
    snprintf(command, sizeof command, "ls -A %s | wc -l", folder);
    FILE* p = popen(command, "r");
    size_t n = 0;
    if (p) {
        if (fscanf(p, "%zu", &n) != 1)
            n = 0;
        pclose(p);
    }
    return n;
}

/* The file layer under the jobs: inputs held to their file, outputs that
 * take their name only once finished, and transfers through the steps. */
static void TestFileLayer(void)
{
    char folder[] = "/tmp/ruconv-capi-layer.XXXXXX";
    CHECK(mkdtemp(folder) != NULL, "mkdtemp");
    char in_name[256], out_name[256], other[256];
    snprintf(in_name, sizeof in_name, "%s/in.txt", folder);
    snprintf(out_name, sizeof out_name, "%s/out.txt", folder);
    snprintf(other, sizeof other, "%s/other.txt", folder);
    ruconv_input* in = NULL;
    ruconv_output* out = NULL;
    ruconv_finish_step step;
    size_t n = 0;
    char* data;

    /* Refusals: a missing file (errno), a device where only files are taken. */
    errno = 0;
    /* errno is read right after the call, within the same condition, before anything else can
       change it. The handle has to stay null. */
    CHECK(ruconv_input_open(in_name, 0, &in) == RUCONV_ERROR_SYSTEM && errno == ENOENT && !in, "missing input");
    ruconv_file_id id;
    ruconv_file_id_of(in_name, &id);
    /* A file that is not there has an identity marked as unknown, in place of an error from the
       call. */
    CHECK(!id.known, "no identity for a missing file");
    /* The same device is refused by default and taken with RUCONV_INPUT_ANY, where it must own up
       to not being a regular file. */
    CHECK(ruconv_input_open("/dev/null", 0, &in) == RUCONV_ERROR_NOT_REGULAR, "a device refused");
    CHECK(ruconv_input_open("/dev/null", RUCONV_INPUT_ANY, &in) == RUCONV_OK && !ruconv_input_is_regular(in),
          "a device as a stream");
    ruconv_input_free(in);

    Write(in_name, "\xcf\xf0\xe8\xe2\xe5\xf2\n", 7);
    Write(out_name, "old", 3);
    CHECK(ruconv_input_open(in_name, 0, &in) == RUCONV_OK && ruconv_input_size(in) == 7 &&
              ruconv_input_can_rewind(in),
          "input");
    ruconv_file_id in_id, named;
    ruconv_input_id(in, &in_id);
    ruconv_file_id_of(in_name, &named);
    /* One identity comes from the open file and the other from its path, so equality shows that
       the name still leads to what was opened. */
    CHECK(ruconv_file_id_same(&in_id, &named), "the opened file is the named one");
    char buffer[16];
    CHECK(ruconv_input_read(in, buffer, sizeof buffer, &n) == RUCONV_OK && n == 7, "read: %zu", n);
    /* Reading two bytes after the rewind leaves the position in the middle of the file on purpose. */
    CHECK(ruconv_input_rewind(in) == RUCONV_OK && ruconv_input_read(in, buffer, 2, &n) == RUCONV_OK && n == 2,
          "rewind");
    /* The transfer below reads on from where the input stands. Without this it would take the 5
       bytes after the first two, not the 7 expected. */
    CHECK(ruconv_input_rewind(in) == RUCONV_OK, "rewind again");

    /* The old output stays until the new one is finished; replacing is asked for. */
    CHECK(ruconv_output_create(out_name, 0, NULL, &out) == RUCONV_OK && ruconv_output_replacing(out), "create");
    /* The output has a name and a file of its own, so it is not taken for the input; further down
       a hard link gives the opposite answer. */
    CHECK(!ruconv_output_is_file_of(out, in), "another file");
    ruconv_converter* c = NULL;
    CHECK(ruconv_converter_new("cp1251", "utf-8", 0, &c) == RUCONV_OK, "converter");
    CHECK(ruconv_converter_output_room(c, 7) == 14, "room into UTF-8");
    uint64_t read = 0;
    /* The direction is 0, for no byte translation, and there is no filter, so the converter does
       the work. CountRead puts its count into read. */
    ruconv_transfer_setup setup = {RUCONV_TRANSFER_GUARD_BINARY, 0, c, NULL, NULL, 0, CountRead, &read};
    ruconv_transfer_result result;
    CHECK(ruconv_transfer(in, out, &setup, &result) == RUCONV_OK && result.read == 7 && read == 7, "transfer");
    data = Read(out_name, &n);
    /* The transfer is done and yet the name still leads to the old bytes: the new ones wait until
       the output is finished. */
    CHECK(n == 3 && memcmp(data, "old", 3) == 0, "the old output while the new one is written");
    free(data);
    /* The second argument is whether to replace. With 0 the existing name makes the finish fail,
       and step says that this was the reason. */
    CHECK(ruconv_output_finish(out, 0, 1, &step) != RUCONV_OK && step == RUCONV_FINISH_EXISTS, "not replaced");
    ruconv_output_free(out);
    ruconv_converter_free(c);
    /* Two entries are the input and the old output, so the unfinished data went away with its
       handle. */
    CHECK(Entries(folder) == 2, "nothing left behind: %zu entries", Entries(folder));
    /* The first transfer read the input to its end, so a second one would find nothing. */
    CHECK(ruconv_input_rewind(in) == RUCONV_OK, "rewind");
    CHECK(ruconv_output_create(out_name, 0, NULL, &out) == RUCONV_OK, "create again");
    CHECK(ruconv_converter_new("cp1251", "utf-8", 0, &c) == RUCONV_OK, "converter");
    /* setup still points to the converter freed above and must get the new one before it is used
       again. */
    setup.converter = c;
    CHECK(ruconv_transfer(in, out, &setup, &result) == RUCONV_OK, "transfer again");
    /* Six letters of two bytes and a line end make 13. */
    CHECK(ruconv_output_written(out) == 13, "written: %llu", (unsigned long long)ruconv_output_written(out));
    CHECK(ruconv_output_finish(out, 1, 0, &step) == RUCONV_OK && ruconv_output_flush_folder(out) == RUCONV_OK,
          "replaced");
    ruconv_output_free(out);
    ruconv_converter_free(c);
    data = Read(out_name, &n);
    CHECK(n == 13 && memcmp(data, "Привет\n", 13) == 0, "the new output");
    free(data);

    /* An abandoned output leaves the old file; the input under another name is seen. */
    CHECK(ruconv_output_create(out_name, 0, NULL, &out) == RUCONV_OK, "create");
    CHECK(ruconv_output_write(out, "new", 3, &n) == RUCONV_OK && n == 3, "write");
    ruconv_output_abandon(out);
    ruconv_output_free(out);
    data = Read(out_name, &n);
    /* 13 bytes is the earlier output; the three bytes of "new" would show as 3. */
    CHECK(n == 13, "abandoned");
    free(data);
    CHECK(link(in_name, other) == 0, "link");
    /* Creating an output over the link is allowed, and the input is found out by asking. The
       handle is then freed unfinished, so the input keeps its content. */
    CHECK(ruconv_output_create(other, 0, NULL, &out) == RUCONV_OK && ruconv_output_is_file_of(out, in),
          "the input under another name");
    ruconv_output_free(out);
    /* A name expected to lead to one file refuses another. */
    ruconv_file_id out_id;
    ruconv_file_id_of(out_name, &out_id);
    /* The identity handed in is that of out_name while the path leads to the input, so the call
       sees a file other than the one expected and gives no handle. */
    CHECK(ruconv_output_create(in_name, RUCONV_OUTPUT_REPLACE_LINK, &out_id, &out) == RUCONV_ERROR_CHANGED && !out,
          "changed");
    CHECK(ruconv_output_create("", 0, NULL, &out) != RUCONV_OK, "empty name");
    /* The input, the output and the link: neither the refused calls nor the freed handle have left
       a file. */
    CHECK(Entries(folder) == 3, "nothing left behind: %zu entries", Entries(folder));

    /* The steps' failures: binary data, a character the target lacks (placed
     * after a resumed start), the caller's filter, a direction. */
    struct {
        const char* text;
        size_t n;
        unsigned flags;
        int direction;
        /* The target set, or NULL to leave the converter out. A direction of 0 and a filter of 0
           leave out those steps, so a row picks which steps the bytes pass through. */
        const char* to;
        int filter;
        ruconv_status status;
        /* Compared for rows that succeed. After a failure no output may exist at all, not even the
           part that came before the fault. */
        const char* output;
        size_t out_n;
    } cases[] = {
        {S("ab\0c"), RUCONV_TRANSFER_GUARD_BINARY, 0, NULL, 0, RUCONV_ERROR_BINARY, S("")},
        {S("ab\0c"), 0, 0, NULL, 0, RUCONV_OK, S("ab\0c")},
        {S("a\n\xab"), RUCONV_TRANSFER_OVERLAP, 0, "koi8-r", 0, RUCONV_ERROR_UNMAPPABLE, S("a\n")},
        {S("ab!c"), 0, 0, NULL, 1, RUCONV_ERROR_FILTER, S("")},
        {S("\xc0\xff"), 0, RUCONV_W_U, NULL, 1, RUCONV_OK, S("\xe1\xd1")},
    };
    for (size_t k = 0; k < sizeof cases / sizeof cases[0]; ++k) {
        Write(in_name, cases[k].text, cases[k].n);
        /* The file was just rewritten, so the input of the row before is given up and a new one
           opened at its start. */
        ruconv_input_free(in);
        CHECK(ruconv_input_open(in_name, 0, &in) == RUCONV_OK, "case %zu: open", k);
        unlink(out_name);
        CHECK(ruconv_output_create(out_name, RUCONV_OUTPUT_FREE, NULL, &out) == RUCONV_OK, "case %zu: create", k);
        c = NULL;
        if (cases[k].to) {
            CHECK(ruconv_converter_new("cp1251", cases[k].to, 0, &c) == RUCONV_OK, "case %zu: converter", k);
            /* Makes the converter count as though text had come before, with 10 bytes ahead of
               this input. */
            ruconv_converter_resume(c, 10, 2, 3);
        }
        ruconv_filter filter = {NULL, StopAtBang, NULL};
        ruconv_transfer_setup s = {cases[k].flags, cases[k].direction, c, cases[k].filter ? &filter : NULL,
                                   NULL, 0, NULL, NULL};
        /* The status is given twice, as the return value and in the result, and both must agree. */
        CHECK(ruconv_transfer(in, out, &s, &result) == cases[k].status && result.status == cases[k].status,
              "case %zu: %s", k, ruconv_status_text(result.status));
        if (c) {
            ruconv_place place;
            ruconv_converter_place(c, &place);
            /* The byte 0xAB lies two bytes into the input, so the offset is 10 + 2 = 12. A line
               end stands right before it, so the column starts again at 1 whatever the resumed
               column was. */
            CHECK(place.line == 4 && place.column == 1 && place.offset == 12, "case %zu: placed at %llu:%llu", k,
                  (unsigned long long)place.line, (unsigned long long)place.column);
        }
        /* Just a transfer that went through may take the name; after a failure the output is
           abandoned, and as the name was unlinked beforehand, reading it must find nothing. */
        if (result.status == RUCONV_OK)
            CHECK(ruconv_output_finish(out, 1, 1, &step) == RUCONV_OK, "case %zu: finish", k);
        else
            ruconv_output_abandon(out);
        ruconv_output_free(out);
        ruconv_converter_free(c);
        data = Read(out_name, &n);
        CHECK(result.status == RUCONV_OK ? data && n == cases[k].out_n && memcmp(data, cases[k].output, n) == 0
                                         : data == NULL,
              "case %zu: output", k);
        free(data);
    }
    /* The pointer still names a converter freed long before, so it is cleared before setup is
       handed over again. */
    setup.converter = NULL;
    CHECK(ruconv_transfer(in, NULL, &setup, &result) == RUCONV_ERROR_ARGUMENT, "arguments");
    ruconv_input_free(in);

    unlink(in_name);
    unlink(out_name);
    unlink(other);
    rmdir(folder);
}

/* What a failure's text is made of, for a program that words it itself. */
static void TestFailureDetail(void)
{
    char text[32];
    CHECK(strcmp(ruconv_charset_display_name("koi8"), "KOI8-R") == 0 && !ruconv_charset_display_name("x"),
          "display names");
    /* Lengths are in bytes: « takes two, the space one and the code in brackets eight, which makes
       11. */
    CHECK(ruconv_show_character(0xAB, text, sizeof text) == strlen("« (U+00AB)") && strcmp(text, "« (U+00AB)") == 0,
          "a character: %s", text);
    /* The full text, "0xD0 0x41", has 9 characters, and that is the length given back, as with
       snprintf. The room passed is 4, so three characters and the terminating zero are written. */
    CHECK(ruconv_show_bytes("\xd0\x41", 2, text, 4) == 9 && strcmp(text, "0xD") == 0, "bytes cut: %s", text);
    CHECK(strcmp(ruconv_charset_display_name("Windows-1252"), "Windows-1252") == 0 &&
              ruconv_charset_byte_of("ISO-8859-1", 0xE9) == 0xE9 && ruconv_charset_canonical("Windows-1252") == NULL,
          "a repair chain's sets are named, though no conversion takes them");
    const struct {
        const char* bytes;
        size_t n;
        /* 0 for a character, 1 for invalid bytes and 2 for a start that the input cuts off. */
        int result;
        uint32_t code_point;
        /* For invalid bytes, how many fit before the fault. In E2 82 "z" the first two could begin
           a character, so it is 2; after E0 the next byte must be at least A0, so E0 80 80 gives
           1. */
        size_t length;
    } decoded[] = {
        {S("\xd0\x90z"), 0, 0x410, 2}, {S("a"), 0, 'a', 1},  {S("\xe0\x80\x80"), 1, 0, 1},
        {S("\xe2\x82z"), 1, 0, 2},     {S("\xf0\x9f"), 2, 0, 2}, {S("\xff"), 1, 0, 1},
    };
    for (size_t k = 0; k < sizeof decoded / sizeof decoded[0]; ++k) {
        uint32_t cp = 0;
        size_t length = 0;
        const int result = ruconv_utf8_decode(decoded[k].bytes, decoded[k].n, &cp, &length);
        /* The code point is compared only for a character, since the other results have none. */
        CHECK(result == decoded[k].result && length == decoded[k].length &&
                  (result != 0 || cp == decoded[k].code_point),
              "decode %zu: %d, %zu bytes", k, result, length);
    }
    const struct {
        const char* from;
        const char* in;
        size_t n;
        /* The three ways to be invalid: cut off by the end of the input, a byte with no character
           in its set, and bytes that break the encoding. */
        ruconv_invalid_detail detail;
    } cases[] = {
        {"utf-8", S("a\xd0"), RUCONV_INVALID_INCOMPLETE},
        {"cp1251", S("a\x98"), RUCONV_INVALID_NO_CHARACTER},
        {"utf-8", S("a\xff"), RUCONV_INVALID_PLAIN},
    };
    for (size_t k = 0; k < sizeof cases / sizeof cases[0]; ++k) {
        ruconv_converter* c = NULL;
        CHECK(ruconv_converter_new(cases[k].from, "koi8-r", 0, &c) == RUCONV_OK, "case %zu", k);
        char out[64];
        size_t written = 0;
        /* Neither this status nor the next is checked, because the rows fail at different moments:
           0xFF is refused in the feed, while a lone 0xD0 is known to be incomplete just at the
           finish. The detail read afterwards covers both. */
        ruconv_converter_feed(c, cases[k].in, cases[k].n, out, sizeof out, &written);
        ruconv_converter_finish(c, out, sizeof out, &written);
        CHECK(ruconv_converter_invalid_detail(c) == cases[k].detail, "case %zu: detail %d", k,
              (int)ruconv_converter_invalid_detail(c));
        ruconv_converter_free(c);
    }
}

/* Detection and repair fed in pieces, as a program reading a file block by
 * block: the same answers as the calls on the whole text. */
static void TestPieces(void)
{
    /* The samples are those of the detection test, so the pieces have to lead to the answers that
       the whole text got there. */
    size_t n1251 = 0, nkoi = 0, ndamaged = 0;
    char* cp1251 = Converted("utf-8", "cp1251", Russian, strlen(Russian), &n1251);
    char* koi = Converted("utf-8", "koi8-r", Russian, strlen(Russian), &nkoi);
    char* damaged = Converted("cp1251", "utf-8", Russian, strlen(Russian), &ndamaged);
    const struct {
        const char* text;
        size_t n;
        ruconv_reading_kind kind;
        const char* charset;
    } cases[] = {
        {cp1251, n1251, RUCONV_READING_DECIDED, "cp1251"},
        {koi, nkoi, RUCONV_READING_DECIDED, "koi8-r"},
        {Russian, strlen(Russian), RUCONV_READING_UTF8, "utf-8"},
        {S("plain"), RUCONV_READING_NO_LETTERS, NULL},
        {S("\xcf\xf0\xe8"), RUCONV_READING_TOO_FEW, NULL},
        {S("ab\x01\x02\xcf"), RUCONV_READING_BINARY, NULL},
    };
    for (size_t k = 0; k < sizeof cases / sizeof cases[0]; ++k) {
        ruconv_detector* d = NULL;
        CHECK(ruconv_detector_new(&d) == RUCONV_OK, "case %zu", k);
        /* Pieces of 7 bytes cut through two-byte characters: the first one of the UTF-8 text ends
           on the first half of its fourth letter. */
        for (size_t i = 0; i < cases[k].n; i += 7)
            ruconv_detector_feed(d, cases[k].text + i, cases[k].n - i < 7 ? cases[k].n - i : 7);
        /* Tells the detector that nothing follows, so it can settle a character or a count still
           open before the reading is taken. */
        ruconv_detector_end(d);
        ruconv_reading r;
        ruconv_detector_reading(d, &r);
        /* Unlike the verdict on a whole text, a reading names a set even when it is not decided.
           NULL in the table means that the name is not compared. */
        CHECK(r.kind == cases[k].kind && r.charset != NULL, "case %zu: kind %d", k, (int)r.kind);
        if (cases[k].charset)
            CHECK(strcmp(r.charset, cases[k].charset) == 0 && r.evidence >= RUCONV_MIN_EVIDENCE &&
                      strcmp(r.language, "ru") == 0,
                  "case %zu: %s", k, r.charset);
        ruconv_detector_free(d);
    }
    /* Tab, the line ends and escape occur in text and do not count as binary, while 0x01 does. */
    CHECK(ruconv_has_binary_byte("a\x01", 2) && !ruconv_has_binary_byte("a\t\r\n\x1b", 5), "binary bytes");

    /* The judgement of the start, then the text through a repairer in pieces. */
    ruconv_judgement* j = NULL;
    CHECK(ruconv_judge(damaged, ndamaged, &j) == RUCONV_OK, "judge");
    /* One step of damage: text written as UTF-8 was read as cp1251. Asking for a second step,
       index 1, gives null and not an error. Undoing the damage changes the bytes, so the text has
       to be rewritten even with no target named. */
    CHECK(ruconv_judgement_kind(j) == RUCONV_REPAIR_REPAIRED && ruconv_judgement_steps(j) == 1 &&
              strcmp(ruconv_judgement_stored(j), "utf-8") == 0 && strcmp(ruconv_judgement_written(j, 0), "utf-8") == 0 &&
              strcmp(ruconv_judgement_read_as(j, 0), "cp1251") == 0 && ruconv_judgement_read_as(j, 1) == NULL &&
              ruconv_judgement_rewrites(j, NULL),
          "the chain");
    ruconv_repairer* r = NULL;
    CHECK(ruconv_repairer_new(j, "utf-16", &r) == RUCONV_ERROR_CHARSET && !r, "no UTF-16 target");
    /* Without a target the text stays in the set it is stored in, here UTF-8, so the result can be
       held against Russian. */
    CHECK(ruconv_repairer_new(j, NULL, &r) == RUCONV_OK, "repairer");
    char repaired[4096];
    size_t total = 0;
    const unsigned char* out;
    size_t out_n;
    for (size_t i = 0; i < ndamaged; i += 100) {
        /* Pieces of 100 bytes end in the middle of lines and characters, which the repairer has to
           join up by itself. */
        CHECK(ruconv_repairer_feed(r, damaged + i, ndamaged - i < 100 ? ndamaged - i : 100, &out, &out_n) == RUCONV_OK,
              "feed");
        /* Taken over at once, since the next call sets out anew. */
        memcpy(repaired + total, out, out_n);
        total += out_n;
    }
    /* Bytes the repairer still held back come out here and belong to the total. */
    CHECK(ruconv_repairer_finish(r, &out, &out_n) == RUCONV_OK, "finish");
    memcpy(repaired + total, out, out_n);
    total += out_n;
    CHECK(total == strlen(Russian) && memcmp(repaired, Russian, total) == 0, "repaired in pieces");
    CHECK(ruconv_repairer_lines(r) == 2 && ruconv_repairer_lines_repaired(r) == 2 && ruconv_repairer_lost(r) == 0,
          "counts");
    ruconv_repairer_free(r);
    ruconv_judgement_free(j);
    /* Text that is right needs no rewriting in its own set, but does need it for another one, so
       the answer depends on the target. */
    CHECK(ruconv_judge(Russian, strlen(Russian), &j) == RUCONV_OK && ruconv_judgement_kind(j) == RUCONV_REPAIR_RIGHT &&
              !ruconv_judgement_rewrites(j, NULL) && ruconv_judgement_rewrites(j, "cp1251") &&
              strcmp(ruconv_judgement_as_is(j), "utf-8") == 0,
          "right as it is");
    ruconv_judgement_free(j);
    free(cp1251);
    free(koi);
    free(damaged);
}

static void TestNames(void)
{
    const struct {
        int direction;
        const char* base;
        const char* extension;
        /* A suffix goes between the base and the extension, except for cp866, where ".866" takes
           the extension's place. A number that is no direction leaves the name as it was, which is
           what 0 and 7 are for. */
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
        /* The size needed includes the terminating zero, hence one more than strlen. */
        CHECK(ruconv_output_name(cases[i].direction, cases[i].base, cases[i].extension, out, sizeof out, &needed) ==
                      RUCONV_OK &&
                  strcmp(out, cases[i].name) == 0 && needed == strlen(cases[i].name) + 1,
              "%s", cases[i].name);
    }
    /* Too small a buffer is left alone; the size asked for comes back. */
    char small[4] = "abc";
    size_t needed = 0;
    /* "letter_KOI8.txt" has 15 characters, so 16 with its end. The old "abc" must survive, so a
       caller can get the size first and call again. */
    CHECK(ruconv_output_name(RUCONV_W_U, "letter", ".txt", small, sizeof small, &needed) == RUCONV_ERROR_SPACE &&
              needed == 16 && strcmp(small, "abc") == 0,
          "small buffer");
    CHECK(ruconv_output_name(RUCONV_W_U, NULL, ".txt", small, sizeof small, NULL) == RUCONV_ERROR_ARGUMENT, "null");
    /* The offset of the last dot, or the length of the name when it has none, so the rest of the
       name is the extension in either case. "report.2.txt" gives 8, the dot before "txt". */
    CHECK(ruconv_extension_offset("report.2.txt") == 8 && ruconv_extension_offset("README") == 6 &&
              ruconv_extension_offset(".profile") == 0 && ruconv_extension_offset("archive.") == 7,
          "last dot");

    /* By target set, as the command line's --beside names its outputs. */
    const struct {
        const char* charset;
        /* Other spellings of a set lead to one suffix, and hyphens drop out of it: "koi8-u" gives
           KOI8U. */
        const char* name;
    } sets[] = {{"koi8", "letter_KOI8.txt"}, {"utf8", "letter_UTF8.txt"}, {"koi8-u", "letter_KOI8U.txt"},
                {"utf-16le", "letter_UTF16LE.txt"}, {"866", "letter.866"}};
    for (size_t i = 0; i < sizeof sets / sizeof sets[0]; ++i) {
        char out[32];
        CHECK(ruconv_charset_output_name(sets[i].charset, "letter", ".txt", out, sizeof out, &needed) == RUCONV_OK &&
                  strcmp(out, sets[i].name) == 0,
              "%s", sets[i].name);
    }
    CHECK(ruconv_charset_output_name("nope", "letter", ".txt", small, sizeof small, NULL) == RUCONV_ERROR_CHARSET,
          "unknown set");
    CHECK(strcmp(ruconv_direction_source(RUCONV_W_U), "cp1251") == 0 &&
              strcmp(ruconv_direction_target(RUCONV_W_U), "koi8-r") == 0 &&
              strcmp(ruconv_direction_target(RUCONV_U_D), "cp866") == 0 && !ruconv_direction_source(7),
          "the sets of a direction");
    /* -1 says that the set lacks the character and -2 that there is no such set; neither can be
       taken for a byte. */
    CHECK(ruconv_charset_byte_of("cp1251", 0x0410) == 0xC0 && ruconv_charset_byte_of("koi8-r", 0xAB) == -1 &&
              ruconv_charset_byte_of("utf-8", 'a') == 'a' && ruconv_charset_byte_of("x", 'a') == -2,
          "bytes of characters");
}

/* What a job told its caller, and when to ask it to stop. */
struct JobLog {
    uint64_t length;
    /* Room for the first eight reports. The count below goes on past them. */
    uint64_t positions[8];
    int percents[8];
    /* stop_at is the number of the question, counted from 1, that is answered with request. With 0
       no question matches and the job runs to its end. */
    int progressed, asked, stop_at, request;
};

static void JobStarted(void* context, uint64_t length) { ((struct JobLog*)context)->length = length; }

static void JobProgressed(void* context, uint64_t position, int percent)
{
    struct JobLog* log = context;
    /* Keeps the arrays within bounds while the count still rises, so a job that reports too often
       fails the comparison of counts and does not overwrite the log. */
    if (log->progressed < 8) {
        log->positions[log->progressed] = position;
        log->percents[log->progressed] = percent;
    }
    ++log->progressed;
}

static int JobStop(void* context)
{
    struct JobLog* log = context;
    /* Counts before comparing, so the first question is number 1. The request is given once; later
       questions would hear to continue. */
    return ++log->asked == log->stop_at ? log->request : RUCONV_JOB_CONTINUE;
}

/* Watches a job through its callbacks: how long it says the input is, what it reports after each
   chunk and when it asks whether to go on. The result and the output file are then held against
   the same numbers. */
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
    /* Runs through the 256 codes again and again, so a chunk that was dropped or put in the wrong
       place changes the output, as 10000 is no multiple of 256. */
    for (size_t i = 0; i < sizeof text; ++i)
        text[i] = (char)(i % 256);
    ruconv_translate(RUCONV_W_U, text, expected, sizeof text);
    Write(in, text, sizeof text);

    /* Run to the end, stopped at the first chunk, abandoned at the second. */
    const struct {
        const char* name;
        int stop_at, request;
        ruconv_job_outcome outcome;
        /* The chunks are of 10000 bytes, so a stop at the first question leaves 10000 and one at
           the second 20000. */
        uint64_t written;
        int progressed;
    } cases[] = {
        {"whole", 0, RUCONV_JOB_CONTINUE, RUCONV_JOB_FINISHED, 25000, 3},
        {"interrupted", 1, RUCONV_JOB_INTERRUPT, RUCONV_JOB_INTERRUPTED, 10000, 1},
        {"abandoned", 2, RUCONV_JOB_ABANDON, RUCONV_JOB_ABANDONED, 20000, 2},
    };
    const uint64_t positions[] = {10000, 20000, 25000};
    /* The position as a share of 25000 bytes: 10000 * 100 / 25000 = 40. */
    const int percents[] = {40, 80, 100};
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        /* A new log for each row, as the counts have to start at zero. */
        struct JobLog log = {0, {0}, {0}, 0, 0, cases[i].stop_at, cases[i].request};
        const ruconv_job_callbacks callbacks = {&log, JobStarted, JobProgressed, JobStop};
        ruconv_job_result r;
        CHECK(ruconv_job_run(in, out, RUCONV_W_U, &callbacks, &r) == RUCONV_OK, "%s", cases[i].name);
        /* A stop the caller asked for is no failure: the call gives RUCONV_OK, and outcome tells
           how the job ended. */
        CHECK(r.outcome == cases[i].outcome && r.failure == RUCONV_OK && r.written == cases[i].written &&
                  r.length == 25000 && r.interrupted == (cases[i].outcome == RUCONV_JOB_INTERRUPTED),
              "%s: result", cases[i].name);
        /* One question for each chunk reported, the last one included. */
        CHECK(log.length == 25000 && log.progressed == cases[i].progressed && log.asked == cases[i].progressed,
              "%s: calls", cases[i].name);
        for (int k = 0; k < log.progressed && k < 3; ++k)
            CHECK(log.positions[k] == positions[k] && log.percents[k] == percents[k], "%s: chunk %d",
                  cases[i].name, k);
        size_t n = 0;
        char* got = Read(out, &n);
        /* A stopped job has to leave a correct beginning of the full output. The rows write to the
           same path, so the 10000 bytes after the 25000 also show that the earlier file was
           replaced and not just overwritten at its front. */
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
    /* With nothing to report there is still one question. The percentage of an empty file is 0 and
       must not become a division by zero. */
    CHECK(ruconv_job_run(empty, out, RUCONV_D_U, &callbacks, &r) == RUCONV_OK && r.written == 0 &&
              log.progressed == 0 && log.asked == 1 && ruconv_percent(0, 0) == 0,
          "empty file");
    CHECK(ruconv_job_run(in, out, RUCONV_W_U, NULL, &r) == RUCONV_OK && r.written == 25000, "no callbacks");

    /* A missing input is the input's failure, with its reason, and no output. */
    unlink(out);
    /* failed_output tells which of the two files was at fault, and here it is the input. The
       output was unlinked just before, so the next check can see that none was made. */
    CHECK(ruconv_job_run(missing, out, RUCONV_W_U, NULL, &r) == RUCONV_ERROR_OPEN_INPUT &&
              r.outcome == RUCONV_JOB_FAILED && r.failure == RUCONV_ERROR_OPEN_INPUT && !r.failed_output &&
              r.system_error == ENOENT && r.reason[0] != 0,
          "missing input: %s", r.reason);
    CHECK(access(out, F_OK) != 0, "no output for a missing input");
    /* Writing onto the input counts as a fault of the output. */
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

/* Outputs finished together, in two folders: each takes its name unless
 * one came meanwhile and replacing was not asked for. */
static void TestGroupFinish(void)
{
    char folder[] = "/tmp/ruconv-capi-group.XXXXXX";
    CHECK(mkdtemp(folder) != NULL, "mkdtemp");
    char sub[256], names[4][300];
    snprintf(sub, sizeof sub, "%s/sub", folder);
    /* Has to exist before the outputs are created, because one of them lies in it. */
    CHECK(mkdir(sub, 0700) == 0, "mkdir");
    /* The names double as contents, so an output that got another one's name would be noticed. */
    const char* const leaves[] = {"a.txt", "b.txt", "taken.txt", "sub/c.txt"};
    ruconv_finishing group[4];
    for (int i = 0; i < 4; ++i) {
        snprintf(names[i], sizeof names[i], "%s/%s", folder, leaves[i]);
        group[i].output = NULL;
        group[i].replace = 0;
        CHECK(ruconv_output_create(names[i], RUCONV_OUTPUT_FREE, NULL, &group[i].output) == RUCONV_OK, "%s", leaves[i]);
        CHECK(ruconv_output_write(group[i].output, leaves[i], strlen(leaves[i]), NULL) == RUCONV_OK, "write");
    }
    /* The name was free when its output was created and is taken before the finish, which is the
       moment the group call has to deal with. */
    Write(names[2], "came meanwhile", 14);
    /* The call reports the failure of one, while the status of each tells that the other three
       were finished all the same. */
    CHECK(ruconv_outputs_finish(group, 4) != RUCONV_OK, "one of them failed");
    for (int i = 0; i < 4; ++i) {
        size_t n = 0;
        char* data = Read(names[i], &n);
        if (i == 2)
            CHECK(group[i].status != RUCONV_OK && group[i].step == RUCONV_FINISH_EXISTS && n == 14, "the name taken");
        else
            CHECK(group[i].status == RUCONV_OK && n == strlen(leaves[i]) && memcmp(data, leaves[i], n) == 0, "%s",
                  leaves[i]);
        free(data);
        ruconv_output_free(group[i].output);
        unlink(names[i]);
    }
    CHECK(ruconv_outputs_finish(NULL, 0) == RUCONV_OK, "an empty group");
    /* The inner folder goes first, as the outer one has to be empty to be removed. */
    rmdir(sub);
    rmdir(folder);
}

/* The standard streams, the hints, the folder of an output, and the calls
 * for the whole process: a file size limit that fails a write instead of
 * ending the program, named temporary files, and their removal on the way
 * out, which lets no new one begin (so this comes last). */
static void TestProcessWide(void)
{
    char folder[] = "/tmp/ruconv-capi-process.XXXXXX";
    CHECK(mkdtemp(folder) != NULL, "mkdtemp");
    char in_name[256], out_name[256];
    snprintf(in_name, sizeof in_name, "%s/in.txt", folder);
    snprintf(out_name, sizeof out_name, "%s/out.txt", folder);
    Write(in_name, "stdin\n", 6);
    ruconv_input* in = NULL;
    ruconv_output* out = NULL;
    char buffer[16];
    size_t n = 0;

    /* Copies of both descriptors, kept so that the redirections below can be undone. */
    const int saved_in = dup(0), saved_out = dup(1);
    CHECK(freopen(in_name, "r", stdin) != NULL, "stdin from a file");
    /* Standard input is a regular file here because it was just reopened from one. */
    CHECK(ruconv_input_open_stdin(&in) == RUCONV_OK && ruconv_input_is_regular(in), "standard input");
    CHECK(ruconv_input_read(in, buffer, sizeof buffer, &n) == RUCONV_OK && n == 6, "read from standard input");
    ruconv_input_free(in);
    /* Freeing the handle must leave descriptor 0 open, since it belongs to the process and not to
       the handle. The same is asked of descriptor 1 below. */
    CHECK(fcntl(0, F_GETFD) != -1, "standard input stays open");
    CHECK(freopen(out_name, "w", stdout) != NULL, "stdout to a file");
    CHECK(ruconv_output_open_stdout(&out) == RUCONV_OK && !ruconv_output_replacing(out), "standard output");
    CHECK(ruconv_output_write(out, "out\n", 4, NULL) == RUCONV_OK, "write to standard output");
    ruconv_output_free(out);
    CHECK(fcntl(1, F_GETFD) != -1, "standard output stays open");
    /* Puts the original streams back on 0 and 1; the copies have then done their work and are
       closed. */
    dup2(saved_in, 0);
    dup2(saved_out, 1);
    close(saved_in);
    close(saved_out);
    char* data = Read(out_name, &n);
    CHECK(n == 4 && memcmp(data, "out\n", 4) == 0, "what standard output got");
    free(data);

    /* An output's folder, the hints; a write past the size limit fails. */
    ruconv_ignore_file_size_signal();
    struct rlimit old_limit, limit;
    getrlimit(RLIMIT_FSIZE, &old_limit);
    limit = old_limit;
    /* Just the soft limit is lowered. The hard one stays, so the old value can be set again
       afterwards without special rights. */
    limit.rlim_cur = 4096;
    setrlimit(RLIMIT_FSIZE, &limit);
    CHECK(ruconv_output_create(out_name, 0, NULL, &out) == RUCONV_OK && ruconv_output_is_regular(out), "create");
    ruconv_file_id folder_id, expected;
    ruconv_output_folder_id(out, &folder_id);
    ruconv_file_id_of(folder, &expected);
    CHECK(ruconv_file_id_same(&folder_id, &expected), "the output's folder");
    ruconv_output_reserve(out, 100);
    static char big[8192];
    errno = 0;
    /* 8192 bytes do not fit under 4096. A system may take the part that fits first, so the error
       has to come through even when some bytes were written. */
    CHECK(ruconv_output_write(out, big, sizeof big, &n) == RUCONV_ERROR_SYSTEM && errno == EFBIG, "over the limit: %s",
          strerror(errno));
    ruconv_output_free(out);
    /* Put back before the next outputs, as the limit holds for the whole process. */
    setrlimit(RLIMIT_FSIZE, &old_limit);

    /* Named temporary files: one is seen beside the output until it is
     * flushed and finished, or removed with the others. */
    ruconv_use_named_temporaries();
    CHECK(ruconv_output_create(out_name, 0, NULL, &out) == RUCONV_OK && ruconv_output_replacing(out), "named");
    /* The input, the output and the temporary file beside them. */
    CHECK(Entries(folder) == 3, "a named temporary file: %zu entries", Entries(folder));
    CHECK(ruconv_output_write(out, "new\n", 4, NULL) == RUCONV_OK && ruconv_output_flush(out) == RUCONV_OK, "flush");
    /* The temporary file takes the output's name, so the count falls back to 2. */
    CHECK(ruconv_output_finish(out, 1, 1, NULL) == RUCONV_OK && Entries(folder) == 2, "finished");
    ruconv_output_free(out);
    CHECK(ruconv_output_create(out_name, 0, NULL, &out) == RUCONV_OK && Entries(folder) == 3, "another");
    /* Called while an output is still open: its file goes away now, and freeing the handle
       afterwards has to cope with that. */
    ruconv_remove_temporary_files();
    CHECK(Entries(folder) == 2, "removed on the way out: %zu entries", Entries(folder));
    ruconv_output_free(out);
    ruconv_output* late = NULL;
    CHECK(ruconv_output_create(out_name, 0, NULL, &late) != RUCONV_OK, "none begun after");
    ruconv_output_free(late);
    data = Read(out_name, &n);
    /* Neither the removal nor the refused output may touch a file that was finished before. */
    CHECK(n == 4 && memcmp(data, "new\n", 4) == 0, "the finished output stays");
    free(data);
    unlink(in_name);
    unlink(out_name);
    rmdir(folder);
}

/* Each test makes its own files and cleans up after itself, so apart from the last their order is
   free. The exit status is what tells a test runner the result. */
int main(void)
{
    TestConvert();
    TestConverterArguments();
    TestDetect();
    TestDirections();
    TestFiles();
    TestFileLayer();
    TestFailureDetail();
    TestPieces();
    TestNames();
    TestJob();
    TestGroupFinish();
    TestProcessWide();
    if (failures) {
        fprintf(stderr, "%d checks failed\n", failures);
        return 1;
    }
    return 0;
}
