#include "FieldDecoding.h"

#include "PxLib.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>

namespace pylo::importer {

namespace {

bool allZero(std::string_view bytes)
{
    return std::ranges::all_of(bytes, [](char c) { return c == 0; });
}

// The bytes as one unsigned big-endian number.
std::uint64_t bigEndian(std::string_view bytes)
{
    std::uint64_t value = 0;
    for (char c : bytes) {
        value = (value << 8) | static_cast<unsigned char>(c);
    }
    return value;
}

// Paradox counts days from 1 January of year 1 (day 1); pxlib converts by
// the serial day number of the Julian calendar.
constexpr long kSerialDayOfDayZero = 1721425;
constexpr double kMillisecondsPerDay = 86400000.0;

std::string formatDate(std::int64_t days)
{
    int year = 0;
    int month = 0;
    int day = 0;
    PX_SdnToGregorian(static_cast<long>(days + kSerialDayOfDayZero), &year, &month, &day);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
    return text;
}

std::string formatTime(std::int64_t milliseconds)
{
    char text[32];
    const auto seconds = milliseconds / 1000;
    const auto rest = milliseconds % 1000;
    const int length = std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                                     static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    if (rest != 0) {
        std::snprintf(text + length, sizeof text - static_cast<std::size_t>(length), ".%03lld",
                      static_cast<long long>(rest));
    }
    return text;
}

} // namespace

std::optional<std::int64_t> decodeInteger(std::string_view bytes)
{
    if (bytes.empty() || bytes.size() > 8 || allZero(bytes)) {
        return std::nullopt;
    }
    const unsigned bits = static_cast<unsigned>(bytes.size()) * 8;
    const std::uint64_t signBit = std::uint64_t { 1 } << (bits - 1);
    const std::uint64_t raw = bigEndian(bytes) ^ signBit;
    // Sign-extend the two's complement value of `bits` bits.
    const std::uint64_t mask = bits == 64 ? ~std::uint64_t { 0 } : (std::uint64_t { 1 } << bits) - 1;
    if ((raw & signBit) != 0) {
        return -static_cast<std::int64_t>(((~raw) & mask) + 1);
    }
    return static_cast<std::int64_t>(raw);
}

std::optional<double> decodeNumber(std::string_view bytes)
{
    if (bytes.size() != 8 || allZero(bytes)) {
        return std::nullopt;
    }
    std::uint64_t raw = bigEndian(bytes);
    constexpr std::uint64_t signBit = std::uint64_t { 1 } << 63;
    // Positive numbers are stored with the sign bit set, negative ones inverted.
    raw = (raw & signBit) != 0 ? raw & ~signBit : ~raw;
    return std::bit_cast<double>(raw);
}

std::optional<std::int64_t> decodeLogical(std::string_view bytes)
{
    if (bytes.empty() || bytes[0] == 0) {
        return std::nullopt;
    }
    return (static_cast<unsigned char>(bytes[0]) & 0x7F) != 0 ? 1 : 0;
}

std::string_view alphaBytes(std::string_view bytes)
{
    return bytes.substr(0, bytes.find('\0'));
}

std::optional<std::string> decodeDate(std::string_view bytes)
{
    const auto days = decodeInteger(bytes);
    if (!days) {
        return std::nullopt;
    }
    return formatDate(*days);
}

std::optional<std::string> decodeTime(std::string_view bytes)
{
    const auto milliseconds = decodeInteger(bytes);
    if (!milliseconds) {
        return std::nullopt;
    }
    return formatTime(*milliseconds);
}

std::optional<std::string> decodeTimestamp(std::string_view bytes)
{
    const auto value = decodeNumber(bytes);
    if (!value || !std::isfinite(*value) || std::fabs(*value) > 1e17) {
        return std::nullopt;
    }
    const auto days = static_cast<std::int64_t>(std::floor(*value / kMillisecondsPerDay));
    const auto milliseconds
        = static_cast<std::int64_t>(std::llround(*value - static_cast<double>(days) * kMillisecondsPerDay));
    return formatDate(days) + " " + formatTime(milliseconds);
}

} // namespace pylo::importer
