/*
 * Copies the reference tables of a Paradox directory into one new database file. The tables are
 * first located, opened and matched to the schema, which yields a plan for each; the writer is
 * created only when all plans stand, because its constructor takes the extra columns of all
 * tables. Each plan is then copied row by row, with the conversion chosen for a field deciding how
 * its bytes are decoded and which setter takes the value. The output is committed as the very last
 * step, so an exception anywhere before it leaves the commit undone.
 */
#include "ReferenceImport.h"

#include "FieldDecoding.h"
#include "ImportError.h"
#include "OutputFile.h"
#include "ParadoxTable.h"
#include "SourceTables.h"
#include "data/AsciiCase.h"
#include "data/DataError.h"
#include "data/ReferenceSchema.h"
#include "data/ReferenceWriter.h"

#include <algorithm>

namespace pylo::importer {

namespace {

using Clock = std::chrono::steady_clock;

// How a field's bytes become the value of its column.
enum class Conversion
{
    Integer,
    Number,
    Logical,
    Text, // converted from the table's code page to UTF-8
    StoredBytes, // the text's bytes as stored (scrambled texts)
    Bytes, // binary values
    // Date, Time, Timestamp and Bcd values all reach the output as text; they differ only in their
    // decoder.
    Date,
    Time,
    Timestamp,
    Bcd
};

// Ties one source field to the output column it fills. `field` indexes ParadoxTable::fields(),
// while the position of the entry in TablePlan::columns is the column number used with the
// inserter.
struct ColumnPlan
{
    std::size_t field = 0;
    std::string column;
    Conversion conversion = Conversion::Text;
};

// What the copy of one table needs. The definition behind `table` is not owned and must outlive
// the plan; `source` is owned and holds the table's bytes in memory until it is reset. Each entry
// of `extraColumns` also has its entry in `columns`.
struct TablePlan
{
    const data::TableDefinition* table = nullptr;
    std::unique_ptr<ParadoxTable> source;
    std::vector<ColumnPlan> columns;
    std::vector<data::ExtraColumn> extraColumns;
};

// Rows between two looks at the clock and the cancel request.
constexpr std::size_t kRowsPerCheck = 1024;

bool isTextType(ParadoxType type)
{
    return type == ParadoxType::Alpha || type == ParadoxType::Memo || type == ParadoxType::FormattedMemo;
}

Conversion conversionOf(ParadoxType type, bool keepsStoredBytes)
{
    // This test comes before the type, since a scrambled text in an alpha or memo field would
    // otherwise be run through the code page decoder and altered.
    if (keepsStoredBytes) {
        return Conversion::StoredBytes;
    }
    switch (type) {
    case ParadoxType::Alpha:
    case ParadoxType::Memo:
    case ParadoxType::FormattedMemo:
        return Conversion::Text;
    case ParadoxType::Short:
    case ParadoxType::Long:
    case ParadoxType::AutoIncrement:
        return Conversion::Integer;
    case ParadoxType::Number:
    case ParadoxType::Currency:
        return Conversion::Number;
    case ParadoxType::Logical:
        return Conversion::Logical;
    case ParadoxType::Date:
        return Conversion::Date;
    case ParadoxType::Time:
        return Conversion::Time;
    case ParadoxType::Timestamp:
        return Conversion::Timestamp;
    case ParadoxType::Bcd:
        return Conversion::Bcd;
    case ParadoxType::Blob:
    case ParadoxType::Ole:
    case ParadoxType::Graphic:
    case ParadoxType::Bytes:
        return Conversion::Bytes;
    }
    return Conversion::Bytes;
}

// Gives the type under which an extra column is declared. It has to agree with the setter
// copyRow() calls for the same conversion: setInteger for INTEGER, setReal for REAL, setBytes for
// BLOB and setText for TEXT. Bcd falls under TEXT, which keeps its decimal digits where a REAL
// could round them.
std::string sqlTypeOf(Conversion conversion)
{
    switch (conversion) {
    case Conversion::Integer:
    case Conversion::Logical:
        return "INTEGER";
    case Conversion::Number:
        return "REAL";
    case Conversion::StoredBytes:
    case Conversion::Bytes:
        return "BLOB";
    default:
        return "TEXT";
    }
}

// Matches the fields of an opened table to the columns of its reference table.
TablePlan planTable(const data::TableDefinition& table, std::unique_ptr<ParadoxTable> opened)
{
    TablePlan plan;
    plan.table = &table;
    plan.source = std::move(opened);
    ParadoxTable& source = *plan.source;
    const auto& fields = source.fields();
    const auto& names = source.fieldNames();
    // Holds, for each schema column, the name of the field that filled it. An empty entry means no
    // field so far, which the check for duplicates and the final check for missing fields both
    // rely on.
    std::vector<std::string> matched(table.columns.size());
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const std::string& name = names[i];
        const auto known = std::ranges::find_if(table.columns, [&](const data::ColumnDefinition& column) {
            return data::equalsIgnoringLetterCase(column.name, name);
        });
        ColumnPlan column;
        column.field = i;
        if (known != table.columns.end()) {
            auto& earlier = matched[static_cast<std::size_t>(known - table.columns.begin())];
            if (!earlier.empty()) {
                badInput(source.fileName() + ": the fields " + earlier + " and " + name + " both stand for "
                         + std::string(known->name) + " (field names are matched without regard to letter case)");
            }
            earlier = name;
            // A column the program keeps as BLOB holds a scrambled text: its
            // bytes are copied as stored, never converted.
            const bool storedText = known->type == "BLOB";
            // Blob and Bytes fields also pass, as their bytes can be copied unchanged. Types such
            // as Number, Date or Graphic are refused.
            if (storedText && !isTextType(fields[i].type) && fields[i].type != ParadoxType::Blob
                && fields[i].type != ParadoxType::Bytes) {
                badInput(source.fileName() + ": field " + name + " is of type " + typeName(fields[i].type)
                         + ", but it holds a stored text (an alpha or memo field)");
            }
            column.column = std::string(known->name);
            column.conversion = conversionOf(fields[i].type, storedText);
        } else {
            if (name.empty()) {
                badInput(source.fileName() + ": field " + std::to_string(i + 1) + " has no name");
            }
            // Only the earlier extra fields need comparing: a name equal to a schema column took
            // the branch above.
            for (const auto& extra : plan.extraColumns) {
                if (data::equalsIgnoringLetterCase(extra.name, name)) {
                    badInput(source.fileName() + ": the fields " + extra.name + " and " + name
                             + " have the same name (field names are matched without regard to letter case)");
                }
            }
            column.column = name;
            column.conversion = conversionOf(fields[i].type, false);
            plan.extraColumns.push_back({ name, sqlTypeOf(column.conversion) });
        }
        // Entries follow the field order of the source, not the column order of the schema. If the
        // schema has A, B and the file has B, X, A, the output columns are filled as B, X, A.
        plan.columns.push_back(std::move(column));
    }
    for (std::size_t i = 0; i < matched.size(); ++i) {
        if (matched[i].empty()) {
            badInput(source.fileName() + ": table " + std::string(table.name) + " has no field "
                     + std::string(table.columns[i].name));
        }
    }
    return plan;
}

// Leaves by exception, so that a cancelled import never reaches the commit. An unset `cancelled`
// callback means the import cannot be interrupted.
void stopIfCancelled(const ImportOptions& options)
{
    if (options.cancelled && options.cancelled()) {
        throw ImportError(ImportFailure::Cancelled, "the import was interrupted");
    }
}

// Copies the rows of one table into the writer in their order.
class TableCopy
{
public:
    // Keeps references to the plan, its source, the options and the writer's inserter, so all of
    // them must outlive this object.
    TableCopy(const TablePlan& plan, data::ReferenceWriter& writer, const ImportOptions& options)
        : m_plan(plan)
        , m_source(*plan.source)
        , m_options(options)
        , m_inserter(writer.inserter(std::string(plan.table->name), columnNames(plan)))
        , m_buffers(plan.columns.size())
    {
    }

