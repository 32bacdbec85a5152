/*
 * Checks the finding panels one at a time, without the result window: the text and colour of their
 * labels, their properties and the clicks they report. A panel takes its texts as stored
 * properties first, and MyVisible(true) then puts them on the labels, while MyVisible(false)
 * blanks the labels and leaves the stored values. The colour setters and SetContent() act on the
 * controls directly. The three panel types share the base PanelBase, so the property and click
 * tests run on each of them through makePanel(). Tests that depend on layout or mouse position
 * show the panel first and wait until it is exposed.
 */
#include "Contrast.h"
#include "reports/GradingBadge.h"
#include "results/NewPanel.h"
#include "results/NewParSPanel.h"
#include "results/NewParZPanel.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <memory>

// Lets a Grading travel through a test table column. It must stand outside any namespace and
// before the first use of the type in addColumn() or QFETCH.
Q_DECLARE_METATYPE(pylo::engine::Grading)

using pylo::engine::GradingColour;
using pylo::reports::BadgeColours;
using pylo::reports::badgeColoursOf;
using pylo::results::PanelBase;
using pylo::results::TNewPanel;
using pylo::results::TNewParSPanel;
using pylo::results::TNewParZPanel;

namespace {

// The background alone is enough to tell the badges apart. Whether the text can be read on it is
// checked separately by contrast.
QColor badge(GradingColour colour)
{
    return badgeColoursOf(colour).background;
}

std::unique_ptr<PanelBase> makePanel(const QString& kind)
{
    if (kind == QLatin1String("TNewPanel")) {
        return std::make_unique<TNewPanel>();
    }
    if (kind == QLatin1String("TNewParSPanel")) {
        return std::make_unique<TNewParSPanel>();
    }
    // Any name other than the two above ends here, so a new panel type needs a branch of its own
    // before it can be used in a table.
    return std::make_unique<TNewParZPanel>();
}

// What the window system delivers for a double-click: a click, then the
// double-click press and its release.
void doubleClick(QWidget* target, QPoint at)
{
    QTest::mouseClick(target, Qt::LeftButton, {}, at);
    // In the press the left button counts as held down, and in the release below no button is held
    // any more, as in the events of a real mouse.
    QMouseEvent press(QEvent::MouseButtonDblClick, at, target->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, target->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(target, &release);
}

} // namespace

class ResultPanelsTest : public QObject
{
    Q_OBJECT

private slots:
    void gradingTextsAreColouredByValue_data();
    void gradingTextsAreColouredByValue();
    void everyGradingColourReadsOnItsBadge();
    void otherPanelTextsReadOnThePanel();
    void colourMethodsActOnAnyCode();
    void textsReachTheScreenOnlyThroughMyVisible();
    void myVisibleFalseBlanksTheReactionPanel();
    void contentLinesBreakAtCarriageReturns();
    void aWrappedWarningKeepsItsIndentOnEveryLine();
    void propertiesAreReadAndWrittenByName_data();
    void propertiesAreReadAndWrittenByName();
    void linkClickAndDoubleClicksRaiseOneEventWithThePanel_data();
    void linkClickAndDoubleClicksRaiseOneEventWithThePanel();
};

void ResultPanelsTest::gradingTextsAreColouredByValue_data()
{
    // Each row gives the three texts and, apart from them, the grading. The expected colours agree
    // with the grading values throughout: Onset::None is red in both rows that use it, for
    // instance.
    QTest::addColumn<QString>("rate");
    QTest::addColumn<QString>("grade");
    QTest::addColumn<QString>("doc");
    QTest::addColumn<pylo::engine::Grading>("grading");
    QTest::addColumn<QColor>("rateColour");
    QTest::addColumn<QColor>("gradeColour");
    QTest::addColumn<QColor>("docColour");
    const QColor red = badge(GradingColour::Red), yellow = badge(GradingColour::Yellow),
                 blue = badge(GradingColour::Blue), green = badge(GradingColour::Green),
                 white = badge(GradingColour::White), gray = badge(GradingColour::Gray);
    using pylo::engine::Documentation;
    using pylo::engine::Grading;
    using pylo::engine::Onset;
    using pylo::engine::Severity;
    QTest::newRow("delayed, severe, fully proven")
        << "迟现"
        << "严重"
        << "确证，已充分证实" << Grading { Onset::Delayed, Severity::Major, Documentation::WellEstablished } << yellow
        << red << red;
    QTest::newRow("rapid, moderate, not fully proven")
        << "速现"
        << "中等"
        << "确证，未充分证实" << Grading { Onset::Rapid, Severity::Moderate, Documentation::Established } << red
        << yellow << white;
    QTest::newRow("none, minor, almost proven")
        << "无"
        << "轻微"
        << "基本确证，未充分证实" << Grading { Onset::None, Severity::Minor, Documentation::Probable } << red << blue
        << yellow;
    QTest::newRow("none reported, research")
        << "速现"
        << "无报道"
        << "不确定，但有研究依据" << Grading { Onset::Rapid, Severity::NotReported, Documentation::ResearchBased }
        << red << gray << blue;
    QTest::newRow("no grades, case reports")
        << "无"
        << "无"
        << "不确定，仅见报道" << Grading { Onset::None, Severity::None, Documentation::ReportedOnly } << red << gray
        << green;
    // The grade text has two blanks inside the word, and its grading is None. The text is shown as
    // it stands, but its badge is gray and not the red of a Major severity.
    QTest::newRow("the menu wording is not a grade")
        << "迟现"
        << "严  重"
        << "确定，未充分证实" << Grading { Onset::Delayed, Severity::None, Documentation::None } << yellow << gray
        << red;
}

void ResultPanelsTest::gradingTextsAreColouredByValue()
{
    QFETCH(QString, rate);
    QFETCH(QString, grade);
    QFETCH(QString, doc);
    QFETCH(pylo::engine::Grading, grading);
    QFETCH(QColor, rateColour);
    QFETCH(QColor, gradeColour);
    QFETCH(QColor, docColour);
    TNewPanel panel;
    panel.sRate = rate;
    panel.sGrade = grade;
    panel.sDoc = doc;
    panel.grading = grading;
    // Setting the members changes nothing on the screen. This call copies the texts to the labels
    // and paints the badges, and it must come before any label is read.
    QVERIFY(panel.MyVisible(true));
    QCOMPARE(panel.lblRateValue->text(), rate);
    QCOMPARE(panel.lblGradeValue->text(), grade);
    QCOMPARE(panel.lblDocValue->text(), doc);
    // Each value stands on the badge of its colour, and reads on it.
    const std::pair<QLabel*, QColor> values[] = { { panel.lblRateValue, rateColour },
                                                  { panel.lblGradeValue, gradeColour },
                                                  { panel.lblDocValue, docColour } };
    for (const auto& [label, colour] : values) {
        const pylo::test::ShownColours shown = pylo::test::shownColours(*label);
        QCOMPARE(shown.background, colour);
        // On failure the label's text is printed, which tells which of the three values was hard
        // to read.
        QVERIFY2(pylo::test::contrastRatio(shown.text, shown.background) >= 4.5, qPrintable(label->text()));
    }

    // Blank texts show no badge.
    QVERIFY(panel.MyVisible(false));
    // A label that does not fill its background leaves the panel showing through, so no coloured
    // box remains where the text was.
    QVERIFY(!panel.lblRateValue->autoFillBackground());
    QVERIFY(!panel.lblDocValue->autoFillBackground());
}

void ResultPanelsTest::everyGradingColourReadsOnItsBadge()
{
    // Goes through the colours directly, so a colour is checked even if no row of the table above
    // uses it.
    for (GradingColour colour : { GradingColour::Green, GradingColour::Blue, GradingColour::Yellow,
                                  GradingColour::White, GradingColour::Red, GradingColour::Gray }) {
        const BadgeColours badge = badgeColoursOf(colour);
        QVERIFY2(pylo::test::contrastRatio(badge.text, badge.background) >= 4.5, qPrintable(badge.background.name()));
    }
    // Severe stays red, mild green: the badge keeps the hue of its meaning.
    QVERIFY(badgeColoursOf(GradingColour::Red).background.hue() < 10);
    QCOMPARE(badgeColoursOf(GradingColour::Yellow).background, QColor(255, 255, 0));
    // Leaves a margin of less than 15 degrees to either side, so 106 and 134 pass while 105 and
    // 135 do not.
    QVERIFY(std::abs(badgeColoursOf(GradingColour::Green).background.hue() - 120) < 15);
}

void ResultPanelsTest::otherPanelTextsReadOnThePanel()
{
    TNewParZPanel reaction;
    reaction.sNumber = QStringLiteral("1");
    reaction.sDrugName = QStringLiteral("头孢氨苄");
    reaction.sParDrugName = QStringLiteral("青霉素");
    reaction.sSymptom = QStringLiteral("药疹;");
    reaction.MyVisible(true);
    TNewPanel interaction;
    interaction.sDrugName = QStringLiteral("1. 华法林 和 阿司匹林");
    interaction.MyVisible(true);
    // These labels carry no grading badge, so their background is the panel's, and the contrast is
    // measured against what is really seen there.
    for (QLabel* label : { reaction.lblSymptomValue, reaction.lblDrugValue, reaction.lblNumber, interaction.lblPairName,
                           interaction.lblRateCaption }) {
        const pylo::test::ShownColours shown = pylo::test::shownColours(*label);
        QVERIFY2(pylo::test::contrastRatio(shown.text, shown.background) >= 4.5, qPrintable(label->objectName()));
    }
}

void ResultPanelsTest::colourMethodsActOnAnyCode()
{
    TNewPanel panel;
    const auto background = [](const QLabel* label) {
        return label->palette().color(QPalette::Window);
    };
    // MyVisible() is not called in this test: the colour methods must work on a panel that was
    // just made and take effect at once.
    QVERIFY(panel.SetRateColor(7));
    QCOMPARE(background(panel.lblRateValue), badge(GradingColour::Red));
    QVERIFY(panel.SetGradeColor(0));
    QCOMPARE(background(panel.lblGradeValue), badge(GradingColour::Gray));
    QVERIFY(panel.SetDocColor(4));
    QCOMPARE(background(panel.lblDocValue), badge(GradingColour::White));
    // The badge was white just before, so the red below comes from this call. It is also the
    // colour a documentation value of None gets in the table above.
    QVERIFY(panel.SetDocColor(-1));
    QCOMPARE(background(panel.lblDocValue), badge(GradingColour::Red));
}

void ResultPanelsTest::textsReachTheScreenOnlyThroughMyVisible()
{
    TNewPanel panel;
    // A new panel shows a sample title until MyVisible() runs. The same text is expected again
    // after the properties are set, which proves that storing a value does not touch the label.
    QCOMPARE(panel.lblPairName->text(), QStringLiteral("1. 地高辛和红霉素"));
    panel.setProperty("sDrugName", QStringLiteral("2. 华法林钠片 和 阿司匹林肠溶片(拜阿司匹灵)"));
    panel.setProperty("sContent", QStringLiteral("    出血危险增加"));
    QCOMPARE(panel.lblPairName->text(), QStringLiteral("1. 地高辛和红霉素"));
    QVERIFY(panel.mmoContent->toPlainText().isEmpty());

    panel.MyVisible(true);
    QCOMPARE(panel.lblPairName->text(), QStringLiteral("2. 华法林钠片 和 阿司匹林肠溶片(拜阿司匹灵)"));
    // The text was given with four leading blanks. Trimming makes the check independent of whether
    // the panel keeps them as characters or turns them into an indent.
    QCOMPARE(panel.mmoContent->toPlainText().trimmed(), QStringLiteral("出血危险增加"));
    // The label grows with its text.
    QVERIFY(panel.lblPairName->width() > 127);

    TNewParSPanel single;
    single.sNumber = QStringLiteral("3");
    single.sDrugName = QStringLiteral("青霉素(青霉素类)与头孢菌素类");
    single.sSymptom = QStringLiteral("药疹;休克;");
    single.MyVisible(true);
    // The full stop is added by the panel, and the stored number has none.
    QCOMPARE(single.lblNumber->text(), QStringLiteral("3."));
    QCOMPARE(single.lblDrugValue->text(), single.sDrugName);
    QCOMPARE(single.lblSymptomValue->text(), single.sSymptom);

    // A name from the data that looks like markup is shown as it stands.
    const QString markup = QStringLiteral("<b>华法林</b><br>阿司匹林");
    panel.setProperty("sDrugName", markup);
    panel.MyVisible(true);
    QVERIFY(panel.lblPairName->width() >= panel.lblPairName->fontMetrics().horizontalAdvance(markup));
}

void ResultPanelsTest::myVisibleFalseBlanksTheReactionPanel()
{
    TNewParZPanel panel;
    panel.sNumber = QStringLiteral("12");
    panel.sDrugName = QStringLiteral("头孢氨苄");
    panel.sParDrugName = QStringLiteral("青霉素");
    panel.sSymptom = QStringLiteral("药疹;");
    panel.MyVisible(true);
    QCOMPARE(panel.lblNumber->text(), QStringLiteral("12."));
    QCOMPARE(panel.lblParDrugValue->text(), QStringLiteral("青霉素"));

    // A long number ends before the drug caption instead of running under it.
    for (const QString& number : { QStringLiteral("12"), QStringLiteral("1999") }) {
        // Four digits need more room than two, so the label has to make way to the left, because
        // the caption to its right stays where it is.
        panel.SetNumber(number);
        QVERIFY(panel.lblNumber->geometry().right() < panel.lblDrugCaption->x());
    }
    // Comes after the long number on purpose of the position check: a short number must stand at x
    // = 34 again and not keep the place of 1999.
    panel.SetNumber(QStringLiteral("3"));
    QCOMPARE(panel.lblNumber->text(), QStringLiteral("3."));
    QCOMPARE(panel.lblNumber->x(), 34);

    QVERIFY(panel.MyVisible(false));
    // With an empty number only the full stop that the panel adds is left, so the label is not
    // quite empty.
    QCOMPARE(panel.lblNumber->text(), QStringLiteral("."));
    QVERIFY(panel.lblDrugValue->text().isEmpty());
    QVERIFY(panel.lblParDrugValue->text().isEmpty());
    QVERIFY(panel.lblSymptomValue->text().isEmpty());
    // The stored values stay for the detail reports.
    QCOMPARE(panel.property("sParDrugName").toString(), QStringLiteral("青霉素"));
}

void ResultPanelsTest::contentLinesBreakAtCarriageReturns()
{
    TNewPanel panel;
    // Holds each kind of line end once. The pair \r\n must count as one break: taken as two it
    // would give five blocks and an empty line between 乙 and 丙.
    panel.SetContent(QStringLiteral("甲\r乙\r\n丙\n丁"));
    QCOMPARE(panel.mmoContent->document()->blockCount(), 4);
    QCOMPARE(panel.mmoContent->toPlainText(), QStringLiteral("甲\n乙\n丙\n丁"));
}

void ResultPanelsTest::aWrappedWarningKeepsItsIndentOnEveryLine()
{
    TNewPanel panel;
    panel.resize(545, 70);
    // The 120 equal characters contain no blank and are far too wide for one line of this panel,
    // so the text must wrap.
    panel.SetContent(QStringLiteral("    ") + QString(120, QChar(0x8840)));
    QPlainTextEdit* memo = panel.mmoContent;
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    // Lines exist in the layout only after the text has been laid out at its final width, so the
    // panel is shown before this is read.
    const QTextLayout* layout = memo->document()->firstBlock().layout();
    // Also guards the next check, since lineAt(1) needs a second line to exist.
    QVERIFY(layout->lineCount() >= 2);
    // Every line starts in one column, the four blanks' width in from the box.
    QCOMPARE(layout->lineAt(1).x(), layout->lineAt(0).x());
    // The indent is made by moving the whole box, not by blanks in the text, so wrapped lines keep
    // it too. If four blanks were 16 pixels wide in a surrounding box of 500, the text box would
    // start 16 pixels in and be 484 wide.
    const int indent = memo->fontMetrics().horizontalAdvance(QStringLiteral("    "));
    QCOMPARE(memo->mapTo(&panel, QPoint(0, 0)).x(), panel.sbxContent->x() + indent);
    QCOMPARE(memo->width() + indent, panel.sbxContent->width());
}

void ResultPanelsTest::propertiesAreReadAndWrittenByName_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("texts");
    // The six parameters that every panel type has. The rows add the texts of each type before
    // them.
    const QStringList keys { "iParam1", "iParam2", "iParam3", "sParam1", "sParam2", "sParam3" };
    QTest::newRow("TNewPanel") << "TNewPanel"
                               << QStringList { "sDrugName", "sRate", "sGrade", "sDoc", "sContent" } + keys;
    QTest::newRow("TNewParSPanel") << "TNewParSPanel" << QStringList { "sNumber", "sDrugName", "sSymptom" } + keys;
    QTest::newRow("TNewParZPanel") << "TNewParZPanel"
                                   << QStringList { "sNumber", "sDrugName", "sParDrugName", "sSymptom" } + keys;
}

