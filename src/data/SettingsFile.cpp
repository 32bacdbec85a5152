/*
 * Reads, changes and rewrites INI text as a list of lines, and on top of that loads and stores two
 * program settings. Sections and keys are recognised anew on each lookup, so comments and unknown
 * lines stay in the list through an update. Lookups go through findSection, which gives a range of
 * lines, and then findKey, which searches that range. Edits change the list in memory and reach
 * the disk only through save.
 */
#include "data/SettingsFile.h"

#include "data/AsciiCase.h"
#include "data/AtomicFile.h"
#include "data/DataError.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <unistd.h>

namespace pylo::data {

namespace {

// The result is a view into the same characters, so it lives only as long as the text passed in.
std::string_view trimmed(std::string_view text)
{
    const auto blank = [](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n';
    };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// The name of a "[name]" line, or nothing for any other line.
std::optional<std::string_view> sectionName(std::string_view line)
{
    line = trimmed(line);
    if (line.size() < 2 || line.front() != '[') {
        return std::nullopt;
    }
    // Text after the first closing bracket is ignored: "[ Pylo ] x" names section "Pylo", while
    // "[Pylo" is no header.
    const std::size_t close = line.find(']');
    if (close == std::string_view::npos) {
        return std::nullopt;
    }
    return trimmed(line.substr(1, close - 1));
}

// The key of a "key=value" line, or nothing for comments and other lines.
std::optional<std::string_view> keyName(std::string_view line)
{
    const std::string_view content = trimmed(line);
    // A line starting with '[' is not a key even when it lacks the closing bracket and contains
    // '='.
    if (content.empty() || content.front() == ';' || content.front() == '[') {
        return std::nullopt;
    }
    const std::size_t equals = content.find('=');
    if (equals == std::string_view::npos) {
        return std::nullopt;
    }
    return trimmed(content.substr(0, equals));
}

// Later library calls can overwrite errno, so this has to run right after the call that failed.
std::string systemReason()
{
    return std::strerror(errno);
}

// Reads a whole file; false when it exists and cannot be read.
bool readFile(const std::string& path, std::string& content, std::string& reason)
{
    content.clear();
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        return true;
    }
    // On Linux fopen can open a directory for reading and only the read then fails, so directories
    // are caught here with a clear reason.
    if (std::filesystem::is_directory(path, ec)) {
        reason = "it is a directory";
        return false;
    }
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        reason = systemReason();
        return false;
    }
    char buffer[4096];
    std::size_t count = 0;
    while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        content.append(buffer, count);
    }
    // fread returns 0 both at the end of the file and on an error; ferror tells them apart and
    // needs the file still open. On failure content may hold the part read so far, which both
    // callers discard.
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        reason = "reading failed";
        return false;
    }
    return true;
}

} // namespace

IniFile IniFile::parse(std::string_view text)
{
    IniFile ini;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        ini.m_lines.emplace_back(line);
        // This was a last line without a newline. A text that ends in one leaves through the loop
        // condition, so "a\n" gives one line, not two.
        if (end == std::string_view::npos) {
            break;
        }
        text.remove_prefix(end + 1);
    }
    return ini;
}

IniFile IniFile::loadOrEmpty(const std::string& path)
{
    std::string content;
    std::string reason;
    if (!readFile(path, content, reason)) {
        return {};
    }
    return parse(content);
}

IniFile IniFile::loadForUpdate(const std::string& path)
{
    std::string content;
    std::string reason;
    if (!readFile(path, content, reason)) {
        throw DataError("settings file " + path + " cannot be read: " + reason);
    }
    return parse(content);
}

// The range runs up to the next header or the end of the file. For the lines "[A]", "x=1", "",
// "[B]", section A has header 0 and end 3, so it includes the blank line.
std::optional<IniFile::SectionRange> IniFile::findSection(std::string_view section) const
{
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        const auto name = sectionName(m_lines[i]);
        if (name && equalsIgnoringLetterCase(*name, section)) {
            std::size_t end = i + 1;
            while (end < m_lines.size() && !sectionName(m_lines[end])) {
                ++end;
            }
            return SectionRange { i, end };
        }
    }
    return std::nullopt;
}

std::optional<std::size_t> IniFile::findKey(const SectionRange& range, std::string_view key) const
{
    for (std::size_t i = range.header + 1; i < range.end; ++i) {
        const auto name = keyName(m_lines[i]);
        if (name && equalsIgnoringLetterCase(*name, key)) {
            return i;
        }
    }
    return std::nullopt;
}

std::optional<std::string> IniFile::value(std::string_view section, std::string_view key) const
{
    const auto range = findSection(section);
    if (!range) {
        return std::nullopt;
    }
    const auto line = findKey(*range, key);
    if (!line) {
        return std::nullopt;
    }
    const std::string_view text = m_lines[*line];
    // keyName accepted this line, so an '=' is there. The split is at the first one: "a=b=c" gives
    // "b=c".
    return std::string(trimmed(text.substr(text.find('=') + 1)));
}

