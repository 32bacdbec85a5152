// Pictures of the result window on the demo reference database, for looking
// at it: a group review of ten drugs (one picture per tab) and a single
// review, and the detail windows of the first findings; a prescription with
// duplicates (fourth tab, its report, the summary as PDF). Run under xvfb-run;
// writes result-*.png, detail-*.png and duplicates-summary.pdf into the given
// directory.

#include "app/Prompter.h"
#include "data/ReferenceDatabase.h"
#include "engine/ReviewBuilder.h"
#include "program/PyloApplication.h"
#include "reports/DetailHandlers.h"
#include "reports/ReviewPdf.h"
#include "results/NewDupPanel.h"
#include "results/NewPanel.h"
#include "results/NewParZPanel.h"
#include "results/ResultForm.h"
#include "results/ScreeningSource.h"

#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QTabWidget>
#include <QTest>
#include <cstdio>

namespace {

// Takes a picture of every modal window instead of running it.
class PicturePrompter : public pylo::app::Prompter
{
public:
    // The directory must exist by the time a dialog is pictured, but not yet when the object is
    // made; some blocks below create it in between.
    explicit PicturePrompter(QString directory)
        : m_directory(std::move(directory))
    {
    }
    // Message boxes are answered at once and leave no picture.
    QMessageBox::StandardButton message(const pylo::app::MessageRequest&) override { return QMessageBox::Ok; }
    // Stands in for the dialog's modal loop: show, let it paint, save two pictures, hide.
    // Returning Accepted lets the calling report go on as if the user had closed the dialog.
    int execDialog(QDialog& dialog) override
    {
        dialog.show();
        // qWait() keeps processing events, which lets the dialog lay out and paint before it is
        // grabbed.
        QTest::qWait(200);
        // The counter rises before use, so the first dialog gives detail-1.png and, with the same
        // number, detail-1-screen.png.
        const QString path = m_directory + QStringLiteral("/detail-%1.png").arg(++m_count);
        if (!dialog.grab().save(path)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        }
        // The whole screen too: where the report lies over the result window.
        const QString screen = m_directory + QStringLiteral("/detail-%1-screen.png").arg(m_count);
        if (!QGuiApplication::primaryScreen()->grabWindow(0).save(screen)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(screen));
        }
        dialog.hide();
        return QDialog::Accepted;
    }

private:
    QString m_directory;
    // Counts per object, so each new prompter starts again at 1 and needs its own directory to
    // keep earlier pictures.
    int m_count = 0;
};

} // namespace

