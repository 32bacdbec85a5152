/*
 * Checks the font that songFont builds and the substitutions that installSongSubstitution enters
 * into Qt's table, which the whole process shares.
 */
#include "gui/SongFont.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <algorithm>

namespace pylo::gui {
namespace {

TEST(SongFont, IsTheSongFaceAtTheAskedPixelSize)
{
    for (int pixels : { 12, 13 }) {
        const QFont font = songFont(pixels);
        EXPECT_EQ(font.family(), songFamily());
        EXPECT_EQ(font.pixelSize(), pixels);
        EXPECT_FALSE(font.bold());
    }
    EXPECT_EQ(songFont().pixelSize(), 12);
}

TEST(SongFont, BothNamesOfTheFaceMapToTheSongFaceInstalledHereOnce)
{
    // The second call must not add the face again; the count below finds it once under each name.
    installSongSubstitution();
    installSongSubstitution();
    for (const QString& name : { songFamily(), QStringLiteral("宋体") }) {
        const QStringList faces = QFont::substitutes(name);
        // Stops the test here, since front() on an empty list is undefined.
        ASSERT_FALSE(faces.isEmpty()) << name.toStdString();
        // Qt keeps the names in lower case.
        EXPECT_EQ(faces.front().compare(QStringLiteral("AR PL UMing CN"), Qt::CaseInsensitive), 0);
        EXPECT_EQ(std::count(faces.cbegin(), faces.cend(), faces.front()), 1);
    }
}

} // namespace
} // namespace pylo::gui
