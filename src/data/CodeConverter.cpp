/*
 * Wraps an iconv handle that is opened in the constructor and closed in the destructor. convert
 * runs the input through a fixed buffer in rounds and appends each round's output, handing
 * sequences iconv rejects to the caller's function.
 */
#include "data/CodeConverter.h"

#include "data/DataError.h"

#include <algorithm>
#include <cerrno>

namespace pylo::data {

CodeConverter::CodeConverter(const char* to, const char* from)
    : m_converter(iconv_open(to, from))
{
    // Throwing here means the destructor does not run, so iconv_close never gets the failed
    // handle.
    if (m_converter == reinterpret_cast<iconv_t>(-1)) {
        throw DataError(std::string("text conversion ") + from + " -> " + to + " is not available");
    }
}

CodeConverter::~CodeConverter()
{
    iconv_close(m_converter);
}

void CodeConverter::convert(std::string_view input, std::string& out, const OnInvalid& onInvalid)
{
    // A guess that spares reallocations, not a limit: 100 bytes of input reserve 158 more.
    out.reserve(out.size() + input.size() * 3 / 2 + 8);
    // Clears any shift state left by an earlier text.
    iconv(m_converter, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(input.data());
    std::size_t inLeft = input.size();
    char buffer[1024];
    while (inLeft > 0) {
        char* outPtr = buffer;
        std::size_t outLeft = sizeof buffer;
        const std::size_t rc = iconv(m_converter, &in, &inLeft, &outPtr, &outLeft);
        out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
        // E2BIG only means the buffer is full; in and inLeft have moved on, and the next round
        // continues there.
        if (rc != static_cast<std::size_t>(-1) || errno == E2BIG) {
            continue;
        }
        // EILSEQ or EINVAL: an invalid or cut-off sequence at `in`.
        const std::size_t skip = std::min(inLeft, onInvalid(std::string_view(in, inLeft), out));
        in += skip;
        inLeft -= skip;
        iconv(m_converter, nullptr, nullptr, nullptr, nullptr);
    }
}

} // namespace pylo::data
