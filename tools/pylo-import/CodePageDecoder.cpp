/*
 * Decodes bytes of a given code page to UTF-8 through iconv. The converter is opened once, in the
 * constructor, and used again by later calls of decode; pure ASCII goes around it, and bytes it
 * cannot read become U+FFFD.
 */
#include "CodePageDecoder.h"

#include "ImportError.h"
#include "data/DataError.h"

#include <algorithm>

namespace pylo::importer {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD"; // U+FFFD

bool isAscii(std::string_view bytes)
{
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and would pass
    // as ASCII.
    return std::ranges::all_of(bytes, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::unique_ptr<data::CodeConverter> openConverter(int codePage)
{
    try {
        return std::make_unique<data::CodeConverter>("UTF-8", iconvNameOfCodePage(codePage).c_str());
    } catch (const data::DataError&) {
        badInput("code page " + std::to_string(codePage) + " is not known to this system's iconv (as \""
                 + iconvNameOfCodePage(codePage) + "\"); give the tables' code page with --codepage");
    }
}

} // namespace

std::string iconvNameOfCodePage(int codePage)
{
    // 936 gives GBK, while 1252 gives CP1252.
    return codePage == 936 ? "GBK" : "CP" + std::to_string(codePage);
}

CodePageDecoder::CodePageDecoder(int codePage)
    : m_codePage(codePage)
    , m_converter(openConverter(codePage))
{
}

CodePageDecoder::~CodePageDecoder() = default;

std::string CodePageDecoder::decode(std::string_view bytes)
{
    std::string out;
    decode(bytes, out);
    return out;
}

void CodePageDecoder::decode(std::string_view bytes, std::string& out)
{
    out.clear();
    // Empty input counts as ASCII and leaves out empty.
    if (isAscii(bytes)) {
        out.assign(bytes);
        return;
    }
    // An invalid or cut-off sequence: one byte skipped.
    m_converter->convert(bytes, out, [](std::string_view, std::string& text) {
        text += kReplacement;
        return std::size_t { 1 };
    });
}

} // namespace pylo::importer
