/*
 * Derives the possible initials of a name from its full pinyin, which is written without syllable
 * breaks. The name becomes tokens, and a table filled from the end records which rests of the
 * pinyin can be divided over which remaining tokens. A recursive walk then follows only divisions
 * that work out and collects the first letter of each token. Ambiguous pinyin can give several
 * readings, whose number is capped. Pinyin has to be in upper case, as the syllable list is and as
 * letters of the name are made.
 */
#include "data/PinyinInitials.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace pylo::data {

namespace {

// Every toneless syllable of standard Mandarin, sorted for a binary search.
constexpr std::string_view kSyllables[] = {
    "A",     "AI",   "AN",    "ANG",   "AO",    "BA",    "BAI",    "BAN",    "BANG",   "BAO",  "BEI",   "BEN",
    "BENG",  "BI",   "BIAN",  "BIAO",  "BIE",   "BIN",   "BING",   "BO",     "BU",     "CA",   "CAI",   "CAN",
    "CANG",  "CAO",  "CE",    "CEN",   "CENG",  "CHA",   "CHAI",   "CHAN",   "CHANG",  "CHAO", "CHE",   "CHEN",
    "CHENG", "CHI",  "CHONG", "CHOU",  "CHU",   "CHUA",  "CHUAI",  "CHUAN",  "CHUANG", "CHUI", "CHUN",  "CHUO",
    "CI",    "CONG", "COU",   "CU",    "CUAN",  "CUI",   "CUN",    "CUO",    "DA",     "DAI",  "DAN",   "DANG",
    "DAO",   "DE",   "DEI",   "DEN",   "DENG",  "DI",    "DIA",    "DIAN",   "DIAO",   "DIE",  "DING",  "DIU",
    "DONG",  "DOU",  "DU",    "DUAN",  "DUI",   "DUN",   "DUO",    "E",      "EI",     "EN",   "ENG",   "ER",
    "FA",    "FAN",  "FANG",  "FEI",   "FEN",   "FENG",  "FO",     "FOU",    "FU",     "GA",   "GAI",   "GAN",
    "GANG",  "GAO",  "GE",    "GEI",   "GEN",   "GENG",  "GONG",   "GOU",    "GU",     "GUA",  "GUAI",  "GUAN",
    "GUANG", "GUI",  "GUN",   "GUO",   "HA",    "HAI",   "HAN",    "HANG",   "HAO",    "HE",   "HEI",   "HEN",
    "HENG",  "HONG", "HOU",   "HU",    "HUA",   "HUAI",  "HUAN",   "HUANG",  "HUI",    "HUN",  "HUO",   "JI",
    "JIA",   "JIAN", "JIANG", "JIAO",  "JIE",   "JIN",   "JING",   "JIONG",  "JIU",    "JU",   "JUAN",  "JUE",
    "JUN",   "KA",   "KAI",   "KAN",   "KANG",  "KAO",   "KE",     "KEI",    "KEN",    "KENG", "KONG",  "KOU",
    "KU",    "KUA",  "KUAI",  "KUAN",  "KUANG", "KUI",   "KUN",    "KUO",    "LA",     "LAI",  "LAN",   "LANG",
    "LAO",   "LE",   "LEI",   "LENG",  "LI",    "LIA",   "LIAN",   "LIANG",  "LIAO",   "LIE",  "LIN",   "LING",
    "LIU",   "LO",   "LONG",  "LOU",   "LU",    "LUAN",  "LUE",    "LUN",    "LUO",    "LV",   "LVE",   "MA",
    "MAI",   "MAN",  "MANG",  "MAO",   "ME",    "MEI",   "MEN",    "MENG",   "MI",     "MIAN", "MIAO",  "MIE",
    "MIN",   "MING", "MIU",   "MO",    "MOU",   "MU",    "NA",     "NAI",    "NAN",    "NANG", "NAO",   "NE",
    "NEI",   "NEN",  "NENG",  "NI",    "NIAN",  "NIANG", "NIAO",   "NIE",    "NIN",    "NING", "NIU",   "NONG",
    "NOU",   "NU",   "NUAN",  "NUE",   "NUN",   "NUO",   "NV",     "NVE",    "O",      "OU",   "PA",    "PAI",
    "PAN",   "PANG", "PAO",   "PEI",   "PEN",   "PENG",  "PI",     "PIAN",   "PIAO",   "PIE",  "PIN",   "PING",
    "PO",    "POU",  "PU",    "QI",    "QIA",   "QIAN",  "QIANG",  "QIAO",   "QIE",    "QIN",  "QING",  "QIONG",
    "QIU",   "QU",   "QUAN",  "QUE",   "QUN",   "RAN",   "RANG",   "RAO",    "RE",     "REN",  "RENG",  "RI",
    "RONG",  "ROU",  "RU",    "RUA",   "RUAN",  "RUI",   "RUN",    "RUO",    "SA",     "SAI",  "SAN",   "SANG",
    "SAO",   "SE",   "SEN",   "SENG",  "SHA",   "SHAI",  "SHAN",   "SHANG",  "SHAO",   "SHE",  "SHEI",  "SHEN",
    "SHENG", "SHI",  "SHOU",  "SHU",   "SHUA",  "SHUAI", "SHUAN",  "SHUANG", "SHUI",   "SHUN", "SHUO",  "SI",
    "SONG",  "SOU",  "SU",    "SUAN",  "SUI",   "SUN",   "SUO",    "TA",     "TAI",    "TAN",  "TANG",  "TAO",
    "TE",    "TEI",  "TENG",  "TI",    "TIAN",  "TIAO",  "TIE",    "TING",   "TONG",   "TOU",  "TU",    "TUAN",
    "TUI",   "TUN",  "TUO",   "WA",    "WAI",   "WAN",   "WANG",   "WEI",    "WEN",    "WENG", "WO",    "WU",
    "XI",    "XIA",  "XIAN",  "XIANG", "XIAO",  "XIE",   "XIN",    "XING",   "XIONG",  "XIU",  "XU",    "XUAN",
    "XUE",   "XUN",  "YA",    "YAN",   "YANG",  "YAO",   "YE",     "YI",     "YIN",    "YING", "YO",    "YONG",
    "YOU",   "YU",   "YUAN",  "YUE",   "YUN",   "ZA",    "ZAI",    "ZAN",    "ZANG",   "ZAO",  "ZE",    "ZEI",
    "ZEN",   "ZENG", "ZHA",   "ZHAI",  "ZHAN",  "ZHANG", "ZHAO",   "ZHE",    "ZHEI",   "ZHEN", "ZHENG", "ZHI",
    "ZHONG", "ZHOU", "ZHU",   "ZHUA",  "ZHUAI", "ZHUAN", "ZHUANG", "ZHUI",   "ZHUN",   "ZHUO", "ZI",    "ZONG",
    "ZOU",   "ZU",   "ZUAN",  "ZUI",   "ZUN",   "ZUO",
};
// Both the binary search and the letter ranges depend on this order; the ranges need syllables
// with the same first letter to stand together.
static_assert(std::ranges::is_sorted(kSyllables));

// As in "CHUANG". Lengths serve as bit numbers in 8-bit masks, so a syllable of more than seven
// letters would not fit.
constexpr std::size_t kLongestSyllable = 6;
// A bound on the readings of one name, which grow with each ambiguous split.
constexpr std::size_t kMostReadings = 8;

// A character of the name: a Chinese one takes a syllable, a letter or digit
// stands for itself.
struct Token
{
    bool chinese = false;
    char literal = 0;
};

// The next code point of UTF-8 text, advancing the position; 0xFFFD for a
// malformed sequence (which then counts as no character of either kind).
char32_t nextCodePoint(std::string_view text, std::size_t& position)
{
    const auto byte = [&](std::size_t i) {
        return static_cast<unsigned char>(text[i]);
    };
    const unsigned char lead = byte(position);
    std::size_t length = lead < 0x80 ? 1
        : (lead >> 5) == 0x6         ? 2
        : (lead >> 4) == 0xE         ? 3
        : (lead >> 3) == 0x1E        ? 4
                                     : 0;
    // A byte that cannot lead a sequence, or a sequence cut off by the end of the text, uses up
    // one byte.
    if (length == 0 || position + length > text.size()) {
        ++position;
        return 0xFFFD;
    }
    // The mask keeps the payload bits of the lead byte: for three bytes 0x7F >> 3 is 0x0F, the low
    // four bits.
    char32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(position + i) & 0xC0) != 0x80) {
            // Only the lead byte is skipped, so a valid character that follows a broken sequence
            // is still read.
            ++position;
            return 0xFFFD;
        }
        code = (code << 6) | (byte(position + i) & 0x3F);
    }
    position += length;
    return code;
}