std::vector<std::string> IniFile::keys(std::string_view section) const
{
    std::vector<std::string> names;
    const auto range = findSection(section);
    if (!range) {
        return names;
    }
    for (std::size_t i = range->header + 1; i < range->end; ++i) {
        const auto name = keyName(m_lines[i]);
        if (!name) {
            continue;
        }
        // Names differing only in letter case count as one, since findKey would return the first
        // of them for either spelling.
        bool seen = false;
        for (const std::string& known : names) {
            seen = seen || equalsIgnoringLetterCase(known, *name);
        }
        if (!seen) {
            names.emplace_back(*name);
        }
    }
    return names;
}

void IniFile::removeSection(std::string_view section)
{
    if (const auto range = findSection(section)) {
        m_lines.erase(m_lines.begin() + static_cast<std::ptrdiff_t>(range->header),
                      m_lines.begin() + static_cast<std::ptrdiff_t>(range->end));
    }
}

int IniFile::readInteger(std::string_view section, std::string_view key, int fallback) const
{
    const auto text = value(section, key);
    if (!text || text->empty()) {
        return fallback;
    }
    std::string_view digits = *text;
    // from_chars takes a minus sign but no plus, so the plus is removed here. Without the check
    // below, "+-5" would pass as -5.
    if (digits.front() == '+') {
        digits.remove_prefix(1);
        if (!digits.empty() && digits.front() == '-') {
            return fallback;
        }
    }
    int number = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    // The whole text must be used up: "12" gives 12, while "12a", a lone "+" and a number too
    // large for int give the fallback.
    if (error != std::errc() || end != digits.data() + digits.size()) {
        return fallback;
    }
    return number;
}

void IniFile::setValue(std::string_view section, std::string_view key, std::string_view value)
{
    std::string line = std::string(key) + "=" + std::string(value);
    auto range = findSection(section);
    if (!range) {
        // One blank line separates the new section from what precedes it, unless the file is empty
        // or already ends in a blank line.
        if (!m_lines.empty() && !trimmed(m_lines.back()).empty()) {
            m_lines.emplace_back();
        }
        m_lines.push_back("[" + std::string(section) + "]");
        m_lines.push_back(std::move(line));
        return;
    }
    if (const auto existing = findKey(*range, key)) {
        // The whole line is replaced, so the key takes the spelling passed in.
        m_lines[*existing] = std::move(line);
        return;
    }
    // After the section's last non-blank line, so a blank line before the next section stays there.
    std::size_t at = range->end;
    // The header bounds the search, so in a section of blank lines the key goes directly below it.
    // With "[A]", "x=1", "", "[B]", the position moves from 3 to 2, right after "x=1".
    while (at > range->header + 1 && trimmed(m_lines[at - 1]).empty()) {
        --at;
    }
    m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
}

std::string IniFile::text() const
{
    std::string content;
    for (const std::string& line : m_lines) {
        content += line;
        content += '\n';
    }
    return content;
}

void IniFile::save(const std::string& path) const
{
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
        throw DataError("settings file " + path + " cannot be written: it is a directory");
    }
    // A file the user may not write is left alone, as writing it in place would.
    if (std::filesystem::exists(path, ec) && access(path.c_str(), W_OK) != 0) {
        throw DataError("settings file " + path + " cannot be written: " + systemReason());
    }
    try {
        writeFileAtomically(path, text(), "pylo");
    } catch (const DataError& e) {
        throw DataError("settings file " + path + " cannot be written: " + e.what());
    }
}

PyloSettings readPyloSettings(const std::string& path)
{
    const IniFile ini = IniFile::loadOrEmpty(path);
    const PyloSettings defaults;
    PyloSettings settings;
    // The number is taken as stored, so 9 stays 9 here; checkDocLevelFromSetting is what maps it
    // into 1..5.
    settings.checkDocLevel = ini.readInteger(kSettingsSection, "CheckDocLevel", defaults.checkDocLevel);
    settings.preView = ini.readInteger(kSettingsSection, "PreView", defaults.preView);
    return settings;
}

void writePyloSettings(const std::string& path, const PyloSettings& settings)
{
    // A read failure throws here, before save could replace the file with only these two keys.
    IniFile ini = IniFile::loadForUpdate(path);
    ini.setValue(kSettingsSection, "CheckDocLevel", std::to_string(settings.checkDocLevel));
    ini.setValue(kSettingsSection, "PreView", std::to_string(settings.preView));
    ini.save(path);
}

int checkDocLevelFromSetting(int stored)
{
    return stored >= 1 && stored <= 5 ? stored : 5;
}

} // namespace pylo::data
