// The repair of text that went through wrong decodings: real sentences as
// other programs damage them, every chain of one and two wrong readings on
// real Russian text, right text left alone, files broken in some lines only,
// and what was lost on the way.
#include "recode/repair.h"

#include "cli/core_chain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

using recode::repair::Chain;
using recode::repair::Repair;
using recode::repair::Step;
using recode::repair::Verdict;
using recode::Charset;

std::u32string FromUtf8(const std::string& s)
{
    std::u32string out;
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        const int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        char32_t c = n == 1 ? b : b & (0x7F >> n);
        for (int k = 1; k < n && i + static_cast<std::size_t>(k) < s.size(); ++k)
            c = (c << 6) | (static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]) & 0x3F);
        out += c;
        i += static_cast<std::size_t>(n);
    }
    return out;
}

void AppendUtf8(char32_t c, std::string& out)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The bytes of text in a character set; false when one character has none.
bool Encode(const std::u32string& text, Charset page, std::string& out)
{
    out.clear();
    for (const char32_t c : text) {
        if (page == Charset::Utf8) {
            AppendUtf8(c, out);
            continue;
        }
        const int b = c < 0x80 ? static_cast<int>(c) : recode::ByteOf(page, c);
        if (b < 0)
            return false;
        out += static_cast<char>(b);
    }
    return true;
}

// How decoders treat a byte their page does not assign.
enum class Loss { Replace, Drop, Question };

std::u32string Decode(const std::string& bytes, Charset page, Loss loss = Loss::Replace)
{
    if (page == Charset::Utf8)
        return FromUtf8(bytes);
    std::u32string out;
    for (const char ch : bytes) {
        const char32_t c = recode::CodePoints(page)[static_cast<unsigned char>(ch)];
        if (c != recode::Unassigned)
            out += c;
        else if (loss == Loss::Replace)
            out += char32_t{0xFFFD};
        else if (loss == Loss::Question)
            out += U'?';
    }
    return out;
}

// The text damaged along the chain, kept in UTF-8; empty when a step meets
// a character that its page cannot hold.
std::string Damage(const std::string& utf8, const std::vector<Step>& steps, Loss loss = Loss::Replace)
{
    std::u32string text = FromUtf8(utf8);
    for (const Step& step : steps) {
        std::string bytes;
        if (!Encode(text, step.written, bytes))
            return {};
        text = Decode(bytes, step.readAs, loss);
    }
    std::string out;
    Encode(text, Charset::Utf8, out);
    return out;
}

std::string InPage(const std::string& utf8, Charset page)
{
    std::string out;
    EXPECT_TRUE(Encode(FromUtf8(utf8), page, out));
    return out;
}

// Equal but where the repair says it lost a character.
testing::AssertionResult SameButLost(const std::string& got, const std::string& want, std::size_t lost)
{
    const std::u32string g = FromUtf8(got), w = FromUtf8(want);
    if (g.size() != w.size())
        return testing::AssertionFailure() << "length " << g.size() << ", not " << w.size() << ":\n" << got;
    std::size_t replaced = 0;
    for (std::size_t i = 0; i < g.size(); ++i) {
        if (g[i] == 0xFFFD && w[i] != 0xFFFD)
            ++replaced;
        else if (g[i] != w[i])
            return testing::AssertionFailure() << "differs at character " << i << ":\n" << got;
    }
    if (replaced != lost)
        return testing::AssertionFailure() << replaced << " characters replaced, " << lost << " said lost";
    return testing::AssertionSuccess();
}

// ---- real sentences, as other programs damage them --------------------------

const std::string Sentence = "Привет, как дела? Всё хорошо, спасибо.\n";

struct Sample {
    const char* damaged;  // in UTF-8, as Python's codecs made it
    const char* chain;    // what the repair says it went through
};

void PrintTo(const Sample& s, std::ostream* os) { *os << s.chain; }

class SentenceTest : public testing::TestWithParam<Sample> {};

