#include "data/FileLocations.h"

#include "data/SettingsFile.h"
#include "data/WorkDatabase.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pylo::data {

namespace {

constexpr const char* kInstalledDataDirectory = "../share/pylo/data/";

std::string withSlash(std::string directory)
{
    if (!directory.empty() && directory.back() != '/') {
        directory += '/';
    }
    return directory;
}

// The XDG rules: a value that is not an absolute path is ignored.
std::string absoluteOrEmpty(const std::string& path)
{
    return !path.empty() && path.front() == '/' ? withSlash(path) : std::string();
}

std::string userDirectory(const std::string& xdgValue, const std::string& home, const char* homeFallback)
{
    std::string base = absoluteOrEmpty(xdgValue);
    if (base.empty()) {
        base = withSlash(home) + homeFallback;
    }
    return base + "pylo/";
}

std::string workDirectory(const LocationInputs& inputs)
{
    // The runtime directory is the user's own, in memory and emptied at
    // logout: the right home for a file that lives as long as one run.
    const std::string runtime = absoluteOrEmpty(inputs.xdgRuntimeDir);
    if (!runtime.empty()) {
        return runtime + "pylo/";
    }
    return userDirectory(inputs.xdgStateHome, inputs.home, ".local/state/");
}

std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

std::string homeDirectory()
{
    std::string home = environment("HOME");
    if (home.empty()) {
        if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr) {
            home = entry->pw_dir;
        }
    }
    return home;
}

} // namespace

FileLocations chooseFileLocations(const LocationInputs& inputs,
                                  const std::function<bool(const std::string&)>& isDirectory)
{
    const std::string program = withSlash(inputs.programDirectory);
    std::string beside;
    for (const char* name : { "data/", "Data/" }) {
        if (beside.empty() && isDirectory(program + name)) {
            beside = program + name;
        }
    }
    const std::string installed = program + kInstalledDataDirectory;
    const bool hasInstalled = isDirectory(installed);

    FileLocations locations;
    locations.inPlace = inputs.programDirectoryWritable && (!beside.empty() || !hasInstalled);
    if (!beside.empty()) {
        locations.dataDirectory = beside;
    } else if (hasInstalled) {
        locations.dataDirectory = installed;
    } else {
        // Nothing to find: the place a build puts it, for the message that follows.
        locations.dataDirectory = program + "data/";
    }

    if (locations.inPlace) {
        locations.workDatabase = program + kWorkDatabaseFileName;
        locations.settingsFile = program + kSettingsFileName;
        locations.instanceLockName = inputs.lockName;
    } else {
        locations.workDatabase = workDirectory(inputs) + kWorkDatabaseFileName;
        locations.settingsFile = userDirectory(inputs.xdgConfigHome, inputs.home, ".config/") + kSettingsFileName;
        locations.instanceLockName = inputs.lockName + " uid " + std::to_string(inputs.userId);
    }
    return locations;
}

LocationInputs currentLocationInputs(const std::string& programDirectory, const std::string& lockName)
{
    LocationInputs inputs;
    inputs.programDirectory = withSlash(programDirectory);
    // access() answers EROFS for a read-only mount even to root.
    inputs.programDirectoryWritable = ::access(inputs.programDirectory.c_str(), W_OK) == 0;
    inputs.home = homeDirectory();
    inputs.xdgConfigHome = environment("XDG_CONFIG_HOME");
    inputs.xdgRuntimeDir = environment("XDG_RUNTIME_DIR");
    inputs.xdgStateHome = environment("XDG_STATE_HOME");
    inputs.userId = ::getuid();
    inputs.lockName = lockName;
    return inputs;
}

FileLocations currentFileLocations(const std::string& programDirectory, const std::string& lockName)
{
    return chooseFileLocations(currentLocationInputs(programDirectory, lockName), [](const std::string& path) {
        std::error_code ec;
        return std::filesystem::is_directory(path, ec);
    });
}

bool makeParentDirectory(const std::string& file, std::string& error)
{
    const std::filesystem::path directory = std::filesystem::path(file).parent_path();
    if (directory.empty()) {
        return true;
    }
    std::error_code ec;
    if (std::filesystem::is_directory(directory, ec)) {
        return true;
    }
    // Only the last level is ours to make owner-only; the levels above it are
    // the user's own directories, made as the user's umask says.
    if (directory.has_parent_path()) {
        std::filesystem::create_directories(directory.parent_path(), ec);
        if (ec) {
            error = "cannot create directory " + directory.parent_path().string() + ": " + ec.message();
            return false;
        }
    }
    if (::mkdir(directory.c_str(), S_IRWXU) != 0) {
        const int reason = errno;
        // Made by another process in the meantime is as good as made here.
        if (reason == EEXIST && std::filesystem::is_directory(directory, ec)) {
            return true;
        }
        error = "cannot create directory " + directory.string() + ": " + std::strerror(reason);
        return false;
    }
    return true;
}

} // namespace pylo::data
