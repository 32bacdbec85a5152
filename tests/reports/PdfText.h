#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

namespace pylo::test {

// The text of a PDF file as poppler's pdftotext reads it, pages separated by
// form feeds; empty when the tool is missing or fails.
inline QString pdfText(const QString& path, bool layout = false)
{
    QProcess process;
    QStringList arguments;
    if (layout) {
        arguments << QStringLiteral("-layout");
    }
    arguments << path << QStringLiteral("-");
    process.start(QStringLiteral("pdftotext"), arguments);
    if (!process.waitForFinished(30000) || process.exitCode() != 0) {
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Whether the parts occur in `text` in this order; the first one missing is
// named in `missing`.
inline bool appearInOrder(const QString& text, const QStringList& parts, QString* missing = nullptr)
{
    qsizetype from = 0;
    for (const QString& part : parts) {
        const qsizetype at = text.indexOf(part, from);
        if (at < 0) {
            if (missing != nullptr) {
                *missing = part;
            }
            return false;
        }
        from = at + part.size();
    }
    return true;
}

} // namespace pylo::test
