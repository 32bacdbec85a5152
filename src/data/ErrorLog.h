#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace pylo::data {

// The error log "PyloLog.txt": lines are only ever appended, each
// " yyyy-mm-dd hh:mm:ss " + " " + message + line break. Line breaks and other
// control characters in the message are written escaped (see printableText).
inline constexpr const char* kErrorLogFileName = "PyloLog.txt";

std::string formatErrorLogLine(const std::tm& localTime, std::string_view message);

enum class ErrorLogOutcome
{
    Written,
    OpenFailed, // the file could not be opened for appending
    WriteFailed // creating or writing it failed otherwise
};

// Appends one line stamped with the current local time. Never throws: the
// caller tells the user about a failure so that no message is lost silently.
ErrorLogOutcome appendErrorLog(std::string_view message, const std::string& path = kErrorLogFileName);

} // namespace pylo::data
