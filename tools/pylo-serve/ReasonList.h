#pragma once

#include <string>
#include <vector>

namespace pylo::serve {

// A reason from a list a hospital may edit: a code and the words shown.
struct ListedReason
{
    std::string code;
    std::string display;
};

// Reads a hospital's own list: a JSON array of {"code", "display"}, at least one, codes not
// repeated. `what` names the list in messages ("override reasons"). False with the reason in `problem`.
bool readReasonList(const std::string& path, const std::string& what, std::vector<ListedReason>& reasons,
                    std::string& problem);

} // namespace pylo::serve
