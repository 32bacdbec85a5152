/*
 * Turns a decoded request path into the bytes and content type of a file below one directory. The
 * path's text is checked first, then its extension against the table, and only then is the disk
 * asked where the file really lies. A refusal on the way gives nullopt, while a permitted file
 * that cannot be read throws. Nothing is cached, so each read opens the file anew.
 */
#include "StaticFiles.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace pylo::serve {

namespace {

namespace fs = std::filesystem;

// Also the list of what may be served: an extension missing here is refused. The match is
// case-sensitive, so "logo.PNG" finds no type.
constexpr std::array<std::pair<const char*, const char*>, 11> kTypes = { {
    { ".html", "text/html; charset=utf-8" },
    { ".js", "text/javascript; charset=utf-8" },
    { ".css", "text/css; charset=utf-8" },
    { ".svg", "image/svg+xml" },
    { ".png", "image/png" },
    { ".ico", "image/x-icon" },
    { ".json", "application/json; charset=utf-8" },
    { ".txt", "text/plain; charset=utf-8" },
    { ".map", "application/json; charset=utf-8" },
    { ".woff2", "font/woff2" },
    { ".webmanifest", "application/manifest+json" },
} };

// Each segment a plain name: no empty, "." or ".." segment, no backslash, no control character.
bool plainSegments(const std::string& relative)
{
    if (relative.empty()) {
        return true;
    }
    std::size_t start = 0;
    for (;;) {
        const auto end = relative.find('/', start);
        const std::string segment = relative.substr(start, end - start);
        // A leading slash makes the first segment empty, so an absolute path stops here; in `root
        // / name` it would replace the root.
        if (segment.empty() || segment == "." || segment == "..") {
            return false;
        }
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    for (const char c : relative) {
        if (static_cast<unsigned char>(c) < 0x20 || c == '\\' || c == 0x7F) {
            return false;
        }
    }
    return true;
}

} // namespace

std::optional<std::string> contentTypeOf(const std::string& name)
{
    for (const auto& [extension, type] : kTypes) {
        if (name.ends_with(extension)) {
            return std::string(type);
        }
    }
    return std::nullopt;
}

StaticFiles::StaticFiles(std::string root)
    : m_root(std::move(root))
{
}

std::optional<StaticFile> StaticFiles::read(const std::string& relative) const
{
    if (!plainSegments(relative)) {
        return std::nullopt;
    }
    const std::string name = relative.empty() || relative.ends_with('/') ? relative + "index.html" : relative;
    auto type = contentTypeOf(name);
    if (!type) {
        return std::nullopt;
    }
    std::error_code error;
    // Symbolic links are followed, and the file they lead to must still lie under the root.
    const fs::path root = fs::canonical(m_root, error);
    if (error) {
        return std::nullopt;
    }
    const fs::path file = fs::canonical(root / name, error);
    if (error || !fs::is_regular_file(file, error)) {
        return std::nullopt;
    }
    // Compared component by component, not as text: with the root /srv/web, the file
    // /srv/web2/a.js differs at "web2" and is refused, though its text starts with the root's.
    const auto [rootEnd, fileAt] = std::mismatch(root.begin(), root.end(), file.begin(), file.end());
    if (rootEnd != root.end()) {
        return std::nullopt;
    }
    // A file that is there but cannot be read is a fault of the installation, not an absence.
    std::ifstream stream(file, std::ios::binary);
    std::ostringstream body;
    // Inserting an empty buffer sets the fail bit of `body`, so an empty file also lands here and
    // is told from a failed read by its size.
    if (!stream || !(body << stream.rdbuf()) || stream.bad()) {
        if (fs::file_size(file, error) == 0 && !error && stream) {
            return StaticFile { {}, std::move(*type) };
        }
        throw std::runtime_error("cannot read " + file.string());
    }
    return StaticFile { body.str(), std::move(*type) };
}

} // namespace pylo::serve
