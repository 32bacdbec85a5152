#include "reports/ReportFonts.h"

#include <QStringList>

namespace pylo::reports {

void installSongSubstitution()
{
    const QStringList songFaces { QStringLiteral("AR PL UMing CN"), QStringLiteral("WenQuanYi Zen Hei") };
    QFont::insertSubstitutions(QStringLiteral("SimSun"), songFaces);
    QFont::insertSubstitutions(QStringLiteral("宋体"), songFaces);
}

QFont toQFont(const ReportFont& font)
{
    QFont qfont(font.family);
    qfont.setPointSizeF(font.pointSize);
    qfont.setBold(font.bold);
    qfont.setItalic(font.italic);
    // Glyph outlines as designed, so measuring and painting agree at any resolution.
    qfont.setHintingPreference(QFont::PreferNoHinting);
    return qfont;
}

} // namespace pylo::reports
