/*
 * Runs the database build command in-process on small source files and compares its exit code, its
 * error text and the files it leaves in the output directory. The fixture writes a set of sources
 * without a fault before a test starts; the test then edits, adds or removes files and builds, so
 * an expected fault stems from that change alone. A successful build is read back through
 * ReferenceDatabase or with plain SQL. The dose rule tests lay two more files over the same set.
 * Expected messages carry line numbers of these texts, so a line added to a source shifts the
 * cases that name it.
 */
#include "MkdbCommand.h"

#include "FileContent.h"
#include "TempDirectory.h"
#include "data/ReferenceDatabase.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

namespace pylo::mkdb {
namespace {

using ::testing::HasSubstr;
namespace fs = std::filesystem;

// A small set of sources without a fault: two drugs and a combination of one
// of them, an interaction pair and a food pair, a reaction pair; line numbers
// in the cases below count from these files.
const std::map<std::string, std::string> kSources = {
    { "C_nametokdc.tsv",
      "drugcode1\tneedkind\tdrugname\tdrugname_p\n" // 1
      "1\tC\t华法林\tHUAFALIN\n" // 2
      "2\tC\t阿司匹林\tASIPILIN\n" // 3
      "3\tC\t复方阿司匹林\tFUFANGASIPILIN\n" }, // 4
    { "C_administrationroute.tsv",
      "adminroutedesc\tactivitycode\n"
      "未知/所有-ALL\t7\n"
      "口服-PO\t1\n" },
    { "kdctoclass.tsv",
      "drugcode1\tdrugclass\n"
      "1\t10\n"
      "2\t20\n" },
    { "interactions.tsv",
      "# pairs\n"
      "drugclass1\tdrugclass2\tinteractiontype\tdrug1oral\tdrug1topical\tdrug1systemic\t"
      "drug2oral\tdrug2topical\tdrug2systemic\tonsetcode\tseveritycode\tdocumentationcode\n"
      "10\t20\tD\t1\t0\t0\t1\t0\t1\t2\t3\t4\n" // 3
      "10\t900\tF\t1\t0\t0\t1\t0\t0\t1\t2\t3\n" }, // 4
    { "parclass.tsv",
      "drugcode1\tdrugclass\n"
      "1\t0\n" // 2
      "2\t0\n"
      "2\t4\n"
      "3\t0\n"
      "3\t4\n" },
    { "parmain.tsv",
      "drugclass1\tdrugclass2\tsymptom1\tsymptom2\tsymptom3\tsymptom4\tsymptom5\tsymptom6\n"
      "0\t0\t1\t1\t1\t1\t1\t1\n" // 2
      "4\t4\t1\t1\t1\t0\t0\t1\n" }, // 3
    { "partoingredient.tsv",
      "drugcode1\tdrugclass\tingredient\n"
      "3\t0\t2\n" },
    { "pardrug.tsv",
      "drugcode1\tdrugclass1\tdrugclass2\n"
      "2\t4\t4\n" },
    { "kdctoname.tsv",
      "drugcode1\tdrugcode2\tc_drugname\n"
      "1\t00\t华法林\n" },
    { "interaction_text.txt",
      "[10 20]\n" // 1
      "CN1 = 香豆素类\n"
      "CN2 = 水杨酸类\n"
      "WAR = @B@增加@A@的出血危险。\n"
      "EFF = 出血。\n" // 5
      "MEC = 抗血小板作用相加。\n"
      "MAN = 避免合用。\n" // 7
      "DIS = 第一行\n"
      "    第二行\n" // 9
      "REF = Stockley 2013.\n" // 10
      "\n"
      "[10 900]\n" // 12
      "CN1 = 香豆素类\n"
      "CN2 = 维生素K丰富的食物\n"
      "WAR = @B@减弱@A@的作用。\n"
      "EFF = INR下降。\n"
      "MEC = 维生素K。\n"
      "MAN = 饮食保持稳定。\n"
      "DIS = 讨论。\n"
      "REF = Stockley 2013.\n" }, // 20
    { "partext.txt",
      "[4 4]\n"
      "CN1 = 非甾体抗炎药\n"
      "CN2 = 非甾体抗炎药\n"
      "DIS = 交叉反应。\n" // 4
      "REF = Kowalski ML. Allergy. 2011.\n" }, // 5
    { "drugatc.tsv",
      "drugcode1\tatccode\n"
      "1\tB01AA03\n" // 2
      "2\tB01AC06\n"
      "2\tN02BA01\n" // 4
      "3\tN02BA51\n" },
    { "duplicategroup.tsv",
      "atcprefix\tgroupname\tdrugoral\tdrugtopical\tdrugsystemic\tonsetcode\tseveritycode\tdocumentationcode\n"
      "N02BA\t水杨酸类\t1\t0\t1\t1\t2\t4\n" }, // 2
    { "duplicategroup_text.txt",
      "[N02BA]\n" // 1
      "WHY = 水杨酸用量叠加。\n"
      "MAN = 只保留一种。\n" // 3
      "REF = 处方审核规范 2018.\n"
      "    第二条文献\n" }, // 5
};

// Sources and output lie in two sibling directories, so outputFiles() lists what the command left
// and not what it read. GoogleTest makes a new fixture object for each test, hence an edit made to
// a source in one test does not reach the next.
class MkdbCommandTest : public ::testing::Test
{
protected:
    // What a test can compare after a run. The standard output of the command is collected in
    // run() but not handed on, so a test that needs it has to add a field here.
    struct Outcome
    {
        int exitCode = 0;
        std::string err;
    };