    std::size_t run()
    {
        const std::size_t count = m_source.recordCount();
        const auto start = Clock::now();
        auto lastReport = start;
        bool reported = false;
        for (std::size_t row = 0; row < count; ++row) {
            copyRow(row);
            // The count is of finished rows: the first check follows row index 1023, the next
            // 2047. A table of 1000 rows gets no check in this loop, which is why the caller asks
            // about cancelling again after each table.
            if ((row + 1) % kRowsPerCheck != 0) {
                continue;
            }
            stopIfCancelled(m_options);
            const auto now = Clock::now();
            if (m_options.onProgress && now - lastReport >= m_options.progressInterval) {
                report(row + 1, count, now - start);
                lastReport = now;
                reported = true;
            }
        }
        // Closes the progress of a table that has reported before, so that its last report shows
        // the full count. A table that stayed silent remains so.
        if (reported) {
            report(count, count, Clock::now() - start);
        }
        return count;
    }

private:
    static std::vector<std::string> columnNames(const TablePlan& plan)
    {
        std::vector<std::string> names;
        for (const auto& column : plan.columns) {
            names.push_back(column.column);
        }
        return names;
    }

    // The rate is the average since the table was started, not since the last report: 5120 rows
    // after 2 seconds give 2560. With no time elapsed it is 0, which avoids a division by zero.
    // onProgress must be set, as calling an empty std::function throws; run() sees to that.
    void report(std::size_t done, std::size_t count, Clock::duration elapsed) const
    {
        const double seconds = std::chrono::duration<double>(elapsed).count();
        m_options.onProgress(
            { std::string(m_plan.table->name), done, count, seconds > 0 ? static_cast<double>(done) / seconds : 0.0 });
    }

