#pragma once
// The direction codes and the translation of one byte code.
// Only the 64 Cyrillic letters А..я move between the code pages; Ё, ё and every
// other code pass through unchanged, with one exception: DOS to KOI8 turns the
// DOS pseudo-graphics into spaces.

#include <cstdint>
#include <string_view>

namespace recode {

// The numbers are stored by the window and compared (< 5 means the source keeps
// all its letters at 192..255), so they are fixed.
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

// Each rule is handed out == code and overwrites it only for the codes it lists.

constexpr void WinToKoi(std::int16_t code, std::int16_t& out)
{
    if (code == 192 || code == 193 || (code >= 200 && code <= 207)) { out = code + 33; return; }
    if (code >= 208 && code <= 211) { out = code + 34; return; }
    if (code == 224 || code == 225 || (code >= 232 && code <= 239)) { out = code - 31; return; }
    if (code >= 240 && code <= 243) { out = code - 30; return; }
    switch (code) {
        case 194: out = 247; break; case 195: out = 231; break; case 196: out = 228; break;
        case 197: out = 229; break; case 198: out = 246; break; case 199: out = 250; break;
        case 212: out = 230; break; case 213: out = 232; break; case 214: out = 227; break;
        case 215: out = 254; break; case 216: out = 251; break; case 217: out = 253; break;
        case 218: out = 255; break; case 219: out = 249; break; case 220: out = 248; break;
        case 221: out = 252; break; case 222: out = 224; break; case 223: out = 241; break;
        case 226: out = 215; break; case 227: out = 199; break; case 228: out = 196; break;
        case 229: out = 197; break; case 230: out = 214; break; case 231: out = 218; break;
        case 244: out = 198; break; case 245: out = 200; break; case 246: out = 195; break;
        case 247: out = 222; break; case 248: out = 219; break; case 249: out = 221; break;
        case 250: out = 223; break; case 251: out = 217; break; case 252: out = 216; break;
        case 253: out = 220; break; case 254: out = 192; break; case 255: out = 209; break;
    default: break;
    }
}

constexpr void KoiToWin(std::int16_t code, std::int16_t& out)
{
    if (code == 193 || code == 194 || (code >= 201 && code <= 208)) { out = code + 31; return; }
    if (code >= 210 && code <= 213) { out = code + 30; return; }
    if (code == 225 || code == 226 || (code >= 233 && code <= 240)) { out = code - 33; return; }
    if (code >= 242 && code <= 245) { out = code - 34; return; }
    switch (code) {
        case 192: out = 254; break; case 195: out = 246; break; case 196: out = 228; break;
        case 197: out = 229; break; case 198: out = 244; break; case 199: out = 227; break;
        case 200: out = 245; break; case 209: out = 255; break; case 214: out = 230; break;
        case 215: out = 226; break; case 216: out = 252; break; case 217: out = 251; break;
        case 218: out = 231; break; case 219: out = 248; break; case 220: out = 253; break;
        case 221: out = 249; break; case 222: out = 247; break; case 223: out = 250; break;
        case 224: out = 222; break; case 227: out = 214; break; case 228: out = 196; break;
        case 229: out = 197; break; case 230: out = 212; break; case 231: out = 195; break;
        case 232: out = 213; break; case 241: out = 223; break; case 246: out = 198; break;
        case 247: out = 194; break; case 248: out = 220; break; case 249: out = 219; break;
        case 250: out = 199; break; case 251: out = 216; break; case 252: out = 221; break;
        case 253: out = 217; break; case 254: out = 215; break; case 255: out = 218; break;
    default: break;
    }
}

constexpr void WinToDos(std::int16_t code, std::int16_t& out)
{
    if (code >= 192 && code <= 239) { out = code - 64; return; }
    if (code >= 240 && code <= 255) { out = code - 16; return; }
}

constexpr void KoiToDos(std::int16_t code, std::int16_t& out)
{
    if (code == 193 || code == 194 || (code >= 201 && code <= 208)) { out = code - 33; return; }
    if (code >= 210 && code <= 213) { out = code + 14; return; }
    if (code == 225 || code == 226 || (code >= 233 && code <= 240)) { out = code - 97; return; }
    if (code >= 242 && code <= 245) { out = code - 98; return; }
    switch (code) {
        case 192: out = 238; break; case 195: out = 230; break; case 196: out = 164; break;
        case 197: out = 165; break; case 198: out = 228; break; case 199: out = 163; break;
        case 200: out = 229; break; case 209: out = 239; break; case 214: out = 166; break;
        case 215: out = 162; break; case 216: out = 236; break; case 217: out = 235; break;
        case 218: out = 167; break; case 219: out = 232; break; case 220: out = 237; break;
        case 221: out = 233; break; case 222: out = 231; break; case 223: out = 234; break;
        case 224: out = 158; break; case 227: out = 150; break; case 228: out = 132; break;
        case 229: out = 133; break; case 230: out = 148; break; case 231: out = 131; break;
        case 232: out = 149; break; case 241: out = 159; break; case 246: out = 134; break;
        case 247: out = 130; break; case 248: out = 156; break; case 249: out = 155; break;
        case 250: out = 135; break; case 251: out = 152; break; case 252: out = 157; break;
        case 253: out = 153; break; case 254: out = 151; break; case 255: out = 154; break;
    default: break;
    }
}

constexpr void DosToKoi(std::int16_t code, std::int16_t& out)
{
    if (code == 128 || code == 129 || (code >= 136 && code <= 143)) { out = code + 97; return; }
    if (code >= 144 && code <= 147) { out = code + 98; return; }
    if (code == 160 || code == 161 || (code >= 168 && code <= 175)) { out = code + 33; return; }
    if (code >= 224 && code <= 227) { out = code - 14; return; }
    // KOI8-R has no place for the DOS pseudo-graphics at these codes.
    if (code >= 176 && code <= 223) { out = 32; return; }
    switch (code) {
        case 130: out = 247; break; case 131: out = 231; break; case 132: out = 228; break;
        case 133: out = 229; break; case 134: out = 246; break; case 135: out = 250; break;
        case 148: out = 230; break; case 149: out = 232; break; case 150: out = 227; break;
        case 151: out = 254; break; case 152: out = 251; break; case 153: out = 253; break;
        case 154: out = 255; break; case 155: out = 249; break; case 156: out = 248; break;
        case 157: out = 252; break; case 158: out = 224; break; case 159: out = 241; break;
        case 162: out = 215; break; case 163: out = 199; break; case 164: out = 196; break;
        case 165: out = 197; break; case 166: out = 214; break; case 167: out = 218; break;
        case 228: out = 198; break; case 229: out = 200; break; case 230: out = 195; break;
        case 231: out = 222; break; case 232: out = 219; break; case 233: out = 221; break;
        case 234: out = 223; break; case 235: out = 217; break; case 236: out = 216; break;
        case 237: out = 220; break; case 238: out = 192; break; case 239: out = 209; break;
    default: break;
    }
}

constexpr void DosToWin(std::int16_t code, std::int16_t& out)
{
    if (code >= 128 && code <= 175) { out = code + 64; return; }
    if (code >= 224 && code <= 239) { out = code + 16; return; }
}

// code is 0..255; so is the result. A direction outside 1..6 changes nothing.
constexpr std::int16_t RecodeByte(Direction direction, std::int16_t code)
{
    std::int16_t out = code;
    if (code < 192 && direction < 5)
        return out;
    switch (direction) {
    case W_U: WinToKoi(code, out); break;
    case U_W: KoiToWin(code, out); break;
    case W_D: WinToDos(code, out); break;
    case U_D: KoiToDos(code, out); break;
    case D_U: DosToKoi(code, out); break;
    case D_W: DosToWin(code, out); break;
    }
    return out;
}

} // namespace recode
