#include "program/PyloApplication.h"

#include "app/Communit.h"
#include "app/DataForm.h"
#include "app/MainForm.h"
#include "app/Prompter.h"
#include "app/SplashForm.h"
#include "data/ExePath.h"
#include "data/FileLocations.h"
#include "gui/SongFont.h"

#include <QEventLoop>
#include <QFont>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScreen>
#include <QTimer>
#include <QTranslator>

namespace pylo::program {

void initialiseApplication(QApplication& application)
{
    gui::installSongSubstitution();
    QApplication::setFont(gui::songFont());

    // The program ends when its main window closes, not when the splash window goes.
    QApplication::setQuitOnLastWindowClosed(false);

    auto* translator = new QTranslator(&application);
    if (translator->load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QApplication::installTranslator(translator);
    } else {
        delete translator;
    }
}

PyloApplication::PyloApplication(StartupOptions options)
    : m_options(std::move(options))
    , m_screening([this] { return m_data ? m_data->db_PyloNew() : nullptr; })
{
    if (m_options.programDirectory.empty()) {
        m_options.programDirectory = data::GetExePath();
    }
    if (m_options.lockName.empty()) {
        // Per user when the work database is the user's own.
        m_options.lockName
            = data::currentFileLocations(m_options.programDirectory, app::kApplicationTitle.toStdString())
                  .instanceLockName;
    }
}

PyloApplication::~PyloApplication()
{
    shutdown();
}

PyloApplication::Start PyloApplication::start()
{
    m_lock = std::make_unique<app::InstanceLock>(m_options.lockName);
    if (!m_lock->acquired()) {
        m_lock.reset();
        app::prompter().message({ app::kApplicationTitle,
                                  QStringLiteral("《%1》已经运行。").arg(app::kApplicationTitle),
                                  app::MessageIcon::None, QMessageBox::Ok });
        return Start::AlreadyRunning;
    }

    auto splash = std::make_unique<app::TfrmSplash>();
    splash->showCentred();

    m_data = std::make_unique<app::TfrmData>(m_options.programDirectory);
    if (!m_data->OpenDatabases()) {
        splash->hide();
        splash.reset();
        return Start::DatabaseFailed;
    }

    m_commands = std::make_unique<entry::EntryController>(*m_data);
    m_main = std::make_unique<app::TfrmMain>(*m_data, *m_commands);
    QObject::connect(m_main.get(), &app::TfrmMain::closed, [this] { m_closed = true; });

    // The list window, the search window and the result window follow in this
    // order.
    const QScreen* primary = QApplication::primaryScreen();
    const int screenWidth = primary != nullptr ? primary->geometry().width() : 1024;
    m_list = new entry::TfrmChildRc;
    m_main->addChildWindow(m_list, entry::TfrmChildRc::formShowGeometry(screenWidth));
    m_search = new entry::TfrmChildDrug;
    m_main->addChildWindow(m_search, entry::TfrmChildDrug::formShowGeometry(screenWidth));
    m_commands->attach(*m_main, *m_search, *m_list);
    m_result = std::make_unique<results::TfrmResult>(m_screening, m_data.get(), m_main.get());
    m_entryReviewBridge = std::make_unique<EntryReviewBridge>(*m_data, *m_main, *m_commands, *m_result);

    // The splash goes before the frame is shown: the frame then never stands
    // unpainted behind it.
    splash->hide();
    splash.reset();

    // Centred on the desktop and as large as it, in case no window manager maximises it.
    if (const QScreen* screen = QApplication::primaryScreen()) {
        m_main->setGeometry(screen->availableGeometry());
    }
    m_main->showMaximized();
    m_list->parentWidget()->show();
    m_list->FormShow(screenWidth);
    m_search->parentWidget()->show();
    m_main->ClientArea->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(m_search->parentWidget()));
    m_search->edtInput->setFocus();
    // The reviews' reading loads while the user enters the first drugs.
    QTimer::singleShot(0, m_main.get(), [this] { m_screening.startLoading(); });
    return Start::Running;
}

void PyloApplication::runUntilClosed()
{
    if (!m_main || m_closed) {
        return;
    }
    QEventLoop loop;
    QObject::connect(m_main.get(), &app::TfrmMain::closed, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    loop.exec();
}

void PyloApplication::shutdown()
{
    // The reverse of the order of creation; the data module goes last and
    // takes the work tables with it.
    m_entryReviewBridge.reset();
    m_result.reset();
    if (m_main) {
        m_main->hide();
    }
    if (m_commands) {
        m_commands->detach();
    }
    // Each child window goes with the frame that holds it in the client area.
    if (m_search) {
        delete m_search->parentWidget();
        m_search = nullptr;
    }
    if (m_list) {
        delete m_list->parentWidget();
        m_list = nullptr;
    }
    m_main.reset();
    m_commands.reset();
    m_screening.unload();
    m_data.reset();
    m_lock.reset();
}

int PyloApplication::run()
{
    switch (start()) {
    case Start::AlreadyRunning:
        return -1;
    case Start::DatabaseFailed:
        shutdown();
        return 0;
    case Start::Running:
        break;
    }
    runUntilClosed();
    shutdown();
    return 0;
}

} // namespace pylo::program
