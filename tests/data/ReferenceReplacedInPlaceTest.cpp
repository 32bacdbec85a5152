#include "FixtureDatabase.h"
#include "data/DataError.h"
#include "data/ReferenceDatabase.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace pylo::data {
namespace {

constexpr int kDrugs = 3000; // enough rows for many pages, so that reads go past the first ones

std::unique_ptr<test::FixtureDatabase> databaseOfManyNames()
{
    auto fixture = std::make_unique<test::FixtureDatabase>();
    for (int code = 1; code <= kDrugs; ++code) {
        fixture->name(code, "C", "药品名称" + std::to_string(code) + std::string(40, 'x'));
    }
    return fixture;
}

// Every name read after the file changed is either the one loaded before
// or a clear error: never a crash, never a name of another drug.
void expectEveryNameReadOrAnError(ReferenceDatabase& db)
{
    for (int code = kDrugs; code >= 1; code -= 7) {
        try {
            const auto name = db.firstDrugName(code, "C");
            if (name) {
                EXPECT_EQ(*name, "药品名称" + std::to_string(code) + std::string(40, 'x'));
            }
        } catch (const DataError& e) {
            EXPECT_NE(std::string(e.what()), "");
        }
    }
}

// Administrators copy a new file over the old one, or a disk fills while it is
// written: the program that has the file open goes on without a crash.
TEST(ReferenceReplacedInPlace, TruncatedUnderAnOpenDatabaseReadsOrFailsClearly)
{
    auto fixture = databaseOfManyNames();
    auto db = fixture->open();
    ASSERT_EQ(db->firstDrugName(1, "C").value_or(""), "药品名称1" + std::string(40, 'x'));
    std::filesystem::resize_file(fixture->path(), 0);
    expectEveryNameReadOrAnError(*db);
    std::filesystem::resize_file(fixture->path(), 1024);
    expectEveryNameReadOrAnError(*db);
}

TEST(ReferenceReplacedInPlace, OverwrittenWithAnotherFileReadsOrFailsClearly)
{
    auto fixture = databaseOfManyNames();
    auto db = fixture->open();
    ASSERT_TRUE(db->firstDrugName(kDrugs, "C"));
    {
        // Opened for writing without truncation first, then cut short: what `cp` does to the old file.
        std::fstream file(fixture->path(), std::ios::in | std::ios::out | std::ios::binary);
        file << std::string(8192, 'z');
    }
    std::filesystem::resize_file(fixture->path(), 8192);
    expectEveryNameReadOrAnError(*db);
}

} // namespace
} // namespace pylo::data
