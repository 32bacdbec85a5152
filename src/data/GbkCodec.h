#pragma once

#include "data/CodeConverter.h"

#include <string>
#include <string_view>

namespace pylo::data {

// Converts between UTF-8 (the program's strings) and GBK (the stored texts and
// the unit in which user input and label placement are counted). Invalid GBK
// decodes to U+FFFD; it never throws on decoding. One instance per thread.
class GbkCodec
{
public:
    GbkCodec();

    std::string decode(std::string_view gbk);

    // Throws DataError naming the text when a character has no GBK form.
    std::string encode(std::string_view utf8);

    // Bytes of the GBK form; a character without one counts as one byte.
    std::size_t byteLength(std::string_view utf8);

private:
    CodeConverter m_toUtf8;
    CodeConverter m_toGbk;
};

} // namespace pylo::data
