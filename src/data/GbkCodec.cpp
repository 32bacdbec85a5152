#include "data/GbkCodec.h"

#include "data/DataError.h"

#include <algorithm>

namespace pylo::data {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD"; // U+FFFD

// Length of one UTF-8 sequence starting with lead byte c (1 for a stray byte).
std::size_t utf8SequenceLength(unsigned char c)
{
    if (c >= 0xF0 && c <= 0xF4) {
        return 4;
    }
    if (c >= 0xE0) {
        return 3;
    }
    if (c >= 0xC2 && c < 0xE0) {
        return 2;
    }
    return 1;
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
        std::size_t length = utf8SequenceLength(static_cast<unsigned char>(rest.front()));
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
        return std::min(rest.size(), utf8SequenceLength(static_cast<unsigned char>(rest.front())));
    });
    return gbk.size();
}

} // namespace pylo::data
