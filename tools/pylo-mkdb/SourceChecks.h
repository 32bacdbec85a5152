#pragma once

#include "TextSources.h"

#include <string>
#include <vector>

namespace pylo::mkdb {

// Every fault of the sources that would make the database wrong, as
// "file:line: what is wrong", in file order: a drug without its reaction
// class 0, an interaction pair stored higher class first, a pair without one
// of its texts or a text without its pair, a class, drug code or route used
// but not defined, a key given twice, a value that is no whole number, a text
// that is not UTF-8 or has no GBK form, an empty text or reference line.
std::vector<std::string> checkTextSources(const TextSources& sources);

// Whether the bytes are well-formed UTF-8 (no overlong forms, no surrogates).
bool isValidUtf8(std::string_view text);

} // namespace pylo::mkdb
