#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pylo::data {

// The settings file in the program directory.
inline constexpr const char* kSettingsFileName = "Pylo.ini";
inline constexpr const char* kSettingsSection = "Pylo";

// A plain INI file: bracketed section names and key=value lines. Section and
// key names are matched without regard to letter case, the first of several
// equal sections or keys counts, values are read without surrounding blanks,
// and every line that is not changed is written back as it was.
class IniFile
{
public:
    static IniFile parse(std::string_view text);

    // A missing file is an empty one; so is one that cannot be read.
    static IniFile loadOrEmpty(const std::string& path);

    // A missing file is an empty one; a file that exists but cannot be read
    // throws DataError, so that writing does not replace what it could not see.
    static IniFile loadForUpdate(const std::string& path);

    std::optional<std::string> value(std::string_view section, std::string_view key) const;

    // The keys of the section in file order, each once (the first spelling).
    std::vector<std::string> keys(std::string_view section) const;

    // Removes the section with its lines, if it is there.
    void removeSection(std::string_view section);

    // The value as a decimal integer, or the fallback when it is missing, not
    // a number or out of range.
    int readInteger(std::string_view section, std::string_view key, int fallback) const;

    // Sets the key, adding it at the end of its section, or the section at the
    // end of the file, as needed.
    void setValue(std::string_view section, std::string_view key, std::string_view value);

    std::string text() const;

    // Replaces the whole file in one step. Throws DataError when it cannot;
    // the file then holds what it held before.
    void save(const std::string& path) const;

private:
    struct SectionRange
    {
        std::size_t header;
        std::size_t end; // one past the section's last line
    };
    std::optional<SectionRange> findSection(std::string_view section) const;
    std::optional<std::size_t> findKey(const SectionRange& range, std::string_view key) const;

    std::vector<std::string> m_lines;
};

// The settings the program keeps from one run to the next, as stored.
struct PyloSettings
{
    int checkDocLevel = 3; // number of the marked documentation-level item, 1 the strictest
    int preView = 1; // 1: preview before printing, 0: print directly
};

// Reads section "Pylo"; a key that is missing or not an integer gives its
// default, and a file that cannot be read gives all defaults.
PyloSettings readPyloSettings(const std::string& path);

// Writes both keys into section "Pylo", creating file, section and keys as
// needed and keeping everything else in the file. Throws DataError naming the
// file when it cannot be written; the file is then left as it was.
void writePyloSettings(const std::string& path, const PyloSettings& settings);

// The documentation level that applies to a stored value: the menu marks the
// loosest level for anything outside 1..5, and the reviews use that level too.
int checkDocLevelFromSetting(int stored);

} // namespace pylo::data
