#pragma once

#include <string>
#include <string_view>

namespace pylo::data {

// Letter case of plain ASCII, whatever the locale: names of tables, columns,
// files, settings and protocol words. Only the letters A-Z and a-z change, so
// texts in GBK or UTF-8 pass unchanged.
std::string lowerAscii(std::string_view text);
std::string upperAscii(std::string_view text);
bool equalsIgnoringLetterCase(std::string_view a, std::string_view b);
bool startsWithIgnoringLetterCase(std::string_view text, std::string_view prefix);

} // namespace pylo::data
