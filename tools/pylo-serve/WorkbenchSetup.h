#pragma once

#include "WorkbenchSettings.h"

#include <iosfwd>
#include <optional>
#include <string>

namespace CLI {
class App;
}

namespace pylo::serve {

struct WorkbenchOptions
{
    std::string webRoot; // empty: share/pylo/web beside the program's directory
    std::optional<int> reviewTimeoutMinutes;
    std::optional<std::string> returnReasonsFile;
    int sessionIdleMinutes = 30;
    int holdMinutes = 5;
};

void addWorkbenchOptions(CLI::App& app, WorkbenchOptions& options);

// Where the page's files are by default: <program directory>/../share/pylo/web, which is the
// installed tree's and, in the build tree, the copy the build makes beside bin/.
std::string defaultWebRoot();

// The origin ("https://host:port") of a base URL such as --public-url gives; "" when it has none.
std::string originOf(const std::string& url);

// The settings the options give; nullopt, with the message on `err`, when one cannot be used.
std::optional<WorkbenchSettings> workbenchSettingsOf(const WorkbenchOptions& options, std::ostream& err);

} // namespace pylo::serve
