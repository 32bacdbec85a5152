/*
 * Parses the prefix text of a duplicate-therapy rule into members and renders it back in a shorter
 * form for display. The text is cut at each slash, each piece is read on its own, and only then
 * are the members compared with one another. The helpers report a fault as a returned message,
 * where an empty string means success; the first fault ends the parse and empties the member list.
 */
#include "data/DuplicateGroupMembers.h"

#include <algorithm>
#include <iterator>

namespace pylo::data {

namespace {

constexpr std::string_view kShapes = "(A, A01, A01A, A01AA or A01AA01)";

struct RouteName
{
    std::string_view name;
    // One bit per route, so that several names combine by OR and a repeated one shows as a bit
    // already set.
    std::int32_t route;
};

// The codes of the route list's names ("口服-PO", "外用-TOP", "注射-INJ").
constexpr RouteName kRouteNames[] = { { "PO", 1 }, { "TOP", 2 }, { "INJ", 4 } };

// substr stops at the end of the text, so a text shorter than the prefix simply compares unequal.
bool startsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

// "TOP+INJ" -> 6; an error message otherwise.
std::string readRoutes(std::string_view text, std::int32_t& routes)
{
    routes = 0;
    while (true) {
        const std::size_t plus = text.find('+');
        const std::string_view name = text.substr(0, plus);
        const auto known = std::ranges::find(kRouteNames, name, &RouteName::name);
        // "PO+" leaves an empty name after the plus, which is refused here as an unknown route.
        if (known == std::end(kRouteNames)) {
            return "the route '" + std::string(name) + "' is not PO, TOP or INJ";
        }
        if ((routes & known->route) != 0) {
            return "the route " + std::string(name) + " is named twice";
        }
        routes |= known->route;
        if (plus == std::string_view::npos) {
            return {};
        }
        // Reached only when a plus was found; with npos the sum would wrap to 0 and the loop would
        // never advance.
        text.remove_prefix(plus + 1);
    }
}

// Without parentheses the routes stay 0, meaning the rule's own. For "C01DA02(TOP+INJ)" the
// parenthesis is at 7 and the size is 16, so 16 - 7 - 2 = 7 characters from 8 on are read as
// "TOP+INJ".
std::string readMember(std::string_view text, DuplicateGroupMember& member)
{
    const std::size_t open = text.find('(');
    member.prefix = std::string(text.substr(0, open));
    if (member.prefix.empty()) {
        return "an empty prefix";
    }
    if (!isAtcShape(member.prefix)) {
        return "'" + member.prefix + "' has not the shape of an ATC level " + std::string(kShapes);
    }
    if (open == std::string_view::npos) {
        return {};
    }
    // The second test catches empty parentheses: in "A()" the parenthesis is at 1, and 1 + 2
    // reaches the size of 3.
    if (text.back() != ')' || open + 2 >= text.size()) {
        return "the routes of " + member.prefix + " are not written (PO+TOP+INJ)";
    }
    const std::string error = readRoutes(text.substr(open + 1, text.size() - open - 2), member.routes);
    return error.empty() ? error : error + " (member " + member.prefix + ")";
}

} // namespace

bool isAtcShape(std::string_view code)
{
    const auto letter = [](char c) {
        return c >= 'A' && c <= 'Z';
    };
    const auto digit = [](char c) {
        return c >= '0' && c <= '9';
    };
    // Length 6 is absent because the last level adds two digits at once: C01DA02 fits, C01DA0 does
    // not.
    static constexpr std::size_t kLengths[] = { 1, 3, 4, 5, 7 };
    if (std::ranges::find(kLengths, code.size()) == std::end(kLengths)) {
        return false;
    }
    for (std::size_t i = 0; i < code.size(); ++i) {
        const bool ok = (i == 0 || i == 3 || i == 4) ? letter(code[i]) : digit(code[i]);
        if (!ok) {
            return false;
        }
    }
    return true;
}

DuplicateGroupMembers parseDuplicateGroupMembers(std::string_view atcPrefix)
{
    DuplicateGroupMembers result;
    const auto refuse = [&](std::string error) {
        result.members.clear();
        result.error = std::move(error);
        return result;
    };
    while (true) {
        const std::size_t slash = atcPrefix.find('/');
        DuplicateGroupMember member;
        // An empty text or a trailing slash yields an empty piece, which is refused, so a
        // successful parse has at least one member.
        if (std::string error = readMember(atcPrefix.substr(0, slash), member); !error.empty()) {
            return refuse(std::move(error));
        }
        result.members.push_back(std::move(member));
        if (slash == std::string_view::npos) {
            break;
        }
        atcPrefix.remove_prefix(slash + 1);
    }
    // Each pair is tested in both directions, so the order in which the members are written does
    // not matter. "C01DA/C01DA02" is refused because C01DA02 has routes 0; with "(TOP+INJ)" after
    // it, its routes are 6 and it stays.
    for (const auto& member : result.members) {
        for (const auto& other : result.members) {
            if (&member == &other || !startsWith(member.prefix, other.prefix)) {
                continue;
            }
            // Must come before the routes test, which would let a repeated prefix through if both
            // had routes.
            if (member.prefix == other.prefix) {
                return refuse("the prefix " + member.prefix + " is named twice");
            }
            if (member.routes == 0) {
                return refuse(member.prefix + " lies under " + other.prefix
                              + " already; name it only to give it routes of its own");
            }
        }
    }
    return result;
}

std::string shownDuplicateGroupPrefixes(std::string_view atcPrefix)
{
    const DuplicateGroupMembers parsed = parseDuplicateGroupMembers(atcPrefix);
    if (!parsed.error.empty()) {
        return std::string(atcPrefix);
    }
    std::string shown;
    for (const auto& member : parsed.members) {
        const bool underAnother = std::ranges::any_of(parsed.members, [&](const DuplicateGroupMember& other) {
            // The strict size comparison keeps a member from counting as lying under itself.
            return other.prefix.size() < member.prefix.size() && startsWith(member.prefix, other.prefix);
        });
        if (!underAnother) {
            shown += (shown.empty() ? "" : "/") + member.prefix;
        }
    }
    return shown;
}

} // namespace pylo::data
