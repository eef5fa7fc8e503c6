/*
** Start-up, the event loop and shutdown. See startup.h.
*/
#include "startup.h"

#include "commands.h"
#include "focus_hints.h"
#include "message_box.h"
#include "odbc_source.h"
#include "settings.h"
#include "sqlite_binding.h"
#include "file_system.h"

#include <QApplication>
#include <QDir>
#include <QFontMetrics>
#include <QScreen>

#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

std::string WorkingFolder()
{
    // Its bytes as they are: a name that is not UTF-8 would not survive a QString.
    std::string folder = CurrentFolder();
    if (folder.empty())
        return ToLocal8Bit(QDir::currentPath()); // the folder went away: Qt's last word on it
    if (folder.back() == '/')
        folder.pop_back();
    return folder;
}

StartedWindow StartUp(SharedValues &values, const UiFonts &fonts, const StartupServices &services)
{
    values.convertedItems.clear();
    values.workingFolder = WorkingFolder();
    ApplySettings(values);
    LoadRememberedPaths(values);

    const bool odbcReady = services.odbcInit ? services.odbcInit() : OdbcInit();
    values.odbcUnavailable = !odbcReady;
    if (!odbcReady) {
        ShowMessageBox(nullptr, "Problem encountered...",
                       "I can't initialize the v1 Database (ODBC v3 or better) environment...\r\n\r\n"
                       "You'll have to 'Export' the data from your version 1 data file and use the 'Convert data "
                       "from CSV file' option.  (Make sure that ALL of the v1 file's records are displayed in the "
                       "data grid before exporting to the CSV file.)",
                       MessageIcon::Warning);
    }
    if (!SqliteLoad(services.sqliteLibrary)) {
        ShowMessageBox(nullptr, "Error",
                       "Unable to initialize the new (v2) database engine:\r\n" + FromLocal8Bit(SqliteStatus()) +
                           "\r\n\r\nYou may need to un-install and re-install version 2 on your system to correct "
                           "this problem.  (The file conversion program must be terminated now.)",
                       MessageIcon::Error);
        return StartedWindow{};
    }

    auto window = std::make_unique<MainWindow>(fonts);
    auto *commands = new WindowCommands(*window, values, fonts); // the window's child
    if (values.odbcUnavailable)
        commands->OfferOnlyCsvMode();
    values.convertedItems.clear();
    window->show();
    window->activateWindow();
    window->Control(values.odbcUnavailable ? kCsvOption : kFolderOption)->setFocus(Qt::OtherFocusReason);
    window->RememberFocus();
    BindFocusHints(*window, values);
    return StartedWindow{std::move(window), commands};
}

void ConfigureApplication()
{
    QCoreApplication::setOrganizationName("CineFiler");
    QCoreApplication::setApplicationName("CFConvert");
    QApplication::setFont(QFont("Arial", 8));
}

double LayoutScaleFor(const QFont &desktopFont)
{
    double points = desktopFont.pointSizeF();
    if (points <= 0 && desktopFont.pixelSize() > 0)
        points = desktopFont.pixelSize() * 72.0 / 96.0;
    const double scale = std::round(points / 11.0 * 100) / 100;
    return scale > 1.05 ? scale : 1.0;
}

double ScaleThatFits(QSize available, const QFont &desktopFont)
{
    const int line = QFontMetrics(desktopFont).height();
    const QSize client = MainWindow::ClientSize();
    const double across = double(available.width() - line) / client.width();
    const double down = double(available.height() - 2 * line - line / 2) / client.height();
    return std::max(1.0, std::floor(std::min(across, down) * 100) / 100);
}

namespace {

/* Marks the process started again with the layout scaled, so that it is done once. */
const char *const kScaledMark = "CFCONVERT_LAYOUT_SCALED";

} // namespace

namespace {

/* What the platform plugin said while the application was made: its first line. */
QString g_platformSaid;

/*
** While the application is made: the platform plugin's complaints are kept,
** and its fatal end (no display to connect to, say) becomes one line and the
** exit status 1, as without a display at all; Qt would print six lines and
** abort. Everything else goes on as Qt prints it.
*/
void startupMessages(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    const bool platform = context.category && QByteArray(context.category).startsWith("qt.qpa");
    if (type == QtFatalMsg) {
        const char *display = std::getenv("DISPLAY");
        std::fprintf(stderr, "CFConvert: the display %s cannot be opened%s; start it in a desktop session, or "
                             "convert with cfconvert-batch\n",
                     display && *display ? display : "(none named)",
                     g_platformSaid.isEmpty() ? "" : (" (" + g_platformSaid + ")").toLocal8Bit().constData());
        std::_Exit(1);
    }
    if (platform) {
        if (g_platformSaid.isEmpty())
            g_platformSaid = text;
        return;
    }
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
}

} // namespace

int RunProgram(int argc, char **argv)
{
    const std::vector<char *> arguments(argv, argv + argc + 1); // before Qt takes its own out
    // The mark holds the user's own scale factor, or nothing.
    const char *const mark = std::getenv(kScaledMark);
    const std::string usersScale = mark ? mark : std::getenv("QT_SCALE_FACTOR") ? std::getenv("QT_SCALE_FACTOR") : "";
    const QtMessageHandler qtOwn = qInstallMessageHandler(startupMessages);
    QApplication app(argc, argv);
    qInstallMessageHandler(qtOwn);
    const auto restoreUsersScale = [&usersScale] {
        if (usersScale.empty())
            unsetenv("QT_SCALE_FACTOR");
        else
            setenv("QT_SCALE_FACTOR", usersScale.c_str(), 1);
        unsetenv(kScaledMark);
    };
    if (mark) {
        restoreUsersScale(); // the scale is read: the help viewers and browsers started later keep the user's
    } else {
        // The window's sizes are fixed: a larger desktop font scales all of it, as
        // QT_SCALE_FACTOR does, so that proportions stay and nothing is cut; no
        // scale makes it larger than the screen.
        const double current = usersScale.empty() ? 1.0 : std::max(0.01, std::atof(usersScale.c_str()));
        double scale = usersScale.empty() ? LayoutScaleFor(QGuiApplication::font()) : current;
        if (const QScreen *screen = QGuiApplication::primaryScreen())
            scale = std::min(scale, ScaleThatFits(screen->availableGeometry().size() * current, QGuiApplication::font()));
        if (std::abs(scale - current) >= 0.01) {
            setenv("QT_SCALE_FACTOR", QByteArray::number(scale).constData(), 1);
            setenv(kScaledMark, usersScale.c_str(), 1);
            execv("/proc/self/exe", arguments.data());
            restoreUsersScale(); // not started again: as the user started it
        }
    }
    ConfigureApplication();
    const UiFonts fonts = MakeUiFonts();
    SharedValues values;
    StartedWindow started = StartUp(values, fonts, StartupServices{});
    if (started.window)
        app.exec();
    // Shutdown: the window with its commands (which close the help viewers
    // they started), the engine library.
    started.window.reset();
    SqliteUnload();
    return 0;
}
