#pragma once

#include <string>

namespace pylo::test {

// Damages every page of a table of a closed SQLite file the way a failing disk
// does: 32 bytes at offset 8 of each page (the cell pointers) become 0xFF.
// Returns how many pages were damaged.
int damageTablePages(const std::string& path, const std::string& table);

} // namespace pylo::test