bool isChineseCharacter(char32_t code)
{
    // The ranges cover the unified ideographs with Extension A, the compatibility ideographs, and
    // planes 2 and 3.
    return (code >= 0x3400 && code <= 0x9FFF) || (code >= 0xF900 && code <= 0xFAFF)
        || (code >= 0x20000 && code <= 0x3FFFF);
}

std::vector<Token> tokensOf(std::string_view name)
{
    std::vector<Token> tokens;
    // The loop has no step of its own; nextCodePoint advances by at least one byte, even on
    // malformed input.
    for (std::size_t position = 0; position < name.size();) {
        const char32_t code = nextCodePoint(name, position);
        if (isChineseCharacter(code)) {
            // Characters outside these three branches, such as brackets, hyphens and spaces, yield
            // no token, so the pinyin must not contain them either.
            tokens.push_back({ true, 0 });
        } else if ((code >= '0' && code <= '9') || (code >= 'A' && code <= 'Z')) {
            tokens.push_back({ false, static_cast<char>(code) });
        } else if (code >= 'a' && code <= 'z') {
            tokens.push_back({ false, static_cast<char>(code - 'a' + 'A') });
        }
    }
    return tokens;
}

// Where the syllables of each first letter lie in kSyllables.
struct LetterRange
{
    std::size_t begin = 0;
    std::size_t end = 0;
};

