#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pylo::data {

// Whether the text is one toneless pinyin syllable in upper case (ü written V).
bool isPinyinSyllable(std::string_view text);

// The pinyin initials of a Chinese name, derived from its full pinyin written
// without separators ("华法林", "HUAFALIN" -> "HFL"): the pinyin is split into
// one syllable per Chinese character, and letters and digits of the name stand
// for themselves. Without apostrophes a pinyin can read more than one way
// (DUIYIXIANANJIFEN is XIAN AN, WANAIKE is WAN AI, DINGANKANAMEISU is KA NA),
// so every reading that fits is returned, longer first syllables first, at
// most eight. None when the name has no Chinese character or the pinyin
// cannot be split to fit it.
std::vector<std::string> pinyinInitials(std::string_view name, std::string_view pinyin);

} // namespace pylo::data
