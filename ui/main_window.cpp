/*
** The main window: its controls at their places and what they show. The
** commands that work it are in commands.cpp. See main_window.h.
*/
#include "main_window.h"

#include "enter_key.h"
#include "file_version.h"
#include "frame_on_top.h"
#include "message_box.h"
#include "path_elision.h"
#include "v2_file.h"
#include "window_texts.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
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

#include <algorithm>
#include <functional>

namespace {

constexpr int kClientWidth = 606;
constexpr int kClientHeight = 370;
constexpr int kStatusBarHeight = 24;
constexpr int kStatusFieldWidth = 420;
/* Milliseconds from the end of a run to the announcement of its outcome while another window is active. */
constexpr int kOutcomeAnnounceDelay = 1000;
/* Milliseconds at least between two tellings of the status text to assistive technology. */
constexpr qint64 kStatusTellInterval = 300;

const char *const kWindowTitle = "CineFiler Data File Conversion Utility";
const char *const kStartupInstruction =
    "Click the 'Select file locations' button below to retrieve the path to your old version 1 data files and the "
    "target location for the converted v2 files...\r\n\r\n"
    "At the dialog window that will appear select the path to old v1 *.MDB data files *AND* the 'target' location "
    "where the converted files will be placed (default target = CineFiler2's 'Data' folder).";
const char *const kOverlayCaption = "\r\n\r\nConversion in process\r\n\r\n<><><><><><>\r\n\r\nDO NOT INTERRUPT!";
/* The overlay's accessible name while it shows the caption (a wait names it by its reason). */
const char *const kOverlayName = "Conversion in process";
/* The lists' focus policy outside a run (during one they take no focus). */
constexpr Qt::FocusPolicy kListFocus = Qt::StrongFocus;

/* A caption with a "&" mnemonic: the letter is underlined, and the window's
   own shortcuts (not the button's) act on it. */
void setMnemonicText(QAbstractButton *button, const QString &text)
{
    button->setText(text);
    button->setShortcut(QKeySequence());
}

/* Assistive technology sees the main window as a window (a plain widget is a
   "filler" to it), and the announcement as a notification, which a screen
   reader speaks when it shows, whichever window is active. */
QAccessibleInterface *mainWindowAccessible(const QString &className, QObject *object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    if (className == QLatin1String("MainWindow"))
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Window);
    if (className == QLatin1String("QWidget") && object->objectName() == QLatin1String("announcement"))
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Notification);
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
        // Text in a box of its own keeps off the box's edges.
        if (auto *label = qobject_cast<QLabel *>(widget))
            label->setMargin(2);
    }
}

} // namespace

MainWindow::MainWindow(const UiFonts &fonts) : fonts_(fonts)
{
    static const bool accessibleAsWindow = (QAccessible::installFactory(mainWindowAccessible), true);
    (void)accessibleAsWindow;
    build();
    PressFocusedButtonOnEnter(this);
}

