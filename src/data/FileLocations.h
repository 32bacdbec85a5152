#pragma once

#include <functional>
#include <string>

namespace pylo::data {

// What the choice of the program's file locations depends on.
struct LocationInputs
{
    std::string programDirectory; // with a trailing '/'
    bool programDirectoryWritable = true;
    // The environment; an empty value is an unset one.
    std::string home;
    std::string xdgConfigHome;
    std::string xdgRuntimeDir;
    std::string xdgStateHome;
    unsigned userId = 0;
    // The name of the single-instance lock of a program run in place.
    std::string lockName;
};

// Where a run of the program keeps its files.
struct FileLocations
{
    // The program runs in place: work database and settings beside the
    // executable, as in a build tree or a portable copy.
    bool inPlace = true;
    std::string dataDirectory; // reference database and manual, with a trailing '/'
    std::string workDatabase; // the work database file
    std::string settingsFile; // Pylo.ini
    // The single-instance lock guards the work database: one name for all
    // users of a shared program directory, one per user otherwise.
    std::string instanceLockName;
};

// The program runs in place when its directory can be written and either
// holds the reference data or no installed data directory exists. Otherwise
// (a read-only directory such as /usr/bin, or an installed tree):
//   reference data: <program>/data, <program>/Data, <program>/../share/pylo/data,
//                   the first that exists;
//   work database:  $XDG_RUNTIME_DIR/pylo/, else $XDG_STATE_HOME/pylo/, else
//                   ~/.local/state/pylo/;
//   settings:       $XDG_CONFIG_HOME/pylo/Pylo.ini, else ~/.config/pylo/Pylo.ini.
// Relative XDG values are ignored, as the XDG rules ask. isDirectory tells
// whether a path names a directory.
FileLocations chooseFileLocations(const LocationInputs& inputs,
                                  const std::function<bool(const std::string&)>& isDirectory);

// The inputs of this process: the environment, the user and whether the
// program directory can be written.
LocationInputs currentLocationInputs(const std::string& programDirectory, const std::string& lockName);

// chooseFileLocations over the file system and this process's inputs.
FileLocations currentFileLocations(const std::string& programDirectory, const std::string& lockName);

// Creates the directory that will hold the file, owner-only where it is new.
// False with the reason in error when it cannot.
bool makeParentDirectory(const std::string& file, std::string& error);

} // namespace pylo::data