TEST_P(SentenceTest, IsRepairedAndItsChainNamed)
{
    const auto r = Repair(std::string(GetParam().damaged) + "\n");
    EXPECT_EQ(r.verdict.kind, Verdict::Kind::Repaired);
    EXPECT_EQ(cli::Describe(r.verdict.chain), GetParam().chain);
    EXPECT_EQ(r.text, Sentence);
    EXPECT_EQ(r.lost, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Chains, SentenceTest,
    testing::Values(
        Sample{"РџСЂРёРІРµС‚, РєР°Рє РґРµР»Р°? Р’СЃС‘ С…РѕСЂРѕС€Рѕ, СЃРїР°СЃРёР±Рѕ.", "UTF-8 read as Windows-1251"},
        Sample{"Ïðèâåò, êàê äåëà? Âñ¸ õîðîøî, ñïàñèáî.", "Windows-1251 read as Windows-1252"},
        Sample{"рТЙЧЕФ, ЛБЛ ДЕМБ? чУЈ ИПТПЫП, УРБУЙВП.", "KOI8-R read as Windows-1251"},
        Sample{"оПХБЕР, ЙЮЙ ДЕКЮ? бЯ╦ УНПНЬН, ЯОЮЯХАН.", "Windows-1251 read as KOI8-R"},
        Sample{"ЏаЁўҐв, Є\u00A0Є ¤Ґ«\u00A0? ‚бс е®а®и®, бЇ\u00A0бЁЎ®.", "CP866 read as Windows-1251"},
        Sample{"п÷я─п╦п╡п╣я┌, п╨п╟п╨ п╢п╣п╩п╟? п▓я│я▒ я┘п╬я─п╬я┬п╬, я│п©п╟я│п╦п╠п╬.", "UTF-8 read as KOI8-R"},
        Sample{"╨Я╤А╨╕╨▓╨╡╤В, ╨║╨░╨║ ╨┤╨╡╨╗╨░? ╨Т╤Б╤С ╤Е╨╛╤А╨╛╤И╨╛, ╤Б╨┐╨░╤Б╨╕╨▒╨╛.", "UTF-8 read as CP866"},
        Sample{"Ё╥╔╫┼╘, ╦┴╦ ─┼╠┴? ў╙г ╚╧╥╧█╧, ╙╨┴╙╔┬╧.", "KOI8-R read as CP866"},
        Sample{"Ð\u00A0ÑŸÐ¡Ð‚Ð\u00A0Ñ‘Ð\u00A0Ð†Ð\u00A0ÂµÐ¡â€š, Ð\u00A0Ñ”Ð\u00A0Â°Ð\u00A0Ñ” Ð\u00A0Ò‘Ð\u00A0ÂµÐ\u00A0Â»Ð"
               "\u00A0Â°? Ð\u00A0â€™Ð¡ÐƒÐ¡â€˜ Ð¡â€¦Ð\u00A0Ñ•Ð¡Ð‚Ð\u00A0Ñ•Ð¡â‚¬Ð\u00A0Ñ•, Ð¡ÐƒÐ\u00A0Ñ—Ð\u00A0Â°Ð¡ÐƒÐ"
               "\u00A0Ñ‘Ð\u00A0Â±Ð\u00A0Ñ•.",
               "UTF-8 read as Windows-1251, then UTF-8 read as Windows-1252"},
        // Windows-1251 has no 0x98, the second byte of "ё" in UTF-8: the first
        // reading lost it, and it is put back as the one letter it can be.
        Sample{"Р\u00A0СџРЎР‚Р\u00A0С‘Р\u00A0Р†Р\u00A0ВµРЎвЂљ, Р\u00A0С”Р\u00A0В°Р\u00A0С” Р\u00A0Т‘Р\u00A0ВµР\u00A0В»Р"
               "\u00A0В°? Р\u00A0вЂ™РЎРѓРЎвЂ\uFFFD РЎвЂ¦Р\u00A0С•РЎР‚Р\u00A0С•РЎв‚¬Р\u00A0С•, РЎРѓР\u00A0С—Р\u00A0В°РЎРѓР"
               "\u00A0С‘Р\u00A0В±Р\u00A0С•.",
               "UTF-8 read as Windows-1251, then UTF-8 read as Windows-1251"},
        Sample{"РїГ·СЏв”ЂРїв•¦Рїв•ЎРїв•ЈСЏв”Њ, Рїв•ЁРїв•џРїв•Ё Рїв•ўРїв•ЈРїв•©Рїв•џ? Рїв–“СЏв”‚СЏв–’ СЏв”\uFFFDРїв•¬СЏв”ЂРїв•¬СЏв”¬Рїв•¬, "
               "СЏв”‚РїВ©Рїв•џСЏв”‚Рїв•¦Рїв•\u00A0Рїв•¬.",
               "UTF-8 read as KOI8-R, then UTF-8 read as Windows-1251"},
        Sample{"ГЏГ°ГЁГўГҐГІ, ГЄГ\u00A0ГЄ Г¤ГҐГ«Г\u00A0? Г‚Г±Вё ГµГ®Г°Г®ГёГ®, Г±ГЇГ\u00A0Г±ГЁГЎГ®.",
               "Windows-1251 read as Windows-1252, then UTF-8 read as Windows-1251"}));

// ---- every chain on real text ------------------------------------------------

std::string Corpus()
{
    std::ifstream file(std::string(RUCONV_CLI_DATA) + "/coreutils-ru.txt", std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

// About 1500 bytes of real prose, whole lines.
std::string Paragraph()
{
    const std::string text = Corpus();
    const std::size_t from = text.find('\n', 20'000) + 1;
    return text.substr(from, text.find('\n', from + 1500) + 1 - from);
}

constexpr Charset EightBit[] = {Charset::Win1251, Charset::Koi8R, Charset::Dos866, Charset::Win1252,
                                Charset::Latin1};
constexpr Charset Cyrillic[] = {Charset::Win1251, Charset::Koi8R, Charset::Dos866};

// Every chain of one and two wrong readings that starts from Russian text in
// UTF-8 or a Cyrillic page (a second reading of the page just read as would
// only repeat the first).
std::vector<std::vector<Step>> AllChains()
{
    std::vector<Step> firsts, seconds;
    for (const Charset readAs : EightBit) {
        firsts.push_back({Charset::Utf8, readAs});
        seconds.push_back({Charset::Utf8, readAs});
    }
    for (const Charset readAs : EightBit)
        for (const Charset written : EightBit)
            if (written != readAs) {
                seconds.push_back({written, readAs});
                if (std::find(std::begin(Cyrillic), std::end(Cyrillic), written) != std::end(Cyrillic))
                    firsts.push_back({written, readAs});
            }
    std::vector<std::vector<Step>> chains;
    for (const Step& first : firsts) {
        chains.push_back({first});
        for (const Step& second : seconds)
            if (second.written != first.readAs)
                chains.push_back({first, second});
    }
    return chains;
}

std::string Name(const std::vector<Step>& steps) { return cli::Describe(Chain{Charset::Utf8, steps}); }

TEST(RepairTest, EveryChainOfOneAndTwoIsUndoneOnRealText)
{
    const std::string original = Paragraph();
    ASSERT_GT(original.size(), 1400u);
    std::size_t tried = 0;
    for (const auto& chain : AllChains()) {
        const std::string damaged = Damage(original, chain);
        if (damaged.empty() || damaged == original)
            continue;  // a step the text cannot take, or a chain that changes nothing
        ++tried;
        SCOPED_TRACE(Name(chain));
        const auto r = Repair(damaged);
        EXPECT_EQ(r.verdict.kind, Verdict::Kind::Repaired);
        EXPECT_TRUE(SameButLost(r.text, original, r.lost));
    }
    EXPECT_GT(tried, 100u);
}

// Two readings that only move the letters among themselves and keep their
// case leave no sign behind: the words that read as no language's mark it.
TEST(RepairTest, TwoReadingsThatOnlyMoveLettersAreUndone)
{
    const std::string original = "ТИП составляется из одного или нескольких следующих спецификаций:\n"
                                 "  a          именованный символ, старший бит игнорируется\n"
                                 "  c          печатный символ или управляющая последовательность\n";
    for (const Step step : {Step{Charset::Koi8R, Charset::Win1251}, Step{Charset::Win1251, Charset::Koi8R}}) {
        const std::vector<Step> chain = {step, step};
        SCOPED_TRACE(Name(chain));
        const auto r = Repair(Damage(original, chain));
        EXPECT_EQ(r.verdict.kind, Verdict::Kind::Repaired);
        EXPECT_EQ(cli::Describe(r.verdict.chain), Name(chain));
        EXPECT_EQ(r.text, original);
    }
}

// A word alone on its line reads no better either way, however long: read
// twice as Windows-1251, "порядъчен." is "трфудсаеп.", and follows its file.
TEST(RepairTest, AWordAloneOnItsLineFollowsItsFile)
{
    // (KOI8-R's "ё" is Windows-1251's "Ј", which KOI8-R lacks for the second.)
    std::string original = "порядъчен.\n" + Paragraph();
    for (std::size_t at; (at = original.find("ё")) != std::string::npos;)
        original.replace(at, std::string("ё").size(), "е");
    const std::vector<Step> chain = {{Charset::Koi8R, Charset::Win1251}, {Charset::Koi8R, Charset::Win1251}};
    const auto r = Repair(Damage(original, chain));
    EXPECT_EQ(r.verdict.kind, Verdict::Kind::Repaired);
    EXPECT_EQ(r.text, original);
}

// Two readings of UTF-8 leave two or three marks a letter, so a sample of
// a hundred bytes holds a few letters only: they are enough.
TEST(RepairTest, AFewLettersReadTwiceAsUtf8AreEnough)
{
    const struct {
        std::string original;
        std::vector<Step> chain;
    } rows[] = {
        {"Да, всё.\n", {{Charset::Utf8, Charset::Dos866}, {Charset::Utf8, Charset::Koi8R}}},
        {"Окно\n", {{Charset::Utf8, Charset::Win1251}, {Charset::Utf8, Charset::Win1252}}},
        // "тХитХЦтХитЦС...": one word, its case flipped every three letters
        {"      задаван\n", {{Charset::Utf8, Charset::Dos866}, {Charset::Utf8, Charset::Dos866}}},
        // Latin letters typed for their Cyrillic twins are no Latin words.
        {"Прафiляваць ycе патокi г\n", {{Charset::Utf8, Charset::Dos866}, {Charset::Utf8, Charset::Koi8R}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(Name(row.chain));
        const auto r = Repair(Damage(row.original, row.chain));
        EXPECT_EQ(r.verdict.kind, Verdict::Kind::Repaired);
        EXPECT_EQ(r.text, row.original);
    }
}

// Latin text whose only characters above 127 are a few signs: two readings
// make a few Cyrillic letters of them ("ц┌б╚" for "«"), and another chain
// undoes them into letters as well as the right one into signs. Such text
// comes back as it was or is left as it is, never as letters glued to words.
TEST(RepairTest, SignsOfLatinTextReadTwiceAreNotMadeLetters)
{
    const std::string lines[] = {
        "This is one of many ways of doing «overlays» in GIMP.\n",
        "You can access this command from the image menubar through Edit → Paste.\n",
        "The «Layer» menu holds the commands of «layers» — and their masks.\n",
    };
    const std::vector<Step> chains[] = {
        {{Charset::Utf8, Charset::Win1252}, {Charset::Utf8, Charset::Koi8R}},
        {{Charset::Utf8, Charset::Iso8859_5}, {Charset::Utf8, Charset::Koi8R}},
        {{Charset::Utf8, Charset::Win1251}, {Charset::Utf8, Charset::Dos866}},
    };
    for (const auto& line : lines)
        for (const auto& chain : chains) {
            const std::string damaged = Damage(line, chain);
            if (damaged.empty())
                continue;
            SCOPED_TRACE(Name(chain) + ": " + damaged);
            const auto r = Repair(damaged);
            EXPECT_TRUE(r.text == line || r.text == damaged) << r.text;
            if (r.text != line) {
                EXPECT_NE(r.verdict.kind, Verdict::Kind::Repaired);
            }
        }
}

// The last reading undone as ISO-8859-1 gives the text undone as
// Windows-1252 but for the letters the other puts back: no rival to it.
TEST(RepairTest, AReadingThatOnlyLosesMoreIsNoRival)
{
    const std::string original = "Праверка існавання абнаўленняў\n";
    const std::vector<Step> chain = {{Charset::Win1251, Charset::Win1252}, {Charset::Utf8, Charset::Win1252}};
    const auto r = Repair(Damage(original, chain));
    EXPECT_EQ(r.verdict.kind, Verdict::Kind::Repaired);
    EXPECT_EQ(cli::Describe(r.verdict.chain), Name(chain));
    EXPECT_EQ(r.text, original);
}

// CP866 read as Windows-1251 makes "Д" "„", which Windows-1252 has too
// but ISO-8859-1 has not: read as ISO-8859-1 and then as Windows-1251 gives
// the same text, but for the line of "„", which it cannot take back. It is
// no rival either.
TEST(RepairTest, AReadingThatCannotTakeBackALineIsNoRival)
{
    const std::string original = "правками отдельных проверочных пакетов (keepalive\nprobes). Да\n";
    const std::vector<Step> chain = {{Charset::Dos866, Charset::Win1251}};
    const auto r = Repair(Damage(original, chain));
    EXPECT_EQ(r.verdict.kind, Verdict::Kind::Repaired);
    EXPECT_EQ(cli::Describe(r.verdict.chain), Name(chain));
    EXPECT_EQ(r.text, original);
}

// Windows-1251 read as KOI8-R swaps the cases: a heading in capitals, or a
// rare word, may read better damaged ("сбнд", "ДЧИЛ"), and still follows
// its file; so does a line of a letter or two ("ла" for "МБ", "И" for "й").
TEST(RepairTest, ALineThatReadsBetterDamagedFollowsItsFile)
{
    for (const std::string line : {"УВОД\n", "дюйм\n", "%.*f МБ\n", "й\n"}) {
        SCOPED_TRACE(line);
        const std::string original = line + Paragraph();
        const auto r = Repair(Damage(original, {{Charset::Win1251, Charset::Koi8R}}));
        EXPECT_EQ(r.verdict.kind, Verdict::Kind::Repaired);
        EXPECT_EQ(r.text, original);
    }
}

// Mac Cyrillic has signs where Windows-1251 has most capitals: read so,
// lines that start with a capital lose a letter each ("ѕартициЉа",
// "“ип"), which costs less than a letter, yet the common page is right.
TEST(RepairTest, ARivalThatReadsCapitalsAsSignsLoses)
{
    const std::string original = "Партиција\nТип на содржина\nИзвор\n";
    const std::vector<Step> chain = {{Charset::Win1251, Charset::Koi8R}};
    const auto r = Repair(Damage(original, chain));
    EXPECT_EQ(r.verdict.kind, Verdict::Kind::Repaired);
    EXPECT_EQ(cli::Describe(r.verdict.chain), Name(chain));
    EXPECT_EQ(r.text, original);
}

// Decoders differ in what they do with a byte their page lacks: U+FFFD,
// nothing, or "?". In UTF-8 read as Windows-1252 that byte is the second of
// some letters: with one letter possible it comes back, with more it is lost.
TEST(RepairTest, BytesLostInAnyManner)
{
    const std::string original = Paragraph();
    for (const Loss loss : {Loss::Replace, Loss::Drop, Loss::Question}) {
        SCOPED_TRACE(static_cast<int>(loss));
        const auto r = Repair(Damage(original, {{Charset::Utf8, Charset::Win1252}}, loss));
        EXPECT_EQ(cli::Describe(r.verdict.chain), "UTF-8 read as Windows-1252");
        EXPECT_TRUE(SameButLost(r.text, original, r.lost));
        EXPECT_GT(r.lost, 0u) << "с and я share their lead byte with э";
    }
}

// ---- right text ------------------------------------------------------------

// Also with lines of one capital letter, as a manual page's markup or a list
// has them: read back through a wrong page such a letter becomes a quote or
// a dash, which costs less than a word of one letter, yet tells nothing.
TEST(RepairTest, RightTextIsLeftByteForByte)
{
    const std::string texts[] = {
        Paragraph(),
        Paragraph() + ".IR В [ //TRANSLIT ]\nС\n.B Т\nУ\nД\n.IR В ]\nХ\nЧ\n",
    };
    for (const std::string& text : texts) {
        const struct {
            std::string bytes;
            Charset asIs;
        } rows[] = {{text, Charset::Utf8},
                    {InPage(text, Charset::Win1251), Charset::Win1251},
                    {InPage(text, Charset::Koi8R), Charset::Koi8R},
                    {InPage(text, Charset::Dos866), Charset::Dos866}};
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(recode::DisplayName(row.asIs)) + (&text == texts ? "" : ", lone capitals"));
            const auto r = Repair(row.bytes);
            EXPECT_EQ(r.verdict.kind, Verdict::Kind::Right);
            EXPECT_EQ(r.verdict.asIs, row.asIs);
            EXPECT_TRUE(r.text == row.bytes);
            // Into UTF-8 when asked.
            EXPECT_TRUE(Repair(row.bytes, Charset::Utf8).text == text);
        }
    }
}

// The repair marks what lost bytes leave open with numbers of its own; the
// text's own characters, those of the private-use planes too, are never
// taken for them.
TEST(RepairTest, PrivateUseCharactersAreCharactersLikeAnyOther)
{
    const std::string text = Paragraph() + "Знак \U000F0000 и знаки \U000EFFFF, \U0010FFFD в тексте.\n";
    EXPECT_TRUE(Repair(text).text == text);
    const auto r = Repair(Damage(text, {{Charset::Utf8, Charset::Win1251}}));
    EXPECT_EQ(r.verdict.kind, Verdict::Kind::Repaired);
    EXPECT_TRUE(r.text == text);
}

// Left as it is; with a target, only converted ("?" for what it lacks).
TEST(RepairTest, TooLittleEvidenceChangesNothing)
{
    const struct {
        std::string text;
        std::string inKoi8;
    } rows[] = {
        {"Ïðèâåò\n", "??????\n"},  // six letters
        {"Grüße aus Köln, schöne Ferien für alle.\n", "Gr??e aus K?ln, sch?ne Ferien f?r alle.\n"},  // no Russian
        {"plain ASCII, nothing above 127\n", "plain ASCII, nothing above 127\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        for (const auto target : {std::optional<Charset>{}, std::optional<Charset>{Charset::Utf8}}) {
            const auto r = Repair(row.text, target);
            EXPECT_NE(r.verdict.kind, Verdict::Kind::Repaired);
            EXPECT_NE(r.verdict.kind, Verdict::Kind::Right);
            EXPECT_EQ(r.text, row.text);
        }
        const auto r = Repair(row.text, Charset::Koi8R);
        EXPECT_NE(r.verdict.kind, Verdict::Kind::Repaired);
        EXPECT_EQ(r.text, row.inKoi8);
        EXPECT_EQ(r.linesRepaired, 0u);
    }
}

// Real lines of the kinds that a judgement line by line misread: author
// lines, initials, headings in capitals, other Cyrillic languages, table
// rows, units. Each comes out as it went in, alone and after a paragraph of
// right text, in UTF-8 and in every page that holds it.
TEST(RepairTest, RightLinesOfEveryKindAreLeftAsTheyAre)
{
    const std::string lines[] = {
        "-- Гюго\n",
        "-- Т.Пэн\n",
        "-- О. Уайльд\n",
        "Увімкнені функції:\n",
        "Вы можете изменить этот параметр позже.\n-- А. С. Пушкин\n",
        "ВНИМАНИЕ: ПРОГРАММА ПОСТАВЛЯЕТСЯ БЕЗ ГАРАНТИЙ\n",
        "РЭЖЫМ ПРАЦЫ\n",
        "| Имя | Размер | Дата |\n|-----|--------|------|\n| ls  | 5 КиБ  | 2020 |\n",
        "Свободно 5 ГиБ из 10 ГиБ, 3 кВт·ч\n",
        "Програма для обробки зображень. Ўсе правы абаронены.\n",
        "Српски језик: ђак, љубав, њива, ћуп, џеп.\n",
        "║Имя║Фамилия║\n",
        "Размножыць сэґмэнт ґрадыента\n",       // Belarusian in its classical spelling
        "Война и миръ, и весь міръ съ нимъ.\n",  // Russian of the old spelling
        "Т. е. «так называемый» — см. выше.\n",
    };
    for (const std::string& line : lines) {
        for (const std::string& text : {line, Paragraph() + line}) {
            for (const Charset page : {Charset::Utf8, Charset::Win1251, Charset::Koi8R, Charset::Dos866}) {
                std::string bytes;
                if (!Encode(FromUtf8(text), page, bytes))
                    continue;
                SCOPED_TRACE(std::string(recode::DisplayName(page)) + ": " + line);
                const auto r = Repair(bytes);
                EXPECT_NE(r.verdict.kind, Verdict::Kind::Repaired) << cli::Describe(r.verdict.chain);
                EXPECT_TRUE(r.text == bytes) << r.text;
            }
        }
    }
}

// UTF-8 read as Windows-1252 loses 0x81 0x8D 0x8F 0x90 0x9D: с, э and я
// share their lead byte, and so do А, Н and Ё. The letter that makes the
// only word of the line's language comes back; where two do, the one that
// reads far best between its neighbours; where none does, U+FFFD. A word
// that only a spelling dictionary knows decides where no word of real text
// fits and its letter pairs agree.
TEST(RepairTest, LostLettersComeBackFromTheirNeighbours)
{
    const std::string russian = "Это строка, в которой есть слово ";
    const struct {
        std::string before;
        const char* word;
        const char* back;
        const char* after;
    } rows[] = {
        {russian, "мягких", "мягких", " и другие слова.\n"},
        {russian, "Нельзя", "Нельзя", " и другие слова.\n"},
        {russian, "масса", "масса", " и другие слова.\n"},  // two lost, one word
        {russian, "этих", "этих", " и другие слова.\n"},    // "стих" too: the neighbours
        {russian, "фасса", "фа\uFFFD\uFFFDа", " и другие слова.\n"},  // no word, each a lost neighbour
        {"Това е ", "България", "България", " и нейната история, която е дълга.\n"},
        {"Оновлення ", "системи", "системи", " доступне для завантаження.\n"},
        {"Ова је ", "српски", "српски", " језик и његова историја је стара.\n"},
        // Words that no text of the corpus has, but a spelling dictionary does.
        {"Гэта радок, у якім ёсць слова ", "вестыбюль", "вестыбюль", " і іншыя словы.\n"},
        {"Гэта радок, у якім ёсць слова ", "белетрысткі", "белетрысткі", " і іншыя словы.\n"},
        {"Това е ред, в който има думата ", "простъпки", "простъпки", " и други думи.\n"},
        {"Това е ред, в който има думата ", "сгоделите", "сгоделите", " и други думи.\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.word);
        const std::string line = row.before + row.word + row.after;
        const std::string want = row.before + row.back + row.after;
        for (const Loss loss : {Loss::Replace, Loss::Drop}) {
            const auto r = Repair(Damage(line, {{Charset::Utf8, Charset::Win1252}}, loss));
            EXPECT_EQ(r.verdict.kind, Verdict::Kind::Repaired);
            EXPECT_EQ(r.text, want);
        }
    }
}

// A text may begin inside a word (a piece cut from a longer one): its first
// word may be the end of a longer one, so a lost letter of it comes back
// only where the word is long; the first word of a line after a line feed,
// and of a piece of a long line after one that ended in a line feed, are
// whole. "сти" of "части" is no "эти", "ям" no "см".
TEST(RepairTest, AWordACutMayHaveBegunKeepsItsLostLetterLost)
{
    const std::string rest = " и другие слова в этой строке, которую мы читаем.\n";
    const struct {
        const char* before;  // whole lines before the one that begins so
        const char* word;
        const char* back;
    } rows[] = {
        {"", "сти", "\uFFFDти"},
        {"", "ям", "\uFFFDм"},
        {"", "системы", "системы"},
        {"Первая строка.\n", "эти", "эти"},
    };
    const std::vector<Step> chain{{Charset::Utf8, Charset::Win1252}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.word);
        const auto r = Repair(Damage(std::string(row.before) + row.word + rest, chain));
        ASSERT_EQ(r.verdict.kind, Verdict::Kind::Repaired);
        const std::string want = std::string(row.before) + row.back;
        EXPECT_EQ(r.text.substr(0, want.size()), want);
    }
    // After a piece of a long line cut where no line feed is, and after
    // one that ended in a line feed.
    const struct {
        const char* before;
        const char* word;
        const char* back;
    } pieces[] = {
        {"Этот кусок длинной строки обрезан посреди слова ча", "сти", "ча\uFFFDти и"},
        {"Это строка, в которой есть слово мягких и другие.\n", "эти", "\nэти и"},
    };
    for (const auto& row : pieces) {
        SCOPED_TRACE(row.word);
        const std::string before = Damage(row.before, chain), line = Damage(row.word + rest, chain);
        const auto verdict = recode::repair::Judge(before + line);
        ASSERT_EQ(verdict.kind, Verdict::Kind::Repaired);
        recode::repair::Repairer repairer(verdict, Charset::Utf8);
        std::string out;
        repairer.Line(before, out);
        repairer.Line(line, out);
        EXPECT_NE(out.find(row.back), std::string::npos) << out;
    }
}

// What lost bytes leave open is kept from line to line and from text to
// text, by the byte before it and by what it may have been: texts that
// lost different bytes, repaired one after another, come out as each does
// first in a thread of its own.
TEST(RepairTest, TextsThatLostDifferentBytesComeOutAlikeInAnyOrder)
{
    // (И is the letter that Windows-1251 loses a byte of.)
    const std::string original = Paragraph() + "И вот Иван Ильич вернулся.\n";
    std::vector<std::string> texts;
    for (const Loss loss : {Loss::Replace, Loss::Drop, Loss::Question})
        for (const std::vector<Step>& steps : std::vector<std::vector<Step>>{
                 {{Charset::Utf8, Charset::Win1252}},
                 {{Charset::Utf8, Charset::Win1251}},
                 {{Charset::Utf8, Charset::Win1251}, {Charset::Win1251, Charset::Win1252}},
                 {{Charset::Utf8, Charset::Win1252}, {Charset::Utf8, Charset::Win1252}},
             })
            if (const std::string text = Damage(original, steps, loss); !text.empty())
                texts.push_back(text);
    ASSERT_GE(texts.size(), 8u);
    std::vector<recode::repair::Result> alone(texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i)
        std::thread([&] { alone[i] = Repair(texts[i]); }).join();
    for (const bool backwards : {false, true})
        for (std::size_t k = 0; k < texts.size(); ++k) {
            const std::size_t i = backwards ? texts.size() - 1 - k : k;
            SCOPED_TRACE(i);
            const auto r = Repair(texts[i]);
            EXPECT_EQ(r.verdict.chain, alone[i].verdict.chain);
            EXPECT_EQ(r.text, alone[i].text);
            EXPECT_EQ(r.lost, alone[i].lost);
        }
}

// A short word within a sentence whose capital was lost is mostly a name or
// an abbreviation that no list holds: its capital stays lost, though
// another letter makes a word of it ("Ао" is no "Но"). A longer one, and a
// short one that begins a sentence, come back.
TEST(RepairTest, AShortNameWithinASentenceKeepsItsLostCapitalLost)
{
    const struct {
        const char* text;
        const char* back;
    } rows[] = {
        {"Это строка, в которой есть имя Ао и другие слова.\n",
         "Это строка, в которой есть имя \uFFFDо и другие слова.\n"},
        {"Это строка, в которой есть имя Анна и другие слова.\n",
         "Это строка, в которой есть имя Анна и другие слова.\n"},
        {"Первая строка. Ни слова больше, и другие слова.\n", "Первая строка. Ни слова больше, и другие слова.\n"},
        {"Это строка.\nНе надо, и другие слова.\n", "Это строка.\nНе надо, и другие слова.\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        const auto r = Repair(Damage(row.text, {{Charset::Utf8, Charset::Win1252}}));
        ASSERT_EQ(r.verdict.kind, Verdict::Kind::Repaired);
        EXPECT_EQ(r.text, row.back);
    }
}

// An accelerator's mark inside a word ("Со_хранить", "&Файл", "~Вид")
// parts it in two that are no words alone: the word is looked up whole.
TEST(RepairTest, AWordWithAnAcceleratorInsideIsLookedUpWhole)
{
    const std::string before = "Это строка меню, в которой есть пункт ", after = " и другие слова.\n";
    for (const char* word : {"На_стройки", "Э_кспорт", "Пос_ле", "сто_имость", "Нас&тройки", "Ис~тория"}) {
        SCOPED_TRACE(word);
        const auto r = Repair(Damage(before + word + after, {{Charset::Utf8, Charset::Win1252}}));
        ASSERT_EQ(r.verdict.kind, Verdict::Kind::Repaired);
        EXPECT_EQ(r.text, before + word + after);
    }
}

// A four-byte character whose byte was dropped could be one of several:
// it is counted lost, never made into another one. Where U+FFFD holds the
// byte's place, it comes back.
TEST(RepairTest, AFourByteCharacterThatLostAByteIsCounted)
{
    const std::string text = Paragraph() + "Смайлик \U0001F600 в строке.\n";
    for (const Loss loss : {Loss::Replace, Loss::Drop}) {
        const auto r = Repair(Damage(text, {{Charset::Utf8, Charset::Win1251}}, loss));
        ASSERT_EQ(r.verdict.kind, Verdict::Kind::Repaired);
        EXPECT_EQ(r.text.find("\U0001F018"), std::string::npos);
        EXPECT_TRUE(SameButLost(r.text, text, r.lost));
        EXPECT_EQ(r.lost, loss == Loss::Drop ? 1u : 0u);
    }
}

// A line of damaged text longer than the 1 MiB a repair takes at a time,
// with no ASCII byte in it, is cut between two of its characters.
TEST(RepairTest, ALongLineIsCutBetweenCharacters)
{
    std::string word;
    for (const char* w : {"длинная", "строка", "безпробелов", "испорченная"})
        word += w;
    std::string original;
    while (original.size() < (1u << 20) + 5000)
        original += word;
    const std::string damaged = Damage(original, {{Charset::Utf8, Charset::Win1251}});
    const auto verdict = recode::repair::Judge(damaged);
    ASSERT_EQ(verdict.kind, Verdict::Kind::Repaired);
    recode::repair::Repairer repairer(verdict, Charset::Utf8);
    std::string out;
    std::string_view rest = damaged;
    while (rest.size() > (1u << 20)) {
        const std::size_t cut = repairer.CutPoint(rest.substr(0, 1u << 20));
        repairer.Line(rest.substr(0, cut), out);
        rest.remove_prefix(cut);
    }
    repairer.Line(rest, out);
    EXPECT_EQ(repairer.Lost(), 0u);
    EXPECT_TRUE(out == original);
}

// ---- line by line --------------------------------------------------------------

TEST(RepairTest, OnlyTheBrokenLinesOfAFileAreRepaired)
{
    const std::vector<Step> chain{{Charset::Utf8, Charset::Win1251}};
    const std::string lines[] = {
        "Этот файл собран из двух частей.\n",
        "Первая часть была прочитана неверно.\n",
        "Да.\n",  // too short to tell alone: goes with the file
        "Вторая часть пришла в порядке и такой осталась.\n",
        "English lines stay as they are.\n",
    };
    const bool broken[] = {true, true, true, false, false};
    std::string input, expected;
    for (std::size_t i = 0; i < std::size(lines); ++i) {
        input += broken[i] ? Damage(lines[i], chain) : lines[i];
        expected += lines[i];
    }
    // More broken lines than right ones, so that the short one follows them.
    input = Damage(lines[0], chain) + input;
    expected = lines[0] + expected;
    const auto r = Repair(input);
    EXPECT_EQ(r.verdict.kind, Verdict::Kind::Repaired);
    EXPECT_EQ(r.text, expected);
    EXPECT_EQ(r.linesRepaired, 4u);
}

// Right text is told right from the lines that carry a chain's marks
// alone, where those lines together could not establish it: a single
// damaged line among right ones still can, a right line that a chain makes
// read better ("ХамУ" for "Хаму", a pun) cannot, nor can a damaged name.
TEST(RepairTest, OneDamagedLineAmongRightOnesIsEnough)
{
    const std::string head = "Этот файл собран из двух частей.\nВторая пришла в порядке.\n";
    const std::string line = "Первая часть была прочитана неверно, и её надо вернуть.\n";
    const struct {
        std::string tail;
        std::string expected;
        bool repaired;
    } rows[] = {
        {"ХамУ на Руси жить хорошо.\n", "ХамУ на Руси жить хорошо.\n", false},
        {"\t\t-- Евгений Кащеев\n", "\t\t-- Евгений Кащеев\n", false},
        {Damage(line, {{Charset::Utf8, Charset::Win1251}}), line, true},
        {Damage(line, {{Charset::Utf8, Charset::Koi8R}}), line, true},
        {Damage(line, {{Charset::Win1251, Charset::Koi8R}}), line, true},
        {Damage(line, {{Charset::Utf8, Charset::Win1251}, {Charset::Utf8, Charset::Win1251}}), line, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.tail);
        const auto r = Repair(head + row.tail);
        EXPECT_EQ(r.verdict.kind, row.repaired ? Verdict::Kind::Repaired : Verdict::Kind::Right);
        EXPECT_TRUE(r.text == head + row.expected) << r.text;
    }
}

TEST(RepairTest, LinesInTwoPagesComeOutInOne)
{
    const std::string first = "Первая строка записана в кодировке KOI8-R.\n";
    const std::string second = "Вторая строка и третья записаны в Windows-1251.\n";
    const std::string third = "Так бывает, когда файл собирают из кусков.\n";
    const auto r = Repair(InPage(first, Charset::Koi8R) + InPage(second, Charset::Win1251) +
                          InPage(third, Charset::Win1251));
    EXPECT_EQ(r.verdict.kind, Verdict::Kind::Repaired);
    EXPECT_EQ(r.text, first + second + third);
}

// ---- what comes out ------------------------------------------------------------

TEST(RepairTest, AnEightBitTargetCountsWhatItCannotHold)
{
    const std::string original = "«Привет», — сказал он, и все засмеялись.\n";
    const auto r = Repair(Damage(original, {{Charset::Utf8, Charset::Win1251}}), Charset::Koi8R);
    EXPECT_EQ(r.verdict.kind, Verdict::Kind::Repaired);
    // KOI8-R has no « » —.
    EXPECT_EQ(r.text, InPage("?Привет?, ? сказал он, и все засмеялись.\n", Charset::Koi8R));
    EXPECT_EQ(r.unwritable, 3u);
}

// A stray byte does not keep the rest of its line from being repaired.
TEST(RepairTest, BytesThatAreNoUtf8ComeOutAsReplacements)
{
    const std::vector<Step> chain{{Charset::Utf8, Charset::Win1251}};
    const std::string line = "и эта строка тоже вернётся целой.\n";
    const std::string input = Damage(Paragraph(), chain) + "broken \xD0 and \xFF here\n\xD0" + Damage(line, chain);
    const auto r = Repair(input);
    ASSERT_EQ(r.verdict.kind, Verdict::Kind::Repaired);
    const std::string tail = "broken \uFFFD and \uFFFD here\n\uFFFD" + line;
    EXPECT_EQ(r.text.substr(r.text.size() - tail.size()), tail);
    EXPECT_EQ(r.lost, 3u);
}

} // namespace
