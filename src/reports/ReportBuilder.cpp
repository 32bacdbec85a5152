#include "reports/ReportBuilder.h"

#include <QLocale>

namespace pylo::reports {

QString shortDate(const QDate& date)
{
    // A machine without a locale (C) would print "15 Dec 2026" on a Chinese
    // report; the Chinese short form reads right there.
    const QLocale system = QLocale::system();
    const QLocale locale = system.language() == QLocale::C ? QLocale(QLocale::Chinese, QLocale::China) : system;
    return locale.toString(date, QLocale::ShortFormat);
}

ReportFont songFont(double pointSize, bool bold)
{
    ReportFont font;
    font.pointSize = pointSize;
    font.bold = bold;
    return font;
}

ReportText label(double left, double top, const QString& text, const ReportFont& font)
{
    ReportText item;
    item.left = left;
    item.top = top;
    item.text = text;
    item.font = font;
    return item;
}

ReportText growingText(double left, double top, double width, const QString& text, const ReportFont& font)
{
    ReportText item = label(left, top, text, font);
    item.width = width;
    item.grows = true;
    return item;
}

ReportBand pageFooter(const FooterPlacement& at)
{
    ReportBand band;
    band.name = QStringLiteral("pageFooter");
    band.height = at.height;
    band.lines.push_back({ at.lineLeft, at.lineTop, at.lineLength, 1 });
    band.texts.push_back(label(55.8, 4.0, QStringLiteral("以上信息仅供参考,任何情况下不做为法律上的依据")));
    band.texts.push_back(label(at.dateCaptionLeft, at.dateTop, QStringLiteral("打印时间:")));
    ReportText date = label(at.dateLeft, at.dateTop, QString());
    date.field = ReportField::Date;
    band.texts.push_back(date);
    // "第 n 页 共 m 页": the group stands further left than the page number
    // alone did, so that the count fits inside the margin.
    constexpr double shift = -16.0;
    ReportFont italic = songFont();
    italic.italic = true;
    const auto number = [&](double left, double top, ReportField field) {
        ReportText text = label(left, top, QString(), italic);
        text.field = field;
        text.width = 7.9;
        text.alignment = Qt::AlignHCenter;
        return text;
    };
    const double unitGap = at.pageUnitLeft - at.pageCaptionLeft; // from "第" to "页"
    const double countLeft = at.pageUnitLeft + shift + 4.5;
    band.texts.push_back(label(at.pageCaptionLeft + shift, at.pageCaptionTop, QStringLiteral("第")));
    band.texts.push_back(number(at.pageNumberLeft + shift, at.pageNumberTop, ReportField::PageNumber));
    band.texts.push_back(label(at.pageUnitLeft + shift, at.pageUnitTop, QStringLiteral("页")));
    band.texts.push_back(label(countLeft, at.pageCaptionTop, QStringLiteral("共")));
    band.texts.push_back(
        number(countLeft + (at.pageNumberLeft - at.pageCaptionLeft), at.pageNumberTop, ReportField::PageCount));
    band.texts.push_back(label(countLeft + unitGap, at.pageUnitTop, QStringLiteral("页")));
    return band;
}

} // namespace pylo::reports
