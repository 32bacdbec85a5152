#pragma once

#include "ProgramDirectory.h"
#include "program/PyloApplication.h"

#include <QString>
#include <memory>
#include <string>
#include <vector>

namespace pylo::test {

// A name row of the fixture's drug-name dictionary.
struct FixtureName
{
    int code;
    std::string kind;
    std::string drugname;
    std::string pinyin;
    std::string searchname; // empty: " " + the name in upper case
};

// The whole program on a small reference database, running offscreen with
// the windows of prescription entry: for the tests of those windows. The
// error log goes to the program directory, which is the current directory.
class EntryProgram
{
public:
    // The default names and routes below unless others are given.
    EntryProgram();
    EntryProgram(const std::vector<FixtureName>& names);
    // The program on a copy of this reference database.
    explicit EntryProgram(const std::string& referenceDatabase);
    ~EntryProgram();

    static std::vector<FixtureName> defaultNames();

    program::PyloApplication& application() { return *m_application; }
    app::TfrmMain& main();
    entry::TfrmChildDrug& search();
    entry::TfrmChildRc& list();
    entry::EntryController& commands();
    ProgramDirectory& directory() { return *m_directory; }
    std::string workDatabase() const;

    // Types the text into the search box and runs the search.
    void find(const QString& text);
    // Moves the search list to the drug of this name (its current row).
    void pointAt(const QString& drugname);
    // Gives the focus to a grid and lets the command states follow.
    void focus(QWidget* widget);
    // Names in a review grid, in row order.
    QStringList namesIn(const QWidget* grid) const;
    QStringList detailsIn(const QWidget* grid) const;

private:
    void start();

    std::unique_ptr<ProgramDirectory> m_directory;
    std::unique_ptr<CurrentDirectory> m_current;
    std::unique_ptr<program::PyloApplication> m_application;
};

} // namespace pylo::test
