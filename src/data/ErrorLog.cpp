/*
 * Formats a message as one time-stamped line and appends it to the log file, turning each failure,
 * exceptions included, into an outcome value.
 */
#include "data/ErrorLog.h"

#include "data/PrintableText.h"

#include <cstdio>
#include <filesystem>

namespace pylo::data {

std::string formatErrorLogLine(const std::tm& localTime, std::string_view message)
{
    char stamp[32];
    // The stamp ends in a blank and another follows, so two blanks precede the message.
    std::strftime(stamp, sizeof stamp, " %Y-%m-%d %H:%M:%S ", &localTime);
    std::string line = stamp;
    line += ' ';
    // One entry is one line: data in a message cannot start a line of its own.
    line += printableText(message);
    line += '\n';
    return line;
}

ErrorLogOutcome appendErrorLog(std::string_view message, const std::string& path)
{
    try {
        std::error_code ec;
        // Creating a missing file first separates the outcomes: failure here is WriteFailed, while
        // an existing file that cannot be opened gives OpenFailed.
        if (!std::filesystem::exists(path, ec)) {
            std::FILE* created = std::fopen(path.c_str(), "ab");
            if (created == nullptr) {
                return ErrorLogOutcome::WriteFailed;
            }
            std::fclose(created);
        }
        std::FILE* file = std::fopen(path.c_str(), "ab");
        if (file == nullptr) {
            return ErrorLogOutcome::OpenFailed;
        }
        const std::time_t now = std::time(nullptr);
        std::tm local {};
        localtime_r(&now, &local);
        const std::string line = formatErrorLogLine(local, message);
        const bool written = std::fwrite(line.data(), 1, line.size(), file) == line.size();
        // Buffered data may reach the file only on closing, so a full disk can show up here even
        // after a complete fwrite.
        const bool closed = std::fclose(file) == 0;
        return written && closed ? ErrorLogOutcome::Written : ErrorLogOutcome::WriteFailed;
    } catch (...) {
        return ErrorLogOutcome::WriteFailed;
    }
}

} // namespace pylo::data
