#include "data/GbkCodec.h"

#include "data/DataError.h"

#include <algorithm>
#include <cerrno>

namespace pylo::data {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD"; // U+FFFD

iconv_t openConverter(const char* to, const char* from)
{
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        throw DataError(std::string("text conversion ") + from + " -> " + to + " is not available");
    }
    return cd;
}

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

// Runs iconv over the whole input; onInvalid(in, left, out) decides what to
// do with an unconvertible sequence and returns how many input bytes to skip.
template<typename OnInvalid> std::string convert(iconv_t cd, std::string_view input, OnInvalid onInvalid)
{
    std::string out;
    out.reserve(input.size() * 3 / 2 + 8);
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(input.data());
    std::size_t inLeft = input.size();
    char buffer[1024];
    while (inLeft > 0) {
        char* outPtr = buffer;
        std::size_t outLeft = sizeof buffer;
        std::size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
        if (rc != static_cast<std::size_t>(-1)) {
            continue;
        }
        if (errno == E2BIG) {
            continue;
        }
        // EILSEQ or EINVAL: an invalid or truncated sequence at `in`.
        std::size_t skip = onInvalid(std::string_view(in, inLeft), out);
        in += skip;
        inLeft -= skip;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    return out;
}

} // namespace

GbkCodec::GbkCodec()
    : m_toUtf8(openConverter("UTF-8", "GBK"))
    , m_toGbk(openConverter("GBK", "UTF-8"))
{
}

GbkCodec::~GbkCodec()
{
    iconv_close(m_toUtf8);
    iconv_close(m_toGbk);
}

std::string GbkCodec::decode(std::string_view gbk)
{
    return convert(m_toUtf8, gbk, [](std::string_view, std::string& out) {
        out += kReplacement;
        return std::size_t { 1 };
    });
}

std::string GbkCodec::encode(std::string_view utf8)
{
    return convert(m_toGbk, utf8, [utf8](std::string_view rest, std::string&) -> std::size_t {
        std::size_t length = utf8SequenceLength(static_cast<unsigned char>(rest.front()));
        throw DataError("the text \"" + std::string(utf8) + "\" has a character without a GBK form: \""
                        + std::string(rest.substr(0, length)) + "\"");
    });
}

std::size_t GbkCodec::byteLength(std::string_view utf8)
{
    std::string gbk = convert(m_toGbk, utf8, [](std::string_view rest, std::string& out) {
        out += '?';
        return std::min(rest.size(), utf8SequenceLength(static_cast<unsigned char>(rest.front())));
    });
    return gbk.size();
}

} // namespace pylo::data
