#pragma once

#include <string>
#include <vector>

namespace pylo::test {

// Damages the pages of a table of a closed SQLite file the way a failing disk
// does: 32 bytes at offset 8 of each page (the cell pointers) become 0xFF.
// Every page, or only those at the positions `only` in page order. Returns
// how many pages the table has.
int damageTablePages(const std::string& path, const std::string& table, const std::vector<int>& only = {});

} // namespace pylo::test