    // The bytes of an alpha or memo field up to its first 0x00, or of a
    // binary field as they are; empty for NULL. Memo values are copied to
    // `buffer`, since the next memo read overwrites pxlib's.
    std::string_view valueBytes(std::string_view record, const ParadoxFieldLayout& field, std::string& buffer)
    {
        if (field.type == ParadoxType::Alpha) {
            // Alpha and Bytes values are views into the record itself, so they hold only until the
            // next record is read.
            return alphaBytes(ParadoxTable::fieldBytes(record, field));
        }
        if (field.type == ParadoxType::Bytes) {
            const std::string_view bytes = ParadoxTable::fieldBytes(record, field);
            // Zeros throughout stand for NULL. A single other byte keeps the whole value, its
            // zeros included.
            const bool empty = std::ranges::all_of(bytes, [](char c) { return c == 0; });
            return empty ? std::string_view() : bytes;
        }
        const auto memo = m_source.memo(record, field);
        if (!memo) {
            return {};
        }
        buffer.assign(isTextType(field.type) ? alphaBytes(*memo) : *memo);
        return buffer;
    }

    // Sends one record to the inserter. No setter is called for a NULL field, so this relies on a
    // column that was not set for the current row being written as NULL rather than with the
    // previous row's value.
    void copyRow(std::size_t row)
    {
        const std::string_view record = m_source.record(row);
        const auto& fields = m_source.fields();
        for (std::size_t i = 0; i < m_plan.columns.size(); ++i) {
            const ColumnPlan& column = m_plan.columns[i];
            const ParadoxFieldLayout& field = fields[column.field];
            // For a memo field these bytes are only the reference to the value, so the text and
            // binary cases below fetch the value through valueBytes() instead.
            const std::string_view bytes = ParadoxTable::fieldBytes(record, field);
            std::string& buffer = m_buffers[i];
            switch (column.conversion) {
            case Conversion::Integer:
                if (const auto value = decodeInteger(bytes)) {
                    m_inserter.setInteger(i, *value);
                }
                break;
            case Conversion::Logical:
                if (const auto value = decodeLogical(bytes)) {
                    m_inserter.setInteger(i, *value);
                }
                break;
            case Conversion::Number:
                if (const auto value = decodeNumber(bytes)) {
                    m_inserter.setReal(i, *value);
                }
                break;
            case Conversion::Text: {
                const std::string_view stored = valueBytes(record, field, m_memoBuffer);
                // An empty text is handled like NULL: the column stays unset.
                if (!stored.empty()) {
                    m_source.decoder().decode(stored, buffer);
                    m_inserter.setText(i, buffer);
                }
                break;
            }
            case Conversion::StoredBytes:
            case Conversion::Bytes: {
                // The column's own buffer is passed here, not the shared one, because `stored` may
                // point into it and has to last until insert().
                const std::string_view stored = valueBytes(record, field, buffer);
                if (!stored.empty()) {
                    m_inserter.setBytes(i, stored);
                }
                break;
            }
            case Conversion::Date:
                setText(i, decodeDate(bytes));
                break;
            case Conversion::Time:
                setText(i, decodeTime(bytes));
                break;
            case Conversion::Timestamp:
                setText(i, decodeTimestamp(bytes));
                break;
            case Conversion::Bcd:
                setText(i, m_source.bcd(record, field));
                break;
            }
        }
        try {
            m_inserter.insert();
        } catch (const data::DataError& e) {
            throw ImportError(ImportFailure::Output, e.what());
        }
    }

