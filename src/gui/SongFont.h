#pragma once

#include <QFont>
#include <QString>

namespace pylo::gui {

// The Song face the windows and reports ask for by name.
QString songFamily();

// Maps the Song face, by either of its names (SimSun, 宋体), to the Song face
// installed here. Installs once, however often it is called.
void installSongSubstitution();

// The Song face at the given pixel size; the windows' text is 12 pixels.
QFont songFont(int pixelSize = 12);

} // namespace pylo::gui