constexpr std::array<LetterRange, 26> letterRanges()
{
    std::array<LetterRange, 26> ranges {};
    for (std::size_t i = 0; i < std::size(kSyllables); ++i) {
        LetterRange& range = ranges[static_cast<std::size_t>(kSyllables[i].front() - 'A')];
        // An empty range marks the first syllable of a letter. Letters that begin no syllable,
        // such as I, U and V, keep begin equal to end, and the loop over their range does nothing.
        if (range.begin == range.end) {
            range.begin = i;
        }
        range.end = i + 1;
    }
    return ranges;
}

constexpr std::array<LetterRange, 26> kLetterRanges = letterRanges();

// Splits the pinyin over the tokens: first which rests can be split at all
// (by token and position, from the end), then every way through them.
class Splitter
{
public:
    Splitter(std::vector<Token> tokens, std::string_view pinyin)
        : m_tokens(std::move(tokens))
        , m_pinyin(pinyin)
        , m_syllableLengths(pinyin.size(), 0)
        , m_splits((m_tokens.size() + 1) * (pinyin.size() + 1), 0)
    {
        // Notes once for each position which syllables start there. At the start of "XIAN" these
        // are XI, XIA and XIAN, which set bits 2, 3 and 4, a mask of 28.
        for (std::size_t position = 0; position < pinyin.size(); ++position) {
            const char letter = pinyin[position];
            if (letter < 'A' || letter > 'Z') {
                continue;
            }
            const LetterRange range = kLetterRanges[static_cast<std::size_t>(letter - 'A')];
            for (std::size_t i = range.begin; i < range.end; ++i) {
                if (pinyin.substr(position).starts_with(kSyllables[i])) {
                    m_syllableLengths[position] |= static_cast<std::uint8_t>(1u << kSyllables[i].size());
                }
            }
        }
        // No tokens and no letters left is the one finished state. The other cells of the last row
        // and last column stay 0, because leftover letters or leftover tokens are no split.
        splits(m_tokens.size(), pinyin.size()) = 1;
        // Tokens run backwards because next() reads the row of the following token, which must
        // already be filled.
        for (std::size_t token = m_tokens.size(); token-- > 0;) {
            for (std::size_t position = 0; position < pinyin.size(); ++position) {
                splits(token, position) = next(token, position) != 0;
            }
        }
    }