    void setText(std::size_t column, std::optional<std::string> value)
    {
        if (value) {
            // The parameter ends with this call, so the text is moved into the column's buffer,
            // which still holds it when the row is inserted.
            m_buffers[column] = std::move(*value);
            m_inserter.setText(column, m_buffers[column]);
        }
    }

    const TablePlan& m_plan;
    ParadoxTable& m_source;
    const ImportOptions& m_options;
    data::ReferenceWriter::TableInserter& m_inserter;
    // One buffer per column, so that no column overwrites a value another one has set before the
    // row is inserted.
    std::vector<std::string> m_buffers;
    // Takes the undecoded memo of a text column. All columns can share it, since the decoded text
    // goes to the column's own buffer before the next memo is read.
    std::string m_memoBuffer;
};

} // namespace

std::vector<TableSummary> importReferenceTables(const ImportOptions& options)
{
    OutputFile output(options.outputFile, options.replaceOutput);
    const auto files = locateReferenceTables(options.sourceDirectory);

    // Every table is opened, checked and matched first, so that bad input is
    // reported before anything is written.
    std::vector<TablePlan> plans;
    data::ExtraColumns extraColumns;
    for (const auto& table : data::referenceTables()) {
        // at() finds its entry, since locateReferenceTables() throws unless it has located every
        // table of the same list.
        const TableFiles& tableFiles = files.at(std::string(table.name));
        plans.push_back(
            planTable(table, std::make_unique<ParadoxTable>(tableFiles.table, tableFiles.memo, options.codePage)));
        stopIfCancelled(options);
        if (!plans.back().extraColumns.empty()) {
            extraColumns[std::string(table.name)] = plans.back().extraColumns;
        }
    }

    std::vector<TableSummary> summary;
    try {
        // The writer lives inside the try block, so it is destroyed before the commit below, and
        // on failure before `output`.
        data::ReferenceWriter writer(output.temporaryPath().string(), extraColumns);
        for (auto& plan : plans) {
            TableSummary table;
            table.table = std::string(plan.table->name);
            table.file = plan.source->fileName();
            table.rows = TableCopy(plan, writer, options).run();
            // Every table was loaded in the first pass, so each is freed as soon as it is copied.
            // The TableCopy that referred to it ended with its statement, and the file name was
            // taken before.
            plan.source.reset();
            stopIfCancelled(options);
            for (const auto& column : plan.extraColumns) {
                table.extraColumns.push_back(column.name);
            }
            summary.push_back(std::move(table));
        }
        writer.finish();
    } catch (const data::DataError& e) {
        throw ImportError(ImportFailure::Output, e.what());
    }
    // This is the last point at which a cancel still leaves the output file as it was.
    stopIfCancelled(options);
    output.commit();
    return summary;
}

} // namespace pylo::importer
