/*
 * Encodes one CSV field, returning text that needs no quoting unchanged.
 */
#include "CsvField.h"

namespace pylo::serve {

std::string csvField(const std::string& text)
{
    const bool formula = !text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos;
    if (!formula && text.find_first_of(",\"\r\n") == std::string::npos) {
        return text;
    }
    // The text =1+1 comes out as "'=1+1", the closing quote being added at the return.
    std::string quoted = formula ? "\"'" : "\"";
    for (char c : text) {
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    }
    return quoted + "\"";
}

} // namespace pylo::serve
