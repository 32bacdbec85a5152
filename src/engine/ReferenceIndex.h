#pragma once

#include "engine/ScreeningRecords.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace pylo::data {
class ReferenceDatabase;
}

namespace pylo::engine {

// The tables the kernels read, loaded into memory once and read without the
// database afterwards. Every value is read by the same rule, and every value
// that cannot be read keeps the error the reading would raise, to be thrown
// when a kernel reaches it; so the kernels over this index give exactly what
// the row-by-row reading gives. Immutable after loading: threads may share it.
class ReferenceIndex
{
public:
    // Reading an error: the index of its message, or kNoError.
    static constexpr std::int32_t kNoError = -1;

    // A list read for one key (the classes of a drug code, ...).
    struct CodeList
    {
        std::vector<std::int32_t> values;
        std::int32_t error = kNoError;
    };

    enum class RowType : std::uint8_t
    {
        DrugDrug, // interactiontype "D"
        Food, // "F"
        Other
    };

    // One interactions row of a class, as the kernels look at it.
    struct InteractionRowFacts
    {
        std::int32_t class2 = 0;
        RowType type = RowType::Other;
        std::int32_t side1 = 0;
        std::int32_t side2 = 0;
        std::int32_t side1Error = kNoError;
        std::int32_t side2Error = kNoError;
    };

    // A (class1, class2) key of interactions: its first row and the best
    // documentation of all its rows.
    struct InteractionKey
    {
        std::int32_t class2 = 0;
        std::uint32_t firstRow = 0; // into the rows of class1
        std::int32_t maxDocumentation = 0; // valid when hasDocumentation
        bool hasDocumentation = false;
        std::uint32_t grades = 0; // into the grade pool
    };

    struct InteractionClass
    {
        std::vector<InteractionRowFacts> rows; // row order
        std::vector<InteractionKey> keys; // ascending class2
        std::int32_t error = kNoError; // a row of the class could not be read
    };

    struct ReactionRowFacts
    {
        std::int32_t class2 = 0;
        std::int32_t symptomsFromText = 0; // flags read as text, then converted
        std::int32_t textError = kNoError;
        std::int32_t symptomsFromIntegers = 0; // flags read as integers
        std::int32_t integerError = kNoError;
    };

    struct ReactionKey
    {
        std::int32_t class2 = 0;
        std::uint32_t firstRow = 0;
    };

    struct ReactionClass
    {
        std::vector<ReactionRowFacts> rows;
        std::vector<ReactionKey> keys;
        std::int32_t error = kNoError;
    };

    // A duplicate-therapy rule: the first duplicategroup row of its prefix text.
    struct DuplicateRule
    {
        DuplicateRuleFacts facts;
        std::int32_t routes = 0; // the routes that count, a RouteSet
        std::int32_t routesError = kNoError;
        std::int32_t documentation = 0; // valid when hasDocumentation
        bool hasDocumentation = false;
        std::size_t level = 0; // the length of its shortest prefix: of two rules, the longer is the closer group
    };

    // One prefix a rule names, with the routes that count for the drugs it is
    // the most specific member of (0: the rule's).
    struct DuplicateMember
    {
        const DuplicateRule* rule = nullptr;
        std::int32_t routes = 0;
    };

    // Throws DataError when a table cannot be read at all.
    static ReferenceIndex load(data::ReferenceDatabase& db);

    const CodeList& interactionClassesOf(std::int32_t drugCode) const { return find(m_interactionClasses, drugCode); }
    const CodeList& reactionClassesOf(std::int32_t drugCode) const { return find(m_reactionClasses, drugCode); }
    // The ingredients of the class-0 ingredient rows of a drug code.
    const CodeList& ingredientsOf(std::int32_t drugCode) const { return find(m_ingredients, drugCode); }

    // The ATC codes of a drug code (drugatc), in row order.
    const std::vector<std::string>& atcCodesOf(std::int32_t drugCode) const { return find(m_atcCodes, drugCode); }
    bool hasDuplicateRules() const { return !m_duplicateRules.empty(); }
    const DuplicateRule* duplicateRule(const std::string& atcPrefix) const;
    // The rule that names this prefix, the first row's where two do.
    const DuplicateMember* duplicateMember(const std::string& prefix) const;
    // Throws the error of a rule whose prefixes cannot be read: with such a
    // rule no drug's groups are known.
    void checkDuplicateRulesReadable() const;

    const InteractionClass* interactionClass(std::int32_t class1) const;
    const InteractionKey* interactionKey(std::int32_t class1, std::int32_t class2) const;
    const InteractionGrades& grades(const InteractionKey& key) const { return m_grades[key.grades]; }

    const ReactionClass* reactionClass(std::int32_t class1) const;
    const ReactionRowFacts* firstReaction(std::int32_t class1, std::int32_t class2) const;

    [[noreturn]] void throwError(std::int32_t error) const;

private:
    template<typename Map> static const typename Map::mapped_type& find(const Map& map, std::int32_t key)
    {
        static const typename Map::mapped_type empty {};
        auto found = map.find(key);
        return found == map.end() ? empty : found->second;
    }

    using ErrorRecorder = std::function<std::int32_t(std::string)>;

    // One row of interactions that belongs to a key, as the scan meets it.
    struct KeyRow
    {
        std::uint64_t pair; // (class1, class2), ordered as the signed numbers are
        std::uint32_t sequence; // row order
        std::uint32_t row; // within the rows of class1
        std::uint32_t grades;
        std::int32_t documentation;
        bool hasDocumentation;
    };

    std::int32_t addError(std::string message);
    ErrorRecorder errorRecorder();

    void loadClasses(data::ReferenceDatabase& db, const char* table, std::unordered_map<std::int32_t, CodeList>& lists);
    void loadIngredients(data::ReferenceDatabase& db);
    void loadInteractions(data::ReferenceDatabase& db);
    std::uint32_t pooledGrades(const InteractionGrades& grades, std::unordered_map<std::string, std::uint32_t>& pool);
    void addInteractionKeys(std::vector<KeyRow>& keyRows);
    void loadReactions(data::ReferenceDatabase& db);
    void loadDuplicateTherapy(data::ReferenceDatabase& db);

    std::unordered_map<std::int32_t, CodeList> m_interactionClasses;
    std::unordered_map<std::int32_t, CodeList> m_reactionClasses;
    std::unordered_map<std::int32_t, CodeList> m_ingredients;
    std::unordered_map<std::int32_t, InteractionClass> m_interactions;
    std::unordered_map<std::int32_t, ReactionClass> m_reactions;
    std::vector<InteractionGrades> m_grades;
    std::unordered_map<std::int32_t, std::vector<std::string>> m_atcCodes;
    std::unordered_map<std::string, DuplicateRule> m_duplicateRules;
    std::unordered_map<std::string, DuplicateMember> m_duplicateMembers;
    std::int32_t m_duplicateRulesError = kNoError;
    std::vector<std::string> m_errors;
};

} // namespace pylo::engine
