#pragma once

#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QSize>

namespace pylo::app {

// The program's pictures, drawn when first asked for, so that no image file
// has to travel with the program.
enum class ToolIcon
{
    New,
    Delete,
    Clear,
    GoPar,
    GoInte,
    Single,
    CheckAll,
    FindPrefix,
    FindContains,
    Exit
};

QPixmap splashPicture(const QSize& size);
QPixmap aboutPicture(const QSize& size);
QIcon toolIcon(ToolIcon icon);

// A sans-serif face for Latin names and numbers, which the Song face shows as if typed.
QFont latinFont(int pixelSize, bool bold);

} // namespace pylo::app