// One window goes through all reviews in turn: fill, show, choose a tab, take the picture, then
// done(1) before the next review. A picture that cannot be written is reported on stderr, and the
// run continues and still returns 0.
int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    pylo::program::initialiseApplication(application);
    const QString directory = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    // mkpath() also makes the missing parents, so this creates the output directory itself before
    // the first picture.
    QDir().mkpath(directory + QStringLiteral("/wide"));

    pylo::data::ReferenceDatabase db(PYLO_DEMO_DATABASE);
    // The source gets the address of db through the lambda, so db is declared first and outlives
    // both source and window.
    pylo::results::ScreeningSource source([&db] { return &db; });
    pylo::results::TfrmResult window(source, nullptr);

    pylo::engine::GroupReviewInput input;
    // Codes and names go into parallel lists. A code without a name adds an empty string, which
    // keeps the positions in step.
    for (int code : { 101, 102, 109, 114, 117, 120, 122, 126, 138, 167 }) {
        input.prescription.push_back({ code, 7 });
        input.prescriptionNames.push_back(db.firstDrugName(code, "C").value_or(""));
    }
    for (int code : { 178, 103 }) {
        input.history.push_back({ code, 63 });
        input.historyNames.push_back(db.firstDrugName(code, "C").value_or(""));
        // One empty text per history drug keeps this third list as long as the other two.
        input.otherReactionTexts.emplace_back();
    }

    const auto shoot = [&](const QString& name) {
        QTest::qWait(200);
        const QString path = directory + QStringLiteral("/result-%1.png").arg(name);
        if (!window.grab().save(path)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        }
    };
    // The findings of the first panels of a tab.
    const auto firstInteraction = [&window](pylo::engine::ResultTab tab) {
        return qobject_cast<pylo::results::TNewPanel*>(window.panelsOnScreen(tab).first())->interactionFinding();
    };
    const auto firstReaction = [&window] {
        return qobject_cast<pylo::results::ReactionPanel*>(
                   window.panelsOnScreen(pylo::engine::ResultTab::Reaction).first())
            ->reactionFinding();
    };
    window.GroupCheck(input, 3);
    window.show();
    shoot(QStringLiteral("group-drugdrug"));
    window.PageControl1->setCurrentIndex(1);
    shoot(QStringLiteral("group-drugfood"));
    window.PageControl1->setCurrentIndex(2);
    shoot(QStringLiteral("group-reactions"));
    {
        // The prompter is declared before the scope that refers to it, so the scope ends first
        // when the block closes.
        PicturePrompter pictures(directory);
        const pylo::app::PrompterScope scope(pictures);
        const pylo::reports::DetailContext context { db, pylo::engine::CheckKind::Group, &window, true };
        // The pictures are numbered in the order of these calls, so changing the order changes
        // which report a file shows.
        pylo::reports::showDrugDrugReport(firstInteraction(pylo::engine::ResultTab::DrugDrug), context);
        pylo::reports::showDrugFoodReport(firstInteraction(pylo::engine::ResultTab::DrugFood), context);
        pylo::reports::showDrugParZReport(firstReaction(), context);
    }
    // Larger by hand: the panels follow the width.
    window.PageControl1->setCurrentIndex(0);
    window.resize(860, 560);
    shoot(QStringLiteral("group-wide"));
    {
        // This new prompter counts from 1 again; in the main directory it would overwrite
        // detail-1.png.
        PicturePrompter pictures(directory + QStringLiteral("/wide"));
        const pylo::app::PrompterScope scope(pictures);
        const pylo::reports::DetailContext context { db, pylo::engine::CheckKind::Group, &window, true };
        pylo::reports::showDrugDrugReport(firstInteraction(pylo::engine::ResultTab::DrugDrug), context);
    }
    // Undoes the manual size so that the following pictures are taken at the start size again.
    window.resize(pylo::results::TfrmResult::kStartSize);
    window.done(1);

    window.Single(178, QString::fromStdString(db.firstDrugName(178, "C").value_or("")), 1);
    window.show();
    window.PageControl1->setCurrentIndex(2);
    shoot(QStringLiteral("single-reactions"));
    window.done(1);

    // Many findings: numbers of three digits.
    pylo::engine::Review many;
    many.iCheckKind = pylo::engine::CheckKind::Group;
    many.iDocLevel = 3;
    for (int i = 0; i < 120; ++i) {
        pylo::engine::ReactionPanel panel;
        panel.name = "nplp" + std::to_string(i);
        panel.sNumber = std::to_string(i + 1);
        // The ten prescription names and two history names repeat in turn. The last panel, i =
        // 119, takes names 9 and 1 and shows number "120".
        panel.sDrugName = input.prescriptionNames[static_cast<std::size_t>(i % 10)];
        panel.sParDrugName = input.historyNames[static_cast<std::size_t>(i % 2)];
        panel.sSymptom = "药疹;休克;";
        many.reactionPanels.push_back(panel);
    }
    // No engine call builds this review, so the count and the caption are written by hand; both
    // must agree with the 120 panels from the loop.
    many.iParCount = 120;
    many.captions.TabSheet3 = "   药物不良反应:  120 条 ";
    window.showReview(many);
    window.show();
    shoot(QStringLiteral("many-reactions"));
    window.done(1);

    // Duplicates: 对乙酰氨基酚 + 氨酚伪麻, 布洛芬 + 双氯芬酸, 依那普利 + 缬沙坦, 奥美拉唑 + 埃索美拉唑.
    pylo::engine::GroupReviewInput twice;
    for (int code : { 108, 196, 103, 104, 122, 125, 154, 155 }) {
        twice.prescription.push_back({ code, 7 });
        twice.prescriptionNames.push_back(db.firstDrugName(code, "C").value_or(""));
    }
    // The engine is called directly, not through the window, because the same Review is needed
    // again for the PDF below.
    const pylo::engine::Review duplicates = pylo::engine::GroupCheck(source.screeningData(), twice, 3);
    window.showReview(duplicates);
    window.show();
    window.PageControl1->setCurrentIndex(3);
    shoot(QStringLiteral("group-duplicates"));
    {
        PicturePrompter pictures(directory + QStringLiteral("/duplicates"));
        // Must come before the first report, since saving a picture does not create directories.
        QDir().mkpath(directory + QStringLiteral("/duplicates"));
        const pylo::app::PrompterScope scope(pictures);
        const pylo::reports::DetailContext context { db, pylo::engine::CheckKind::Group, &window, true };
        // Every panel on the tab gives one report, all under the same context and with rising
        // numbers.
        for (QObject* panel : window.panelsOnScreen(pylo::engine::ResultTab::Duplicate)) {
            pylo::reports::showDrugDupReport(qobject_cast<pylo::results::TNewDupPanel*>(panel)->duplicateFinding(),
                                             context);
        }
    }
    window.done(1);
    // Works from the local Review, so the closed window does not matter. An empty result means
    // success; otherwise it holds the reason.
    const std::string problem = pylo::reports::writeReviewSummaryPdf(
        duplicates, (directory + QStringLiteral("/duplicates-summary.pdf")).toStdString());
    if (!problem.empty()) {
        std::fprintf(stderr, "cannot write the summary: %s\n", problem.c_str());
    }

    window.Single(103, QString::fromStdString(db.firstDrugName(103, "C").value_or("")), 3);
    window.show();
    window.PageControl1->setCurrentIndex(3);
    shoot(QStringLiteral("single-duplicates"));
    {
        // A directory below the group's one, as the numbering starts at 1 once more.
        PicturePrompter pictures(directory + QStringLiteral("/duplicates/single"));
        QDir().mkpath(directory + QStringLiteral("/duplicates/single"));
        const pylo::app::PrompterScope scope(pictures);
        // The kind changes to Single here to match the review that the window now shows.
        const pylo::reports::DetailContext context { db, pylo::engine::CheckKind::Single, &window, true };
        for (QObject* panel : window.panelsOnScreen(pylo::engine::ResultTab::Duplicate)) {
            pylo::reports::showDrugDupReport(qobject_cast<pylo::results::TNewDupPanel*>(panel)->duplicateFinding(),
                                             context);
        }
    }
    window.done(1);
    return 0;
}
