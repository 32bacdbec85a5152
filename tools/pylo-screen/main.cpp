#include "ScreenCommand.h"
#include "reports/ReviewPdf.h"

#include <QGuiApplication>
#include <atomic>
#include <csignal>
#include <iostream>
#include <memory>
#include <unistd.h>

namespace {

int g_argc = 1;
char g_name[] = "pylo-screen";
char* g_argv[] = { g_name, nullptr };

// The temporary file being written (the output or the report), removed when
// a signal ends the program; the signal then ends it as it would have.
std::atomic<const char*> g_temporaryFile { nullptr };

void watchTemporaryFile(const char* path)
{
    g_temporaryFile.store(path);
}

void removeTemporaryFileAndEnd(int signal)
{
    if (const char* path = g_temporaryFile.load()) {
        ::unlink(path);
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// Qt's own notes (a missing runtime directory on a server, say) are not the
// program's output; only its failures reach standard error.
void qtMessages(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtCriticalMsg || type == QtFatalMsg) {
        std::cerr << "pylo-screen: " << message.toStdString() << '\n';
    }
}

} // namespace

int main(int argc, char** argv)
{
    std::ios::sync_with_stdio(false);
    // Reports need fonts, and so an application object; made only when one is
    // written, on the offscreen platform unless another is asked for, and
    // gone before main returns.
    std::unique_ptr<QGuiApplication> application;
    pylo::screen::ScreenPlaces places = pylo::screen::defaultScreenPlaces();
    places.watchTemporaryFile = watchTemporaryFile;
    for (const int signal : { SIGINT, SIGTERM, SIGHUP, SIGPIPE }) {
        // A signal the caller ignores stays ignored (a write then fails, and is reported).
        if (std::signal(signal, removeTemporaryFileAndEnd) == SIG_IGN) {
            std::signal(signal, SIG_IGN);
        }
    }
    places.writeSummaryPdf = [&application](const pylo::engine::Review& review, const std::string& path) {
        if (QGuiApplication::instance() == nullptr) {
            if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
                qputenv("QT_QPA_PLATFORM", "offscreen");
            }
            qInstallMessageHandler(qtMessages);
            application = std::make_unique<QGuiApplication>(g_argc, g_argv);
        }
        return pylo::reports::writeReviewSummaryPdf(review, path, watchTemporaryFile);
    };
    return pylo::screen::runScreenCommand(argc, argv, { std::cin, std::cout, std::cerr }, places);
}
