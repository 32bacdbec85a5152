// Pictures of the result window on the demo reference database, for looking
// at it: a group review of ten drugs (one picture per tab) and a single
// review. Run under xvfb-run; writes result-*.png into the given directory.

#include "app/PyloApplication.h"
#include "data/ReferenceDatabase.h"
#include "results/ResultForm.h"
#include "results/ScreeningSource.h"

#include <QApplication>
#include <QTabWidget>
#include <QTest>
#include <cstdio>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    pylo::app::initialiseApplication(application);
    const QString directory = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");

    pylo::data::ReferenceDatabase db(PYLO_DEMO_DATABASE);
    pylo::results::ScreeningSource source([&db] { return &db; });
    pylo::results::TfrmResult window(source);

    pylo::engine::GroupReviewInput input;
    for (int code : { 101, 102, 109, 114, 117, 120, 122, 126, 138, 167 }) {
        input.prescription.push_back({ code, 7 });
        input.prescriptionNames.push_back(db.firstDrugName(code, "C").value_or(""));
    }
    for (int code : { 178, 103 }) {
        input.history.push_back({ code, 63 });
        input.historyNames.push_back(db.firstDrugName(code, "C").value_or(""));
        input.otherReactionTexts.emplace_back();
    }

    const auto shoot = [&](const QString& name) {
        QTest::qWait(200);
        const QString path = directory + QStringLiteral("/result-%1.png").arg(name);
        if (!window.grab().save(path)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        }
    };
    window.GroupCheck(input, 3);
    window.show();
    shoot(QStringLiteral("group-drugdrug"));
    window.PageControl1->setCurrentIndex(1);
    shoot(QStringLiteral("group-drugfood"));
    window.PageControl1->setCurrentIndex(2);
    shoot(QStringLiteral("group-reactions"));
    window.done(1);

    window.Single(178, QString::fromStdString(db.firstDrugName(178, "C").value_or("")), 1);
    window.show();
    window.PageControl1->setCurrentIndex(2);
    shoot(QStringLiteral("single-reactions"));
    window.done(1);
    return 0;
}
