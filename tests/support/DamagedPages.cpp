/*
 * Looks up a table's page numbers through SQLite, then overwrites bytes in those pages directly in
 * the file, behind SQLite's back.
 */
#include "DamagedPages.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace pylo::test {

int damageTablePages(const std::string& path, const std::string& table, const std::vector<int>& only)
{
    std::vector<std::int64_t> pages;
    std::int64_t pageSize = 0;
    {
        // The inner scope closes the connection before the file is written.
        SQLite::Database db(path, SQLite::OPEN_READONLY);
        pageSize = db.execAndGet("PRAGMA page_size").getInt64();
        // The page order fixes what the positions in `only` mean: 0 is the lowest page number.
        SQLite::Statement query(db, "SELECT pageno FROM dbstat WHERE name = ? ORDER BY pageno");
        query.bind(1, table);
        while (query.executeStep()) {
            pages.push_back(query.getColumn(0).getInt64());
        }
    }
    if (pages.empty()) {
        throw std::runtime_error("no pages of " + table + " in " + path);
    }
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    const std::string damage(32, '\xFF');
    for (std::size_t i = 0; i < pages.size(); ++i) {
        if (!only.empty() && std::find(only.begin(), only.end(), static_cast<int>(i)) == only.end()) {
            continue;
        }
        // Page numbers start at 1: page 3 of 4096 bytes is hit at 8200.
        file.seekp((pages[i] - 1) * pageSize + 8);
        file.write(damage.data(), static_cast<std::streamsize>(damage.size()));
    }
    // Closing flushes, so the check below also sees late write errors.
    file.close();
    if (!file) {
        throw std::runtime_error("cannot damage " + path);
    }
    return static_cast<int>(pages.size());
}

} // namespace pylo::test
