/*
 * Converts text between UTF-8 and GBK through two converters, one for each direction. The three
 * methods differ in the handler they pass for input that cannot be converted: decoding substitutes
 * a mark, encoding throws, and counting puts in one byte. A handler that goes on returns the
 * length of the input it has dealt with.
 */
#include "data/GbkCodec.h"

#include "data/DataError.h"
#include "data/Utf8Sequence.h"

#include <algorithm>

namespace pylo::data {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD"; // U+FFFD

// The character iconv stopped at: one valid UTF-8 sequence, or one stray byte.
std::size_t characterLength(std::string_view rest)
{
    // The minimum of 1 keeps the length from being zero at a malformed byte, so the conversion
    // moves on.
    return std::max<std::size_t>(1, utf8SequenceLength(rest, 0));
}

} // namespace

GbkCodec::GbkCodec()
    : m_toUtf8("UTF-8", "GBK")
    , m_toGbk("GBK", "UTF-8")
{
}

std::string GbkCodec::decode(std::string_view gbk)
{
    std::string utf8;
    m_toUtf8.convert(gbk, utf8, [](std::string_view, std::string& out) {
        out += kReplacement;
        return std::size_t { 1 };
    });
    return utf8;
}

std::string GbkCodec::encode(std::string_view utf8)
{
    std::string gbk;
    m_toGbk.convert(utf8, gbk, [utf8](std::string_view rest, std::string&) -> std::size_t {
        const std::size_t length = characterLength(rest);
        throw DataError("the text \"" + std::string(utf8) + "\" has a character without a GBK form: \""
                        + std::string(rest.substr(0, length)) + "\"");
    });
    return gbk;
}

std::size_t GbkCodec::byteLength(std::string_view utf8)
{
    std::string gbk;
    m_toGbk.convert(utf8, gbk, [](std::string_view rest, std::string& out) {
        out += '?';
        return characterLength(rest);
    });
    return gbk.size();
}

} // namespace pylo::data
