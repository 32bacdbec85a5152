#pragma once

#include <functional>
#include <iconv.h>
#include <string>
#include <string_view>

namespace pylo::data {

// One iconv conversion between two character sets, opened once and used for
// many texts. One instance per thread.
class CodeConverter
{
public:
    // Takes the sequence that cannot be converted at the front of `rest` and
    // returns how many bytes of it to skip; it may append a stand-in to `out`
    // or throw.
    using OnInvalid = std::function<std::size_t(std::string_view rest, std::string& out)>;

    // Throws DataError when this system's iconv knows no such conversion.
    CodeConverter(const char* to, const char* from);
    ~CodeConverter();
    CodeConverter(const CodeConverter&) = delete;
    CodeConverter& operator=(const CodeConverter&) = delete;

    // Appends the converted input to `out`; each invalid or cut-off sequence
    // goes to onInvalid.
    void convert(std::string_view input, std::string& out, const OnInvalid& onInvalid);

private:
    iconv_t m_converter;
};

} // namespace pylo::data
