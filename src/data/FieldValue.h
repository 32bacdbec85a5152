#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pylo::data {

// One stored field as the database holds it. Flag and code fields may be
// stored as numbers or as text; the readers below apply the reading rules.
struct FieldValue
{
    enum class Kind
    {
        Null,
        Integer,
        Real,
        Text
    };
    Kind kind = Kind::Null;
    std::int64_t integer = 0;
    double real = 0.0;
    std::string text;
};

// The field as text: NULL is empty, a number its decimal form.
std::string fieldAsText(const FieldValue& value);

// The field as an integer: NULL reads 0; text must be a whole number. Anything
// else throws DataError whose message starts with `what` (the field and row).
std::int32_t fieldAsInteger(const FieldValue& value, std::string_view what);

// A text converted to an integer: blanks around it are allowed, an empty or
// non-numeric text throws DataError.
std::int32_t textAsInteger(std::string_view text, std::string_view what);

// Whether a stored value equals some 32-bit integer the way the database
// compares a key column with a bound integer: only stored integers can.
bool storedIntegerKey(const FieldValue& value, std::int32_t& key);

// The non-throwing forms of the two readers above.
bool tryParseInteger(std::string_view text, std::int32_t& result);
bool tryFieldAsInteger(const FieldValue& value, std::int32_t& result);

} // namespace pylo::data
