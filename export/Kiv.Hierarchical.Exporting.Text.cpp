/*
 * Writes lists as text: separated values, aligned columns, blocks or bare paths. Each element
 * becomes one row string through GetRowText, and an empty string leaves the element out. The base
 * class writes rows as they come; the formatted export splits them at a cell mark, widens its
 * columns and holds the rows back until EndList, so BeginList must come first to set up the
 * columns. Widths are counted in display columns, not bytes, through two tables of character
 * ranges.
 */
#include "export/Kiv.Hierarchical.Exporting.Text.h"

#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.Format.h"
#include "lib/core/Kiv.MetaData.Helper.h"
#include "lib/settings/Kiv.ServiceLocator.h"
#include "lib/core/Kiv.StringUtils.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <typeinfo>

namespace kiv {

namespace {

constexpr char32_t cEllipsis = U'\u2026';
const std::string cRule(48, '_');

// Decodes UTF-8 into code points, so that text can be cut between characters. The lead byte gives
// the length: for C3 A9 it is two, and (3 << 6) | 0x29 makes U+00E9. Continuation bytes are not
// checked.
std::u32string ToU32(const std::string& pText) {
  std::u32string result;
  for (size_t i = 0; i < pText.size();) {
    const auto c = static_cast<unsigned char>(pText[i]);
    int n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    // A sequence that runs past the end is read as single bytes, which keeps the reads below
    // inside the text.
    if (i + static_cast<size_t>(n) > pText.size()) n = 1;
    char32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
    for (int k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(pText[i + k]) & 0x3F);
    result.push_back(cp);
    i += static_cast<size_t>(n);
  }
  return result;
}

// Reverses ToU32 for well-formed text. A byte that was read singly comes out encoded: E9 at the
// end of a text returns as C3 A9.
std::string ToUtf8(const std::u32string& pText) {
  std::string result;
  for (char32_t cp : pText) {
    if (cp < 0x80) {
      result += static_cast<char>(cp);
    } else if (cp < 0x800) {
      result += static_cast<char>(0xC0 | (cp >> 6));
      result += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      result += static_cast<char>(0xE0 | (cp >> 12));
      result += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      result += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      result += static_cast<char>(0xF0 | (cp >> 18));
      result += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      result += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      result += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return result;
}

// Splits at blanks only; runs of blanks and blanks at either end give no empty words, and an empty
// text gives no word at all.
std::vector<std::u32string> SplitWords(const std::u32string& pText) {
  std::vector<std::u32string> words;
  size_t start = 0;
  while (start < pText.size()) {
    size_t end = pText.find(U' ', start);
    if (end == std::u32string::npos) end = pText.size();
    if (end > start) words.push_back(pText.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

// Both ends belong to the range, so a single character has First equal to Last.
struct TRange {
  char32_t First, Last;
};

// Binary search: upper_bound finds the first range starting after the character, so only the one
// before it can hold it. For 0x0301 that is 0x0300 to 0x036F, a hit; for 0x0370 it is the same
// range, a miss. The tables must stay sorted and free of overlaps, or characters are missed.
bool InRanges(char32_t pChar, const TRange* pBegin, const TRange* pEnd) {
  const TRange* it = std::upper_bound(pBegin, pEnd, pChar, [](char32_t c, const TRange& r) { return c < r.First; });
  return it != pBegin && pChar <= (it - 1)->Last;
}

// The widths of Unicode 15 as terminals take them. Marks drawn on the character before them,
// and characters that take no place at all:
constexpr TRange cZeroWidth[] = {
    {0x0300, 0x036F},   {0x0483, 0x0489},   {0x0591, 0x05BD},   {0x05BF, 0x05BF},   {0x05C1, 0x05C2},
    {0x05C4, 0x05C5},   {0x05C7, 0x05C7},   {0x0610, 0x061A},   {0x061C, 0x061C},   {0x064B, 0x065F},
    {0x0670, 0x0670},   {0x06D6, 0x06DC},   {0x06DF, 0x06E4},   {0x06E7, 0x06E8},   {0x06EA, 0x06ED},
    {0x0711, 0x0711},   {0x0730, 0x074A},   {0x07A6, 0x07B0},   {0x07EB, 0x07F3},   {0x07FD, 0x07FD},
    {0x0816, 0x0819},   {0x081B, 0x0823},   {0x0825, 0x0827},   {0x0829, 0x082D},   {0x0859, 0x085B},
    {0x0898, 0x089F},   {0x08CA, 0x08E1},   {0x08E3, 0x0902},   {0x093A, 0x093A},   {0x093C, 0x093C},
    {0x0941, 0x0948},   {0x094D, 0x094D},   {0x0951, 0x0957},   {0x0962, 0x0963},   {0x0981, 0x0981},
    {0x09BC, 0x09BC},   {0x09C1, 0x09C4},   {0x09CD, 0x09CD},   {0x09E2, 0x09E3},   {0x09FE, 0x09FE},
    {0x0A01, 0x0A02},   {0x0A3C, 0x0A3C},   {0x0A41, 0x0A42},   {0x0A47, 0x0A48},   {0x0A4B, 0x0A4D},
    {0x0A51, 0x0A51},   {0x0A70, 0x0A71},   {0x0A75, 0x0A75},   {0x0A81, 0x0A82},   {0x0ABC, 0x0ABC},
    {0x0AC1, 0x0AC5},   {0x0AC7, 0x0AC8},   {0x0ACD, 0x0ACD},   {0x0AE2, 0x0AE3},   {0x0AFA, 0x0AFF},
    {0x0B01, 0x0B01},   {0x0B3C, 0x0B3C},   {0x0B3F, 0x0B3F},   {0x0B41, 0x0B44},   {0x0B4D, 0x0B4D},
    {0x0B55, 0x0B56},   {0x0B62, 0x0B63},   {0x0B82, 0x0B82},   {0x0BC0, 0x0BC0},   {0x0BCD, 0x0BCD},
    {0x0C00, 0x0C00},   {0x0C04, 0x0C04},   {0x0C3C, 0x0C3C},   {0x0C3E, 0x0C40},   {0x0C46, 0x0C48},
    {0x0C4A, 0x0C4D},   {0x0C55, 0x0C56},   {0x0C62, 0x0C63},   {0x0C81, 0x0C81},   {0x0CBC, 0x0CBC},
    {0x0CBF, 0x0CBF},   {0x0CC6, 0x0CC6},   {0x0CCC, 0x0CCD},   {0x0CE2, 0x0CE3},   {0x0D00, 0x0D01},
    {0x0D3B, 0x0D3C},   {0x0D41, 0x0D44},   {0x0D4D, 0x0D4D},   {0x0D62, 0x0D63},   {0x0D81, 0x0D81},
    {0x0DCA, 0x0DCA},   {0x0DD2, 0x0DD4},   {0x0DD6, 0x0DD6},   {0x0E31, 0x0E31},   {0x0E34, 0x0E3A},
    {0x0E47, 0x0E4E},   {0x0EB1, 0x0EB1},   {0x0EB4, 0x0EBC},   {0x0EC8, 0x0ECD},   {0x0F18, 0x0F19},
    {0x0F35, 0x0F35},   {0x0F37, 0x0F37},   {0x0F39, 0x0F39},   {0x0F71, 0x0F7E},   {0x0F80, 0x0F84},
    {0x0F86, 0x0F87},   {0x0F8D, 0x0F97},   {0x0F99, 0x0FBC},   {0x0FC6, 0x0FC6},   {0x102D, 0x1030},
    {0x1032, 0x1037},   {0x1039, 0x103A},   {0x103D, 0x103E},   {0x1058, 0x1059},   {0x105E, 0x1060},
    {0x1071, 0x1074},   {0x1082, 0x1082},   {0x1085, 0x1086},   {0x108D, 0x108D},   {0x109D, 0x109D},
    {0x1160, 0x11FF},   {0x135D, 0x135F},   {0x1712, 0x1714},   {0x1732, 0x1733},   {0x1752, 0x1753},
    {0x1772, 0x1773},   {0x17B4, 0x17B5},   {0x17B7, 0x17BD},   {0x17C6, 0x17C6},   {0x17C9, 0x17D3},
    {0x17DD, 0x17DD},   {0x180B, 0x180F},   {0x1885, 0x1886},   {0x18A9, 0x18A9},   {0x1920, 0x1922},
    {0x1927, 0x1928},   {0x1932, 0x1932},   {0x1939, 0x193B},   {0x1A17, 0x1A18},   {0x1A1B, 0x1A1B},
    {0x1A56, 0x1A56},   {0x1A58, 0x1A5E},   {0x1A60, 0x1A60},   {0x1A62, 0x1A62},   {0x1A65, 0x1A6C},
    {0x1A73, 0x1A7C},   {0x1A7F, 0x1A7F},   {0x1AB0, 0x1ACE},   {0x1B00, 0x1B03},   {0x1B34, 0x1B34},
    {0x1B36, 0x1B3A},   {0x1B3C, 0x1B3C},   {0x1B42, 0x1B42},   {0x1B6B, 0x1B73},   {0x1B80, 0x1B81},
    {0x1BA2, 0x1BA5},   {0x1BA8, 0x1BA9},   {0x1BAB, 0x1BAD},   {0x1BE6, 0x1BE6},   {0x1BE8, 0x1BE9},
    {0x1BED, 0x1BED},   {0x1BEF, 0x1BF1},   {0x1C2C, 0x1C33},   {0x1C36, 0x1C37},   {0x1CD0, 0x1CD2},
    {0x1CD4, 0x1CE0},   {0x1CE2, 0x1CE8},   {0x1CED, 0x1CED},   {0x1CF4, 0x1CF4},   {0x1CF8, 0x1CF9},
    {0x1DC0, 0x1DFF},   {0x200B, 0x200F},   {0x202A, 0x202E},   {0x2060, 0x2064},   {0x2066, 0x206F},
    {0x20D0, 0x20F0},   {0x2CEF, 0x2CF1},   {0x2D7F, 0x2D7F},   {0x2DE0, 0x2DFF},   {0x302A, 0x302D},
    {0x3099, 0x309A},   {0xA66F, 0xA672},   {0xA674, 0xA67D},   {0xA69E, 0xA69F},   {0xA6F0, 0xA6F1},
    {0xA802, 0xA802},   {0xA806, 0xA806},   {0xA80B, 0xA80B},   {0xA825, 0xA826},   {0xA82C, 0xA82C},
    {0xA8C4, 0xA8C5},   {0xA8E0, 0xA8F1},   {0xA8FF, 0xA8FF},   {0xA926, 0xA92D},   {0xA947, 0xA951},
    {0xA980, 0xA982},   {0xA9B3, 0xA9B3},   {0xA9B6, 0xA9B9},   {0xA9BC, 0xA9BD},   {0xA9E5, 0xA9E5},
    {0xAA29, 0xAA2E},   {0xAA31, 0xAA32},   {0xAA35, 0xAA36},   {0xAA43, 0xAA43},   {0xAA4C, 0xAA4C},
    {0xAA7C, 0xAA7C},   {0xAAB0, 0xAAB0},   {0xAAB2, 0xAAB4},   {0xAAB7, 0xAAB8},   {0xAABE, 0xAABF},
    {0xAAC1, 0xAAC1},   {0xAAEC, 0xAAED},   {0xAAF6, 0xAAF6},   {0xABE5, 0xABE5},   {0xABE8, 0xABE8},
    {0xABED, 0xABED},   {0xD7B0, 0xD7C6},   {0xD7CB, 0xD7FB},   {0xFB1E, 0xFB1E},   {0xFE00, 0xFE0F},
    {0xFE20, 0xFE2F},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x101FD, 0x101FD}, {0x102E0, 0x102E0},
    {0x10376, 0x1037A}, {0x10A01, 0x10A03}, {0x10A05, 0x10A06}, {0x10A0C, 0x10A0F}, {0x10A38, 0x10A3A},
    {0x10A3F, 0x10A3F}, {0x10AE5, 0x10AE6}, {0x10D24, 0x10D27}, {0x10EAB, 0x10EAC}, {0x10F46, 0x10F50},
    {0x10F82, 0x10F85}, {0x11001, 0x11001}, {0x11038, 0x11046}, {0x11070, 0x11070}, {0x11073, 0x11074},
    {0x1107F, 0x11081}, {0x110B3, 0x110B6}, {0x110B9, 0x110BA}, {0x110C2, 0x110C2}, {0x11100, 0x11102},
    {0x11127, 0x1112B}, {0x1112D, 0x11134}, {0x11173, 0x11173}, {0x11180, 0x11181}, {0x111B6, 0x111BE},
    {0x111C9, 0x111CC}, {0x111CF, 0x111CF}, {0x1122F, 0x11231}, {0x11234, 0x11234}, {0x11236, 0x11237},
    {0x1123E, 0x1123E}, {0x112DF, 0x112DF}, {0x112E3, 0x112EA}, {0x11300, 0x11301}, {0x1133B, 0x1133C},
    {0x11340, 0x11340}, {0x11366, 0x1136C}, {0x11370, 0x11374}, {0x11438, 0x1143F}, {0x11442, 0x11444},
    {0x11446, 0x11446}, {0x1145E, 0x1145E}, {0x114B3, 0x114B8}, {0x114BA, 0x114BA}, {0x114BF, 0x114C0},
    {0x114C2, 0x114C3}, {0x115B2, 0x115B5}, {0x115BC, 0x115BD}, {0x115BF, 0x115C0}, {0x115DC, 0x115DD},
    {0x11633, 0x1163A}, {0x1163D, 0x1163D}, {0x1163F, 0x11640}, {0x116AB, 0x116AB}, {0x116AD, 0x116AD},
    {0x116B0, 0x116B5}, {0x116B7, 0x116B7}, {0x1171D, 0x1171F}, {0x11722, 0x11725}, {0x11727, 0x1172B},
    {0x1182F, 0x11837}, {0x11839, 0x1183A}, {0x1193B, 0x1193C}, {0x1193E, 0x1193E}, {0x11943, 0x11943},
    {0x119D4, 0x119D7}, {0x119DA, 0x119DB}, {0x119E0, 0x119E0}, {0x11A01, 0x11A0A}, {0x11A33, 0x11A38},
    {0x11A3B, 0x11A3E}, {0x11A47, 0x11A47}, {0x11A51, 0x11A56}, {0x11A59, 0x11A5B}, {0x11A8A, 0x11A96},
    {0x11A98, 0x11A99}, {0x11C30, 0x11C36}, {0x11C38, 0x11C3D}, {0x11C3F, 0x11C3F}, {0x11C92, 0x11CA7},
    {0x11CAA, 0x11CB0}, {0x11CB2, 0x11CB3}, {0x11CB5, 0x11CB6}, {0x11D31, 0x11D36}, {0x11D3A, 0x11D3A},
    {0x11D3C, 0x11D3D}, {0x11D3F, 0x11D45}, {0x11D47, 0x11D47}, {0x11D90, 0x11D91}, {0x11D95, 0x11D95},
    {0x11D97, 0x11D97}, {0x11EF3, 0x11EF4}, {0x13430, 0x13438}, {0x16AF0, 0x16AF4}, {0x16B30, 0x16B36},
    {0x16F4F, 0x16F4F}, {0x16F8F, 0x16F92}, {0x16FE4, 0x16FE4}, {0x1BC9D, 0x1BC9E}, {0x1BCA0, 0x1BCA3},
    {0x1CF00, 0x1CF2D}, {0x1CF30, 0x1CF46}, {0x1D167, 0x1D169}, {0x1D173, 0x1D182}, {0x1D185, 0x1D18B},
    {0x1D1AA, 0x1D1AD}, {0x1D242, 0x1D244}, {0x1DA00, 0x1DA36}, {0x1DA3B, 0x1DA6C}, {0x1DA75, 0x1DA75},
    {0x1DA84, 0x1DA84}, {0x1DA9B, 0x1DA9F}, {0x1DAA1, 0x1DAAF}, {0x1E000, 0x1E006}, {0x1E008, 0x1E018},
    {0x1E01B, 0x1E021}, {0x1E023, 0x1E024}, {0x1E026, 0x1E02A}, {0x1E130, 0x1E136}, {0x1E2AE, 0x1E2AE},
    {0x1E2EC, 0x1E2EF}, {0x1E8D0, 0x1E8D6}, {0x1E944, 0x1E94A}, {0xE0001, 0xE0001}, {0xE0020, 0xE007F},
    {0xE0100, 0xE01EF},
};

// East Asian wide and fullwidth characters, and the emoji drawn two columns wide:
constexpr TRange cDoubleWidth[] = {
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},   {0x23F0, 0x23F0},
    {0x23F3, 0x23F3},   {0x25FD, 0x25FE},   {0x2614, 0x2615},   {0x2648, 0x2653},   {0x267F, 0x267F},
    {0x2693, 0x2693},   {0x26A1, 0x26A1},   {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},
    {0x26CE, 0x26CE},   {0x26D4, 0x26D4},   {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},
    {0x26FA, 0x26FA},   {0x26FD, 0x26FD},   {0x2705, 0x2705},   {0x270A, 0x270B},   {0x2728, 0x2728},
    {0x274C, 0x274C},   {0x274E, 0x274E},   {0x2753, 0x2755},   {0x2757, 0x2757},   {0x2795, 0x2797},
    {0x27B0, 0x27B0},   {0x27BF, 0x27BF},   {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},
    {0x2E80, 0x2E99},   {0x2E9B, 0x2EF3},   {0x2F00, 0x2FD5},   {0x2FF0, 0x2FFB},   {0x3000, 0x3029},
    {0x302E, 0x303E},   {0x3041, 0x3096},   {0x309B, 0x30FF},   {0x3105, 0x312F},   {0x3131, 0x318E},
    {0x3190, 0x31E3},   {0x31F0, 0x321E},   {0x3220, 0xA48C},   {0xA490, 0xA4C6},   {0xA960, 0xA97C},
    {0xAC00, 0xD7A3},   {0xF900, 0xFA6D},   {0xFA70, 0xFAD9},   {0xFE10, 0xFE19},   {0xFE30, 0xFE52},
    {0xFE54, 0xFE66},   {0xFE68, 0xFE6B},   {0xFF01, 0xFF60},   {0xFFE0, 0xFFE6},   {0x16FE0, 0x16FE3},
    {0x16FF0, 0x16FF1}, {0x17000, 0x187F7}, {0x18800, 0x18CD5}, {0x18D00, 0x18D08}, {0x1AFF0, 0x1AFF3},
    {0x1AFF5, 0x1AFFB}, {0x1AFFD, 0x1AFFE}, {0x1B000, 0x1B122}, {0x1B150, 0x1B152}, {0x1B164, 0x1B167},
    {0x1B170, 0x1B2FB}, {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF}, {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A},
    {0x1F200, 0x1F202}, {0x1F210, 0x1F23B}, {0x1F240, 0x1F248}, {0x1F250, 0x1F251}, {0x1F260, 0x1F265},
    {0x1F300, 0x1F320}, {0x1F32D, 0x1F335}, {0x1F337, 0x1F37C}, {0x1F37E, 0x1F393}, {0x1F3A0, 0x1F3CA},
    {0x1F3CF, 0x1F3D3}, {0x1F3E0, 0x1F3F0}, {0x1F3F4, 0x1F3F4}, {0x1F3F8, 0x1F43E}, {0x1F440, 0x1F440},
    {0x1F442, 0x1F4FC}, {0x1F4FF, 0x1F53D}, {0x1F54B, 0x1F54E}, {0x1F550, 0x1F567}, {0x1F57A, 0x1F57A},
    {0x1F595, 0x1F596}, {0x1F5A4, 0x1F5A4}, {0x1F5FB, 0x1F64F}, {0x1F680, 0x1F6C5}, {0x1F6CC, 0x1F6CC},
    {0x1F6D0, 0x1F6D2}, {0x1F6D5, 0x1F6D7}, {0x1F6DD, 0x1F6DF}, {0x1F6EB, 0x1F6EC}, {0x1F6F4, 0x1F6FC},
    {0x1F7E0, 0x1F7EB}, {0x1F7F0, 0x1F7F0}, {0x1F90C, 0x1F93A}, {0x1F93C, 0x1F945}, {0x1F947, 0x1F9FF},
    {0x1FA70, 0x1FA74}, {0x1FA78, 0x1FA7C}, {0x1FA80, 0x1FA86}, {0x1FA90, 0x1FAAC}, {0x1FAB0, 0x1FABA},
    {0x1FAC0, 0x1FAC5}, {0x1FAD0, 0x1FAD9}, {0x1FAE0, 0x1FAE7}, {0x1FAF0, 0x1FAF6}, {0x20000, 0x2A6DF},
    {0x2A700, 0x2B738}, {0x2B740, 0x2B81D}, {0x2B820, 0x2CEA1}, {0x2CEB0, 0x2EBE0}, {0x2F800, 0x2FA1D},
    {0x30000, 0x3134A},
};

// Display columns of one character: 0, 1 or 2. The letter e followed by U+0301 takes 1 + 0, and
// U+4E2D takes 2.
int32_t CharWidth(char32_t pChar) {
  // Both tables start above this limit, so common Latin text is answered without a search; control
  // characters take no column.
  if (pChar < 0x300) return pChar < 0x20 || (pChar >= 0x7F && pChar < 0xA0) ? 0 : 1;
  if (InRanges(pChar, std::begin(cZeroWidth), std::end(cZeroWidth))) return 0;
  return InRanges(pChar, std::begin(cDoubleWidth), std::end(cDoubleWidth)) ? 2 : 1;
}

// The first characters of a text that fill at most pWidth display columns (marks stay with the
// character they belong to).
std::u32string TakeColumns(std::u32string& pText, size_t pWidth) {
  size_t used = 0, end = 0;
  while (end < pText.size()) {
    const auto w = static_cast<size_t>(CharWidth(pText[end]));
    // The first character is taken even if it is too wide by itself. BuildHeader calls this in a
    // loop until the rest fits, and would never end if nothing were removed. With width 3 and
    // three characters of width 2, one is taken, since a second would need 4.
    if (used + w > pWidth && end > 0) break;
    used += w;
    ++end;
  }
  std::u32string head = pText.substr(0, end);
  pText.erase(0, end);
  return head;
}

// Sums the widths of decoded text; DisplayWidth does the same for UTF-8.
size_t Columns(const std::u32string& pText) {
  size_t width = 0;
  for (char32_t c : pText) width += static_cast<size_t>(CharWidth(c));
  return width;
}

// The narrowest a column may be: its caption's longest word, so that no word is broken.
int32_t CaptionWidth(const std::string& pCaption) {
  // Starts at 1, so an empty caption still gets a column. "Last Change" gives 6, the width of
  // "Change", and BuildHeader then puts the words on two lines.
  size_t longest = 1;
  for (const std::u32string& word : SplitWords(ToU32(pCaption))) longest = std::max(longest, Columns(word));
  return static_cast<int32_t>(longest);
}

// Cells of a row made ahead are kept apart by a character that no cell holds any more.
constexpr char cCellMark = '\x1F';

// True only for an element whose direct parent is a file group; GetRowText indents such rows below
// their group.
bool IsGroupMember(const Ref<IMetaDataFormatter>& pElement) {
  auto child = QueryObject<IHasParent<Ref<IHierarchicalObject>>>(pElement);
  if (!child) return false;
  Ref<IHierarchicalObject> parent = child->GetParent();
  return parent && Query<IFileGroup>(parent);
}

// Elements of the tree are asked through their own interface first, and that answer is final;
// other objects are asked through IHasParent. An object that offers neither counts as having no
// parent.
bool HasParent(const Ref<IMetaDataFormatter>& pElement) {
  if (auto element = QueryObject<IHierarchicalElement>(pElement)) return static_cast<bool>(element->GetParent());
  auto child = QueryObject<IHasParent<Ref<IHierarchicalObject>>>(pElement);
  return child && child->GetParent();
}

} // namespace

// ASCII is measured without decoding, as most text consists of it. For other bytes NextUtf8Char
// decodes one character and moves the index on, which is what advances the loop.
int32_t DisplayWidth(std::string_view pText) {
  int32_t width = 0;
  for (size_t i = 0; i < pText.size();) {
    const auto c = static_cast<unsigned char>(pText[i]);
    if (c < 0x80) {
      width += c < 0x20 || c == 0x7F ? 0 : 1;
      ++i;
    } else {
      width += CharWidth(NextUtf8Char(pText, i));
    }
  }
  return width;
}

// Replaces what would break a line or a cell with a visible sign. It also keeps cCellMark out of
// cell texts, and ForEachCell relies on that to split a row correctly.
std::string ShowControlCharacters(std::string_view pText) {
  std::string result;
  result.reserve(pText.size());
  for (size_t i = 0; i < pText.size();) {
    const auto c = static_cast<unsigned char>(pText[i]);
    if (c < 0x20 || c == 0x7F) {
      // The control pictures lie in the same order as the control characters, so adding is enough:
      // a tab, 0x09, becomes U+2409. Only 0x7F is out of line and has a sign of its own.
      result += CharToUtf8(c == 0x7F ? U'\u2421' : static_cast<char32_t>(0x2400 + c));
      ++i;
      continue;
    }
    if (c < 0x80) {
      result += static_cast<char>(c);
      ++i;
      continue;
    }
    // The start is kept so that an unchanged character is copied as its original bytes and not
    // encoded anew.
    const size_t start = i;
    const char32_t cp = NextUtf8Char(pText, i);
    // Line and paragraph separators, and the C1 controls, end or upset a line in some readers.
    if (cp == 0x2028 || cp == 0x2029 || cp == 0x85) result += CharToUtf8(U'\u2424');
    else if (cp >= 0x80 && cp < 0xA0) result += CharToUtf8(U'\uFFFD');
    else result.append(pText, start, i - start);
  }
  return result;
}

// ---- TBaseTextExport -----------------------------------------------------------------------

void TBaseTextExport::ExportSummaryInformation(const Ref<IHierarchicalObject>&) {
  // The blank lines and the rule set this report apart from text already in the stream, so they
  // are left out near its start.
  if (fStream->Position() > 5) {
    fStream->WriteLine();
    fStream->WriteLine();
    fStream->WriteLine(cRule);
  }
  fStream->WriteLine(GetExportTitleLine());
  fStream->WriteLine("  " + GetExportHeaderLine(fExportSettings.HierarchicalObject()));
  fStream->WriteLine(GetDriveInformationLine("     "));
  fStream->WriteLine();
}

void TBaseTextExport::BeginList(const Ref<IViewTypeColumns>&, const Ref<IViewModelProvider>& pViewModelProvider) {
  const bool summary = MediaSettings()->GetHeaderSettings().Contains(THeaderSetting::SummaryInformation);
  if (summary) {
    // With a summary the title for the exported mark state heads the list, and an empty title
    // writes no blank line either. The rule isn't drawn in this case, as ExportSummaryInformation
    // draws it.
    if (auto titled = Query<IHasTitleForMarkState>(pViewModelProvider)) {
      std::string title = titled->GetTitle(fExportSettings.RecursionLevel.MarkState);
      if (!title.empty()) {
        fStream->WriteLine(title);
        fStream->WriteLine();
      }
    }
  } else if (MediaType() != TMediaType::cmCSV && fStream->Position() > 5) {
    fStream->WriteLine();
    fStream->WriteLine();
    fStream->WriteLine(cRule);
  }
}

void TBaseTextExport::ProcessNode(const Ref<IInterface>& pElement, TRowPosition, const Ref<IViewTypeColumns>& pColumns,
                                  const Ref<IViewModelProvider>& pViewModelProvider) {
  auto element = Query<IMetaDataFormatter>(pElement);
  // The predicate is asked before the row is formatted, so a filtered element costs no formatting.
  if (fFilterPredicate && !fFilterPredicate(element)) return;
  const std::string row = GetRowText(element, MediaType(), pColumns, pViewModelProvider, GetSeparator());
  if (!row.empty()) fStream->WriteLine(row);
}

// First half of ProcessNode: it makes the text but writes nothing and doesn't ask the filter.
// ProcessRenderedNode does both later, so the two together give the same lines as ProcessNode.
bool TBaseTextExport::RenderRow(const Ref<IMetaDataFormatter>& pElement, const Ref<IViewTypeColumns>& pColumns,
                                const Ref<IViewModelProvider>& pViewModelProvider, std::string& pText) {
  pText = GetRowText(pElement, MediaType(), pColumns, pViewModelProvider, GetSeparator());
  return true;
}

void TBaseTextExport::ProcessRenderedNode(const Ref<IInterface>& pElement, TRowPosition, std::string_view pText,
                                          const Ref<IViewTypeColumns>&, const Ref<IViewModelProvider>&) {
  // The filter has to be asked here, since RenderRow makes texts for filtered elements too.
  if (fFilterPredicate && !fFilterPredicate(Query<IMetaDataFormatter>(pElement))) return;
  if (!pText.empty()) fStream->WriteLine(pText);
}

// Writes a presenter that supplies its own text instead of rows. One without a textual
// representation raises an error, so it can't go missing from the report unnoticed.
void TBaseTextExport::ExportPresenter(const Ref<IInterface>& pPresenter) {
  auto titled = Query<IHasTitleForMarkState>(pPresenter);
  const std::string title = titled ? titled->GetTitle(TMarkState::ms_UnSpecified) : std::string();
  if (auto textual = Query<IHasTextualRepresentation>(pPresenter)) {
    if (MediaSettings()->GetHeaderSettings().Contains(THeaderSetting::SummaryInformation)) {
      fStream->WriteLine(title);
      fStream->WriteLine();
    }
    TFileFilter filter = MediaTypeToFileFilter(MediaType());
    // A medium without a file type of its own gets the plain text form.
    if (filter == TFileFilter::ffUndefined) filter = TFileFilter::ffText;
    fStream->Write(textual->GetTextualRepresentation(filter, 0));
    return;
  }
  // Through the reference typeid gives the class of the object itself, not the interface; the
  // spelling of the name depends on the implementation.
  const IInterface& object = *pPresenter;
  throw EInvalidOperation(Format("The presenter %s of class %s does not support the interface "
                                 "IHasTextualRepresentation or IImageFileExportable",
                                 {title, std::string(typeid(object).name())}));
}

// ---- TTextExport ---------------------------------------------------------------------------

void TTextExport::BeginList(const Ref<IViewTypeColumns>& pColumns, const Ref<IViewModelProvider>& pViewModelProvider) {
  TBaseTextExport::BeginList(pColumns, pViewModelProvider);
  // The captions come after the title that the base method may write, so they stand directly above
  // the first row.
  if (IncludeColumnHeaders()) fStream->WriteLine(GetColumnHeaderLine(pColumns, GetSeparator()));
}

// ---- TFormattedTextExport ------------------------------------------------------------------

std::string TFormattedTextExport::BuildHeader(const std::vector<std::string>& pCaptions,
                                              const std::vector<int32_t>& pWidths,
                                              const std::vector<bool>& pRightAligned, const std::string& pSeparator,
                                              std::string& pUnderline) {
  // Builds a caption block of as many lines as the tallest caption needs, and the dashes below it
  // in pUnderline. "Last Change" at width 6 takes two lines, since 4 + 1 + 6 is more than 6;
  // "Name" beside it has blanks in its second line. The three vectors must have the same length.
  pUnderline.clear();
  std::vector<std::vector<std::string>> captions;
  std::vector<size_t> widths;
  size_t lines = 0;
  for (size_t i = 0; i < pCaptions.size(); ++i) {
    // A width of 0 could never take a piece of a caption.
    const size_t w = static_cast<size_t>(std::max(1, pWidths[i]));
    if (i > 0) pUnderline += pSeparator;
    pUnderline += std::string(static_cast<size_t>(std::max(0, pWidths[i])), '-');
    // Lines break between words; only a word wider than the column is cut.
    std::vector<std::u32string> pieces;
    std::u32string line;
    for (const std::u32string& whole : SplitWords(ToU32(pCaptions[i]))) {
      std::u32string word = whole;
      // The 1 is the blank between the words, which counts towards the width as well.
      if (!line.empty() && Columns(line) + 1 + Columns(word) <= w) {
        line += U' ';
        line += word;
        continue;
      }
      if (!line.empty()) pieces.push_back(std::move(line));
      line.clear();
      while (Columns(word) > w) pieces.push_back(TakeColumns(word, w));
      // After cutting, the rest of the word begins the next line, so a following short word may
      // still join it.
      line = std::move(word);
    }
    // An empty caption still gives one empty piece, which is padded like the others and keeps the
    // columns in step.
    if (!line.empty() || pieces.empty()) pieces.push_back(std::move(line));
    std::vector<std::string> padded;
    for (const std::u32string& piece : pieces)
      padded.push_back(PadColumns(ToUtf8(piece), static_cast<int32_t>(w), pRightAligned[i]));
    lines = std::max(lines, padded.size());
    captions.push_back(std::move(padded));
    widths.push_back(w);
  }
  std::string text;
  for (size_t line = 0; line < lines; ++line) {
    for (size_t i = 0; i < captions.size(); ++i) {
      if (i > 0) text += pSeparator;
      // Captions start at the top line; a column that has run out of pieces is filled with blanks
      // so that the ones to its right stay in place.
      text += line < captions[i].size() ? captions[i][line] : std::string(widths[i], ' ');
    }
    text += "\n";
  }
  return text;
}

// Pads to display columns: "abc" at width 5 becomes two blanks and "abc" with pLeft, which puts
// the blanks on the left and so aligns to the right. A text that is too wide is returned whole,
// never cut.
std::string TFormattedTextExport::PadColumns(const std::string& pText, int32_t pWidth, bool pLeft) {
  const int32_t missing = pWidth - DisplayWidth(pText);
  if (missing <= 0) return pText;
  return pLeft ? std::string(static_cast<size_t>(missing), ' ') + pText
               : pText + std::string(static_cast<size_t>(missing), ' ');
}

std::string TFormattedTextExport::ShortenPath(const std::string& pPath, int32_t pWidth) {
  if (pWidth <= 0) return {};
  std::u32string path = ToU32(pPath);
  const size_t width = static_cast<size_t>(pWidth);
  // A path that fits is returned as it came, without being decoded and encoded again.
  if (path.size() <= width) return pPath;
  // Keep the last part (the name) and as much of the start as fits; the middle gives way.
  size_t cut = path.find_last_of(U"/\\", path.size() >= 2 ? path.size() - 2 : 0);
  std::u32string tail = cut == std::u32string::npos ? std::u32string() : path.substr(cut);
  // When the name leaves no room for a start and the ellipsis, keeping it whole is given up and
  // the text is shortened as a plain one.
  if (tail.empty() || tail.size() + 1 >= width) return ShortenText(pPath, pWidth, false, cEllipsis);
  // One place is for the ellipsis. "/home/user/report.txt" at width 16 has a tail of 11, which
  // leaves 4: "/hom", the ellipsis and "/report.txt".
  const size_t head = width - tail.size() - 1;
  return ToUtf8(path.substr(0, head) + std::u32string(1, cEllipsis) + tail);
}

void TFormattedTextExport::BeginList(const Ref<IViewTypeColumns>& pColumns,
                                     const Ref<IViewModelProvider>& pViewModelProvider) {
  TBaseTextExport::BeginList(pColumns, pViewModelProvider);
  // Starts afresh, so widths and rows of an earlier list can't reach this one.
  fList = TListText();
  for (const auto& column : VisibleColumns(pColumns, MediaType())) {
    fList.Captions.push_back(GetColumnCaption(column));
    // Each width starts at what its caption needs, also when no captions are written, and TakeRow
    // only ever raises it.
    fList.Widths.push_back(CaptionWidth(fList.Captions.back()));
    fList.RightAligned.push_back(column->GetAlignment() == TAlignment::taRightJustify);
  }
  fList.Open = true;
}

void TFormattedTextExport::EndList(const Ref<IViewTypeColumns>& pColumns) {
  TBaseTextExport::EndList(pColumns);
  // Without a BeginList before it, or when called a second time, nothing more is written.
  if (!fList.Open) return;
  // The list is moved out and the member reset before anything is written, so an error while
  // writing leaves no half-written list behind, and the rows are freed on return.
  TListText list = std::move(fList);
  fList = TListText();
  // Only now are the widths final, since the last row may hold the widest cell; this is why
  // captions and rows were both held back. In block mode each value carries its caption, so there
  // is no header.
  if (IncludeColumnHeaders() && !RowsAsBlocks()) {
    std::string underline;
    fStream->Write(BuildHeader(list.Captions, list.Widths, list.RightAligned, GetSeparator(), underline));
    fStream->WriteLine(underline);
  }
  const std::string separator = GetSeparator();
  std::string line;
  for (const std::string& row : list.Rows) {
    line.clear();
    size_t column = 0;
    ForEachCell(row, [&](std::string_view pCell) {
      // The separator goes before each cell but the first, even where cells are empty, so the
      // columns stay aligned with the header.
      if (column > 0) line += separator;
      const bool last = column + 1 >= list.Widths.size();
      // The last column of a left-aligned end needs no blanks after it.
      if (column < list.Widths.size() && !(last && !list.RightAligned[column]))
        line += PadColumns(std::string(pCell), list.Widths[column], list.RightAligned[column]);
      else line += pCell;
      ++column;
    });
    fStream->WriteLine(line);
  }
}

// Calls pCell for each cell in order. Each mark opens a cell, so mark, "a", mark, mark, "b" gives
// "a", an empty cell and "b". A row that doesn't begin with a mark has no cells.
void TFormattedTextExport::ForEachCell(std::string_view pRow, const std::function<void(std::string_view)>& pCell) {
  if (pRow.empty() || pRow.front() != cCellMark) return;
  size_t start = 1;
  for (;;) {
    const size_t end = pRow.find(cCellMark, start);
    // The view points into the row, so a callback that keeps a cell has to copy it.
    pCell(pRow.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return;
    start = end + 1;
  }
}

// Takes a row in for both ways of rendering. Column rows are stored with their marks, and EndList
// splits them once more; the whole list is therefore in memory until then.
void TFormattedTextExport::TakeRow(std::string_view pRow) {
  if (pRow.empty()) return;
  // A block needs no common width, so it is written at once and never stored; EndList then has no
  // rows left to write.
  if (RowsAsBlocks()) {
    WriteBlock(pRow);
    return;
  }
  size_t column = 0;
  ForEachCell(pRow, [&](std::string_view pCell) {
    // Cells beyond the known columns don't count towards any width, and EndList writes them
    // unpadded.
    if (column < fList.Widths.size()) fList.Widths[column] = std::max(fList.Widths[column], DisplayWidth(pCell));
    ++column;
  });
  fList.Rows.emplace_back(pRow);
}

void TFormattedTextExport::WriteBlock(std::string_view pRow) {
  // The first cell (the name or path) has a line of its own; the other cells follow below it,
  // indented, as "caption: value" pieces that fill lines of at most cBlockWidth columns.
  constexpr int32_t cBlockWidth = 76;
  const std::string indent = "    ";
  const bool captions = IncludeColumnHeaders();
  std::string line;
  int32_t used = 0;
  size_t column = 0;
  ForEachCell(pRow, [&](std::string_view pCell) {
    // The index advances before an empty cell is left out, so that later cells still find their
    // own captions.
    const size_t index = column++;
    if (index == 0) {
      fStream->WriteLine(pCell);
      return;
    }
    if (pCell.empty()) return;
    std::string piece = std::string(pCell);
    if (captions && index < fList.Captions.size() && !fList.Captions[index].empty())
      piece = fList.Captions[index] + ": " + piece;
    const int32_t width = DisplayWidth(piece);
    // The 3 is the gap before the piece, and 76 less the indent leaves 72. With 40 used, a piece
    // of 29 fits exactly (40 + 3 + 29 = 72) and one of 30 starts a new line. A piece wider than
    // that has a line to itself, uncut.
    if (!line.empty() && used + 3 + width > cBlockWidth - static_cast<int32_t>(indent.size())) {
      fStream->WriteLine(indent + line);
      line.clear();
      used = 0;
    }
    if (!line.empty()) {
      line += "   ";
      used += 3;
    }
    line += piece;
    used += width;
  });
  // The last line is still pending when the cells end; a block with only a first cell has none.
  if (!line.empty()) fStream->WriteLine(indent + line);
}

void TFormattedTextExport::ProcessNode(const Ref<IInterface>& pElement, TRowPosition,
                                       const Ref<IViewTypeColumns>& pColumns,
                                       const Ref<IViewModelProvider>& pViewModelProvider) {
  auto element = Query<IMetaDataFormatter>(pElement);
  if (fFilterPredicate && !fFilterPredicate(element)) return;
  // Goes through TakeRow like ProcessRenderedNode, so rows made ahead and rows made here count
  // alike for the widths.
  TakeRow(GetRowText(element, MediaType(), pColumns, pViewModelProvider, GetSeparator()));
}

void TFormattedTextExport::ProcessRenderedNode(const Ref<IInterface>& pElement, TRowPosition, std::string_view pText,
                                               const Ref<IViewTypeColumns>&, const Ref<IViewModelProvider>&) {
  if (fFilterPredicate && !fFilterPredicate(Query<IMetaDataFormatter>(pElement))) return;
  TakeRow(pText);
}

std::string TFormattedTextExport::GetRowText(const Ref<IMetaDataFormatter>& pElement, TMediaType pMediaType,
                                             const Ref<IViewTypeColumns>& pColumns,
                                             const Ref<IViewModelProvider>& pViewModelProvider, const std::string&) {
  // The cells whole, each behind the cell mark; the list's end pads them to the widest.
  const Ref<IHierarchicalObject> root = fExportSettings.HierarchicalObject();
  std::string row;
  bool first = true;
  for (const auto& column : VisibleColumns(pColumns, pMediaType)) {
    std::string text = GetFormattedValue(pViewModelProvider, pElement, column->GetMetaData(), root);
    // Members of a duplicate group are indented in their first cell only. The blanks belong to the
    // cell, so they count towards its width.
    if (first && IsGroupMember(pElement)) text = "    " + text;
    row += cCellMark;
    // Replaces control characters before the cell joins the row; a mark inside the text would
    // otherwise shift all cells after it.
    row += ShowControlCharacters(text);
    first = false;
  }
  return row;
}

// ---- TCSVExport ----------------------------------------------------------------------------

std::string RemoveThousandsSeparators(const std::string& pText, char pSeparator) {
  const size_t n = pText.size();
  auto digit = [&](size_t k) { return k < n && std::isdigit(static_cast<unsigned char>(pText[k])); };
  // Only a text that starts as a number: a sign, then digits and grouping characters.
  size_t i = (n > 0 && (pText[0] == '-' || pText[0] == '+')) ? 1 : 0;
  // A text that doesn't start as a number, such as a name with commas, comes back unchanged.
  if (!digit(i)) return pText;
  std::string result = pText.substr(0, i);
  for (; i < n; ++i) {
    const char c = pText[i];
    // A separator goes only when a digit stands before it and exactly three digits follow. In
    // "1,2345" or "12,34" it stays, and the next test then copies the rest as it is.
    if (c == pSeparator && i > 0 && digit(i - 1) && digit(i + 1) && digit(i + 2) && digit(i + 3) && !digit(i + 4)) continue;
    // The number ends at the first other character, so the decimal part and a unit are copied
    // whole.
    if (!digit(i)) {
      result.append(pText, i, std::string::npos);
      return result;
    }
    result += c;
  }
  return result;
}

std::string TCSVExport::AdjustCellValue(std::string pValue, const TShellColumnId& pColumn) {
  // Most cells hold no separator at all: they are not looked at again.
  if (!fUngroup || pValue.find(fThousandSeparator) == std::string::npos || IsQuotedCSVColumn(pColumn)) return pValue;
  return RemoveThousandsSeparators(pValue, fThousandSeparator);
}

void TCSVExport::BeginList(const Ref<IViewTypeColumns>& pColumns, const Ref<IViewModelProvider>& pViewModelProvider) {
  const TFormatSettings numbers;
  const std::string separator = MediaSettings()->GetListSeparator();
  fThousandSeparator = numbers.ThousandSeparator;
  // Ungrouping is needed in two cases: the list separator equals the grouping character, so that
  // "1,234" would be read as two cells, or grouping and decimal sign are the same character and
  // can't be told apart.
  fUngroup = separator == std::string(1, numbers.ThousandSeparator) || numbers.ThousandSeparator == numbers.DecimalSeparator;
  // Called last, so that both fields are set before the list starts.
  TTextExport::BeginList(pColumns, pViewModelProvider);
}

// ---- TPathListExport -----------------------------------------------------------------------

std::string TPathListExport::GetRowText(const Ref<IMetaDataFormatter>& pElement, TMediaType,
                                        const Ref<IViewTypeColumns>&, const Ref<IViewModelProvider>& pViewModelProvider,
                                        const std::string& pSeparator) {
  const Ref<IHierarchicalObject> root = fExportSettings.HierarchicalObject();
  // A group has no path. In a flat list it is left out; with groups kept its name is a heading for
  // the paths below it.
  if (Query<IFileGroup>(pElement)) {
    if (!fSaveDuplicatesWithGroups) return {};
    return GetFormattedValue(pViewModelProvider, pElement, TMetaDataHelper::FromViewType(TViewType::vt_Name), root);
  }
  // A folder's "[Files]" group bears the folder's own path, which its folder's row lists already.
  if (auto element = QueryObject<IHierarchicalElement>(pElement);
      element && element->GetHierarchicalObjectType() == THierarchicalObjectType::htFileCollection)
    return {};
  std::string line;
  // The separator in front indents a path below its group, so that members can be told from
  // headings; an element without a parent starts at the margin.
  if (fSaveDuplicatesWithGroups && HasParent(pElement)) line = pSeparator;
  return line + GetFormattedValue(pViewModelProvider, pElement, TMetaDataHelper::FromViewType(TViewType::vt_FullPath), root);
}

// ---- Registration --------------------------------------------------------------------------

void RegisterTextExportMasters() {
  TKivGlobalContainer::RegisterType<IExportMaster, TFormattedTextExport, std::string>("txt");
  TKivGlobalContainer::RegisterType<IExportMaster, TCSVExport, std::string>("csv");
}

} // namespace kiv
