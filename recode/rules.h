#pragma once
// The direction codes and the translation of one byte code.
// The 66 Cyrillic letters А..я, Ё and ё move between the code pages; every
// other code passes through unchanged, with one exception: DOS to KOI8 turns
// the DOS pseudo-graphics into spaces. Every rule is derived here, at compile
// time, from the one table of the letters' codes below.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace recode {

// The numbers are stored by the window, so they are fixed.
enum Direction : std::int16_t {
    W_U = 1,  // Windows 1251 -> KOI8-R
    U_W = 2,  // KOI8-R -> Windows 1251
    W_D = 3,  // Windows 1251 -> DOS 866
    U_D = 4,  // KOI8-R -> DOS 866
    D_U = 5,  // DOS 866 -> KOI8-R
    D_W = 6,  // DOS 866 -> Windows 1251
};

inline constexpr Direction AllDirections[] = {W_U, U_W, W_D, U_D, D_U, D_W};

// "W_U" ... "D_W"; "" for a value outside 1..6.
constexpr std::string_view DirectionName(Direction direction)
{
    switch (direction) {
    case W_U: return "W_U";
    case U_W: return "U_W";
    case W_D: return "W_D";
    case U_D: return "U_D";
    case D_U: return "D_U";
    case D_W: return "D_W";
    }
    return "";
}

enum class CodePage { Win1251, Koi8R, Dos866 };

// For a direction 1..6.
constexpr CodePage SourceOf(Direction direction)
{
    switch (direction) {
    case W_U: case W_D: return CodePage::Win1251;
    case U_W: case U_D: return CodePage::Koi8R;
    default: return CodePage::Dos866;
    }
}

constexpr CodePage TargetOf(Direction direction)
{
    switch (direction) {
    case U_W: case D_W: return CodePage::Win1251;
    case W_U: case D_U: return CodePage::Koi8R;
    default: return CodePage::Dos866;
    }
}

// A letter's code in each page.
struct LetterCodes {
    std::uint8_t win, koi, dos;
    constexpr std::uint8_t In(CodePage page) const
    {
        return page == CodePage::Win1251 ? win : page == CodePage::Koi8R ? koi : dos;
    }
};

// Windows 1251, KOI8-R, DOS 866.
inline constexpr LetterCodes Letters[66] = {
    {192, 225, 128}, {224, 193, 160},  // А а
    {193, 226, 129}, {225, 194, 161},  // Б б
    {194, 247, 130}, {226, 215, 162},  // В в
    {195, 231, 131}, {227, 199, 163},  // Г г
    {196, 228, 132}, {228, 196, 164},  // Д д
    {197, 229, 133}, {229, 197, 165},  // Е е
    {168, 179, 240}, {184, 163, 241},  // Ё ё
    {198, 246, 134}, {230, 214, 166},  // Ж ж
    {199, 250, 135}, {231, 218, 167},  // З з
    {200, 233, 136}, {232, 201, 168},  // И и
    {201, 234, 137}, {233, 202, 169},  // Й й
    {202, 235, 138}, {234, 203, 170},  // К к
    {203, 236, 139}, {235, 204, 171},  // Л л
    {204, 237, 140}, {236, 205, 172},  // М м
    {205, 238, 141}, {237, 206, 173},  // Н н
    {206, 239, 142}, {238, 207, 174},  // О о
    {207, 240, 143}, {239, 208, 175},  // П п
    {208, 242, 144}, {240, 210, 224},  // Р р
    {209, 243, 145}, {241, 211, 225},  // С с
    {210, 244, 146}, {242, 212, 226},  // Т т
    {211, 245, 147}, {243, 213, 227},  // У у
    {212, 230, 148}, {244, 198, 228},  // Ф ф
    {213, 232, 149}, {245, 200, 229},  // Х х
    {214, 227, 150}, {246, 195, 230},  // Ц ц
    {215, 254, 151}, {247, 222, 231},  // Ч ч
    {216, 251, 152}, {248, 219, 232},  // Ш ш
    {217, 253, 153}, {249, 221, 233},  // Щ щ
    {218, 255, 154}, {250, 223, 234},  // Ъ ъ
    {219, 249, 155}, {251, 217, 235},  // Ы ы
    {220, 248, 156}, {252, 216, 236},  // Ь ь
    {221, 252, 157}, {253, 220, 237},  // Э э
    {222, 224, 158}, {254, 192, 238},  // Ю ю
    {223, 241, 159}, {255, 209, 239},  // Я я
};

// A slip in the table would make two letters one.
constexpr bool EachCodeOnce()
{
    for (const CodePage page : {CodePage::Win1251, CodePage::Koi8R, CodePage::Dos866}) {
        std::array<bool, 256> seen{};
        for (const LetterCodes& letter : Letters) {
            if (seen[letter.In(page)])
                return false;
            seen[letter.In(page)] = true;
        }
    }
    return true;
}
static_assert(EachCodeOnce());

// Something made for each direction, kept at 0 for every value outside 1..6,
// so a lookup needs just this one guard.
template <class T>
struct PerDirection {
    std::array<T, 7> entries{};
    constexpr const T& operator[](Direction direction) const
    {
        const auto index = static_cast<std::size_t>(direction);
        return index < entries.size() ? entries[index] : entries[0];
    }
};

template <class Make>
constexpr auto MakePerDirection(Make make)
{
    PerDirection<decltype(make(W_U))> made;
    for (std::size_t d = 0; d < made.entries.size(); ++d)
        made.entries[d] = make(static_cast<Direction>(d));
    return made;
}

// The new code of every code 0..255.
using RuleTable = std::array<std::uint8_t, 256>;

// The identity for a value outside 1..6.
constexpr RuleTable MakeRuleTable(Direction direction)
{
    RuleTable table{};
    for (std::size_t code = 0; code < table.size(); ++code)
        table[code] = static_cast<std::uint8_t>(code);
    if (DirectionName(direction).empty())
        return table;
    for (const LetterCodes& letter : Letters)
        table[letter.In(SourceOf(direction))] = letter.In(TargetOf(direction));
    // KOI8-R has no place for the DOS pseudo-graphics at these codes.
    if (direction == D_U)
        for (std::size_t code = 176; code <= 223; ++code)
            table[code] = ' ';
    return table;
}

inline constexpr PerDirection<RuleTable> RuleTables = MakePerDirection(MakeRuleTable);

// code is 0..255; so is the result. A direction outside 1..6 changes nothing.
constexpr std::int16_t RecodeByte(Direction direction, std::int16_t code)
{
    if (code < 0 || code > 255)
        return code;
    return RuleTables[direction][static_cast<std::size_t>(code)];
}

} // namespace recode
