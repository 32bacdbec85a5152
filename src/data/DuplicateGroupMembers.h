#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pylo::data {

// The prefixes a duplicate-therapy rule names (`duplicategroup.atcprefix`):
// one ATC prefix ("M01A"), or several that form one group, separated by "/"
// ("C03AA/C03BA"). A member may name routes of its own after it, "PO", "TOP"
// and "INJ" joined by "+" ("C01DA/C01DA02(TOP+INJ)"); they replace the rule's
// routes for the drugs whose most specific member it is, so that one drug of a
// group can be left out on a route where the others count.
struct DuplicateGroupMember
{
    std::string prefix;
    std::int32_t routes = 0; // a route set (1 oral, 2 topical, 4 systemic); 0: the rule's routes
};

struct DuplicateGroupMembers
{
    std::vector<DuplicateGroupMember> members; // in the order written
    std::string error; // what is wrong with the text; members are empty then
};

// An ATC code or prefix of one of the five levels: A, A01, A01A, A01AA, A01AA01.
bool isAtcShape(std::string_view code);

// Reads a rule's prefixes. Refused, with a message naming the fault: an empty
// member, one not of an ATC level's shape, an unknown or repeated route, the
// same prefix twice, and a member under another one that gives it no routes of
// its own (it would change nothing).
DuplicateGroupMembers parseDuplicateGroupMembers(std::string_view atcPrefix);

// The prefixes a reader is shown: the members in order without their routes,
// leaving out a member that lies under another ("C01DA/C01DA02(TOP+INJ)" is
// shown "C01DA"); the text as it stands where it cannot be read.
std::string shownDuplicateGroupPrefixes(std::string_view atcPrefix);

} // namespace pylo::data
