#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pylo::importer {

// Values of a Paradox record decoded from its bytes. Numbers are stored
// big-endian with the sign bit flipped; a field of zero bytes is NULL.
// (pxlib's own readers report a NULL long integer as -2147483648.)

// Short, long and autoincrement fields (2 or 4 bytes).
std::optional<std::int64_t> decodeInteger(std::string_view bytes);

// Number and money fields (8 bytes, an IEEE double).
std::optional<double> decodeNumber(std::string_view bytes);

// A logical field: 0 or 1.
std::optional<std::int64_t> decodeLogical(std::string_view bytes);

// The stored bytes of an alpha field: a 0x00 byte ends the value and fills the
// rest of the field, so a text ends at its first 0x00 and nothing else (a
// blank, say) is taken for padding. Empty means NULL.
std::string_view alphaBytes(std::string_view bytes);

// A date field as "yyyy-mm-dd".
std::optional<std::string> decodeDate(std::string_view bytes);

// A time field as "hh:mm:ss", with ".mmm" when it has milliseconds.
std::optional<std::string> decodeTime(std::string_view bytes);

// A timestamp field as "yyyy-mm-dd hh:mm:ss", with ".mmm" when it has milliseconds.
std::optional<std::string> decodeTimestamp(std::string_view bytes);

} // namespace pylo::importer