void ResultPanelsTest::propertiesAreReadAndWrittenByName()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, texts);
    const auto panel = makePanel(kind);
    for (const QString& name : texts) {
        const QByteArray key = name.toLatin1();
        // The first letter of the name tells the type: i for an integer, anything else for a text.
        const bool integer = name.startsWith(QLatin1Char('i'));
        // Integers start at 0 and texts empty.
        QVERIFY2(panel->property(key).isValid(), key.constData());
        // Earlier names in the list have been written by now. If a property shared its storage
        // with one of them, this check would find the other's value instead of the default.
        QCOMPARE(panel->property(key), integer ? QVariant(0) : QVariant(QString()));
        const QVariant value = integer ? QVariant(-42) : QVariant(name + QStringLiteral("值"));
        // setProperty() returns true only for a property declared in the class. An unknown name
        // would be stored as a dynamic property and return false, so the result has to be checked
        // as well.
        QVERIFY2(panel->setProperty(key, value), key.constData());
        QCOMPARE(panel->property(key), value);
    }
}

void ResultPanelsTest::linkClickAndDoubleClicksRaiseOneEventWithThePanel_data()
{
    // An empty child name stands for the panel itself, and singleClick tells a plain click from a
    // double-click. The plain click is used only on the link.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("child");
    QTest::addColumn<bool>("singleClick");
    QTest::newRow("click on the link") << "TNewPanel"
                                       << "lblDetailLink" << true;
    // A double-click begins with an ordinary click, which already raises the event on the link.
    // The second press must not raise it again, so the expected count is still one.
    QTest::newRow("double-click on the link") << "TNewPanel"
                                              << "lblDetailLink" << false;
    QTest::newRow("double-click on the title") << "TNewPanel"
                                               << "lblPairName" << false;
    QTest::newRow("double-click on a caption") << "TNewPanel"
                                               << "lblDocCaption" << false;
    QTest::newRow("double-click on a value") << "TNewPanel"
                                             << "lblGradeValue" << false;
    QTest::newRow("double-click on the warning") << "TNewPanel"
                                                 << "mmoContent" << false;
    QTest::newRow("double-click on the bare panel") << "TNewPanel"
                                                    << "" << false;
    QTest::newRow("single: click on the link") << "TNewParSPanel"
                                               << "lblDetailLink" << true;
    QTest::newRow("single: double-click on the symptom") << "TNewParSPanel"
                                                         << "lblSymptomValue" << false;
    QTest::newRow("group: click on the link") << "TNewParZPanel"
                                              << "lblDetailLink" << true;
    QTest::newRow("group: double-click on the history drug") << "TNewParZPanel"
                                                             << "lblParDrugValue" << false;
    QTest::newRow("group: double-click on the bare panel") << "TNewParZPanel"
                                                           << "" << false;
}