    // Also called from within a test to undo its edits: existing directories are accepted by
    // create_directories() and write() truncates, so the files of kSources get their first content
    // back. Files with other names, and the output directory, stay as they are.
    void SetUp() override
    {
        fs::create_directories(sources());
        fs::create_directories(outputDirectory());
        for (const auto& [name, content] : kSources) {
            write(name, content);
        }
    }

    fs::path sources() const { return m_directory.path() / "src"; }
    fs::path outputDirectory() const { return m_directory.path() / "out"; }
    // The path of the database, which the fixture itself does not create; a test that wants an
    // older file there writes it first.
    std::string output() const { return (outputDirectory() / "pylo.sqlite").string(); }

    // Replaces the whole file. Binary mode keeps the bytes as given, which the cases with "\r\n"
    // and with malformed UTF-8 depend on. The stream is a temporary and closes at the end of the
    // statement, so the text is on disk before build() reads it.
    void write(const std::string& name, const std::string& content) const
    {
        std::ofstream(sources() / name, std::ios::binary) << content;
    }

    // Reads the file as it stands now, earlier edits of the same test included, so edits can be
    // stacked.
    std::string content(const std::string& name) const { return test::readAll(sources() / name); }

    // Takes the arguments without the program name, calls the command as main() would and returns
    // the exit code with the error text. The vector is taken by value because the name is inserted
    // into it.
    Outcome run(std::vector<std::string> args) const
    {
        // Has to come before the pointers are taken: the insertion moves the strings, and pointers
        // from before it would dangle.
        args.insert(args.begin(), "pylo-mkdb");
        // Points into the strings of args, which therefore must stay unchanged until the command
        // returns. No null pointer ends the list; the command gets the count beside it.
        std::vector<const char*> argv;
        for (const auto& arg : args) {
            argv.push_back(arg.c_str());
        }
        std::ostringstream out;
        std::ostringstream err;
        const int code = runMkdbCommand(static_cast<int>(argv.size()), argv.data(), out, err);
        return { code, err.str() };
    }

    // The plain call with source directory and output path. Without --force it is refused once the
    // output file exists, so a second build in one test needs run() with that option.
    Outcome build() const { return run({ sources().string(), output() }); }

