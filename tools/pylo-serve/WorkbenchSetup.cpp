/*
 * Turns the workbench's command line options into the settings the service runs with. The options
 * are registered first, then filled by the parse, and only then converted. Ranges are checked
 * during the parse, so the conversion takes the numbers as they stand.
 */
#include "WorkbenchSetup.h"

#include "data/ExePath.h"

#include <CLI/CLI.hpp>

#include <filesystem>
#include <ostream>

namespace pylo::serve {

namespace {

constexpr const char* kProgram = "pylo-serve: ";

} // namespace

// The parser keeps references to the fields of `options`, so that object must outlive the parse.
void addWorkbenchOptions(CLI::App& app, WorkbenchOptions& options)
{
    app.add_option("--web-root", options.webRoot,
                   "Directory of the workbench's page, served at /workbench/ (default: share/pylo/web of the "
                   "installation)");
    // Zero is refused, so waiting without limit is had only by leaving the option out; the longest
    // wait is 10080 minutes, a week.
    app.add_option("--review-timeout", options.reviewTimeoutMinutes,
                   "Minutes a flagged prescription may wait; then it passes as 超时通过 (default: it waits)")
        ->check(CLI::Range(1, 7 * 24 * 60));
    app.add_option("--return-reasons", options.returnReasonsFile,
                   "JSON file of the reasons a pharmacist may give for returning a prescription: "
                   "[{\"code\", \"display\"}]");
    app.add_option("--session-idle-minutes", options.sessionIdleMinutes,
                   "Minutes a workbench session may stay unused before it ends (default 30)")
        ->check(CLI::Range(1, 24 * 60));
    app.add_option("--hold-minutes", options.holdMinutes,
                   "Minutes a pharmacist who opens a prescription holds it against others, renewed while it is open "
                   "(default 5)")
        ->check(CLI::Range(1, 60));
}

std::string defaultWebRoot()
{
    // The ".." is resolved on the text alone, without looking at the disk: /opt/bin gives
    // /opt/share/pylo/web.
    return (std::filesystem::path(data::GetExePath()) / ".." / "share" / "pylo" / "web").lexically_normal().string();
}

// Empty when the URL has no "://".
std::string originOf(const std::string& url)
{
    const auto scheme = url.find("://");
    if (scheme == std::string::npos) {
        return {};
    }
    const auto pathStart = url.find('/', scheme + 3);
    return url.substr(0, pathStart);
}

// Fields without an option here, such as publicOrigin and tls, keep their defaults.
std::optional<WorkbenchSettings> workbenchSettingsOf(const WorkbenchOptions& options, std::ostream& err)
{
    WorkbenchSettings settings;
    settings.webRoot = options.webRoot.empty() ? defaultWebRoot() : options.webRoot;
    if (options.reviewTimeoutMinutes) {
        settings.reviewTimeout = std::chrono::minutes(*options.reviewTimeoutMinutes);
    }
    settings.sessionIdle = std::chrono::minutes(options.sessionIdleMinutes);
    settings.holdFor = std::chrono::minutes(options.holdMinutes);
    settings.returnReasons = defaultReturnReasons();
    if (options.returnReasonsFile) {
        std::string problem;
        // A list that fails to load yields no settings at all, rather than a quiet return to the
        // default reasons.
        if (!readReasonList(*options.returnReasonsFile, "return reasons", settings.returnReasons, problem)) {
            err << kProgram << problem << '\n';
            return std::nullopt;
        }
    }
    return settings;
}

} // namespace pylo::serve
