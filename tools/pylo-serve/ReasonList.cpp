/*
 * Loads an editable list of reasons from a JSON file and checks every entry before the caller's
 * vector is touched. The first fault ends the read with a message that names the file.
 */
#include "ReasonList.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <set>
#include <sstream>

namespace pylo::serve {

bool readReasonList(const std::string& path, const std::string& what, std::vector<ListedReason>& reasons,
                    std::string& problem)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    if (!file || !(text << file.rdbuf())) {
        problem = "cannot read the " + what + " file " + path;
        return false;
    }
    // Malformed text does not throw here: it gives a discarded value, which is no array and so
    // falls under the message below.
    const nlohmann::json list = nlohmann::json::parse(text.str(), nullptr, false);
    if (!list.is_array() || list.empty()) {
        problem = "the " + what + " file " + path
            + " must hold a JSON array of {\"code\": ..., \"display\": ...}, with at least one reason";
        return false;
    }
    std::set<std::string> codes;
    std::vector<ListedReason> read;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const auto& item = list[i];
        // Entries are counted from 1 in messages: index 0 is "reason 1".
        const std::string where = path + ": reason " + std::to_string(i + 1);
        if (!item.is_object() || !item.contains("code") || !item["code"].is_string() || !item.contains("display")
            || !item["display"].is_string() || item["code"].get<std::string>().empty()
            || item["display"].get<std::string>().empty()) {
            problem = where + " needs a non-empty \"code\" and \"display\", both strings";
            return false;
        }
        // Codes are compared exactly, so "other" and "Other" count as two.
        if (!codes.insert(item["code"].get<std::string>()).second) {
            problem = where + " repeats the code \"" + item["code"].get<std::string>() + "\"";
            return false;
        }
        read.push_back({ item["code"].get<std::string>(), item["display"].get<std::string>() });
    }
    // Assigned last, so a failed read leaves the caller's list as it was.
    reasons = std::move(read);
    return true;
}

} // namespace pylo::serve
