#include "CodePageDecoder.h"

#include "ImportError.h"

#include <algorithm>
#include <cerrno>

namespace pylo::importer {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD"; // U+FFFD

bool isAscii(std::string_view bytes)
{
    return std::ranges::all_of(bytes, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

} // namespace

std::string iconvNameOfCodePage(int codePage)
{
    return codePage == 936 ? "GBK" : "CP" + std::to_string(codePage);
}

CodePageDecoder::CodePageDecoder(int codePage)
    : m_codePage(codePage)
    , m_converter(iconv_open("UTF-8", iconvNameOfCodePage(codePage).c_str()))
{
    if (m_converter == reinterpret_cast<iconv_t>(-1)) {
        badInput("code page " + std::to_string(codePage) + " is not known to this system's iconv (as \""
                 + iconvNameOfCodePage(codePage) + "\"); give the tables' code page with --codepage");
    }
}

CodePageDecoder::~CodePageDecoder()
{
    iconv_close(m_converter);
}

std::string CodePageDecoder::decode(std::string_view bytes)
{
    std::string out;
    decode(bytes, out);
    return out;
}

void CodePageDecoder::decode(std::string_view bytes, std::string& out)
{
    out.clear();
    if (isAscii(bytes)) {
        out.assign(bytes);
        return;
    }
    out.reserve(bytes.size() * 3 / 2 + 8);
    iconv(m_converter, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    char buffer[1024];
    while (inLeft > 0) {
        char* outPtr = buffer;
        std::size_t outLeft = sizeof buffer;
        const std::size_t rc = iconv(m_converter, &in, &inLeft, &outPtr, &outLeft);
        out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
        if (rc != static_cast<std::size_t>(-1) || errno == E2BIG) {
            continue;
        }
        // EILSEQ or EINVAL: an invalid or cut-off sequence; skip one byte.
        out += kReplacement;
        ++in;
        --inLeft;
        iconv(m_converter, nullptr, nullptr, nullptr, nullptr);
    }
}

} // namespace pylo::importer
