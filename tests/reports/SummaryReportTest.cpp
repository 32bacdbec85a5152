// The summary reports: their bands and texts on the laid-out pages, the PDF a
// review gives, and the print button's staging, output and failures.

#include "PdfText.h"
#include "ProgramDirectory.h"
#include "ScriptedPrompter.h"
#include "TempDirectory.h"
#include "data/DataError.h"
#include "data/PrintStaging.h"
#include "data/WorkDatabase.h"
#include "gui/SongFont.h"
#include "reports/ReportFonts.h"
#include "reports/ReportLayout.h"
#include "reports/ReportOutput.h"
#include "reports/ReportPainter.h"
#include "reports/SummaryPrinting.h"
#include "reports/SummaryReports.h"

#include <QFileDialog>
#include <QMainWindow>
#include <QPrinterInfo>
#include <QStatusBar>
#include <QtTest>
#include <memory>

namespace pylo::reports {

namespace {

// Passed to the reports in place of the current day, so that the printed date can be compared as
// fixed text.
const QString kDate = QStringLiteral("2026/12/15");

// Two drug-drug rows, one reaction, no food rows and no duplicates. Tests that hand these rows to
// a report form pass the matching counts 2, 0 and 1. The tags in the second row are there to show
// that content is printed as plain text and not read as markup.
data::PrintRows sampleRows()
{
    data::PrintRows rows;
    rows.drugDrug = { { "1. 华法林 和 氟康唑", "迟现", "严重", "确证，已充分证实", "    增加出血危险。" },
                      { "2. 华法林 和 阿司匹林", "速现", "中等", "确证，未充分证实", "    <b>不是标记</b>" } };
    rows.reactions = { { "1. 头孢呋辛", "青霉素", "药疹;" } };
    return rows;
}

// The bands of the body in the order they stand on the pages.
QStringList bandOrder(const LaidOutReport& report)
{
    // Neighbouring items of the same band are folded into one entry, so two sub1 rows in a row
    // appear as a single "sub1". Page header and footer are skipped; otherwise a band running over
    // a page break would be listed twice. A band that places no item does not appear.
    QStringList order;
    for (const LaidOutPage& page : report.pages) {
        for (const PlacedItem& item : page.items) {
            if (item.band == QStringLiteral("pageHeader") || item.band == QStringLiteral("pageFooter")) {
                continue;
            }
            if (order.isEmpty() || order.back() != item.band) {
                order << item.band;
            }
        }
    }
    return order;
}

// Compares the whole text, not a part of it, and returns the first match in page order. The
// pointer leads into the report and is null when nothing matches.
const PlacedItem* findText(const LaidOutReport& report, const QString& text)
{
    for (const LaidOutPage& page : report.pages) {
        for (const PlacedItem& item : page.items) {
            if (item.kind == PlacedItem::Kind::Text && item.text == text) {
                return &item;
            }
        }
    }
    return nullptr;
}

// Repeated texts are kept, which lets a test count how often a caption is printed, and the order
// allows two printings to be compared as a whole.
QStringList allTexts(const LaidOutReport& report)
{
    QStringList texts;
    for (const LaidOutPage& page : report.pages) {
        for (const PlacedItem& item : page.items) {
            if (item.kind == PlacedItem::Kind::Text) {
                texts << item.text;
            }
        }
    }
    return texts;
}

// The findings of result panels as the result window hands them over: their
// kind in their names.
engine::InteractionPanel interaction(const std::string& name, const std::string& drug)
{
    // The grading is the same for every panel, while the content repeats the drug text, so rows
    // with different drugs can be told apart by their content too.
    engine::InteractionPanel panel;
    panel.name = name;
    panel.sDrugName = drug;
    panel.sRate = "迟现";
    panel.sGrade = "严重";
    panel.sDoc = "确证，已充分证实";
    panel.sContent = "    警告 " + drug;
    return panel;
}

// Takes the content as a parameter, since it tells why two drugs count as duplicates: the same
// ingredient or the same group. The onset is fixed at "无".
engine::DuplicatePanel duplicate(const std::string& name, const std::string& drug, const std::string& content)
{
    engine::DuplicatePanel panel;
    panel.name = name;
    panel.sDrugName = drug;
    panel.sRate = "无";
    panel.sGrade = "严重";
    panel.sDoc = "确证，已充分证实";
    panel.sContent = content;
    return panel;
}

// The number and the drug name are kept apart here. Staging joins them, so "2" and "B" become the
// printed "2. B".
engine::ReactionPanel reaction(const std::string& name, const std::string& number, const std::string& drug,
                               const std::string& parDrug)
{
    engine::ReactionPanel panel;
    panel.name = name;
    panel.sNumber = number;
    panel.sDrugName = drug;
    panel.sParDrugName = parDrug;
    panel.sSymptom = "药疹;";
    return panel;
}

} // namespace

class SummaryReportTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Runs before the first layout, because the substituted font decides the measured widths
        // and so the line breaks.
        gui::installSongSubstitution();
        // The folder of the last saved report is kept in the user's configuration: here the test's own.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(QString::fromStdString(m_config.path().string())));
    }

    void groupReportPrintsItsBandsInOrder()
    {
        // The three numbers are the drug-drug, food and reaction counts. They decide which row
        // bands are enabled, so the zero for food switches sub2 off while sub1 and sub3 stay on.
        const TfrmQrSmryMx form(2, 0, 1, QStringLiteral("不确定，仅见报道"), sampleRows(), kDate);
        QVERIFY(form.sub1Enabled());
        QVERIFY(!form.sub2Enabled());
        QVERIFY(form.sub3Enabled());
        const LaidOutReport laid = layoutReport(form.qrpMain(), FontMeasurer());
        QCOMPARE(laid.documentTitle, QStringLiteral("药物相互作用和不良反应(PYLO)报告摘要"));
        // The section header qr2 is printed although its row band is missing. The two drug-drug
        // rows show as one sub1 because bandOrder folds them.
        QCOMPARE(bandOrder(laid), QStringList({ "title", "qr1", "sub1", "qr2", "qr3", "sub3", "qr4" }));
        const QStringList texts = allTexts(laid);
        // The strings are compared as whole items, so a caption and its value must be separate
        // texts on the page. The tagged content must come out with its tags and its leading
        // spaces.
        for (const char* fixed :
             { "倡导合理用药", "组药审查", "[PYLO]药物相互作用和不良反应报告摘要", "(文献确定水平:不确定，仅见报道)",
               "【药物与药物相互作用警告信息】", "【食物与药物相互作用警告信息】", "【药物不良反应警告信息】",
               "曾有不良反应药物：", "以上信息仅供参考,任何情况下不做为法律上的依据", "打印时间:", "第", "页",
               "2026/12/15", "1", "    <b>不是标记</b>" }) {
            QVERIFY2(texts.contains(QString::fromUtf8(fixed)), fixed);
        }
        // Each drug-drug row prints its grading captions once; the section counts follow "条数:".
        QCOMPARE(texts.count(QStringLiteral("反应快慢：")), 2);
        // One count caption for each of the sections qr1 to qr4, whether or not the section has
        // findings. The onset caption above appears once for each of the two drug-drug rows.
        QCOMPARE(texts.count(QStringLiteral("条数:")), 4);
        QVERIFY(!texts.contains(QStringLiteral("单药审查")));
    }

    void itemsStandAtTheirPlacesInMillimetres_data()
    {
        // The expected positions are absolute on the page, margin included. Each is the top of a
        // band plus the offset of the text inside it.
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("y");
        QTest::addColumn<double>("pointSize");
        QTest::addColumn<bool>("bold");
        // Band tops: header 10, title 16.9, qr1 37.8, first sub1 46.5.
        QTest::newRow("page header") << "倡导合理用药" << 12.1 << 10.3 << 10.0 << false;
        // The title band starts at 16.9 mm and its text 1.6 mm lower, which gives 18.5.
        QTest::newRow("title") << "[PYLO]药物相互作用和不良反应报告摘要" << 52.3 << 18.5 << 15.0 << true;
        // The count in the header of the first section: 37.8 + 1.1 = 38.9 mm.
        QTest::newRow("drug-drug count") << "2" << 151.8 << 38.9 << 9.0 << false;
        QTest::newRow("first row") << "1. 华法林 和 氟康唑" << 22.7 << 47.8 << 10.0 << true;
        // This onset belongs to the second sample row, so the sum adds the full height of the
        // first row, 18.5 mm, to the start of the rows at 46.5 before the offset of 6.6. It also
        // shows that the first row did not grow.
        QTest::newRow("onset") << "速现" << 46.5 << 46.5 + 18.5 + 6.6 << 9.0 << false;
        QTest::newRow("footer disclaimer")
            << "以上信息仅供参考,任何情况下不做为法律上的依据" << 65.8 << 297 - 10 - 18.5 + 4.0 << 9.0 << false;
    }

    void itemsStandAtTheirPlacesInMillimetres()
    {
        QFETCH(QString, text);
        QFETCH(double, x);
        QFETCH(double, y);
        QFETCH(double, pointSize);
        QFETCH(bool, bold);
        const TfrmQrSmryMx form(2, 0, 1, QStringLiteral("不确定，仅见报道"), sampleRows(), kDate);
        const LaidOutReport laid = layoutReport(form.qrpMain(), FontMeasurer());
        // findText returns the first exact match, so a text chosen for the table must not occur
        // earlier on the page in another role.
        const PlacedItem* item = findText(laid, text);
        QVERIFY(item != nullptr);
        // QCOMPARE compares doubles with a relative tolerance, so sums such as 46.5 + 18.5 + 6.6
        // need not match to the last bit.
        QCOMPARE(item->x, x);
        QCOMPARE(item->y, y);
        QCOMPARE(item->font.pointSize, pointSize);
        QCOMPARE(item->font.bold, bold);
    }

    void everySectionWithFindingsIsPrintedInBothReviewKinds_data()
    {
        // Two review kinds times two kinds of finding. The four section headers are expected in
        // each case, and only the row band of the section with the finding joins them, directly
        // after its own header.
        QTest::addColumn<bool>("group");
        QTest::addColumn<bool>("food");
        QTest::addColumn<QStringList>("bands");
        QTest::addColumn<QString>("row");
        QTest::newRow("single, food only")
            << false << true << QStringList({ "title", "qr1", "qr2", "sub2", "qr3", "qr4" }) << "1. 华法林 和 酒精";
        QTest::newRow("single, reactions only")
            << false << false << QStringList({ "title", "qr1", "qr2", "qr3", "sub3", "qr4" }) << "1. 头孢呋辛";
        QTest::newRow("group, food only")
            << true << true << QStringList({ "title", "qr1", "qr2", "sub2", "qr3", "qr4" }) << "1. 华法林 和 酒精";
        QTest::newRow("group, reactions only")
            << true << false << QStringList({ "title", "qr1", "qr2", "qr3", "sub3", "qr4" }) << "1. 头孢呋辛";
    }

    void everySectionWithFindingsIsPrintedInBothReviewKinds()
    {
        QFETCH(bool, group);
        QFETCH(bool, food);
        QFETCH(QStringList, bands);
        QFETCH(QString, row);
        // No drug-drug finding: the other sections still reach the paper.
        data::PrintRows rows;
        // Exactly one list is filled, and the counts below are derived from the same flag, so rows
        // and counts cannot disagree.
        if (food) {
            rows.drugFood = { { "1. 华法林 和 酒精", "迟现", "中等", "不确定，仅见报道", "  食物" } };
        } else {
            rows.reactions = { { "1. 头孢呋辛", "", "药疹;" } };
        }
        const int dfCount = food ? 1 : 0;
        const int parCount = food ? 0 : 1;
        const QString level = QStringLiteral("确定，已充分证实");
        // Both forms take the same arguments, which lets one test cover them. The definition is
        // stored by value, so it outlives the temporary form it came from.
        const ReportDefinition report = group ? TfrmQrSmryMx(0, dfCount, parCount, level, rows, kDate).qrpMain()
                                              : TfrmQrSmrySgl(0, dfCount, parCount, level, rows, kDate).qrpMain();
        const LaidOutReport laid = layoutReport(report, FontMeasurer());
        QCOMPARE(bandOrder(laid), bands);
        QVERIFY(allTexts(laid).contains(row));
    }

    void singleReportShowsNoHistoryDrug()
    {
        data::PrintRows rows = sampleRows();
        // The sample reaction names a history drug, so it is replaced with one that has none.
        rows.reactions = { { "1. 头孢呋辛", "", "药疹;" } };
        const TfrmQrSmrySgl form(2, 0, 1, QString(), rows, kDate);
        const LaidOutReport laid = layoutReport(form.qrpMain(), FontMeasurer());
        QCOMPARE(bandOrder(laid), QStringList({ "title", "qr1", "sub1", "qr2", "qr3", "sub3", "qr4" }));
        const QStringList texts = allTexts(laid);
        QVERIFY(texts.contains(QStringLiteral("单药审查")));
        // The caption must be gone as well, not just the empty value beside it.
        QVERIFY(!texts.contains(QStringLiteral("曾有不良反应药物：")));
        const PlacedItem* symptom = findText(laid, QStringLiteral("症状："));
        QVERIFY(symptom != nullptr);
        // Margin 10 plus 17.5 mm.
        QCOMPARE(symptom->x, 27.5);
    }

    void pdfOfAGroupReviewReadsInPrintOrder()
    {
        // This test goes the whole way from review to rows, layout, PDF file and extracted text,
        // so it also covers the step from panels to print rows that the form tests bypass.
        engine::Review review;
        review.iCheckKind = engine::CheckKind::Group;
        review.iDocLevel = 3;
        review.iDDCount = 1;
        review.iParCount = 3;
        engine::InteractionPanel dd;
        dd.name = "npld1";
        dd.sDrugName = "1. 华法林 和 氟康唑";
        dd.sRate = "迟现";
        // The tags must reach the paper as written, and the list below expects them.
        dd.sContent = "    氟康唑增强华法林的作用。<i>x</i>";
        review.drugDrugPanels = { dd };
        // The panels are added as 1, 2, 3 and expected on paper as 3, 2, 1. The printed number
        // comes from sNumber and not from the position, so reversing the order does not renumber
        // the rows.
        for (int i = 0; i < 3; ++i) {
            engine::ReactionPanel reaction;
            reaction.name = "nplp" + std::to_string(i);
            reaction.sNumber = std::to_string(i + 1);
            reaction.sDrugName = "药" + std::to_string(i + 1);
            reaction.sParDrugName = "青霉素";
            reaction.sSymptom = "药疹;";
            review.reactionPanels.push_back(reaction);
        }
        // Duplicates as the engine makes them: the last one created stands on top as number 1.
        review.duplicatePanels = { duplicate("npdu1", "2. 布洛芬 和 双氯芬酸", "同组药物：M01A 非甾体抗炎药"),
                                   duplicate("npdu2", "1. 对乙酰氨基酚 和 氨酚伪麻", "相同成分：对乙酰氨基酚") };
        // The duplicates are stored with number 2 first, and the same reversal brings number 1 to
        // the top of the paper.
        review.iDupCount = 2;
        test::TempDirectory directory;
        const QString path = QString::fromStdString(directory.file("summary.pdf"));
        QString error;
        QVERIFY2(writeReportPdf(layoutReport(summaryReportOf(review, kDate), FontMeasurer()), path, &error),
                 qPrintable(error));
        const QString text = test::pdfText(path);
        // Each expected string is searched for after the end of the one before, so the list proves
        // the order as well as the presence. On failure this names the first string that could not
        // be found at its turn.
        QString missing;
        // The newest reaction panel stands on top: the paper keeps the screen's
        // order and the numbers the screen shows.
        QVERIFY2(test::appearInOrder(text,
                                     { "倡导合理用药",
                                       "组药审查",
                                       "(文献确定水平:基本确定，未充分证实)",
                                       "【药物与药物相互作用警告信息】",
                                       "1. 华法林 和 氟康唑",
                                       "氟康唑增强华法林的作用。<i>x</i>",
                                       "【食物与药物相互作用警告信息】",
                                       "【药物不良反应警告信息】",
                                       "3. 药3",
                                       "2. 药2",
                                       "1. 药1",
                                       "【重复用药警告信息】",
                                       "条数:",
                                       "2",
                                       "1. 对乙酰氨基酚 和 氨酚伪麻",
                                       "反应快慢：",
                                       "无",
                                       "严重程度：",
                                       "严重",
                                       "确证水平：",
                                       "确证，已充分证实",
                                       "相同成分：对乙酰氨基酚",
                                       "2. 布洛芬 和 双氯芬酸",
                                       "同组药物：M01A 非甾体抗炎药",
                                       "以上信息仅供参考",
                                       "打印时间:",
                                       "2026/12/15" },
                                     &missing),
                 qPrintable(QStringLiteral("missing: ") + missing + QStringLiteral("\n") + text));
    }

    void printingStagesThePanelsAndPrintingTwiceGivesTheSameReport()
    {
        test::TempDirectory directory;
        data::WorkDatabase work(directory.file("pylotmp.sqlite"));
        // The staging tables must exist before a job is staged; the last test in this class shows
        // what happens without them.
        for (const data::WorkTable* table : data::workTables()) {
            work.createTable(*table);
        }
        // The numbers in the texts are the ones on the screen, and the lists below stand in screen
        // order, top first. A review, in contrast, holds its panels in the order of their
        // creation.
        const auto dd2 = interaction("npld2", "1. A 和 B");
        const auto dd1 = interaction("npld1", "2. A 和 C");
        const auto df = interaction("nplf1", "1. A 和 酒");
        const auto p1 = reaction("nplp1", "2", "B", "青霉素");
        const auto p0 = reaction("nplp0", "1", "A", "头孢");
        // The last three of the four numbers are the counts of drug-drug, food and reaction
        // findings. They match the lengths of the three lists that follow: 2, 1 and 2.
        SummaryPrintJob job {
            work, engine::CheckKind::Group, 1, 2, 1, 2, { dd2, dd1 }, { df }, { p1, p0 }, nullptr, false, 0, {}
        };
        // Count and list of the duplicates are set together, since they are not part of the
        // initialiser above.
        job.iDupCount = 1;
        job.slbBox4 = { duplicate("npdu1", "1. A 和 D", "相同成分：甲") };

        const QStringList first = allTexts(layoutReport(stageSummaryReport(job), FontMeasurer()));
        // Reads the tables through a separate object, so what is compared is what the database
        // holds and not what the job remembers.
        const data::PrintRows staged = data::PrintStaging(work).readRows();
        QCOMPARE(staged.drugDrug.size(), std::size_t(2));
        QCOMPARE(staged.drugDrug[0].sdrug, std::string("1. A 和 B"));
        QCOMPARE(staged.drugFood.size(), std::size_t(1));
        // Reactions in screen order, under the numbers the screen shows.
        QCOMPARE(staged.reactions[0].sdrug, std::string("2. B"));
        // Number "1" and name "A" are joined with a point and a space. The order 2, 1 is that of
        // the list, so staging must not sort by number.
        QCOMPARE(staged.reactions[1].sdrug, std::string("1. A"));
        QCOMPARE(staged.reactions[1].spardrug, std::string("头孢"));
        QCOMPARE(staged.duplicates,
                 (std::vector<data::InteractionPrintRow> {
                     { "1. A 和 D", "无", "严重", "确证，已充分证实", "相同成分：甲" } }));
        QVERIFY(first.contains(QStringLiteral("相同成分：甲")));

        // A second print must replace the rows of the first. If they were added instead, the four
        // drug-drug rows would show in the texts and in the tables.
        const QStringList second = allTexts(layoutReport(stageSummaryReport(job), FontMeasurer()));
        QCOMPARE(second, first);
        QCOMPARE(data::PrintStaging(work).readRows(), staged);
    }

    void stagingThatDisagreesWithTheScreenStopsThePrint_data()
    {
        QTest::addColumn<QString>("trigger");
        // A delete trigger fires for existing rows only, which is why the test prints once before
        // it installs the trigger.
        QTest::newRow("last print's rows cannot be deleted")
            << "CREATE TRIGGER keep BEFORE DELETE ON tmp_dfprt BEGIN SELECT RAISE(ABORT, 'kept'); END";
        QTest::newRow("a reaction row is refused")
            << "CREATE TRIGGER refuse BEFORE INSERT ON tmp_parprt BEGIN SELECT RAISE(ABORT, 'refused'); END";
        // Here no statement fails. The stored row differs from the one inserted, so the change can
        // be noticed only by reading the rows back and comparing them with what was to be printed.
        QTest::newRow("a row is changed behind the insert")
            << "CREATE TRIGGER rewrite AFTER INSERT ON tmp_ddprt BEGIN "
               "UPDATE tmp_ddprt SET sdrug = 'x' WHERE rowid = NEW.rowid; END";
    }

    void stagingThatDisagreesWithTheScreenStopsThePrint()
    {
        QFETCH(QString, trigger);
        // The log is later read from this folder, so the current directory is moved there before
        // anything can be logged.
        test::ProgramDirectory program(false);
        test::CurrentDirectory current(program.path());
        data::WorkDatabase work(program.file("pylotmp.sqlite"));
        for (const data::WorkTable* table : data::workTables()) {
            work.createTable(*table);
        }
        // A print before leaves rows behind in every table.
        const auto dd = interaction("npld1", "1. A 和 B");
        const auto df = interaction("nplf1", "1. A 和 酒");
        const auto par = reaction("nplp0", "1", "A", "青霉素");
        SummaryPrintJob job {
            work, engine::CheckKind::Group, 1, 1, 1, 1, { dd }, { df }, { par }, nullptr, false, 0, {}
        };
        // This print must succeed, so the trigger is created after it. It fills the drug-drug,
        // food and reaction tables, which gives the delete trigger a row to act on.
        stageSummaryReport(job);
        work.database().exec(trigger.toStdString());

        QVERIFY_THROWS_EXCEPTION(data::DataError, stageSummaryReport(job));

        // The print button logs it, says so once, and prints nothing: no
        // printer question, no preview.
        test::ScriptedPrompter prompter;
        // The prompter is scripted before the click and expects one message. A printer question or
        // a preview would be an unexpected dialog.
        prompter.expectMessage(QStringLiteral("警告信息"), QStringLiteral("程序出现异常错误!请查看日志文件!"));
        // The same failure that left stageSummaryReport as an exception must end inside
        // btnPrintClick, as an entry in the log and one message.
        btnPrintClick(job);
        PYLO_VERIFY_PROMPTER(prompter);
        const QString log = QString::fromStdString(program.read("PyloLog.txt"));
        QVERIFY(log.contains(QStringLiteral("btnPrintClick()")));
        QVERIFY(log.contains(QStringLiteral("not printed")));
    }

    void withoutPrinterTheUserMaySaveAPdf()
    {
        // With a default printer the question about saving a PDF is not what the button leads to,
        // so the test cannot run on such a machine.
        if (!QPrinterInfo::defaultPrinter().isNull()) {
            QSKIP("a printer is installed here");
        }
        test::TempDirectory directory;
        data::WorkDatabase work(directory.file("pylotmp.sqlite"));
        for (const data::WorkTable* table : data::workTables()) {
            work.createTable(*table);
        }
        // The window is not handed to the job, yet its status bar must show the result. It
        // therefore has to exist before the button is pressed.
        QMainWindow main;
        main.setStatusBar(new QStatusBar);
        const auto dd = interaction("npld1", "1. 华法林 和 氟康唑");
        SummaryPrintJob job { work, engine::CheckKind::Single, 1, 1, 0, 0, { dd }, {}, {}, nullptr, false, 0, {} };
        const QString folder = QString::fromStdString(directory.path().string());
        // Filled by the dialog handler through a reference, so it must stay alive until the click
        // has returned.
        QString proposed;
        const auto saveInto = [&proposed](const QString& path) {
            return [&proposed, path](QDialog& dialog) {
                // For a dialog of another type the handler rejects it and leaves the proposed name
                // empty, which makes the checks on that name fail.
                auto* files = qobject_cast<QFileDialog*>(&dialog);
                if (files == nullptr) {
                    return int(QDialog::Rejected);
                }
                // The proposed name has to be read before selectFile puts the test's own path in
                // its place.
                proposed = files->selectedFiles().value(0);
                files->selectFile(path);
                return int(QDialog::Accepted);
            };
        };
        const QString path = folder + QStringLiteral("/saved.pdf");
        {
            // The inner scope ends this prompter before the second one is created for the next
            // click.
            test::ScriptedPrompter prompter;
            // The question comes first and the file dialog second; only the answer Yes leads to
            // the dialog.
            prompter.expectMessage(QStringLiteral("提示信息"), QString::fromUtf8(kNoPrinterQuestion), QMessageBox::Yes);
            prompter.expectDialog(saveInto(path));
            btnPrintClick(job);
            PYLO_VERIFY_PROMPTER(prompter);
        }
        QVERIFY(test::pdfText(path).contains(QStringLiteral("1. 华法林 和 氟康唑")));
        // The name says which report and when; the status bar names the file written.
        QVERIFY(QFileInfo(proposed).fileName().startsWith(QStringLiteral("单药审查报告摘要_")));
        // Together with the check on the beginning, this leaves the middle of the name open,
        // because it holds the current time.
        QVERIFY(proposed.endsWith(QStringLiteral(".pdf")));
        QVERIFY(main.statusBar()->currentMessage().contains(QStringLiteral("saved.pdf")));

        // The next report is proposed in the folder used last.
        QCOMPARE(QFileInfo(proposedPdfPath(QStringLiteral("x"), QDateTime::currentDateTime())).absolutePath(),
                 QFileInfo(path).absolutePath());
        // Without removing the first file, the final check could not tell whether the second click
        // had written it again.
        QFile::remove(path);
        {
            test::ScriptedPrompter prompter;
            // After the answer No no file dialog is scripted, so the print has to end there
            // without writing a file.
            prompter.expectMessage(QStringLiteral("提示信息"), QString::fromUtf8(kNoPrinterQuestion), QMessageBox::No);
            btnPrintClick(job);
            PYLO_VERIFY_PROMPTER(prompter);
        }
        QVERIFY(!QFile::exists(path));
    }

    void proposedNameSaysWhichReportAndWhen()
    {
        // A morning hour with one digit shows that the time is padded: 9:30:12 becomes 093012. The
        // date uses hyphens, as slashes would split the name into folders.
        const QDateTime when(QDate(2026, 12, 15), QTime(9, 30, 12));
        QCOMPARE(QFileInfo(proposedPdfPath(QStringLiteral("药物不良反应审查报告"), when)).fileName(),
                 QStringLiteral("药物不良反应审查报告_2026-12-15_093012.pdf"));
        data::PrintRows rows;
        // The two kinds of report must propose different names, even when their contents are
        // equally empty.
        QVERIFY(TfrmQrSmryMx(0, 0, 0, QString(), rows, kDate).qrpMain().fileName
                != TfrmQrSmrySgl(0, 0, 0, QString(), rows, kDate).qrpMain().fileName);
    }

    void nothingToPrintAsksNothing()
    {
        test::TempDirectory directory;
        data::WorkDatabase work(directory.file("pylotmp.sqlite"));
        // All counts are zero and no tables were created. The click must therefore return before
        // it stages anything, as reaching for the missing tables would bring up the error message.
        SummaryPrintJob job { work, engine::CheckKind::Group, 1, 0, 0, 0, {}, {}, {}, nullptr, false, 0, {} };
        test::ScriptedPrompter prompter;
        btnPrintClick(job);
        PYLO_VERIFY_PROMPTER(prompter);
        QVERIFY(prompter.messages().isEmpty());
    }

    void failureOfTheReportIsLoggedAndShown()
    {
        test::ProgramDirectory program(false);
        test::CurrentDirectory current(program.path());
        data::WorkDatabase work(program.file("pylotmp.sqlite"));
        // Without staging tables the report cannot be read.
        const auto dd = interaction("npld1", "1. A 和 B");
        // The same setup without tables as in the test above, but with one finding, so the job
        // goes on to staging and fails there.
        SummaryPrintJob job { work, engine::CheckKind::Group, 1, 1, 0, 0, { dd }, {}, {}, nullptr, false, 0, {} };
        test::ScriptedPrompter prompter;
        prompter.expectMessage(QStringLiteral("警告信息"), QStringLiteral("程序出现异常错误!请查看日志文件!"));
        btnPrintClick(job);
        PYLO_VERIFY_PROMPTER(prompter);
        QVERIFY(QString::fromStdString(program.read("PyloLog.txt")).contains(QStringLiteral("btnPrintClick()")));
        // The failure must not leave a busy cursor behind, since an override cursor stays over the
        // whole application until it is restored.
        QVERIFY(QApplication::overrideCursor() == nullptr);
    }

private:
    // A member rather than a local, so the configuration folder lasts from initTestCase through
    // every test of the class. The test that saves a PDF depends on it to find the folder used
    // last.
    test::TempDirectory m_config;
};

} // namespace pylo::reports

// The tests open a main window and a file dialog, so the application object this macro creates has
// to be a full QApplication.
QTEST_MAIN(pylo::reports::SummaryReportTest)
#include "SummaryReportTest.moc"
