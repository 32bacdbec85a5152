#include "reports/ReportFonts.h"

namespace pylo::reports {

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
