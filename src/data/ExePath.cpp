/*
 * Finds the running binary's directory through the /proc/self/exe link, or takes the current
 * directory when the link cannot be read.
 */
#include "data/ExePath.h"

#include <filesystem>

namespace pylo::data {

std::string GetExePath()
{
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) {
        exe = std::filesystem::current_path(ec) / "pylo";
    }
    std::string dir = exe.parent_path().string();
    if (dir.empty() || dir.back() != '/') {
        dir += '/';
    }
    return dir;
}

} // namespace pylo::data
