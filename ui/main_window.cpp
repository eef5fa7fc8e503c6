/*
** The main window: construction (the layout), the engine's host, and the
** routing of control events, shortcuts, activation and the close request to
** the commands (commands.cpp).
*/
#include "main_window.h"

#include "enter_key.h"
#include "file_version.h"
#include "message_box.h"
#include "path_elision.h"
#include "v2_file.h"
#include "window_texts.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QProxyStyle>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QShortcut>
#include <QStatusBar>
#include <QTimer>
#include <QTreeWidget>

#include <functional>

namespace {

constexpr int kClientWidth = 606;
constexpr int kClientHeight = 370;
constexpr int kStatusBarHeight = 24;
constexpr int kStatusFieldWidth = 420;
constexpr qint64 kRepaintEveryMs = 50;

const char *const kWindowTitle = "CineFiler Data File Conversion Utility";
const char *const kStartupInstruction =
    "Click the 'Select file locations' button below to retrieve the path to your old version 1 data files and the "
    "target location for the converted v2 files...\r\n\r\n"
    "At the dialog window that will appear select the path to old v1 *.MDB data files *AND* the 'target' location "
    "where the converted files will be placed (default target = CineFiler2's 'Data' folder).";
const char *const kOverlayCaption = "\r\n\r\nConversion in process\r\n\r\n<><><><><><>\r\n\r\nDO NOT INTERRUPT!";
/* The suffix question's check box: its answer for the rest of the file. */
const char *const kSuffixAnswerToEvery = "Give this answer to every such question in this file";

/* A caption with a "&" mnemonic: the letter is underlined, and the window's
   own shortcuts (not the button's) act on it. */
void setMnemonicText(QAbstractButton *button, const QString &text)
{
    button->setText(text);
    button->setShortcut(QKeySequence());
}

/* Assistive technology sees the main window as a window (a plain widget is a
   "filler" to it). */
QAccessibleInterface *mainWindowAccessible(const QString &className, QObject *object)
{
    if (className == QLatin1String("MainWindow") && object && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Window);
    return nullptr;
}

QString lineBreaks(const char *text)
{
    return QString::fromLatin1(text).replace("\r\n", "\n");
}

/*
** The mode options' style: the indicator and its gap as narrow as on the
** platform the layout comes from, so that the captions fit the options' fixed
** widths (the toolkit's own style takes 20 pixels before the text).
*/
class CompactRadioStyle : public QProxyStyle {
public:
    CompactRadioStyle() : QProxyStyle(QApplication::style()->name()) {}
    int pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const override
    {
        if (metric == PM_RadioButtonLabelSpacing)
            return 1;
        if (metric == PM_ExclusiveIndicatorWidth || metric == PM_ExclusiveIndicatorHeight)
            return 13;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

void setColours(QWidget *widget, QPalette::ColorRole role, const QColor &colour)
{
    QPalette palette = widget->palette();
    palette.setColor(role, colour);
    widget->setPalette(palette);
}

/* Text in one of the program's dark colours. On a dark desktop palette the
   text gets a light background of its own, so that it stays readable. */
void setTextColour(QWidget *widget, const QColor &colour)
{
    setColours(widget, QPalette::WindowText, colour);
    if (widget->palette().color(QPalette::Window).lightness() < 128) {
        setColours(widget, QPalette::Window, QColor(240, 240, 240));
        widget->setAutoFillBackground(true);
    }
}

} // namespace

MainWindow::MainWindow(SharedValues &values, const UiFonts &fonts) : values_(values), fonts_(fonts)
{
    static const bool accessibleAsWindow = (QAccessible::installFactory(mainWindowAccessible), true);
    (void)accessibleAsWindow;
    build();
    bindShortcuts();
    PressFocusedButtonOnEnter(this);
}

MainWindow::~MainWindow()
{
    CloseHelpViewers();
}

void MainWindow::build()
{
    setObjectName("mainWindow");
    // The window's own font, which its controls take unless they have theirs:
    // a desktop theme's font does not undo the layout's Arial 8.
    setFont(fonts_.text);
    setWindowTitle(kWindowTitle);
    setWindowIcon(QIcon(":/cfconvert.svg"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFixedSize(kClientWidth, kClientHeight);
    if (QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    statusBar_ = new QStatusBar(this);
    statusBar_->setObjectName("statusBar");
    statusBar_->setSizeGripEnabled(false);
    statusBar_->setAccessibleName("Status");
    statusBar_->setGeometry(0, kClientHeight - kStatusBarHeight, kClientWidth, kStatusBarHeight);
    statusField_ = new QLabel(kChooseModeStatus, statusBar_);
    statusField_->setObjectName("statusField");
    statusField_->setGeometry(2, 2, kStatusFieldWidth - 2, kStatusBarHeight - 4);
    statusField_->setFrameStyle(QFrame::Panel | QFrame::Sunken);

    auto place = [this](QWidget *control, int id, int x, int y, int w, int h) {
        control->setObjectName(QString("control%1").arg(id));
        control->setGeometry(x, y, w, h);
        controls_[id] = control;
    };

    auto *header = new QLabel(this);
    header->setAlignment(Qt::AlignCenter);
    header->setFont(fonts_.header);
    setTextColour(header, QColor(0, 0, 128));
    header->setText(HeaderText(ReadFileVersion(RunningProgramPath())));
    place(header, kHeaderLine, 10, 8, 580, 20);

    auto *frame = new QGroupBox("Type of file selection/conversion to perform: ", this);
    place(frame, kModeFrame, 10, 31, 580, 45);

    // The options are the frame's children (a screen reader names the group),
    // placed in the window's coordinates.
    auto placeInFrame = [&](QWidget *control, int id, int x, int y, int w, int h) {
        place(control, id, x - frame->x(), y - frame->y(), w, h);
    };
    folderOption_ = new QRadioButton(frame);
    setMnemonicText(folderOption_, "&All available v1 files in a selected path");
    folderOption_->setToolTip("Convert all available CineFiler v1 data files located in the path you select");
    placeInFrame(folderOption_, kFolderOption, 27, 49, 200, 17);
    singleFileOption_ = new QRadioButton(frame);
    setMnemonicText(singleFileOption_, "Single v1 &data file");
    singleFileOption_->setToolTip("Select and convert a single version 1 data file to the version 2 format");
    placeInFrame(singleFileOption_, kSingleFileOption, 270, 49, 150, 17);
    csvOption_ = new QRadioButton(frame);
    setMnemonicText(csvOption_, "Convert Data from CS&V file");
    csvOption_->setToolTip("Select and convert a single version 1 exported CSV file to the version 2 format");
    placeInFrame(csvOption_, kCsvOption, 425, 49, 150, 17);
    folderOption_->setChecked(true);
    auto *radioStyle = new CompactRadioStyle;
    radioStyle->setParent(this);
    for (QRadioButton *option : {folderOption_, singleFileOption_, csvOption_})
        option->setStyle(radioStyle);

    completeLabel_ = new QLabel("CONVERSION COMPLETE!", this);
    completeLabel_->setAlignment(Qt::AlignCenter);
    completeLabel_->setFont(fonts_.button);
    setTextColour(completeLabel_, QColor(128, 0, 0));
    place(completeLabel_, kCompleteLabel, 10, 90, 280, 16);
    completeLabel_->hide();

    instruction_ = new QLabel(lineBreaks(kStartupInstruction), this);
    instruction_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    instruction_->setWordWrap(true);
    instruction_->setFont(fonts_.text);
    setTextColour(instruction_, QColor(128, 0, 0));
    place(instruction_, kInstructionText, 10, 110, 280, 154);

    overlay_ = new QFrame(this);
    overlay_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    overlay_->setLineWidth(1);
    overlay_->setAutoFillBackground(true);
    overlay_->setAccessibleName("Conversion in process");
    // A light grey whatever the desktop's palette: the dark-red text on it keeps its contrast.
    setColours(overlay_, QPalette::Window, QColor(212, 212, 212));
    place(overlay_, kOverlay, 10, 90, 280, 174);
    overlayText_ = new QLabel(lineBreaks(kOverlayCaption), overlay_);
    overlayText_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    overlayText_->setWordWrap(true);
    overlayText_->setFont(fonts_.header);
    setColours(overlayText_, QPalette::WindowText, QColor(128, 0, 0));
    place(overlayText_, kOverlayText, 10, 11, 255, 149);
    // While the run waits for something outside the program, the overlay says
    // what, and this gives up the file being converted and ends the run.
    waitCancel_ = new QPushButton("&Cancel", overlay_);
    waitCancel_->setObjectName("waitCancel");
    waitCancel_->setFont(fonts_.text);
    waitCancel_->setGeometry(100, 140, 80, 24);
    waitCancel_->setToolTip("Give up the file being converted (the target stays as it is) and end the run");
    waitCancel_->hide();
    connect(waitCancel_, &QPushButton::clicked, this, [this] { cancelled_ = true; });
    overlay_->hide();

    available_ = new QTreeWidget(this);
    available_->setColumnCount(1);
    available_->setHeaderLabels({"Available CineFiler v1 Data Files"});
    available_->header()->setStretchLastSection(false);
    available_->setColumnWidth(0, 259);
    available_->setRootIsDecorated(false);
    available_->setSelectionMode(QAbstractItemView::SingleSelection);
    available_->setSelectionBehavior(QAbstractItemView::SelectRows);
    available_->header()->setSectionsClickable(false);
    available_->setSortingEnabled(false);
    // The file names, the one thing the ready text asks to check, stay whole.
    available_->setItemDelegate(new PathElidingDelegate(available_));
    available_->setAccessibleName("Available CineFiler v1 Data Files");
    place(available_, kAvailableList, 310, 90, 280, 117);

    auto *convertedLabel = new QLabel(" Data Files converted during this session:", this);
    place(convertedLabel, kConvertedLabel, 310, 216, 280, 16);

    converted_ = new QListWidget(this);
    converted_->setAutoFillBackground(true);
    QPalette listPalette = converted_->palette();
    listPalette.setColor(QPalette::Base, palette().color(QPalette::Button));
    converted_->setPalette(listPalette);
    converted_->setEnabled(false);
    converted_->setItemDelegate(new PathElidingDelegate(converted_));
    convertedLabel->setBuddy(converted_);
    converted_->setAccessibleName("Data Files converted during this session");
    place(converted_, kConvertedList, 309, 233, 280, 100);

    selectStart_ = new QPushButton(this);
    selectStart_->setFont(fonts_.button);
    place(selectStart_, kSelectStartButton, 67, 274, 162, 24);
    setSelectCaption("&Select file locations", " Select the locations for the old and new (converted) files ");
    reset_ = new QPushButton(this);
    setMnemonicText(reset_, "&Reset");
    reset_->setFont(fonts_.button);
    reset_->setToolTip(" Reset all selections and start over ");
    place(reset_, kResetButton, 10, 309, 80, 24);
    help_ = new QPushButton(this);
    setMnemonicText(help_, "&Help");
    help_->setFont(fonts_.button);
    help_->setToolTip(" Display help for converting files ");
    place(help_, kHelpButton, 110, 309, 80, 24);
    close_ = new QPushButton(this);
    setMnemonicText(close_, "&Close");
    close_->setFont(fonts_.button);
    close_->setToolTip(" Cancel any pending conversion and exit the program ");
    place(close_, kCloseButton, 210, 309, 80, 24);

    progress_ = new QProgressBar(statusBar_);
    progress_->setRange(0, 100);
    progress_->setValue(0);
    progress_->setTextVisible(false);
    progress_->setAccessibleName("Progress of the file being converted");
    place(progress_, kProgressBar, 432, 4, 160, 16);

    // Control events: remember the focus, then run the command.
    auto onClick = [this](QAbstractButton *button, void (MainWindow::*command)()) {
        connect(button, &QAbstractButton::clicked, this, [this, command] {
            RememberFocus();
            (this->*command)();
        });
    };
    onClick(selectStart_, &MainWindow::SelectStartCommand);
    onClick(reset_, &MainWindow::ResetSelections);
    onClick(help_, &MainWindow::ShowHelp);
    onClick(close_, &MainWindow::CloseCommand);
    onClick(folderOption_, &MainWindow::ShowFolderMode);
    onClick(singleFileOption_, &MainWindow::ShowSingleFileMode);
    onClick(csvOption_, &MainWindow::ShowCsvMode);
    // The converted list only displays: a selection is cleared at once.
    connect(converted_, &QListWidget::itemSelectionChanged, this, [this] {
        if (converted_->selectedItems().isEmpty())
            return;
        RememberFocus();
        converted_->clearSelection();
        close_->setFocus(Qt::OtherFocusReason);
    });

    folderOption_->setFocus(Qt::OtherFocusReason);
}

void MainWindow::bindShortcuts()
{
    struct Binding {
        const char *keys;
        std::function<void()> action;
    };
    auto focusAnd = [this](QWidget *control, void (MainWindow::*command)()) {
        return [this, control, command] {
            control->setFocus(Qt::ShortcutFocusReason);
            (this->*command)();
        };
    };
    // An option disabled because the ODBC environment is missing stays out of reach.
    auto option = [this](QRadioButton *button, void (MainWindow::*command)()) {
        return [this, button, command] {
            if (!button->isEnabled())
                return;
            button->setChecked(true);
            button->setFocus(Qt::ShortcutFocusReason);
            (this->*command)();
        };
    };
    const Binding bindings[] = {
        {"Alt+S", focusAnd(selectStart_, &MainWindow::SelectStartCommand)},
        {"Alt+C", focusAnd(close_, &MainWindow::CloseCommand)},
        {"Alt+H", focusAnd(help_, &MainWindow::ShowHelp)},
        {"Alt+R", focusAnd(reset_, &MainWindow::ResetSelections)},
        {"Alt+A", option(folderOption_, &MainWindow::ShowFolderMode)},
        {"Alt+D", option(singleFileOption_, &MainWindow::ShowSingleFileMode)},
        {"Alt+V", option(csvOption_, &MainWindow::ShowCsvMode)},
        {"F1", focusAnd(help_, &MainWindow::ShowHelp)},
    };
    for (const Binding &binding : bindings) {
        auto *shortcut = new QShortcut(QKeySequence(binding.keys), this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, action = binding.action] {
            if (running_)
                return;
            action();
            RememberFocus();
        });
    }
}

QWidget *MainWindow::Control(int id) const
{
    return id >= 0 && id < static_cast<int>(controls_.size()) ? controls_[id] : nullptr;
}

QString MainWindow::StatusText() const
{
    return statusField_->text();
}

void MainWindow::SetStatus(const QString &text)
{
    statusField_->setText(text);
    announceStatus();
}

void MainWindow::announceStatus()
{
    // A hint is written when a control takes the focus, before a screen reader
    // hears of the focus, and speaks the new focus instead. Told again once the
    // focus change has been told.
    QTimer::singleShot(0, statusField_, [field = statusField_] {
        QAccessibleEvent changed(field, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&changed);
    });
}

void MainWindow::OfferOnlyCsvMode()
{
    csvOption_->setChecked(true);
    folderOption_->setEnabled(false);
    singleFileOption_->setEnabled(false);
    ShowCsvMode();
    csvOption_->setFocus(Qt::OtherFocusReason);
}

void MainWindow::RememberFocus()
{
    rememberedFocus_ = -1;
    QWidget *focus = focusWidget();
    for (int id = 0; id < static_cast<int>(controls_.size()); ++id) {
        if (controls_[id] && controls_[id] == focus)
            rememberedFocus_ = id;
    }
}

bool MainWindow::event(QEvent *event)
{
    if (event->type() == QEvent::WindowActivate && rememberedFocus_ >= 0 && controls_[rememberedFocus_])
        controls_[rememberedFocus_]->setFocus(Qt::ActiveWindowFocusReason);
    return QWidget::event(event);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (running_) { // a run is not broken off: the window closes when it has ended
        closeAfterRun_ = true;
        statusField_->setText("The window closes when the conversion run has ended...");
        event->ignore();
        return;
    }
    if (!quit_) {
        showCloseNotice(false);
        quit_ = true;
    }
    event->accept();
}

void MainWindow::ShowMessage(MessageKind, const std::string &title, const std::string &text, MessageIcon icon)
{
    ShowMessageBox(this, QString::fromStdString(title), FromLocal8Bit(text), icon);
}

bool MainWindow::KeepWaiting(WaitKind kind, const std::string &text)
{
    // Another run's log is not waited for: the window stops with the reason.
    if (kind == WaitKind::Log)
        return false;
    if (!waiting_) {
        waiting_ = true;
        overlayText_->setText("\n" + FromLocal8Bit(text) + "\n\nCancel gives up this file and ends the run.");
        waitCancel_->show();
        waitCancel_->setFocus(Qt::OtherFocusReason);
    }
    statusField_->setText(FromLocal8Bit(text));
    // Repainted, and Cancel taken, throughout the wait.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return !cancelled_;
}

void MainWindow::endWaiting()
{
    if (!waiting_)
        return;
    waiting_ = false;
    waitCancel_->hide();
    overlayText_->setText(lineBreaks(kOverlayCaption));
    setFocus(Qt::OtherFocusReason);
}

bool MainWindow::AskYesNo(QuestionKind kind, const std::string &title, const std::string &text, MessageIcon icon,
                          bool defaultYes)
{
    if (kind != QuestionKind::StarSuffix)
        return AskMessageBox(this, QString::fromStdString(title), FromLocal8Bit(text), icon, defaultYes);
    // The suffix question shows v1 values; every other text of the engine holds paths.
    if (fileSuffixAnswer_ != SuffixAnswer::Ask)
        return fileSuffixAnswer_ == SuffixAnswer::Yes;
    bool toEvery = false;
    const bool yes = AskMessageBox(this, QString::fromStdString(title), FromWindows1252(text), icon, defaultYes,
                                   kSuffixAnswerToEvery, &toEvery);
    if (toEvery)
        fileSuffixAnswer_ = yes ? SuffixAnswer::Yes : SuffixAnswer::No;
    return yes;
}

void MainWindow::FileStarted(int)
{
    fileSuffixAnswer_ = SuffixAnswer::Ask;
}

int MainWindow::AvailableCount() const
{
    return available_->topLevelItemCount();
}

std::string MainWindow::AvailableItem(int index) const
{
    return available_->topLevelItem(index)->data(0, Qt::UserRole).toByteArray().toStdString();
}

bool MainWindow::AvailableChecked(int index) const
{
    return available_->topLevelItem(index)->checkState(0) == Qt::Checked;
}

void MainWindow::SetAvailableChecked(int index, bool checked)
{
    available_->topLevelItem(index)->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
}

void MainWindow::AddConvertedLine(const std::string &line)
{
    auto *item = new QListWidgetItem(FromLocal8Bit(line), converted_);
    const std::string fileName = line.substr(line.rfind('/') + 1);
    // A source whose name begins with a dot gives a v2 file whose name does
    // too, which file managers hide.
    item->setToolTip(fileName.rfind('.', 0) == 0
                         ? item->text() + "\nIts v2 data file, " + FromLocal8Bit(TargetName(fileName)) +
                               ", is a hidden file: file managers show it only when they show hidden files."
                         : item->text());
    repaintDuringRun();
}

void MainWindow::EnableConvertedList()
{
    converted_->setEnabled(true);
}

void MainWindow::SetProgress(int percent)
{
    endWaiting();
    if (progress_->value() == percent)
        return;
    progress_->setValue(percent);
    repaintDuringRun();
}

void MainWindow::SetStatusText(const std::string &text)
{
    endWaiting();
    statusField_->setText(FromLocal8Bit(text));
    announceStatus();
    repaintDuringRun();
}

void MainWindow::ClearAvailable()
{
    available_->clear();
}

void MainWindow::AppendAvailable(const std::string &path)
{
    auto *item = new QTreeWidgetItem(available_, {FromLocal8Bit(path)});
    item->setData(0, Qt::UserRole, QByteArray::fromStdString(path));
    item->setToolTip(0, FromLocal8Bit(path)); // the whole path, whose folders the list may shorten
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setCheckState(0, Qt::Checked);
    available_->clearSelection();
}

void MainWindow::repaintDuringRun()
{
    if (!running_)
        return;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (now - lastRepaint_ < kRepaintEveryMs)
        return;
    lastRepaint_ = now;
    // Paint what changed; the run's InputGuard drops every key and click meant
    // for the window, so none acts after the run (a run cannot be interrupted).
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void MainWindow::setSelectCaption(const char *caption, const char *tooltip)
{
    setMnemonicText(selectStart_, caption);
    selectStart_->setToolTip(tooltip);
}
