/*
 * Opens the reference data read-only and serves lookups and table scans over one SQLite
 * connection. The constructor prepares the lookup statements once, those on optional tables after
 * finding the tables present. A lookup binds its keys, steps and copies the values out inside
 * guarded, which resets the statement for the next use and turns SQLite failures into DataError.
 * The statements are shared state, so one object must not serve two threads at once. The two scans
 * prepare a statement of their own and pass rows to a callback.
 */
#include "data/ReferenceDatabase.h"

#include "data/DataError.h"
#include "data/Descrambler.h"
#include "data/ReferenceSchema.h"

#include <SQLiteCpp/Exception.h>

#include <algorithm>
#include <filesystem>
#include <sqlite3.h>
#include <utility>

namespace pylo::data {

namespace {

// Tests the path before SQLite sees it, so that the message can name the actual problem. The
// settings come before the first read of the file, so they already apply to the header and schema
// reads.
SQLite::Database openReadOnly(const std::string& path)
{
    std::error_code ec;
    // With the error_code overload a failed file-system query counts as a missing file instead of
    // throwing filesystem_error.
    if (!std::filesystem::exists(path, ec)) {
        throw DataError("reference database " + path + " does not exist");
    }
    if (std::filesystem::is_directory(path, ec)) {
        throw DataError("reference database " + path + " is a directory, not a database file");
    }
    try {
        // One connection serves one thread at a time, so SQLite's own mutexes are not needed.
        SQLite::Database db(path, SQLite::OPEN_READONLY | SQLite::OPEN_NOMUTEX);
        // Keep the shared lock once taken instead of taking and dropping it, with
        // its file-system calls, around every statement: the reference data does
        // not change under a running program.
        db.exec("PRAGMA locking_mode = EXCLUSIVE");
        // Pages are read with read calls into SQLite's own cache, never mapped:
        // a mapped file that is cut short or copied over in place while open
        // kills the process with SIGBUS, where a read call fails with an error.
        // Measured on the demo database, reviews take the same time either way.
        db.exec("PRAGMA mmap_size = 0");
        // A damaged page must fail every read of it. Without this check a
        // table scan can step over cells whose pointers are garbage, and a
        // text loaded with the others would be missing without an error.
        db.exec("PRAGMA cell_size_check = ON");
        // SQLite reads the header lazily; touch it now so a foreign file fails here.
        db.exec("SELECT count(*) FROM sqlite_master");
        // Runs before the constructor prepares its statements. A SQLite failure in here is also
        // reported with the path by the handler below.
        checkReferenceSchema(db, path);
        return db;
    } catch (const SQLite::Exception& e) {
        throw DataError("reference database " + path + " cannot be read: " + e.what());
    }
}

// Follows the storage class of the value, not the declared type of the column: SQLite lets one
// column hold an integer in one row and text in the next. A NULL matches no branch and leaves the
// FieldValue as constructed. Blobs are taken as text, byte for byte.
FieldValue readField(const SQLite::Column& column)
{
    FieldValue value;
    // SQLiteCpp's type constants are not constant expressions, so no switch.
    if (column.isInteger()) {
        value.kind = FieldValue::Kind::Integer;
        value.integer = column.getInt64();
    } else if (column.isFloat()) {
        value.kind = FieldValue::Kind::Real;
        value.real = column.getDouble();
    } else if (column.isText() || column.isBlob()) {
        value.kind = FieldValue::Kind::Text;
        value.text = column.getString();
    }
    return value;
}

// Going through FieldValue lets a code be stored as a number or as text and still come back as a
// string.
std::string readText(const SQLite::Column& column)
{
    return fieldAsText(readField(column));
}

std::int32_t readInteger(const SQLite::Column& column, const std::string& what)
{
    return fieldAsInteger(readField(column), what);
}

// Names a row for error messages: "interactions", 12 and 34 give "interactions row (12, 34)".
std::string rowName(const char* table, std::int32_t key1, std::int32_t key2)
{
    return std::string(table) + " row (" + std::to_string(key1) + ", " + std::to_string(key2) + ")";
}

// Runs a read and turns a failure of SQLite into DataError.
template<typename Read>
auto guarded(SQLite::Database& db, SQLite::Statement& statement, const std::string& what, Read read)
{
    try {
        // An exception other than SQLite::Exception leaves this function past the handler, with
        // the statement still on a row. SQLite refuses to bind to such a statement, so the reset
        // comes first here too.
        statement.reset();
        // A parameter the read forgets to bind is then NULL and equals nothing, rather than
        // keeping the key of the previous lookup.
        statement.clearBindings();
        // The read has to return values it owns: column pointers and views die with the reset
        // below.
        auto result = read();
        // A read may stop early, through LIMIT 1 or a return inside its loop; this closes the
        // cursor it leaves open.
        statement.reset();
        return result;
    } catch (const SQLite::Exception& e) {
        // reset() would throw the failed step's error again, out of this handler.
        statement.tryReset();
        // Drop the cached pages: a damaged page left half-read in the cache
        // would otherwise make later reads fail or pass by the order of reads.
        sqlite3_db_release_memory(db.getHandle());
        throw DataError(what + ": " + e.what());
    }
}

// readInteractionRow reads these by position: 0 to 2 are the classes and the type, 3 to 8 the
// route flags, 9 to 11 the codes. A change of order here needs the same change there.
constexpr const char* kInteractionColumns
    = "drugclass1, drugclass2, interactiontype, drug1oral, drug1topical, drug1systemic, drug2oral, "
      "drug2topical, drug2systemic, onsetcode, severitycode, documentationcode";
// Positions 0 and 1 are the classes and 2 to 7 the symptoms, as readReactionRow expects.
constexpr const char* kReactionColumns
    = "drugclass1, drugclass2, symptom1, symptom2, symptom3, symptom4, symptom5, symptom6";

// The statement must stand on a row and select kInteractionColumns.
InteractionRow readInteractionRow(SQLite::Statement& statement)
{
    InteractionRow row;
    row.drugclass1 = readInteger(statement.getColumn(0), "interactions.drugclass1");
    row.drugclass2 = readInteger(statement.getColumn(1), "interactions.drugclass2");
    row.interactiontype = readText(statement.getColumn(2));
    for (int i = 0; i < 6; ++i) {
        // The flags of drug 1 fill slots 0 to 2 and those of drug 2 slots 3 to 5; i = 4 reads
        // column 7, drug2topical. They stay FieldValues, so NULL, a number and text remain
        // distinct for the caller.
        row.routeFlags[static_cast<std::size_t>(i)] = readField(statement.getColumn(3 + i));
    }
    row.onsetcode = readText(statement.getColumn(9));
    row.severitycode = readText(statement.getColumn(10));
    row.documentationcode = readText(statement.getColumn(11));
    return row;
}

// The statement must stand on a row and select kReactionColumns.
ReactionRow readReactionRow(SQLite::Statement& statement)
{
    ReactionRow row;
    row.drugclass1 = readInteger(statement.getColumn(0), "parmain.drugclass1");
    row.drugclass2 = readInteger(statement.getColumn(1), "parmain.drugclass2");
    for (int i = 0; i < 6; ++i) {
        // i = 5 reads column 7, symptom6. An unused symptom keeps its slot, so positions do not
        // shift.
        row.symptoms[static_cast<std::size_t>(i)] = readField(statement.getColumn(2 + i));
    }
    return row;
}

// A table name cannot be a bound parameter, so it is joined into the text; the constructor passes
// two fixed names. Parameters 1 to 3 are the two classes and the text type, which matches in
// either ASCII letter case.
std::string pairTextSql(const char* table)
{
    // The first row in index order (drugclass1, drugclass2, texttype, row).
    return std::string("SELECT c_text FROM ") + table
        + " WHERE drugclass1 = ? AND drugclass2 = ? AND texttype = ? COLLATE NOCASE "
          "ORDER BY texttype, rowid LIMIT 1";
}

} // namespace

// Members are initialised in the order the class declares them, so m_db must be declared before
// the statements that are prepared on it. Ordering by rowid makes "first row" mean the same row on
// each run instead of depending on the index SQLite picks.
ReferenceDatabase::ReferenceDatabase(const std::string& path)
    : m_path(path)
    , m_db(openReadOnly(path))
    , m_interactionClasses(m_db, "SELECT drugclass FROM kdctoclass WHERE drugcode1 = ? ORDER BY rowid")
    , m_reactionClasses(m_db, "SELECT drugclass FROM parclass WHERE drugcode1 = ? ORDER BY rowid")
    , m_ingredients(m_db, "SELECT drugclass, ingredient FROM partoingredient WHERE drugcode1 = ? ORDER BY rowid")
    , m_firstInteraction(m_db,
                         std::string("SELECT ") + kInteractionColumns
                             + " FROM interactions WHERE drugclass1 = ? AND drugclass2 = ? "
                               "ORDER BY rowid LIMIT 1")
    , m_interactionsOfClass(
          m_db, std::string("SELECT ") + kInteractionColumns + " FROM interactions WHERE drugclass1 = ? ORDER BY rowid")
    , m_documentationCodes(m_db,
                           "SELECT documentationcode FROM interactions WHERE drugclass1 = ? AND "
                           "drugclass2 = ? ORDER BY rowid")
    , m_firstReaction(m_db,
                      std::string("SELECT ") + kReactionColumns
                          + " FROM parmain WHERE drugclass1 = ? AND drugclass2 = ? ORDER BY rowid LIMIT 1")
    , m_reactionsOfClass(
          m_db, std::string("SELECT ") + kReactionColumns + " FROM parmain WHERE drugclass1 = ? ORDER BY rowid")
    , m_interactionText(m_db, pairTextSql("interaction_text"))
    , m_reactionText(m_db, pairTextSql("partext"))
    , m_relatedDrugNames(m_db,
                         "SELECT c_drugname FROM kdctoname WHERE drugcode1 IN (SELECT drugcode1 FROM pardrug "
                         "WHERE drugclass1 = ? AND drugclass2 = ?) AND drugcode2 = '00' ORDER BY rowid")
    , m_firstDrugName(m_db,
                      "SELECT drugname FROM C_nametokdc WHERE drugcode1 = ? AND needkind = ? ORDER BY rowid "
                      "LIMIT 1")
{
    // Records which optional tables this file has. Despite its name, m_duplicateTables takes the
    // dose rule tables as well as the duplicate therapy ones.
    for (const auto* tables : { &duplicateTherapyTables(), &doseRuleTables() }) {
        for (const auto& table : *tables) {
            // Table names in SQLite ignore letter case but the text in sqlite_master does not,
            // hence NOCASE. A view serves as well as a table, since it can be selected from in the
            // same way.
            SQLite::Statement present(m_db,
                                      "SELECT 1 FROM sqlite_master WHERE type IN ('table', 'view') AND name = ? "
                                      "COLLATE NOCASE");
            present.bind(1, std::string(table.name));
            if (present.executeStep()) {
                // Stores the spelling of the definition, not that of the file, because hasTable
                // compares exactly.
                m_duplicateTables.emplace_back(table.name);
            }
        }
    }
    // Has to follow the loop above, which fills what hasTable searches. Preparing a statement on a
    // missing table would throw, so the optional stays empty and the lookup methods test it.
    if (hasTable("drugatc")) {
        m_atcCodes.emplace(m_db, "SELECT atccode FROM drugatc WHERE drugcode1 = ? ORDER BY rowid");
    }
    if (hasTable("duplicategroup")) {
        m_firstDuplicateGroup.emplace(m_db,
                                      "SELECT atcprefix, groupname, drugoral, drugtopical, drugsystemic, onsetcode, "
                                      "severitycode, documentationcode FROM duplicategroup WHERE atcprefix = ? "
                                      "ORDER BY rowid LIMIT 1");
    }
    if (hasTable("duplicategroup_text")) {
        m_duplicateGroupText.emplace(m_db,
                                     "SELECT c_text FROM duplicategroup_text WHERE atcprefix = ? AND "
                                     "texttype = ? COLLATE NOCASE ORDER BY texttype, rowid LIMIT 1");
    }
}

// A table that is not optional counts as present without a look at the file. The comparison is
// case-sensitive, so callers use the spelling of the definitions.
bool ReferenceDatabase::hasTable(std::string_view table) const
{
    return std::ranges::find(m_duplicateTables, table) != m_duplicateTables.end() || !isOptionalTable(table);
}

// An empty result means either no codes for the drug or no drugatc table; hasTable tells the two
// apart. Repeated codes are kept, in rowid order.
std::vector<std::string> ReferenceDatabase::atcCodesOf(std::int32_t drugCode)
{
    if (!m_atcCodes) {
        return {};
    }
    return guarded(m_db, *m_atcCodes, "drugatc rows of drug code " + std::to_string(drugCode), [&] {
        std::vector<std::string> codes;
        m_atcCodes->bind(1, drugCode);
        while (m_atcCodes->executeStep()) {
            codes.push_back(readText(m_atcCodes->getColumn(0)));
        }
        return codes;
    });
}

// The prefix has to equal the stored one: a row for "A10B" is not found by "A10", so trying
// shorter or longer prefixes is up to the caller. Without the table the answer is the same nullopt
// as for an unknown prefix.
std::optional<DuplicateGroupRow> ReferenceDatabase::firstDuplicateGroup(const std::string& atcPrefix)
{
    if (!m_firstDuplicateGroup) {
        return std::nullopt;
    }
    auto& statement = *m_firstDuplicateGroup;
    return guarded(m_db, statement, "duplicategroup row of " + atcPrefix, [&] {
        std::optional<DuplicateGroupRow> row;
        statement.bind(1, atcPrefix);
        if (statement.executeStep()) {
            row.emplace();
            row->atcprefix = readText(statement.getColumn(0));
            row->groupname = readText(statement.getColumn(1));
            for (int i = 0; i < 3; ++i) {
                // Columns 2 to 4 hold the flags, so i = 2 reads column 4, drugsystemic.
                row->routeFlags[static_cast<std::size_t>(i)] = readField(statement.getColumn(2 + i));
            }
            row->onsetcode = readText(statement.getColumn(5));
            row->severitycode = readText(statement.getColumn(6));
            row->documentationcode = readText(statement.getColumn(7));
        }
        return row;
    });
}

// The text is returned as stored, unlike the pair texts of readPairText, which are decoded. No row
// and no table both give nullopt.
std::optional<std::string> ReferenceDatabase::duplicateGroupText(const std::string& atcPrefix,
                                                                 const std::string& textType)
{
    if (!m_duplicateGroupText) {
        return std::nullopt;
    }
    auto& statement = *m_duplicateGroupText;
    return guarded(m_db, statement, "duplicategroup_text row of " + atcPrefix + " " + textType, [&] {
        std::optional<std::string> text;
        statement.bind(1, atcPrefix);
        statement.bind(2, textType);
        if (statement.executeStep()) {
            text = readText(statement.getColumn(0));
        }
        return text;
    });
}

// Classes come in rowid order with repeats kept. The label is built outside the lambda because
// both guarded and readInteger need it. If one value makes readInteger throw, the classes read
// before it are lost too.
std::vector<std::int32_t> ReferenceDatabase::interactionClassesOf(std::int32_t drugCode)
{
    const std::string what = classesOfCodeField("kdctoclass", drugCode);
    return guarded(m_db, m_interactionClasses, what, [&] {
        std::vector<std::int32_t> classes;
        m_interactionClasses.bind(1, drugCode);
        while (m_interactionClasses.executeStep()) {
            classes.push_back(readInteger(m_interactionClasses.getColumn(0), what));
        }
        return classes;
    });
}

// Works as interactionClassesOf does, on parclass; a drug without rows gives an empty list.
std::vector<std::int32_t> ReferenceDatabase::reactionClassesOf(std::int32_t drugCode)
{
    const std::string what = classesOfCodeField("parclass", drugCode);
    return guarded(m_db, m_reactionClasses, what, [&] {
        std::vector<std::int32_t> classes;
        m_reactionClasses.bind(1, drugCode);
        while (m_reactionClasses.executeStep()) {
            classes.push_back(readInteger(m_reactionClasses.getColumn(0), what));
        }
        return classes;
    });
}

// Class and ingredient are read from the same row and stay paired. Each gets its own suffix in the
// label, so an error can tell which of the two columns was bad.
std::vector<IngredientRow> ReferenceDatabase::ingredientRowsOf(std::int32_t drugCode)
{
    const std::string what = ingredientRowOfCode(drugCode);
    return guarded(m_db, m_ingredients, what, [&] {
        std::vector<IngredientRow> rows;
        m_ingredients.bind(1, drugCode);
        while (m_ingredients.executeStep()) {
            rows.push_back({ readInteger(m_ingredients.getColumn(0), what + ", drugclass"),
                             readInteger(m_ingredients.getColumn(1), what + ", ingredient") });
        }
        return rows;
    });
}

// The pair is ordered: (12, 34) does not find a row stored as (34, 12), so a caller that wants
// both directions asks twice. Of several rows for the pair the one with the lowest rowid is
// returned.
std::optional<InteractionRow> ReferenceDatabase::firstInteraction(std::int32_t class1, std::int32_t class2)
{
    return guarded(m_db, m_firstInteraction, rowName("interactions", class1, class2), [&] {
        std::optional<InteractionRow> row;
        m_firstInteraction.bind(1, class1);
        m_firstInteraction.bind(2, class2);
        if (m_firstInteraction.executeStep()) {
            row = readInteractionRow(m_firstInteraction);
        }
        return row;
    });
}

// Matches the class in drugclass1 alone; rows that have it as drugclass2 are not included.
std::vector<InteractionRow> ReferenceDatabase::interactionsOfClass(std::int32_t class1)
{
    return guarded(m_db, m_interactionsOfClass, "interactions rows of class " + std::to_string(class1), [&] {
        std::vector<InteractionRow> rows;
        m_interactionsOfClass.bind(1, class1);
        while (m_interactionsOfClass.executeStep()) {
            rows.push_back(readInteractionRow(m_interactionsOfClass));
        }
        return rows;
    });
}

// Looks through the rows of the ordered pair, not just the one firstInteraction returns. With
// level 3 and the codes "2", "x" and "4", the first is too low, the second does not parse and the
// third gives true. No rows give false.
bool ReferenceDatabase::interactionDocumentedAtLeast(std::int32_t class1, std::int32_t class2, std::int32_t level)
{
    return guarded(m_db, m_documentationCodes, rowName("interactions", class1, class2), [&] {
        m_documentationCodes.bind(1, class1);
        m_documentationCodes.bind(2, class2);
        while (m_documentationCodes.executeStep()) {
            std::int32_t code = 0;
            if (tryParseInteger(readText(m_documentationCodes.getColumn(0)), code) && code >= level) {
                // Leaves the statement in the middle of its rows; guarded resets it after the
                // lambda returns.
                return true;
            }
        }
        return false;
    });
}

// Like firstInteraction, an ordered pair and the lowest rowid, here in parmain.
std::optional<ReactionRow> ReferenceDatabase::firstReaction(std::int32_t class1, std::int32_t class2)
{
    return guarded(m_db, m_firstReaction, rowName("parmain", class1, class2), [&] {
        std::optional<ReactionRow> row;
        m_firstReaction.bind(1, class1);
        m_firstReaction.bind(2, class2);
        if (m_firstReaction.executeStep()) {
            row = readReactionRow(m_firstReaction);
        }
        return row;
    });
}

// Like interactionsOfClass, matches drugclass1 alone.
std::vector<ReactionRow> ReferenceDatabase::reactionsOfClass(std::int32_t class1)
{
    return guarded(m_db, m_reactionsOfClass, "parmain rows of class " + std::to_string(class1), [&] {
        std::vector<ReactionRow> rows;
        m_reactionsOfClass.bind(1, class1);
        while (m_reactionsOfClass.executeStep()) {
            rows.push_back(readReactionRow(m_reactionsOfClass));
        }
        return rows;
    });
}

// Nullopt means there is no row for the pair and type, while a row whose text is NULL or empty
// gives an empty string. Callers can therefore tell a missing text from a blank one.
std::optional<std::string> ReferenceDatabase::readPairText(PairTextTable table, std::int32_t class1,
                                                           std::int32_t class2, const std::string& textType)
{
    const bool interactionText = table == PairTextTable::InteractionText;
    SQLite::Statement& statement = interactionText ? m_interactionText : m_reactionText;
    const std::string what = rowName(interactionText ? "interaction_text" : "partext", class1, class2) + " " + textType;
    return guarded(m_db, statement, what, [&] {
        std::optional<std::string> text;
        statement.bind(1, class1);
        statement.bind(2, class2);
        statement.bind(3, textType);
        if (statement.executeStep()) {
            // Must happen before the statement is reset, since the stored bytes are read straight
            // from SQLite's memory.
            text = decodeStoredText(statement.getColumn(0));
        }
        return text;
    });
}

// The codes come from a subquery with IN, so a drug that pardrug lists twice for the pair does not
// repeat its names. The order is that of kdctoname, not of pardrug.
std::vector<std::string> ReferenceDatabase::relatedDrugNames(std::int32_t class1, std::int32_t class2)
{
    return guarded(m_db, m_relatedDrugNames, "related drugs of " + rowName("pardrug", class1, class2), [&] {
        std::vector<std::string> names;
        m_relatedDrugNames.bind(1, class1);
        m_relatedDrugNames.bind(2, class2);
        while (m_relatedDrugNames.executeStep()) {
            names.push_back(readText(m_relatedDrugNames.getColumn(0)));
        }
        return names;
    });
}

// A drug can have several names of one kind; the lowest rowid wins. Nullopt means no row, while a
// stored blank name comes back as a string.
std::optional<std::string> ReferenceDatabase::firstDrugName(std::int32_t drugCode, const std::string& needKind)
{
    return guarded(m_db, m_firstDrugName, "C_nametokdc name of drug code " + std::to_string(drugCode), [&] {
        std::optional<std::string> name;
        m_firstDrugName.bind(1, drugCode);
        m_firstDrugName.bind(2, needKind);
        if (m_firstDrugName.executeStep()) {
            name = readText(m_firstDrugName.getColumn(0));
        }
        return name;
    });
}

// Passes the rows to visit in rowid order, with values in the order of columns. The list must not
// be empty, as SQLite rejects a SELECT without columns and the call ends in DataError. The
// statement is local, so visit may use the lookup methods during the scan.
void ReferenceDatabase::scanTable(const std::string& table, const std::vector<std::string>& columns,
                                  const std::function<void(const std::vector<FieldValue>&)>& visit)
{
    // Names come from the program, never from input; checking them keeps it so.
    const TableDefinition& definition = referenceTable(table);
    std::string list;
    for (const auto& column : columns) {
        const bool known = std::ranges::any_of(definition.columns, [&](const auto& c) { return c.name == column; });
        if (!known) {
            throw DataError("unknown column '" + column + "' of " + table);
        }
        // The separator is left out before the first name: "drugcode1" and "drugclass" give
        // "drugcode1, drugclass".
        list += (list.empty() ? "" : ", ") + column;
    }
    try {
        SQLite::Statement statement(m_db,
                                    "SELECT " + list + " FROM " + std::string(definition.name) + " ORDER BY rowid");
        // One vector is reused for the whole scan, so visit has to copy the values it wants to
        // keep.
        std::vector<FieldValue> values(columns.size());
        while (statement.executeStep()) {
            for (std::size_t i = 0; i < columns.size(); ++i) {
                values[i] = readField(statement.getColumn(static_cast<int>(i)));
            }
            visit(values);
        }
    } catch (const SQLite::Exception& e) {
        // A SQLite::Exception thrown by visit lands here too and is reported as a failed read;
        // other exceptions pass through unchanged.
        throw DataError("reading the table " + table + ": " + e.what());
    }
}

// The types must be given in upper case, since they are compared with upper(texttype); "ab" would
// match nothing. The text reaches visit still encoded, and decodeStored turns it into readable
// text.
void ReferenceDatabase::scanPairTexts(
    PairTextTable table, const std::vector<std::string>& upperCaseTypes,
    const std::function<void(const FieldValue&, const FieldValue&, const std::string&, std::string_view)>& visit)
{
    const char* name = table == PairTextTable::InteractionText ? "interaction_text" : "partext";
    std::string placeholders;
    for (std::size_t i = 0; i < upperCaseTypes.size(); ++i) {
        // Three types give "?, ?, ?". With no types the list is empty, which SQLite accepts as
        // matching no row, so visit is not called.
        placeholders += i ? ", ?" : "?";
    }
    try {
        // upper() folds ASCII letters only, as the case-insensitive match does.
        SQLite::Statement statement(m_db,
                                    std::string("SELECT drugclass1, drugclass2, texttype, c_text FROM ") + name
                                        + " WHERE upper(texttype) IN (" + placeholders + ") ORDER BY rowid");
        for (std::size_t i = 0; i < upperCaseTypes.size(); ++i) {
            statement.bind(static_cast<int>(i + 1), upperCaseTypes[i]);
        }
        while (statement.executeStep()) {
            const SQLite::Column text = statement.getColumn(3);
            // The bytes belong to SQLite and last until the next step, so visit must not keep the
            // view. The pointer is null for NULL and for a zero-length value; both arrive as an
            // empty view.
            const auto* bytes = static_cast<const char*>(text.getBlob());
            visit(readField(statement.getColumn(0)), readField(statement.getColumn(1)),
                  readText(statement.getColumn(2)),
                  std::string_view(bytes == nullptr ? "" : bytes, static_cast<std::size_t>(text.getBytes())));
        }
    } catch (const SQLite::Exception& e) {
        throw DataError(std::string("reading the table ") + name + ": " + e.what());
    }
}

// The order matters: the stored bytes are descrambled first, and the codec decodes the result. An
// empty input skips both steps.
std::string ReferenceDatabase::decodeStored(std::string_view stored)
{
    return stored.empty() ? std::string() : m_codec.decode(descramble(stored));
}

// "kdctoclass" and 1234 give "kdctoclass.drugclass of drug code 1234".
std::string ReferenceDatabase::classesOfCodeField(const char* table, std::int32_t drugCode)
{
    return std::string(table) + ".drugclass of drug code " + std::to_string(drugCode);
}

std::string ReferenceDatabase::ingredientRowOfCode(std::int32_t drugCode)
{
    return "partoingredient row of drug code " + std::to_string(drugCode);
}

// Takes the raw bytes with their length, so a zero byte inside the encoded text does not cut it
// short. NULL and zero length both give an empty string.
std::string ReferenceDatabase::decodeStoredText(const SQLite::Column& column)
{
    const auto* bytes = static_cast<const char*>(column.getBlob());
    const auto size = static_cast<std::size_t>(column.getBytes());
    if (bytes == nullptr || size == 0) {
        return {};
    }
    return decodeStored(std::string_view(bytes, size));
}

} // namespace pylo::data
