#pragma once

#include "data/CodeConverter.h"

#include <memory>
#include <string>
#include <string_view>

namespace pylo::importer {

// The code page texts are taken to be in when a table's header names none.
inline constexpr int kDefaultCodePage = 936;

// Converts the texts of one table from its DOS/Windows code page to UTF-8.
// Invalid or cut-off sequences become U+FFFD; a text of plain ASCII is copied
// without a call to iconv.
class CodePageDecoder
{
public:
    // Throws ImportError (bad input) when iconv knows no such code page.
    explicit CodePageDecoder(int codePage);
    ~CodePageDecoder();
    CodePageDecoder(const CodePageDecoder&) = delete;
    CodePageDecoder& operator=(const CodePageDecoder&) = delete;

    int codePage() const { return m_codePage; }

    // Replaces `out` with the UTF-8 form of `bytes`.
    void decode(std::string_view bytes, std::string& out);
    std::string decode(std::string_view bytes);

private:
    int m_codePage;
    std::unique_ptr<data::CodeConverter> m_converter;
};

// The iconv name of a code page: "GBK" for 936, else "CP<n>".
std::string iconvNameOfCodePage(int codePage);

} // namespace pylo::importer
