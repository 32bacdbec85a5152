#pragma once

#include "data/GbkCodec.h"
#include "data/ReferenceRows.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pylo::data {

// The reference database, opened read-only. Every read follows the table's
// index order: the key fields, then the row order. "The rows with key k" are
// all of them in that order; "the first row of k" is the one a locate finds.
// Any failure of the database throws DataError with a message naming it.
class ReferenceDatabase
{
public:
    // Throws DataError when the file is missing, is not a database, or lacks a
    // table or column the program reads.
    explicit ReferenceDatabase(const std::string& path);

    const std::string& path() const { return m_path; }

    // kdctoclass: the interaction classes of a drug code.
    std::vector<std::int32_t> interactionClassesOf(std::int32_t drugCode);
    // parclass: the adverse-reaction classes of a drug code, 0 included.
    std::vector<std::int32_t> reactionClassesOf(std::int32_t drugCode);
    // partoingredient: the rows of a drug code.
    std::vector<IngredientRow> ingredientRowsOf(std::int32_t drugCode);

    // interactions by (drugclass1, drugclass2) and by drugclass1.
    std::optional<InteractionRow> firstInteraction(std::int32_t class1, std::int32_t class2);
    std::vector<InteractionRow> interactionsOfClass(std::int32_t class1);
    // Whether a row of the key has a documentation code that is a number >= level.
    bool interactionDocumentedAtLeast(std::int32_t class1, std::int32_t class2, std::int32_t level);

    // parmain by (drugclass1, drugclass2) and by drugclass1.
    std::optional<ReactionRow> firstReaction(std::int32_t class1, std::int32_t class2);
    std::vector<ReactionRow> reactionsOfClass(std::int32_t class1);

    // The descrambled, decoded text of the first row of (class1, class2,
    // texttype), the text type matched without regard to letter case.
    std::optional<std::string> readPairText(PairTextTable table, std::int32_t class1, std::int32_t class2,
                                            const std::string& textType);

    // Main names (kdctoname.drugcode2 = '00') of the drugs pardrug lists for a
    // reaction class pair, in row order of kdctoname.
    std::vector<std::string> relatedDrugNames(std::int32_t class1, std::int32_t class2);

    // The first name of a kind ("C", "E", ...) of a drug code in row order.
    std::optional<std::string> firstDrugName(std::int32_t drugCode, const std::string& needKind);

    // The optional tables (duplicate therapy, dose rules), each of which may be missing (read as empty).
    bool hasTable(std::string_view table) const;
    // drugatc: the ATC codes of a drug code, in row order.
    std::vector<std::string> atcCodesOf(std::int32_t drugCode);
    // duplicategroup: the first rule of an ATC prefix.
    std::optional<DuplicateGroupRow> firstDuplicateGroup(const std::string& atcPrefix);
    // duplicategroup_text: the first text of a prefix and text type (letter case ignored), stored as UTF-8.
    std::optional<std::string> duplicateGroupText(const std::string& atcPrefix, const std::string& textType);

    // Visits every row of a reference table in row order with the raw values of
    // the given columns, for loading whole tables into memory.
    void scanTable(const std::string& table, const std::vector<std::string>& columns,
                   const std::function<void(const std::vector<FieldValue>&)>& visit);

    // Visits, in row order, the rows of a text table whose text type is one of
    // `upperCaseTypes` without regard to case: both classes raw, the text type
    // as stored and the stored bytes of the text.
    void scanPairTexts(
        PairTextTable table, const std::vector<std::string>& upperCaseTypes,
        const std::function<void(const FieldValue&, const FieldValue&, const std::string&, std::string_view)>& visit);

    // A stored text descrambled and decoded, as readPairText gives it.
    std::string decodeStored(std::string_view stored);

    // The names the reading errors use, shared with the in-memory tables.
    static std::string classesOfCodeField(const char* table, std::int32_t drugCode);
    static std::string ingredientRowOfCode(std::int32_t drugCode);

private:
    std::string decodeStoredText(const SQLite::Column& column);

    std::string m_path;
    SQLite::Database m_db;
    GbkCodec m_codec;
    SQLite::Statement m_interactionClasses;
    SQLite::Statement m_reactionClasses;
    SQLite::Statement m_ingredients;
    SQLite::Statement m_firstInteraction;
    SQLite::Statement m_interactionsOfClass;
    SQLite::Statement m_documentationCodes;
    SQLite::Statement m_firstReaction;
    SQLite::Statement m_reactionsOfClass;
    SQLite::Statement m_interactionText;
    SQLite::Statement m_reactionText;
    SQLite::Statement m_relatedDrugNames;
    SQLite::Statement m_firstDrugName;
    std::vector<std::string> m_duplicateTables; // the optional tables present
    std::optional<SQLite::Statement> m_atcCodes;
    std::optional<SQLite::Statement> m_firstDuplicateGroup;
    std::optional<SQLite::Statement> m_duplicateGroupText;
};

} // namespace pylo::data