void ResultPanelsTest::linkClickAndDoubleClicksRaiseOneEventWithThePanel()
{
    QFETCH(QString, kind);
    QFETCH(QString, child);
    QFETCH(bool, singleClick);
    const auto panel = makePanel(kind);
    panel->resize(545, panel->height());
    panel->show();
    QVERIFY(QTest::qWaitForWindowExposed(panel.get()));

    QWidget* target = panel.get();
    QPoint at(5, panel->height() - 5); // a bare corner of the panel
    if (!child.isEmpty()) {
        target = panel->findChild<QWidget*>(child);
        QVERIFY(target != nullptr);
        if (auto* memo = qobject_cast<QPlainTextEdit*>(target)) {
            // Mouse events for a text box arrive at its viewport, so the click is sent there.
            target = memo->viewport();
        }
        at = target->rect().center();
    }
    // The spy is connected before the click and counts the events of this panel only.
    QSignalSpy spy(panel.get(), &PanelBase::dblClick);
    if (singleClick) {
        QTest::mouseClick(target, Qt::LeftButton, {}, at);
    } else {
        doubleClick(target, at);
    }
    QCOMPARE(spy.count(), 1);
    // The event carries the panel itself, even when a child was clicked, so the receiver can read
    // the stored values from it.
    QCOMPARE(spy.at(0).at(0).value<QObject*>(), panel.get());

    // A press on a label that is not the link is no click.
    if (kind == QLatin1String("TNewPanel") && child.isEmpty()) {
        QTest::mouseClick(panel->findChild<QWidget*>(QStringLiteral("lblPairName")), Qt::LeftButton);
        QCOMPARE(spy.count(), 1);
    }
}

QTEST_MAIN(ResultPanelsTest)
#include "ResultPanelsTest.moc"