    // Names come in the order of the directory iterator, which is unspecified. The callers expect
    // no file or a single one; a test expecting two would have to sort first.
    std::vector<std::string> outputFiles() const
    {
        std::vector<std::string> names;
        // The iterator also yields names that start with a dot, so a temporary or journal file
        // left beside the database makes the comparison fail.
        for (const auto& entry : fs::directory_iterator(outputDirectory())) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

    test::TempDirectory m_directory;
};

// Follows one value of several sources into the tables: a text over two lines, a search key, the
// class 0 rows, the ATC codes and a duplicate group with its text.
TEST_F(MkdbCommandTest, BuildsTheDatabaseFromSourcesWithoutAFault)
{
    const Outcome outcome = build();
    // An assertion, not an expectation: the lines below open the output file, which would fail in
    // a less telling way if the build had been refused. The error text is added to show the
    // reason.
    ASSERT_EQ(outcome.exitCode, kMkdbOk) << outcome.err;
    EXPECT_EQ(outputFiles(), std::vector<std::string> { "pylo.sqlite" });
    data::ReferenceDatabase reference(output());
    // The continuation line is indented by four spaces in the source. In the database the
    // indentation is gone and the two lines are joined by a carriage return alone, not by a
    // newline.
    EXPECT_EQ(reference.readPairText(data::PairTextTable::InteractionText, 10, 20, "DIS"),
              std::optional<std::string>("第一行\r第二行"));
    EXPECT_EQ(reference.readPairText(data::PairTextTable::ReactionText, 4, 4, "CN1"),
              std::optional<std::string>("非甾体抗炎药"));
    SQLite::Database db(output(), SQLite::OPEN_READONLY);
    SQLite::Statement names(db, "SELECT drugcode1, searchname FROM C_nametokdc ORDER BY rowid");
    ASSERT_TRUE(names.executeStep());
    EXPECT_EQ(names.getColumn(0).getInt(), 1);
    // The stored search key starts with a space, which the source does not have; the command adds
    // it in front of the name.
    EXPECT_EQ(names.getColumn(1).getString(), " 华法林");
    // One class 0 row for each of the three drugs; parclass.tsv has five rows, the other two being
    // of class 4.
    EXPECT_EQ(db.execAndGet("SELECT count(*) FROM parclass WHERE drugclass = 0").getInt(), 3);
    // Drug 2 has two codes in drugatc.tsv, so this also pins that both are kept and come back in
    // this order.
    EXPECT_EQ(reference.atcCodesOf(2), (std::vector<std::string> { "B01AC06", "N02BA01" }));
    ASSERT_TRUE(reference.firstDuplicateGroup("N02BA"));
    EXPECT_EQ(reference.firstDuplicateGroup("N02BA")->groupname, "水杨酸类");
    EXPECT_EQ(reference.duplicateGroupText("N02BA", "REF"),
              std::optional<std::string>("处方审核规范 2018.\r第二条文献"));
}

// The three files are optional when they are absent together. The queries also show that the
// tables are created: on a missing table SQLite reports an error instead of a count of 0.
TEST_F(MkdbCommandTest, SourcesWithoutTheDuplicateTherapyFilesGiveEmptyTables)
{
    for (const char* name : { "drugatc.tsv", "duplicategroup.tsv", "duplicategroup_text.txt" }) {
        fs::remove(sources() / name);
    }
    const Outcome outcome = build();
    ASSERT_EQ(outcome.exitCode, kMkdbOk) << outcome.err;
    SQLite::Database db(output(), SQLite::OPEN_READONLY);
    EXPECT_EQ(db.execAndGet("SELECT count(*) FROM drugatc").getInt(), 0);
    EXPECT_EQ(db.execAndGet("SELECT count(*) FROM duplicategroup").getInt(), 0);
}

struct RefusalCase
{
    // Becomes the last part of the test name, so it may hold only letters, digits and underscores
    // and must be unique within its suite.
    const char* name;
    const char* file;
    // Just the first match is replaced, so the text must be long enough to hit the wanted row
    // first. A newline at its end, with an empty replacement, deletes the line and moves the later
    // ones up by one.
    std::string find; // replaced by `replace`; empty: `replace` is appended; "-": the file is removed
    std::string replace;
    // Compared as a substring of the error text. Cases that leave out the end of a message stay
    // independent of its wording there.
    const char* message; // "file:line: ..." or a part of it
};

// Joins the fixture with a case as parameter. SetUp() of the base runs first, so the edit meets
// the complete set of sources.
class MkdbRefusal : public MkdbCommandTest, public ::testing::WithParamInterface<RefusalCase>
{
};

TEST_P(MkdbRefusal, NamesTheFileAndLineAndWritesNothing)
{
    const RefusalCase& c = GetParam();
    // Tested before the search, since "-" is a mark here and not a text to look for.
    if (c.find == "-") {
        fs::remove(sources() / c.file);
    } else if (c.find.empty()) {
        // The sources end with a newline, so the addition starts on a line of its own. content()
        // has read the file before write() truncates it, because arguments are evaluated before
        // the call.
        write(c.file, content(c.file) + c.replace);
    } else {
        std::string text = content(c.file);
        const auto at = text.find(c.find);
        // Stops a case whose text is no longer in the source. Going on would hand npos to
        // replace(), which throws std::out_of_range and hides which text was missing.
        ASSERT_NE(at, std::string::npos) << c.find;
        write(c.file, text.replace(at, c.find.size(), c.replace));
    }
    const Outcome outcome = build();
    EXPECT_EQ(outcome.exitCode, kMkdbBadInput);
    EXPECT_THAT(outcome.err, HasSubstr(c.message));
    // Covers temporary files as well as the database: a refused source must leave the output
    // directory empty.
    EXPECT_TRUE(outputFiles().empty());
}

const std::string kMan = "MAN = 避免合用。\n";

// The line in a message follows from the edit. interaction_text.txt has 20 lines, so in
// text_without_pair the added blank line is 21, [10 30] is 22 and its CN1 text is 23. Where
// something is missing, the fault is reported at the row that needs it: without the MAN text of 10
// 20 the message names interactions.tsv:3, the row of the pair. The two kinds of repeated key or
// text name the later line and, in brackets, the first one.
INSTANTIATE_TEST_SUITE_P(
    Cases, MkdbRefusal,
    ::testing::Values(
        RefusalCase { "drug_without_class_zero", "parclass.tsv", "1\t0\n", "",
                      "C_nametokdc.tsv:2: the drug 1 has no reaction class 0 row" },
        RefusalCase { "class_zero_without_its_pair", "parmain.tsv", "0\t0\t1\t1\t1\t1\t1\t1\n", "",
                      "parclass.tsv:2: the reaction class 0 is used but parmain.tsv has no row 0 0" },
        RefusalCase { "pair_higher_class_first", "interactions.tsv", "10\t20\tD", "20\t10\tD",
                      "interactions.tsv:3: the pair 20 10 is stored higher class first" },
        RefusalCase { "class_paired_with_itself", "interactions.tsv", "10\t20\tD", "10\t10\tD",
                      "interactions.tsv:3: the class 10 is paired with itself" },
        RefusalCase { "pair_lacks_a_text", "interaction_text.txt", kMan, "",
                      "interactions.tsv:3: the pair 10 20 has no MAN text in interaction_text.txt" },
        RefusalCase { "food_pair_lacks_a_text", "interaction_text.txt", "DIS = 讨论。\n", "",
                      "interactions.tsv:4: the pair 10 900 has no DIS text" },
        RefusalCase { "reaction_pair_lacks_a_text", "partext.txt", "DIS = 交叉反应。\n", "",
                      "parmain.tsv:3: the pair 4 4 has no DIS text in partext.txt" },
        RefusalCase { "text_without_pair", "interaction_text.txt", "", "\n[10 30]\nCN1 = 其他\n",
                      "interaction_text.txt:23: the CN1 text of 10 30 has no pair in interactions.tsv" },
        RefusalCase { "reaction_text_without_pair", "partext.txt", "", "[4 5]\nCN1 = 其他\n",
                      "partext.txt:7: the CN1 text of 4 5 has no pair in parmain.tsv" },
        RefusalCase { "unknown_text_type", "interaction_text.txt", kMan, "MNA = 避免合用。\n",
                      "interaction_text.txt:7: the text type 'MNA'" },
        RefusalCase { "text_given_twice", "partext.txt", "", "DIS = 再一次。\n",
                      "partext.txt:6: the DIS text of 4 4 is given again (first on line 4)" },
        RefusalCase { "interaction_class_not_defined", "interactions.tsv", "", "10\t30\tD\t1\t0\t0\t1\t0\t1\t2\t3\t4\n",
                      "interactions.tsv:5: the interaction class 30 (drugclass2) is not defined" },
        RefusalCase { "reaction_class_not_defined", "parmain.tsv", "", "4\t5\t1\t1\t1\t0\t0\t1\n",
                      "parmain.tsv:4: the reaction class 5 is not defined" },
        RefusalCase { "reaction_pair_of_a_drug_not_defined", "pardrug.tsv", "2\t4\t4", "2\t0\t4",
                      "pardrug.tsv:2: the reaction pair 0 4 is not defined in parmain.tsv" },
        RefusalCase { "drug_code_not_defined", "kdctoclass.tsv", "", "9\t10\n",
                      "kdctoclass.tsv:4: the drug code 9 (drugcode1) is not defined in C_nametokdc.tsv" },
        RefusalCase { "ingredient_not_defined", "partoingredient.tsv", "3\t0\t2", "3\t0\t8",
                      "partoingredient.tsv:2: the drug code 8 (ingredient) is not defined" },
        RefusalCase { "route_set_not_defined", "C_administrationroute.tsv", "口服-PO\t1", "口服-PO\t8",
                      "C_administrationroute.tsv:3: the route set 8 is not defined" },
        RefusalCase { "route_flag_not_a_route", "interactions.tsv", "10\t900\tF\t1", "10\t900\tF\t2",
                      "interactions.tsv:4: the route flag drug1oral is '2'" },
        RefusalCase { "key_given_twice", "kdctoclass.tsv", "", "1\t10\n",
                      "kdctoclass.tsv:4: the key 1 10 is given again (first on line 2)" },
        RefusalCase { "pair_given_twice", "parmain.tsv", "", "4\t4\t1\t0\t0\t0\t0\t0\n",
                      "parmain.tsv:4: the key 4 4 is given again (first on line 3)" },
        RefusalCase { "name_not_utf8", "C_nametokdc.tsv", "2\tC\t阿司匹林", "2\tC\t\xB0\xA2司匹林",
                      "C_nametokdc.tsv:3: the column 'drugname' is not valid UTF-8" },
        RefusalCase { "text_not_utf8", "interaction_text.txt", "    第二行", "    \xC0\xAF",
                      "interaction_text.txt:9: the DIS text of 10 20 is not valid UTF-8" },
        RefusalCase { "name_without_gbk_form", "kdctoname.tsv", "华法林", "华法林\xF0\x9F\x98\x80",
                      "kdctoname.tsv:2: the column 'c_drugname': the character '\xF0\x9F\x98\x80' cannot be "
                      "encoded in GBK" },
        RefusalCase { "text_without_gbk_form", "partext.txt", "交叉反应", "交叉反应\xE2\x82\xA9",
                      "partext.txt:4: the DIS text of 4 4: the character" },
        RefusalCase { "empty_reference_line", "partext.txt", "REF = Kowalski ML. Allergy. 2011.",
                      "REF = ", "partext.txt:5: the REF text of 4 4: a reference line is empty" },
        RefusalCase { "empty_text", "interaction_text.txt", "EFF = 出血。",
                      "EFF =", "interaction_text.txt:5: the EFF text of 10 20 is empty" },
        RefusalCase { "code_not_a_number", "parclass.tsv", "3\t4\n", "3\tx\n",
                      "parclass.tsv:6: the column 'drugclass' holds 'x', not a whole number" },
        RefusalCase { "key_field_empty", "kdctoclass.tsv", "2\t20", "2\t",
                      "kdctoclass.tsv:3: the column 'drugclass' is empty" },
        RefusalCase { "required_column_missing", "kdctoname.tsv", "drugcode1\tdrugcode2\tc_drugname\n1\t00\t华法林\n",
                      "drugcode1\tc_drugname\n1\t华法林\n",
                      "kdctoname.tsv:1: the header lacks the column 'drugcode2'" },
        RefusalCase { "unknown_column", "kdctoclass.tsv", "drugcode1\tdrugclass", "drugcode1\tklasse",
                      "kdctoclass.tsv:1: kdctoclass has no column 'klasse'" },
        RefusalCase { "fields_do_not_match_the_header", "kdctoclass.tsv", "2\t20", "2\t20\t5",
                      "kdctoclass.tsv:3: 3 fields where the header has 2" },
        RefusalCase { "block_without_key", "partext.txt", "[4 4]", "[4 4",
                      "partext.txt:1: a block starts with [class1 class2]" },
        RefusalCase { "file_missing", "pardrug.tsv", "-", "", "pardrug.tsv: the file is missing" },
        RefusalCase { "atc_code_of_the_wrong_shape", "drugatc.tsv", "N02BA51", "N02BA5",
                      "drugatc.tsv:5: the ATC code 'N02BA5' has not the shape of an ATC level" },
        RefusalCase { "atc_code_in_lower_case", "drugatc.tsv", "B01AA03", "b01aa03",
                      "drugatc.tsv:2: the ATC code 'b01aa03' has not the shape" },
        RefusalCase { "atc_code_of_an_unknown_drug", "drugatc.tsv", "", "9\tB01AA03\n",
                      "drugatc.tsv:6: the drug code 9 (drugcode1) is not defined in C_nametokdc.tsv" },
        RefusalCase { "atc_row_given_twice", "drugatc.tsv", "", "2\tN02BA01\n",
                      "drugatc.tsv:6: the key 2 N02BA01 is given again (first on line 4)" },
        RefusalCase { "prefix_of_the_wrong_shape", "duplicategroup.tsv", "N02BA\t", "N02B1\t",
                      "duplicategroup.tsv:2: the ATC prefix 'N02B1' cannot be read: 'N02B1' has not the shape" },
        // A group of several prefixes.
        RefusalCase { "group_with_an_empty_member", "duplicategroup.tsv", "N02BA\t", "N02BA/\t",
                      "duplicategroup.tsv:2: the ATC prefix 'N02BA/' cannot be read: an empty prefix" },
        RefusalCase { "group_member_of_the_wrong_shape", "duplicategroup.tsv", "N02BA\t", "N02BA/n02be\t",
                      "cannot be read: 'n02be' has not the shape of an ATC level" },
        RefusalCase { "group_naming_a_prefix_twice", "duplicategroup.tsv", "N02BA\t", "N02BA/N02BE/N02BA\t",
                      "cannot be read: the prefix N02BA is named twice" },
        RefusalCase { "group_member_under_another_without_routes", "duplicategroup.tsv", "N02BA\t", "N02B/N02BA\t",
                      "cannot be read: N02BA lies under N02B already" },
        RefusalCase { "group_member_with_an_unknown_route", "duplicategroup.tsv", "N02BA\t", "N02B/N02BA(IV)\t",
                      "cannot be read: the route 'IV' is not PO, TOP or INJ (member N02BA)" },
        RefusalCase { "group_member_with_unclosed_routes", "duplicategroup.tsv", "N02BA\t", "N02B/N02BA(PO\t",
                      "cannot be read: the routes of N02BA are not written (PO+TOP+INJ)" },
        RefusalCase { "group_member_with_a_route_twice", "duplicategroup.tsv", "N02BA\t", "N02B/N02BA(PO+PO)\t",
                      "cannot be read: the route PO is named twice (member N02BA)" },
        RefusalCase { "prefix_in_two_rules", "duplicategroup.tsv", "", "N02BE/N02BA\t其他\t1\t0\t1\t1\t2\t4\n",
                      "duplicategroup.tsv:3: the prefix N02BA is named by the rule N02BA already (line 2)" },
        RefusalCase { "rule_given_twice", "duplicategroup.tsv", "", "N02BA\t其他\t1\t0\t1\t1\t2\t4\n",
                      "duplicategroup.tsv:3: the key N02BA is given again (first on line 2)" },
        RefusalCase { "severity_out_of_range", "duplicategroup.tsv", "\t1\t2\t4\n", "\t1\t4\t4\n",
                      "duplicategroup.tsv:2: the severitycode '4' is out of range" },
        RefusalCase { "documentation_out_of_range", "duplicategroup.tsv", "\t1\t2\t4\n", "\t1\t2\t6\n",
                      "duplicategroup.tsv:2: the documentationcode '6' is out of range" },
        RefusalCase { "onset_out_of_range", "duplicategroup.tsv", "\t1\t2\t4\n", "\t0\t2\t4\n",
                      "duplicategroup.tsv:2: the onsetcode '0' is out of range" },
        RefusalCase { "rule_route_flag_out_of_range", "duplicategroup.tsv", "水杨酸类\t1", "水杨酸类\t2",
                      "duplicategroup.tsv:2: the route flag drugoral is '2'" },
        RefusalCase { "rule_counting_no_route", "duplicategroup.tsv", "水杨酸类\t1\t0\t1", "水杨酸类\t0\t0\t0",
                      "duplicategroup.tsv:2: the rule N02BA counts no route" },
        RefusalCase { "rule_without_its_texts", "duplicategroup_text.txt", "MAN = 只保留一种。\n", "",
                      "duplicategroup.tsv:2: the rule N02BA has no MAN text in duplicategroup_text.txt" },
        RefusalCase { "rule_text_without_a_rule", "duplicategroup_text.txt", "", "[M01A]\nWHY = 其他。\n",
                      "duplicategroup_text.txt:7: the WHY text of M01A has no rule in duplicategroup.tsv" },
        RefusalCase { "rule_text_of_an_unknown_type", "duplicategroup_text.txt", "MAN =", "DIS =",
                      "duplicategroup_text.txt:3: the text type 'DIS' is not one of WHY, MAN and REF" },
        RefusalCase { "rule_text_empty", "duplicategroup_text.txt", "WHY = 水杨酸用量叠加。",
                      "WHY =", "duplicategroup_text.txt:2: the WHY text of N02BA has an empty line" },
        RefusalCase { "rule_block_without_prefix", "duplicategroup_text.txt", "[N02BA]", "[N02BA",
                      "duplicategroup_text.txt:1: a block starts with [ATC prefix]" }),
    [](const ::testing::TestParamInfo<RefusalCase>& row) { return std::string(row.param.name); });

// The same names with "\r\n" line ends and a UTF-8 byte order mark must build as before. The mark
// stands right before drugcode1 in the header and would otherwise become part of that column's
// name.
TEST_F(MkdbCommandTest, ReadsFilesWithAByteOrderMarkAndWindowsLineEnds)
{
    std::string names = content("C_nametokdc.tsv");
    // After the insertion the newline sits at at + 1, so the search goes on at at + 2; from at + 1
    // it would find the same newline for ever. In "a\nb\n" the first is at 1, the text becomes
    // "a\r\nb\n" and the search from 3 finds the next at 4.
    for (std::size_t at = names.find('\n'); at != std::string::npos; at = names.find('\n', at + 2)) {
        names.insert(at, "\r");
    }
    write("C_nametokdc.tsv", "\xEF\xBB\xBF" + names);
    const Outcome outcome = build();
    ASSERT_EQ(outcome.exitCode, kMkdbOk) << outcome.err;
    SQLite::Database db(output(), SQLite::OPEN_READONLY);
    // drugname_p is the last column, the place where a carriage return left on the line would show
    // up.
    EXPECT_EQ(db.execAndGet("SELECT drugname_p FROM C_nametokdc WHERE drugcode1 = 3").getString(), "FUFANGASIPILIN");
}

TEST_F(MkdbCommandTest, ListsEveryFaultInFileOrder)
{
    write("kdctoclass.tsv", content("kdctoclass.tsv") + "9\t10\n1\t10\n");
    const Outcome outcome = build();
    EXPECT_EQ(outcome.exitCode, kMkdbBadInput);
    const auto first = outcome.err.find("kdctoclass.tsv:4:");
    const auto second = outcome.err.find("kdctoclass.tsv:5:");
    EXPECT_NE(first, std::string::npos) << outcome.err;
    EXPECT_LT(first, second) << outcome.err;
    // The total makes sure that the two added lines cause no further message.
    EXPECT_THAT(outcome.err, HasSubstr("2 faults"));
}

// Goes through three builds over one old output: without --force, with --force on a faulty source,
// and with --force on sources without a fault.
TEST_F(MkdbCommandTest, AnExistingOutputIsReplacedOnlyWithForce)
{
    std::ofstream(output()) << "old";
    const Outcome refused = build();
    EXPECT_EQ(refused.exitCode, kMkdbBadInput);
    EXPECT_THAT(refused.err, HasSubstr("--force"));
    // Three bytes are the length of "old", so the size tells that the file was neither truncated
    // nor replaced.
    EXPECT_EQ(fs::file_size(output()), 3u);

    // A refused source leaves the old file as it was, also with --force.
    write("kdctoclass.tsv", content("kdctoclass.tsv") + "1\t10\n");
    EXPECT_EQ(run({ sources().string(), output(), "--force" }).exitCode, kMkdbBadInput);
    EXPECT_EQ(fs::file_size(output()), 3u);

    // Writes the sources anew and so drops the repeated line from above; the old output stays in
    // place for the next run to replace.
    SetUp();
    const Outcome replaced = run({ sources().string(), output(), "--force" });
    ASSERT_EQ(replaced.exitCode, kMkdbOk) << replaced.err;
    EXPECT_EQ(outputFiles(), std::vector<std::string> { "pylo.sqlite" });
    data::ReferenceDatabase reference(output());
}

// The failure comes after the sources have passed, hence another exit code than for bad input.
TEST_F(MkdbCommandTest, AnOutputThatCannotBeWrittenLeavesNothingBehind)
{
    std::ofstream(outputDirectory() / "file") << "not a directory";
    // A regular file is used as a directory in the path. That fails for a privileged user too,
    // whereas removed write permission would not stop one.
    const Outcome outcome = run({ sources().string(), (outputDirectory() / "file" / "pylo.sqlite").string() });
    EXPECT_EQ(outcome.exitCode, kMkdbFailed);
    EXPECT_THAT(outcome.err, HasSubstr("cannot write"));
    // Just the file made by the test itself may be there.
    EXPECT_EQ(outputFiles(), std::vector<std::string> { "file" });
}

TEST_F(MkdbCommandTest, BadUsageIsRefused)
{
    // In turn: no output path, a source directory that does not exist, a directory as output, and
    // an unknown option. The first set spells out its type, from which the plain braces after it
    // are converted.
    for (const std::vector<std::string>& args : { std::vector<std::string> { sources().string() },
                                                  { (sources() / "none").string(), output() },
                                                  { sources().string(), outputDirectory().string() },
                                                  { sources().string(), output(), "--fast" } }) {
        // The last argument differs in the four sets, so it tells them apart in a failure.
        SCOPED_TRACE(args.back());
        const Outcome outcome = run(args);
        EXPECT_EQ(outcome.exitCode, kMkdbBadInput);
        EXPECT_THAT(outcome.err, HasSubstr("pylo-mkdb"));
        EXPECT_TRUE(outputFiles().empty());
    }
}

// The demo sources pass every check: the build makes its database with this tool.
TEST(MkdbDemo, TheDemoSourcesHaveNoFault)
{
    test::TempDirectory directory;
    // Kept in a variable because argv holds a pointer into it for the length of the call.
    const std::string output = directory.file("pylo.sqlite");
    // PYLO_DEMO_SOURCE_DIR has to be defined as a string literal when this test is compiled.
    std::vector<const char*> argv { "pylo-mkdb", PYLO_DEMO_SOURCE_DIR, output.c_str() };
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(runMkdbCommand(static_cast<int>(argv.size()), argv.data(), out, err), kMkdbOk) << err.str();
}

// The dose rules beside the sources above: a weekly rule of drug 1 and two
// renal bands of drug 2.
const std::string kDoseRules
    = "ruleid\tdrugcode1\tdrugoral\tdrugtopical\tdrugsystemic\tkind\tpopulation\tagemin\tagemax\tcrclmin\tcrclmax\t"
      "doseunit\tsinglemax\tdailymax\tdailymin\tminintervalh\trestriction\tseveritycode\tdocumentationcode\n" // 1
      "W\t1\t1\t0\t0\tfrequency\t\t\t\t\t\t\t\t\t\t168\t\t3\t5\n" // 2
      "R30\t2\t1\t0\t1\trenal\t中度\t\t\t30\t50\tmg\t\t1000\t\t\t\t2\t4\n" // 3
      "R0\t2\t1\t0\t1\trenal\t重度\t\t\t\t30\t\t\t\t\t\t禁用\t3\t4\n"; // 4
const std::string kDoseTexts = "[W]\nWHY = 每周一次。\nMAN = 核对。\nREF = 说明书。\n" // 1-4
                               "[R30]\nWHY = 肾排泄。\nMAN = 减量。\nREF = 说明书。\n" // 5-8
                               "[R0]\nWHY = 蓄积。\nMAN = 停用。\nREF = 说明书。\n"; // 9-12

// The set of the base plus rules and texts for doses. The tests above build without these two
// files, so they are optional, but as a pair: the last two refusal cases remove one of them.
class MkdbDoseRules : public MkdbCommandTest
{
protected:
    void SetUp() override
    {
        // Has to run first, since it creates the directory the two files go into; an ofstream on a
        // missing directory fails without a word.
        MkdbCommandTest::SetUp();
        write("doserule.tsv", kDoseRules);
        write("doserule_text.txt", kDoseTexts);
    }
};

TEST_F(MkdbDoseRules, WritesTheRulesAndTheirTexts)
{
    const Outcome outcome = build();
    ASSERT_EQ(outcome.exitCode, kMkdbOk) << outcome.err;
    SQLite::Database db(output(), SQLite::OPEN_READONLY);
    EXPECT_EQ(db.execAndGet("SELECT count(*) FROM doserule").getInt(), 3);
    // typeof() reads the storage class of the value. The source says 168; stored as a real number
    // it turns into the text 168.0, while an integer would give "integer 168".
    EXPECT_EQ(db.execAndGet("SELECT typeof(minintervalh) || ' ' || minintervalh FROM doserule WHERE ruleid = 'W'")
                  .getString(),
              "real 168.0");
    EXPECT_EQ(db.execAndGet("SELECT c_text FROM doserule_text WHERE ruleid = 'R0' AND texttype = 'MAN'").getString(),
              "停用。");
}

// Takes the same kind of case as MkdbRefusal, but runs it on sources that include the dose rules.
class MkdbDoseRefusal : public MkdbDoseRules, public ::testing::WithParamInterface<RefusalCase>
{
};

TEST_P(MkdbDoseRefusal, NamesTheFileAndLineAndWritesNothing)
{
    const RefusalCase& c = GetParam();
    if (c.find == "-") {
        fs::remove(sources() / c.file);
    } else {
        // There is no branch for appending here. An empty find would match at 0 and put the
        // replacement at the head of the file; the cases below therefore name a text to replace.
        std::string text = content(c.file);
        const auto at = text.find(c.find);
        ASSERT_NE(at, std::string::npos) << c.find;
        write(c.file, text.replace(at, c.find.size(), c.replace));
    }
    const Outcome outcome = build();
    EXPECT_EQ(outcome.exitCode, kMkdbBadInput);
    EXPECT_THAT(outcome.err, HasSubstr(c.message));
    EXPECT_TRUE(outputFiles().empty());
}

// Runs of tabs pick the column, as empty fields have no text to search for. Four tabs before 30
// match R0, whose crclmin is empty, and not R30, where three stand before it. The bands touch at
// 30 in the unedited file and pass; with crclmax 40, R0 reaches into the band 30 to 50 of R30 and
// is refused. In maximum_below_minimum the field after 1000 is dailymin, so 2000 there puts the
// minimum above the maximum.
INSTANTIATE_TEST_SUITE_P(
    Cases, MkdbDoseRefusal,
    ::testing::Values(
        RefusalCase { "unknown_unit", "doserule.tsv", "\tmg\t", "\tmL\t",
                      "doserule.tsv:3: the rule R30: the column 'doseunit' holds 'mL', not a known unit" },
        RefusalCase { "maximum_below_minimum", "doserule.tsv", "\t1000\t\t", "\t1000\t2000\t",
                      "doserule.tsv:3: the rule R30: dailymax 1000 is below dailymin 2000" },
        RefusalCase { "band_upside_down", "doserule.tsv", "\t30\t50\t", "\t50\t30\t",
                      "doserule.tsv:3: the rule R30: crclmin 50 is not below crclmax 30" },
        RefusalCase { "overlapping_bands", "doserule.tsv", "\t\t\t\t30\t\t", "\t\t\t\t40\t\t",
                      "doserule.tsv:4: the rule R0 overlaps the rule R30 (line 3)" },
        RefusalCase { "clearance_out_of_range", "doserule.tsv", "\t30\t50\t", "\t30\t500\t",
                      "doserule.tsv:3: the rule R30: crclmax 500 is outside 0 ... 250 mL/min" },
        RefusalCase { "age_out_of_range", "doserule.tsv", "frequency\t\t\t", "frequency\t\t-1\t",
                      "doserule.tsv:2: the rule W: agemin -1 is outside 0 ... 130 years" },
        RefusalCase { "a_limit_of_zero", "doserule.tsv", "\t168\t", "\t0\t",
                      "doserule.tsv:2: the rule W: minintervalh must be above 0" },
        RefusalCase { "unknown_kind", "doserule.tsv", "frequency", "weekly",
                      "doserule.tsv:2: the rule W: the column 'kind' holds 'weekly'" },
        RefusalCase { "a_number_that_is_none", "doserule.tsv", "\t168\t", "\t7d\t",
                      "doserule.tsv:2: the rule W: the column 'minintervalh' holds '7d', not a number" },
        RefusalCase { "restriction_and_limits", "doserule.tsv", "\t168\t\t", "\t168\t禁用\t",
                      "doserule.tsv:2: the rule W: a rule has either a restriction or limits, not both" },
        RefusalCase { "unknown_drug", "doserule.tsv", "W\t1\t", "W\t77\t",
                      "doserule.tsv:2: the drug code 77 of the rule W is not a drug of C_nametokdc.tsv" },
        RefusalCase { "rule_given_twice", "doserule.tsv", "R0\t", "R30\t", "doserule.tsv:4: the key R30 " },
        RefusalCase { "rule_lacks_a_text", "doserule_text.txt", "MAN = 减量。\n", "",
                      "doserule.tsv:3: the rule R30 has no MAN text in doserule_text.txt" },
        RefusalCase { "text_without_rule", "doserule_text.txt", "[R0]", "[R9]",
                      "doserule_text.txt:10: the WHY text of R9 has no rule in doserule.tsv" },
        RefusalCase { "texts_without_rules", "doserule.tsv", "-", "",
                      "doserule_text.txt:1: there is no doserule.tsv for these texts" },
        RefusalCase { "rules_without_texts", "doserule_text.txt", "-", "",
                      "doserule.tsv:1: the rules have no doserule_text.txt" }),
    [](const ::testing::TestParamInfo<RefusalCase>& row) { return std::string(row.param.name); });

} // namespace
} // namespace pylo::mkdb
