/*
** Start-up, the event loop and shutdown. See startup.h.
*/
#include "startup.h"

#include "focus_hints.h"
#include "message_box.h"
#include "odbc_source.h"
#include "settings.h"
#include "sqlite_binding.h"

#include <QApplication>
#include <QDir>

std::string WorkingFolder()
{
    std::string folder = ToLocal8Bit(QDir::currentPath());
    if (!folder.empty() && folder.back() == '/')
        folder.pop_back();
    return folder;
}

std::unique_ptr<MainWindow> StartUp(SharedValues &values, const UiFonts &fonts, const StartupServices &services)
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
        return nullptr;
    }

    auto window = std::make_unique<MainWindow>(values, fonts);
    if (values.odbcUnavailable)
        window->OfferOnlyCsvMode();
    values.convertedItems.clear();
    window->show();
    window->activateWindow();
    window->Control(values.odbcUnavailable ? kCsvOption : kFolderOption)->setFocus(Qt::OtherFocusReason);
    window->RememberFocus();
    BindFocusHints(*window, values);
    return window;
}

void ConfigureApplication()
{
    QCoreApplication::setOrganizationName("CineFiler");
    QCoreApplication::setApplicationName("CFConvert");
    QApplication::setFont(QFont("Arial", 8));
}

int RunProgram(int argc, char **argv)
{
    QApplication app(argc, argv);
    ConfigureApplication();
    const UiFonts fonts = MakeUiFonts();
    SharedValues values;
    std::unique_ptr<MainWindow> window = StartUp(values, fonts, StartupServices{});
    if (window)
        app.exec();
    // Shutdown: the ODBC connection, the window, the engine library, help viewers.
    OdbcShutdown();
    if (window)
        window->CloseHelpViewers();
    window.reset();
    SqliteUnload();
    return 0;
}