    std::vector<std::string> initials()
    {
        std::vector<std::string> readings;
        std::string reading;
        collect(0, 0, reading, readings);
        return readings;
    }

private:
    std::uint8_t& splits(std::size_t token, std::size_t position)
    {
        // A row has one cell more than the pinyin has letters, for the position just past the end.
        return m_splits[token * (m_pinyin.size() + 1) + position];
    }

    // The lengths the token can take at the position so that the rest
    // splits, as a mask (bit n: n letters).
    std::uint8_t next(std::size_t token, std::size_t position)
    {
        const Token& current = m_tokens[token];
        if (!current.chinese) {
            // A letter or digit of the name must appear unchanged in the pinyin and takes exactly
            // one position. The position has to lie inside the pinyin, which both callers see to.
            return m_pinyin[position] == current.literal && splits(token + 1, position + 1) ? 1u << 1 : 0;
        }
        std::uint8_t lengths = 0;
        for (std::size_t length = 1; length <= kLongestSyllable; ++length) {
            // The mask is tested first: a set bit means the syllable fits in the pinyin, so
            // position + length stays within the row.
            if ((m_syllableLengths[position] & (1u << length)) && splits(token + 1, position + length)) {
                lengths |= static_cast<std::uint8_t>(1u << length);
            }
        }
        return lengths;
    }

    void collect(std::size_t token, std::size_t position, std::string& reading, std::vector<std::string>& readings)
    {
        if (token == m_tokens.size()) {
            // Different divisions can give the same initials, so a reading already present is not
            // added again.
            if (readings.size() < kMostReadings && std::ranges::find(readings, reading) == readings.end()) {
                readings.push_back(reading);
            }
            return;
        }
        // Dead ends are cut off here, so a walk that reaches the last token has also used up the
        // pinyin.
        if (position == m_pinyin.size() || !splits(token, position)) {
            return;
        }
        const std::uint8_t lengths = next(token, position);
        // The initial is the same whatever length the token takes, so it is added once before the
        // lengths are tried and removed after them.
        reading.push_back(m_pinyin[position]);
        // Longer syllables come first and so decide the order of the readings. For two Chinese
        // characters and "FANGAN", FANG + AN gives "FA" first, then FAN + GAN gives "FG"; FA fails
        // because "NGAN" is no syllable.
        for (std::size_t length = kLongestSyllable; length > 0; --length) {
            if (lengths & (1u << length)) {
                collect(token + 1, position + length, reading, readings);
            }
        }
        reading.pop_back();
    }

    // Must stay declared before m_splits, whose size is taken from this member: by then the
    // constructor's parameter has been moved from.
    std::vector<Token> m_tokens;
    // A view of the caller's text, which has to outlive the Splitter.
    std::string_view m_pinyin;
    std::vector<std::uint8_t> m_syllableLengths; // by position: bit n set when a syllable of n letters starts there
    std::vector<std::uint8_t> m_splits; // by token and position: whether the rest can be split
};

} // namespace

bool isPinyinSyllable(std::string_view text)
{
    // The comparison is exact, so lower case, tone marks or blanks around the text make it fail.
    return std::ranges::binary_search(kSyllables, text);
}

std::vector<std::string> pinyinInitials(std::string_view name, std::string_view pinyin)
{
    std::vector<Token> tokens = tokensOf(name);
    // Without a Chinese character there is no syllable to shorten, so the result is empty even
    // when name and pinyin agree.
    if (std::ranges::none_of(tokens, [](const Token& token) { return token.chinese; })) {
        return {};
    }
    // The result is also empty when the pinyin cannot be divided over the tokens without a
    // remainder.
    return Splitter(std::move(tokens), pinyin).initials();
}

} // namespace pylo::data