QSize MainWindow::ClientSize()
{
    return {kClientWidth, kClientHeight};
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

    // Without looks: a screen reader hears of it (see Announce).
    announcement_ = new QWidget(this);
    announcement_->setObjectName("announcement");
    announcement_->setGeometry(0, 0, 1, 1);
    announcement_->hide();

    statusBar_ = new QStatusBar(this);
    statusBar_->setObjectName("statusBar");
    statusBar_->setSizeGripEnabled(false);
    statusBar_->setAccessibleName("Status");
    statusBar_->setGeometry(0, kClientHeight - kStatusBarHeight, kClientWidth, kStatusBarHeight);
    controls_.statusField = new QLabel(kChooseModeStatus, statusBar_);
    controls_.statusField->setObjectName("statusField");
    controls_.statusField->setGeometry(2, 2, kStatusFieldWidth - 2, kStatusBarHeight - 4);
    controls_.statusField->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    controls_.statusField->setAccessibleName(kChooseModeStatus);
    statusTell_.setSingleShot(true);
    connect(&statusTell_, &QTimer::timeout, this, &MainWindow::tellStatus);
    statusTold_.start();

    auto place = [this](QWidget *control, int id, int x, int y, int w, int h) {
        control->setObjectName(QString("control%1").arg(id));
        control->setGeometry(x, y, w, h);
        byId_[id] = control;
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
    controls_.folderOption = new QRadioButton(frame);
    setMnemonicText(controls_.folderOption, "&All available v1 files in a selected path");
    controls_.folderOption->setToolTip("Convert all available CineFiler v1 data files located in the path you select");
    placeInFrame(controls_.folderOption, kFolderOption, 27, 49, 200, 17);
    controls_.singleFileOption = new QRadioButton(frame);
    setMnemonicText(controls_.singleFileOption, "Single v1 &data file");
    controls_.singleFileOption->setToolTip("Select and convert a single version 1 data file to the version 2 format");
    placeInFrame(controls_.singleFileOption, kSingleFileOption, 270, 49, 150, 17);
    controls_.csvOption = new QRadioButton(frame);
    setMnemonicText(controls_.csvOption, "Convert Data from CS&V file");
    controls_.csvOption->setToolTip("Select and convert a single version 1 exported CSV file to the version 2 format");
    placeInFrame(controls_.csvOption, kCsvOption, 425, 49, 150, 17);
    controls_.folderOption->setChecked(true);
    auto *radioStyle = new CompactRadioStyle;
    radioStyle->setParent(this);
    for (QRadioButton *option : {controls_.folderOption, controls_.singleFileOption, controls_.csvOption}) {
        option->setStyle(radioStyle);
        // On a dark desktop palette a dark circle on the dark window all but
        // vanishes: the circles are light, their mark dark, as on a light one.
        if (option->palette().color(QPalette::Window).lightness() < 128) {
            setColours(option, QPalette::Base, QColor(240, 240, 240));
            setColours(option, QPalette::Text, QColor(0, 0, 0));
        }
    }

    controls_.completeLabel = new QLabel("CONVERSION COMPLETE!", this);
    controls_.completeLabel->setAlignment(Qt::AlignCenter);
    controls_.completeLabel->setFont(fonts_.button);
    setTextColour(controls_.completeLabel, QColor(128, 0, 0));
    place(controls_.completeLabel, kCompleteLabel, 10, 90, 280, 16);
    controls_.completeLabel->hide();

    controls_.instruction = new QLabel(lineBreaks(kStartupInstruction), this);
    controls_.instruction->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    controls_.instruction->setWordWrap(true);
    controls_.instruction->setFont(fonts_.text);
    setTextColour(controls_.instruction, QColor(128, 0, 0));
    place(controls_.instruction, kInstructionText, 10, 110, 280, 154);

    controls_.overlay = new QFrame(this);
    controls_.overlay->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    controls_.overlay->setLineWidth(1);
    controls_.overlay->setAutoFillBackground(true);
    controls_.overlay->setAccessibleName(kOverlayName);
    // A light grey whatever the desktop's palette: the dark-red text on it keeps its contrast.
    setColours(controls_.overlay, QPalette::Window, QColor(212, 212, 212));
    place(controls_.overlay, kOverlay, 10, 90, 280, 174);
    controls_.overlayText = new QLabel(lineBreaks(kOverlayCaption), controls_.overlay);
    controls_.overlayText->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    controls_.overlayText->setWordWrap(true);
    controls_.overlayText->setFont(fonts_.header);
    setColours(controls_.overlayText, QPalette::WindowText, QColor(128, 0, 0));
    place(controls_.overlayText, kOverlayText, 10, 11, 255, 149);
    // While the run waits for something outside the program, the overlay says
    // what, and this gives up the file being converted and ends the run.
    controls_.waitCancel = new QPushButton("&Cancel", controls_.overlay);
    controls_.waitCancel->setObjectName("waitCancel");
    controls_.waitCancel->setFont(fonts_.text);
    controls_.waitCancel->setGeometry(100, 140, 80, 24);
    controls_.waitCancel->setToolTip("Give up the file being converted (the target stays as it is) and end the run");
    controls_.waitCancel->hide();
    controls_.overlay->hide();

    controls_.available = new QTreeWidget(this);
    controls_.available->setFocusPolicy(kListFocus);
    controls_.available->setColumnCount(1);
    controls_.available->setHeaderLabels({"Available CineFiler v1 Data Files"});
    controls_.available->header()->setStretchLastSection(false);
    controls_.available->setColumnWidth(0, 259);
    controls_.available->setRootIsDecorated(false);
    controls_.available->setSelectionMode(QAbstractItemView::SingleSelection);
    controls_.available->setSelectionBehavior(QAbstractItemView::SelectRows);
    controls_.available->header()->setSectionsClickable(false);
    controls_.available->setSortingEnabled(false);
    // The file names, the one thing the ready text asks to check, stay whole.
    controls_.available->setItemDelegate(new PathElidingDelegate(controls_.available));
    controls_.available->setAccessibleName("Available CineFiler v1 Data Files");
    place(controls_.available, kAvailableList, 310, 90, 280, 117);

    auto *convertedLabel = new QLabel(" Data Files converted during this session:", this);
    place(convertedLabel, kConvertedLabel, 310, 216, 280, 16);

    controls_.converted = new QListWidget(this);
    controls_.converted->setFocusPolicy(kListFocus);
    controls_.converted->setAutoFillBackground(true);
    QPalette listPalette = controls_.converted->palette();
    listPalette.setColor(QPalette::Base, palette().color(QPalette::Button));
    controls_.converted->setPalette(listPalette);
    controls_.converted->setEnabled(false);
    controls_.converted->setItemDelegate(new PathElidingDelegate(controls_.converted));
    convertedLabel->setBuddy(controls_.converted);
    controls_.converted->setAccessibleName("Data Files converted during this session");
    place(controls_.converted, kConvertedList, 309, 233, 280, 100);
    for (QFrame *list : std::initializer_list<QFrame *>{controls_.available, controls_.converted})
        KeepFrameOnTop(list);

    controls_.selectStart = new QPushButton(this);
    controls_.selectStart->setFont(fonts_.button);
    place(controls_.selectStart, kSelectStartButton, 67, 274, 162, 24);
    SetSelectCaption("&Select file locations", " Select the locations for the old and new (converted) files ");
    // The three buttons of the bottom row, 80 by 24 pixels each.
    auto rowButton = [&](const char *caption, const char *tooltip, int id, int x) {
        auto *button = new QPushButton(this);
        setMnemonicText(button, caption);
        button->setFont(fonts_.button);
        button->setToolTip(tooltip);
        place(button, id, x, 309, 80, 24);
        return button;
    };
    controls_.reset = rowButton("&Reset", " Reset all selections and start over ", kResetButton, 10);
    controls_.help = rowButton("&Help", " Display help for converting files ", kHelpButton, 110);
    controls_.close = rowButton("&Close", " Cancel any pending conversion and exit the program ", kCloseButton, 210);

    controls_.progress = new QProgressBar(statusBar_);
    controls_.progress->setRange(0, 100);
    controls_.progress->setValue(0);
    controls_.progress->setTextVisible(false);
    controls_.progress->setAccessibleName("Progress of the file being converted");
    place(controls_.progress, kProgressBar, 432, 4, 160, 16);

    // The converted list only displays: a selection is cleared at once.
    connect(controls_.converted, &QListWidget::itemSelectionChanged, this, [this] {
        if (controls_.converted->selectedItems().isEmpty())
            return;
        RememberFocus();
        controls_.converted->clearSelection();
        controls_.close->setFocus(Qt::OtherFocusReason);
    });

    controls_.folderOption->setFocus(Qt::OtherFocusReason);
    bindRequests();
    progressPause_.setSingleShot(true);
    connect(&progressPause_, &QTimer::timeout, this, [this] { showWantedProgress(); });
}

void MainWindow::bindRequests()
{
    // A click remembers the focus, then asks; a key gives its control the
    // focus, asks, and remembers the focus the command left. An option's key
    // checks it; a greyed control's key asks nothing (during a run all are).
    auto bind = [this](QAbstractButton *control, std::initializer_list<const char *> keys,
                       const std::function<void()> &ask) {
        connect(control, &QAbstractButton::clicked, this, [this, ask] {
            RememberFocus();
            ask();
        });
        for (const char *key : keys) {
            auto *shortcut = new QShortcut(QKeySequence(key), this);
            shortcut->setContext(Qt::WindowShortcut);
            connect(shortcut, &QShortcut::activated, this, [this, control, ask] {
                if (!control->isEnabled())
                    return;
                if (control->isCheckable())
                    control->setChecked(true);
                control->setFocus(Qt::ShortcutFocusReason);
                ask();
                RememberFocus();
            });
        }
    };
    bind(controls_.selectStart, {"Alt+S"}, [this] { emit SelectStartAsked(); });
    bind(controls_.close, {"Alt+C"}, [this] { emit CloseAsked(); });
    bind(controls_.help, {"Alt+H", "F1"}, [this] { emit HelpAsked(); });
    bind(controls_.reset, {"Alt+R"}, [this] { emit ResetAsked(); });
    bind(controls_.folderOption, {"Alt+A"}, [this] { emit ModeAsked(ConversionMode::Folder); });
    bind(controls_.singleFileOption, {"Alt+D"}, [this] { emit ModeAsked(ConversionMode::SingleFile); });
    bind(controls_.csvOption, {"Alt+V"}, [this] { emit ModeAsked(ConversionMode::Csv); });
    connect(controls_.waitCancel, &QPushButton::clicked, this, &MainWindow::WaitCancelAsked);
}

QWidget *MainWindow::Control(int id) const
{
    return id >= 0 && id < static_cast<int>(byId_.size()) ? byId_[id] : nullptr;
}

QString MainWindow::StatusText() const
{
    return controls_.statusField->text();
}

void MainWindow::SetStatus(const QString &text)
{
    if (statusHeld_ && RunShown())
        return;
    controls_.statusField->setText(text);
    // A hint is written when a control takes the focus, before a screen reader
    // hears of the focus: the new text is told once the focus change has been
    // told. And at most about three times a second: a run changes it for each
    // file, and a screen reader that falls far behind drops events, the
    // run's outcome among them.
    // While another window is active, no screen reader speaks it: told when
    // the focus comes back, with the focus.
    if (!statusTell_.isActive() && isActiveWindow())
        statusTell_.start(std::max<qint64>(0, kStatusTellInterval - statusTold_.elapsed()));
}

void MainWindow::tellStatus()
{
    // Its own name, not its text: a label whose text changes tells each change.
    if (controls_.statusField->accessibleName() != controls_.statusField->text())
        controls_.statusField->setAccessibleName(controls_.statusField->text()); // tells assistive technology
    statusTold_.restart();
}

void MainWindow::HoldStatusUntilRunEnds(const QString &text)
{
    SetStatus(text);
    statusHeld_ = true;
}

void MainWindow::Announce(const QString &text)
{
    announcement_->hide();
    announcement_->setAccessibleName(text);
    announcement_->show();
}

bool MainWindow::RunShown() const
{
    return !controls_.overlay->isHidden();
}

void MainWindow::RememberFocus()
{
    rememberedFocus_ = -1;
    QWidget *focus = focusWidget();
    for (int id = 0; id < static_cast<int>(byId_.size()); ++id) {
        if (byId_[id] && byId_[id] == focus)
            rememberedFocus_ = id;
    }
}

bool MainWindow::event(QEvent *event)
{
    if (event->type() == QEvent::WindowActivate && rememberedFocus_ >= 0 && byId_[rememberedFocus_])
        byId_[rememberedFocus_]->setFocus(Qt::ActiveWindowFocusReason);
    return QWidget::event(event);
}

void MainWindow::FocusButton(WindowButton button)
{
    QPushButton *control = button == WindowButton::SelectStart ? controls_.selectStart
                           : button == WindowButton::Help      ? controls_.help
                                                               : controls_.close;
    control->setFocus(Qt::OtherFocusReason);
}

ConversionMode MainWindow::CheckedMode() const
{
    return controls_.csvOption->isChecked()          ? ConversionMode::Csv
           : controls_.singleFileOption->isChecked() ? ConversionMode::SingleFile
                                                     : ConversionMode::Folder;
}

void MainWindow::CheckMode(ConversionMode mode)
{
    QRadioButton *option = mode == ConversionMode::Csv          ? controls_.csvOption
                           : mode == ConversionMode::SingleFile ? controls_.singleFileOption
                                                                : controls_.folderOption;
    option->setFocus(Qt::OtherFocusReason);
    option->setChecked(true);
}

void MainWindow::OfferOnlyCsvMode()
{
    accessModesOffered_ = false;
    controls_.folderOption->setEnabled(false);
    controls_.singleFileOption->setEnabled(false);
    CheckMode(ConversionMode::Csv);
}

void MainWindow::ShowInstruction(const QString &text)
{
    controls_.instruction->setToolTip(QString());
    controls_.instruction->setText(text);
}

void MainWindow::HideCompleteNote()
{
    controls_.completeLabel->hide();
}

void MainWindow::ShowProgress(int percent)
{
    progressWanted_ = percent;
    if (!progressPause_.isActive())
        showWantedProgress();
}

void MainWindow::showWantedProgress()
{
    if (controls_.progress->value() == progressWanted_)
        return;
    controls_.progress->setValue(progressWanted_);
    // Assistive technology is told of every value the bar takes; a run of
    // many small files would move it hundreds of times a second, and a
    // screen reader falls seconds behind. A new value waits out 100 ms, a
    // second while another window is active: a screen reader asks the busy
    // program about each event, one a few tenths of a second, and one that
    // falls 100 events behind drops the run's outcome when it comes.
    progressPause_.start(isActiveWindow() ? 100 : 1000);
}

void MainWindow::ShowRunUnderWay()
{
    standingOutcome_.clear();
    controls_.overlay->show();
    controls_.overlay->raise();
    // The focus leaves the Start button for the window itself: disabling the
    // focused button would hand it (and its hint) to Help.
    setFocus(Qt::OtherFocusReason);
    // Help and the mode options take no input during a run either: they look it.
    for (QWidget *control : std::initializer_list<QWidget *>{controls_.selectStart, controls_.reset, controls_.close,
                                                             controls_.help, controls_.folderOption,
                                                             controls_.singleFileOption, controls_.csvOption})
        control->setEnabled(false);
    // A click during the run would give the lists the focus (and their hint):
    // they take none until it ends.
    controls_.available->setFocusPolicy(Qt::NoFocus);
    controls_.converted->setFocusPolicy(Qt::NoFocus);
}

void MainWindow::ShowRunEnded(const QString &outcome, const QString &instruction, bool complete)
{
    statusHeld_ = false;
    controls_.available->setFocusPolicy(kListFocus);
    controls_.converted->setFocusPolicy(kListFocus);
    for (QWidget *control : std::initializer_list<QWidget *>{controls_.selectStart, controls_.reset, controls_.close,
                                                             controls_.help, controls_.csvOption})
        control->setEnabled(true);
    controls_.folderOption->setEnabled(accessModesOffered_);
    controls_.singleFileOption->setEnabled(accessModesOffered_);
    progressPause_.stop();
    progressWanted_ = 0;
    controls_.progress->setValue(0);
    controls_.instruction->setFont(fonts_.text);
    ShowInstruction(instruction);
    controls_.completeLabel->setVisible(complete);
    controls_.converted->setEnabled(controls_.converted->count() > 0);
    controls_.overlay->hide(); // the run is no longer shown
    // All of it painted anew: under a scale that is not a whole number, the
    // overlay's edge falls inside a screen pixel that hiding it leaves as it was.
    update();
    controls_.close->setFocus(Qt::OtherFocusReason);
    RememberFocus(); // activation after a message box must not take it back to Start
    // The run's outcome, not the hint of the control that took the focus; a
    // screen reader speaks it with Close, whose description it is until the
    // focus next arrives there (the reader asks once this turn has ended).
    SetStatus(outcome);
    controls_.close->setAccessibleDescription(outcome);
    standingOutcome_ = outcome;
    // While another window is active: announced once a screen reader has had
    // a second for the run's last changes (one that falls 100 events behind
    // drops it), unless the user is back by then and hears it with Close.
    if (!isActiveWindow())
        QTimer::singleShot(kOutcomeAnnounceDelay, this, [this, outcome] {
            if (!isActiveWindow() && standingOutcome_ == outcome && !RunShown())
                Announce(outcome);
        });
}

void MainWindow::ClearLists()
{
    controls_.available->clear();
    controls_.converted->clear();
}

void MainWindow::RemoveAvailable(std::vector<int> indexes)
{
    // From the last: each index stays valid while the ones after it go.
    std::sort(indexes.rbegin(), indexes.rend());
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
    for (int index : indexes)
        delete controls_.available->takeTopLevelItem(index);
}

int MainWindow::AvailableCount() const
{
    return controls_.available->topLevelItemCount();
}

std::string MainWindow::AvailableItem(int index) const
{
    return controls_.available->topLevelItem(index)->data(0, Qt::UserRole).toByteArray().toStdString();
}

bool MainWindow::AvailableChecked(int index) const
{
    return controls_.available->topLevelItem(index)->checkState(0) == Qt::Checked;
}

void MainWindow::SetAvailableChecked(int index, bool checked)
{
    controls_.available->topLevelItem(index)->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
}

void MainWindow::AddConvertedLine(const std::string &line)
{
    auto *item = new QListWidgetItem(FromLocal8Bit(line), controls_.converted);
    const std::string fileName = FileNameOf(line);
    // A source whose name begins with a dot gives a v2 file whose name does
    // too, which file managers hide.
    item->setToolTip(fileName.rfind('.', 0) == 0
                         ? item->text() + "\nIts v2 data file, " + FromLocal8Bit(TargetName(fileName)) +
                               ", is a hidden file: file managers show it only when they show hidden files."
                         : item->text());
}

void MainWindow::EnableConvertedList()
{
    controls_.converted->setEnabled(true);
}

void MainWindow::ClearAvailable()
{
    controls_.available->clear();
}

void MainWindow::AppendAvailable(const std::string &path)
{
    auto *item = new QTreeWidgetItem(controls_.available, {FromLocal8Bit(path)});
    item->setData(0, Qt::UserRole, QByteArray::fromStdString(path));
    item->setToolTip(0, FromLocal8Bit(path)); // the whole path, whose folders the list may shorten
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setCheckState(0, Qt::Checked);
    controls_.available->clearSelection();
}

void MainWindow::SetSelectCaption(const char *caption, const char *tooltip)
{
    setMnemonicText(controls_.selectStart, caption);
    controls_.selectStart->setToolTip(tooltip);
}

void MainWindow::ShowModeScreen(const char *columnTitle, const char *caption, const char *tooltip,
                                const QString &instruction)
{
    controls_.instruction->clear();
    controls_.instruction->hide();
    controls_.available->setHeaderLabels({columnTitle});
    controls_.available->setAccessibleName(columnTitle);
    SetSelectCaption(caption, tooltip);
    ShowInstruction(instruction);
    controls_.instruction->show();
    HideCompleteNote();
}

void MainWindow::ShowReadyText(const QString &folder, bool oneFile, bool folderMode)
{
    auto text = [&](const QString &shownFolder) {
        QString ready = QString("The 'available' *.MDB data ") + (oneFile ? "file" : "files") +
                        " shown in the list box on the right will be converted to the new format and structure "
                        "used by version 2 of CineFiler.  (If you have not already backed up these files you should "
                        "do so BEFORE proceeding with this conversion.)\n\nConverted files will be placed in the "
                        "following folder: '" +
                        shownFolder + "'";
        if (folderMode)
            ready += "\n\n*** UNCHECK any file(s) you DO NOT want to convert at this time.";
        return ready;
    };
    // A folder that fits a line of its own goes to the next line whole (the
    // line breaker would break after a "/" or "-": word joiners bind it); a
    // longer one wraps before its separators (a zero-width space before each
    // "/" but the first), never between the quote and the path; one too long
    // even so loses its middle, and the whole text is the label's tooltip.
    const QChar breakHere(0x200B);
    const int lineWidth = controls_.instruction->contentsRect().width();
    auto wrappable = [&](QString path) {
        if (controls_.instruction->fontMetrics().horizontalAdvance("'" + path + "'") <= lineWidth) {
            QString whole; // a word joiner between characters: no break after a "/" or "-"
            for (const QChar c : path) {
                if (!whole.isEmpty() && !whole.back().isHighSurrogate())
                    whole += QChar(0x2060);
                whole += c;
            }
            return whole;
        }
        path.replace("/", QString(breakHere) + "/");
        return path.startsWith(breakHere) ? path.mid(1) : path;
    };
    auto fits = [&](const QString &candidate) {
        const QRect room = controls_.instruction->contentsRect();
        return controls_.instruction->fontMetrics()
                   .boundingRect(QRect(0, 0, room.width(), 100000), Qt::TextWordWrap, candidate)
                   .height() <= room.height();
    };
    QString display = text(wrappable(folder));
    for (int keep = folder.size() - 1; !fits(display) && keep > 8; keep -= 4)
        display = text(wrappable(folder.left(keep / 2)) + QString(QChar(0x2026)) +
                       wrappable(folder.right(keep - keep / 2)));
    controls_.instruction->setText(display);
    // As rich text the tooltip wraps to a readable width instead of one long line.
    controls_.instruction->setToolTip(display == text(wrappable(folder))
                                 ? QString()
                                 : "<p>" + text(folder).toHtmlEscaped().replace("\n", "<br>") + "</p>");
}

void MainWindow::ShowWait(const QString &text)
{
    if (StatusText() != text)
        SetStatus(text);
    if (!controls_.waitCancel->isHidden())
        return;
    controls_.overlayText->setText("\n" + text + "\n\nCancel gives up this file and ends the run.");
    // Named by what it shows; the wait's reason is spoken with Cancel, which takes the focus.
    controls_.overlay->setAccessibleName(text);
    controls_.waitCancel->setAccessibleDescription(text + " Cancel gives up this file and ends the run.");
    controls_.waitCancel->show();
    controls_.waitCancel->setFocus(Qt::OtherFocusReason);
}

void MainWindow::EndWait()
{
    if (controls_.waitCancel->isHidden())
        return;
    controls_.waitCancel->hide();
    controls_.overlayText->setText(lineBreaks(kOverlayCaption));
    controls_.overlay->setAccessibleName(kOverlayName);
    setFocus(Qt::OtherFocusReason);
}
