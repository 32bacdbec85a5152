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
    band.texts.push_back(label(at.pageCaptionLeft, at.pageCaptionTop, QStringLiteral("第")));
    ReportFont italic = songFont();
    italic.italic = true;
    ReportText number = label(at.pageNumberLeft, at.pageNumberTop, QString(), italic);
    number.field = ReportField::PageNumber;
    number.width = 7.9;
    number.alignment = Qt::AlignHCenter;
    band.texts.push_back(number);
    band.texts.push_back(label(at.pageUnitLeft, at.pageUnitTop, QStringLiteral("页")));
    return band;
}

} // namespace pylo::reports
