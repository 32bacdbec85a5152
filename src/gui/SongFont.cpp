#include "gui/SongFont.h"

#include <QStringList>

namespace pylo::gui {

QString songFamily()
{
    return QStringLiteral("SimSun");
}

void installSongSubstitution()
{
    static const bool installed = [] {
        // AR PL UMing is the Song face at hand; WenQuanYi where it is missing.
        const QStringList songFaces { QStringLiteral("AR PL UMing CN"), QStringLiteral("WenQuanYi Zen Hei") };
        QFont::insertSubstitutions(songFamily(), songFaces);
        QFont::insertSubstitutions(QStringLiteral("宋体"), songFaces);
        return true;
    }();
    (void)installed;
}

QFont songFont(int pixelSize)
{
    QFont font(songFamily());
    font.setPixelSize(pixelSize);
    return font;
}

} // namespace pylo::gui
