/*
** The path selection dialog and the two selection operations. See path_dialog.h.
*/
#include "path_dialog.h"

#include "enter_key.h"
#include "entry_model.h"
#include "frame_on_top.h"
#include "message_box.h"
#include "path_elision.h"
#include "settings.h"
#include "source_listing.h"
#include "ui_fonts.h"
#include "v1_locations.h"
#include "file_system.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileIconProvider>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QStyle>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTimer>
#include <QTreeView>

#include <sys/stat.h>

#include <algorithm>

namespace {

const char *const kTryAgain = "\r\n\r\nPlease try again (or click Cancel to close this window).";

std::string homeFolder()
{
    std::string home = ToLocal8Bit(QDir::homePath());
    if (home.empty() || home.back() != '/')
        home += '/';
    return home;
}

std::string trimmed(const std::string &text)
{
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

/* Scrolls the tree sideways as little as it takes to show the whole name of the
   entry at `index` (from its parent's branch line, when the name is wider than
   the tree): at its left edge, with the top-level entries, whenever the name
   fits there. */
void showNameOf(QTreeView *tree, const QModelIndex &index)
{
    QScrollBar *sideways = tree->horizontalScrollBar();
    const QRect item = tree->visualRect(index);
    const int icon = tree->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, tree);
    const int margins = 2 * tree->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, tree) + 8;
    const int start = sideways->value() + item.left() - tree->indentation();
    const int end = sideways->value() + item.left() + icon + margins +
                    tree->fontMetrics().horizontalAdvance(index.data().toString());
    sideways->setValue(std::min(start, std::max(0, end - tree->viewport()->width())));
}

/* True when a component of the path (after the first "/") begins with a dot. */
bool insideHiddenFolder(const std::string &path)
{
    return path.find("/.") != std::string::npos;
}

/* The v1 data files of `folder` as the dialog shows them: hidden ones (".x.mdb")
   only while hidden entries are shown (Ctrl+H). False when it cannot be listed,
   with the system's reason in `why`. */
bool ListShownSources(const std::string &folder, bool hiddenShown, std::vector<std::string> &names, std::string &why)
{
    if (!ListSources(folder, "MDB", names, why))
        return false;
    if (!hiddenShown)
        names.erase(std::remove_if(names.begin(), names.end(), [](const std::string &n) { return n[0] == '.'; }),
                    names.end());
    return true;
}

/*
** A tree over `model` that opens at `startPath`: the folder (or file) is
** selected, the folders to it and the folder itself are opened, and it is
** scrolled into view. The context menu's "Show hidden folders" (also Ctrl+H)
** shows or hides hidden entries; a start path inside a hidden folder shows
** them from the start. Names wider than the tree scroll sideways, and every
** move keeps the selected entry's name in view.
*/
QTreeView *makeTree(QWidget *parent, EntryModel *model, const std::string &startPath)
{
    auto *tree = new QTreeView(parent);
    KeepFrameOnTop(tree);
    model->SetHiddenShown(insideHiddenFolder(startPath));
    tree->setModel(model);
    tree->setHeaderHidden(true);
    tree->header()->setStretchLastSection(false);
    tree->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    tree->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    tree->setSelectionMode(QAbstractItemView::SingleSelection);
    // The chosen entry stays as clearly marked when the focus is in the other tree.
    QPalette marks = tree->palette();
    for (QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText})
        marks.setColor(QPalette::Inactive, role, marks.color(QPalette::Active, role));
    tree->setPalette(marks);

    // Selected, opened and in view at once (the model lists what it needs
    // now), and in view again once the dialog is laid out.
    const auto choose = [tree, model](const QModelIndex &index) {
        if (!index.isValid())
            return;
        for (QModelIndex up = index.parent(); up.isValid(); up = up.parent())
            tree->expand(up);
        if (model->IsFolder(index))
            tree->expand(index);
        tree->setCurrentIndex(index);
        tree->scrollTo(index, QAbstractItemView::PositionAtCenter);
    };
    const QPersistentModelIndex start = model->Index(startPath);
    choose(start);
    QTimer::singleShot(0, tree, [tree, start] {
        if (start.isValid() && tree->currentIndex() == start) {
            tree->scrollTo(start, QAbstractItemView::PositionAtCenter);
            showNameOf(tree, start);
        }
    });
    // The tree's own scroll after a move goes to its left edge, where a deep
    // entry's name is out of sight: the name comes back into view after it.
    QObject::connect(tree->selectionModel(), &QItemSelectionModel::currentChanged, tree,
                     [tree](const QModelIndex &current) {
                         QTimer::singleShot(0, tree, [tree, moved = QPersistentModelIndex(current)] {
                             if (moved.isValid() && tree->currentIndex() == moved)
                                 showNameOf(tree, moved);
                         });
                     });
    // Hidden folders (a Wine prefix made by a helper tool, say) through the
    // context menu, or Ctrl+H.
    auto *hidden = new QAction("Show &hidden folders", tree);
    hidden->setObjectName("showHidden");
    hidden->setCheckable(true);
    hidden->setChecked(model->HiddenShown());
    hidden->setShortcut(QKeySequence("Ctrl+H"));
    hidden->setShortcutContext(Qt::WidgetShortcut);
    tree->addAction(hidden);
    tree->setContextMenuPolicy(Qt::ActionsContextMenu);
    QObject::connect(hidden, &QAction::toggled, tree, [model, choose, tree](bool shown) {
        std::string current = model->Path(tree->currentIndex());
        model->SetHiddenShown(shown);
        // An entry hidden again is no longer chosen: the folder above its first
        // hidden part is.
        const std::size_t hiddenPart = current.find("/.");
        if (!shown && hiddenPart != std::string::npos)
            current = hiddenPart == 0 ? std::string("/") : current.substr(0, hiddenPart);
        choose(model->Index(current));
    });
    // F5 (and the context menu) lists every folder anew; so does a change in
    // the folder of the chosen entry or in the folder above it (a folder made
    // while the dialog is open, say), which the tree watches.
    auto *again = new QAction("&List the folders anew", tree);
    again->setObjectName("listAnew");
    again->setShortcut(QKeySequence(Qt::Key_F5));
    again->setShortcutContext(Qt::WidgetShortcut);
    tree->addAction(again);
    const auto listAnew = [model, choose, tree] {
        std::string current = model->Path(tree->currentIndex());
        model->ListAnew();
        // An entry gone meanwhile (a USB stick pulled out, say): the nearest
        // folder above it that is still there is chosen, and shown as chosen.
        QModelIndex index = model->Index(current);
        while (!index.isValid() && current.size() > 1) {
            current = FolderOf(current.substr(0, current.find_last_not_of('/') + 1));
            index = model->Index(current.empty() ? "/" : current);
        }
        choose(index);
    };
    QObject::connect(again, &QAction::triggered, tree, listAnew);
    auto *watcher = new QFileSystemWatcher(tree);
    // Once for a burst of changes, 300 ms after the first.
    auto *due = new QTimer(tree);
    due->setSingleShot(true);
    due->setInterval(300);
    QObject::connect(due, &QTimer::timeout, again, &QAction::trigger);
    QObject::connect(watcher, &QFileSystemWatcher::directoryChanged, due, [due] {
        if (!due->isActive())
            due->start();
    });
    QObject::connect(tree->selectionModel(), &QItemSelectionModel::currentChanged, watcher,
                     [model, watcher](const QModelIndex &current) {
                         if (!watcher->directories().isEmpty())
                             watcher->removePaths(watcher->directories());
                         std::string folder = model->Path(current);
                         if (!model->IsFolder(current))
                             folder = folder.substr(0, folder.find_last_of('/') + 1);
                         for (int level = 0; level < 2 && !folder.empty(); ++level) {
                             watcher->addPath(QFile::decodeName(QByteArray::fromStdString(folder)));
                             const std::size_t end = folder.find_last_not_of('/');
                             if (end == std::string::npos)
                                 break;
                             folder = folder.substr(0, folder.find_last_of('/', end) + 1);
                         }
                     });
    return tree;
}

/* Shows `path` in a path field: whole when its lines fit, else shortened in
   the middle with an ellipsis; the whole path in its tooltip. */
void showPath(QLabel *field, const QString &path)
{
    const QRect room = field->contentsRect();
    const QFontMetrics metrics(field->font());
    field->setText(FitPathInLines(path, metrics, room.width() - 2, std::max(1, room.height() / metrics.lineSpacing())));
    field->setToolTip(path);
}

QLabel *makePathField(QWidget *parent, const UiFonts &fonts)
{
    auto *field = new QLabel(parent);
    field->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    field->setFont(fonts.small);
    field->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    field->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return field;
}

void name(QWidget *widget, int id)
{
    widget->setObjectName(QString("control%1").arg(id));
}

} // namespace

std::string DefaultSourceFolder(const SharedValues &values)
{
    const std::string home = homeFolder();
    if (!values.lastSourceFolder.empty() && IsFolder(values.lastSourceFolder))
        return values.lastSourceFolder;
    // Gone (a USB stick, say), or never chosen: the next place v1 data is kept.
    const std::string oldData = OldDataFolder(home);
    if (!oldData.empty())
        return oldData;
    // The installation folder: the setting, else what v1's installer left in the Wine registry.
    std::string installed = V1InstallFolderSetting();
    if (trimmed(installed).empty())
        installed = WineInstallFolder(WinePrefix(home));
    if (trimmed(installed).empty() || !IsFolder(installed))
        return home;
    const std::string data = FindFolderIgnoringCase(installed, "Data");
    return data.empty() ? installed + "/" : data;
}

std::string DefaultTargetFolder(const SharedValues &values)
{
    if (!values.lastTargetFolder.empty() && IsFolder(values.lastTargetFolder))
        return values.lastTargetFolder;
    // By bytes: the working folder's name need not be UTF-8.
    const std::string data = FindFolderIgnoringCase(values.workingFolder.empty() ? "/" : values.workingFolder, "data");
    return data.empty() ? values.workingFolder + "/" : data;
}

PathDialog::PathDialog(QWidget *owner, SharedValues &values, const UiFonts &fonts, bool csv)
    : QDialog(owner), values_(values), csv_(csv)
{
    const bool folderMode = values.selectionStep == 0;
    setObjectName("control1000");
    setFont(fonts.text); // as the main window: a desktop theme's font does not undo the layout

    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    setWindowTitle(" Paths for CineFiler data file Conversion");
    setFixedSize(482, 224);
    setModal(true);

    // The single-file dialog opens at the file accepted last, when it is still
    // there and of this mode's kind.
    struct stat info;
    const bool lastFileFits = !folderMode && stat(values.lastSourceFile.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
                              UpperExtension(values.lastSourceFile) == (csv ? "TXT" : "MDB");
    const std::string defaultSource = lastFileFits ? values.lastSourceFile : DefaultSourceFolder(values);
    const std::string defaultTarget = DefaultTargetFolder(values);

    // Controls in the order they are made, positions in the dialog's client area.
    auto *sourceFrame = new QGroupBox(
        folderMode ? "Path &to old *.MDB file(s):" : (csv ? "Path &to v1 CSV *.TXT file:" : "Path &to v1 *.MDB file:"),
        this);
    name(sourceFrame, 1001);
    sourceFrame->setGeometry(7, 2, 221, 216);
    sourceField_ = makePathField(sourceFrame, fonts);
    name(sourceField_, 1002);
    sourceField_->setGeometry(16 - 7, 18 - 2, 200, 31);

    sourceModel_ = folderMode ? new EntryModel(this, EntryModel::Shows::Folders)
                              : new EntryModel(this, EntryModel::Shows::FoldersAndFiles, csv ? "TXT" : "MDB");
    sourceTree_ = makeTree(sourceFrame, sourceModel_, defaultSource);
    name(sourceTree_, 1004);
    sourceTree_->setAccessibleName(QString(sourceFrame->title()).remove('&'));
    sourceTree_->setGeometry(16 - 7, 53 - 2, 200, folderMode ? 100 : 159);

    auto *previewLabel = new QLabel("*.MDB files in selected folder:", sourceFrame);
    name(previewLabel, 1005);
    previewLabel->setFont(fonts.small);
    previewLabel->setGeometry(16 - 7, 155 - 2, 200, 14);
    previewModel_ = new QStandardItemModel(this);
    preview_ = new QListView(sourceFrame);
    KeepFrameOnTop(preview_);
    name(preview_, 1006);
    preview_->setModel(previewModel_);
    preview_->setAccessibleName(previewLabel->text());
    preview_->setViewMode(QListView::ListMode);
    // Read-only, and reachable by Tab, so that a screen reader's user hears
    // which files Okay will list.
    preview_->setFocusPolicy(Qt::TabFocus);
    preview_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    preview_->setGeometry(16 - 7, 169 - 2, 200, 43);
    // One name a line, each as wide as the list (its scroll bar aside): a name
    // too long for it loses its middle, as in the other lists, so that
    // "…_part_one.mdb" and "…_part_two.mdb" stay apart.
    preview_->setTextElideMode(Qt::ElideMiddle);
    preview_->setUniformItemSizes(true);
    preview_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    const int icon = preview_->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, preview_);
    const int scrollBar = preview_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, preview_);
    // Two whole lines fill the list's height: no third one shows in part.
    const int inside = preview_->height() - 2 * preview_->frameWidth();
    preview_->setGridSize(QSize(preview_->width() - 2 * preview_->frameWidth() - scrollBar - 1,
                                std::max(std::max(icon, QFontMetrics(preview_->font()).height()) + 2, inside / 2)));
    preview_->viewport()->installEventFilter(this);
    preview_->installEventFilter(this);
    previewLabel->setVisible(folderMode);
    preview_->setVisible(folderMode);

    auto *targetFrame = new QGroupBox("Path &for converted file(s):", this);
    name(targetFrame, 1007);
    targetFrame->setGeometry(251, 2, 221, 159);
    targetField_ = makePathField(targetFrame, fonts);
    name(targetField_, 1003);
    targetField_->setGeometry(262 - 251, 18 - 2, 200, 31);
    targetModel_ = new EntryModel(this, EntryModel::Shows::Folders);
    targetTree_ = makeTree(targetFrame, targetModel_, defaultTarget);
    name(targetTree_, 1008);
    targetTree_->setAccessibleName(QString(targetFrame->title()).remove('&'));
    targetTree_->setGeometry(262 - 251, 53 - 2, 200, 100);

    auto *okay = new QPushButton("&Okay", this);
    name(okay, 1009);
    okay->setToolTip("Accept current selections and close this window");
    okay->setGeometry(262, 169, 200, 20);
    okay->setAutoDefault(false);
    auto *cancel = new QPushButton("&Cancel", this);
    name(cancel, 1010);
    cancel->setToolTip("Discard all selections and close this window");
    cancel->setGeometry(262, 197, 200, 20);
    cancel->setAutoDefault(false);
    connect(okay, &QPushButton::clicked, this, &PathDialog::okay);
    connect(cancel, &QPushButton::clicked, this, &PathDialog::cancel);

    // Okay is the default button (Enter in a tree presses it) while the choice
    // is valid; the source folder is listed only when the source changes.
    auto offerOkay = [this, okay] {
        const std::string target = TargetTreePath();
        okay->setDefault(sourceValid_ && !target.empty() && IsFolder(target));
    };
    auto showSource = [this, folderMode, offerOkay] {
        const std::string path = SourceTreePath();
        showPath(sourceField_, FromLocal8Bit(path));
        sourceTree_->setAccessibleDescription(FromLocal8Bit(path)); // spoken with the tree
        if (folderMode) { // what the preview lists is what the folder mode converts
            showPreview(path);
            sourceValid_ = previewModel_->rowCount() > 0;
        } else {
            sourceValid_ = isSource(path);
        }
        offerOkay();
    };
    auto showTarget = [this, offerOkay] {
        const QString path = FromLocal8Bit(TargetTreePath());
        showPath(targetField_, path);
        targetTree_->setAccessibleDescription(path);
        offerOkay();
    };
    // A double-click on a file chooses it, as Okay does.
    connect(sourceTree_, &QTreeView::doubleClicked, this, [this, folderMode](const QModelIndex &index) {
        if (!folderMode && index.isValid() && !sourceModel_->IsFolder(index))
            PathDialog::okay();
    });
    connect(sourceTree_->selectionModel(), &QItemSelectionModel::currentChanged, this, showSource);
    // Hidden files go out of the preview with hidden entries (Ctrl+H), and come back with them.
    if (auto *hidden = sourceTree_->findChild<QAction *>("showHidden"))
        connect(hidden, &QAction::toggled, this, showSource);
    connect(targetTree_->selectionModel(), &QItemSelectionModel::currentChanged, this, showTarget);
    showSource();
    showTarget();

    PressFocusedButtonOnEnter(this);
    if (owner)
        move(owner->geometry().center() - rect().center());
    sourceTree_->setFocus(Qt::OtherFocusReason);
}

std::string PathDialog::treePath(const QTreeView *tree, const EntryModel *model) const
{
    const QModelIndex index = tree->currentIndex();
    if (!index.isValid())
        return std::string();
    std::string path = model->Path(index);
    if (model->IsFolder(index) && (path.empty() || path.back() != '/'))
        path += '/';
    return path;
}

void PathDialog::showPreview(const std::string &folder)
{
    previewModel_->clear();
    std::vector<std::string> names;
    std::string why;
    if (folder.empty() || !ListShownSources(folder, sourceModel_->HiddenShown(), names, why))
        return;
    QIcon icon = QFileIconProvider().icon(QAbstractFileIconProvider::File); // the theme's, else the style's
    if (icon.isNull())
        icon = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
    for (const std::string &name : names) {
        auto *item = new QStandardItem(icon, FromLocal8Bit(name));
        item->setToolTip(item->text()); // the whole name
        item->setEditable(false);
        previewModel_->appendRow(item);
    }
    // Each listing starts at its beginning, not where the last one was scrolled to.
    preview_->scrollToTop();
}

bool PathDialog::isSource(const std::string &source) const
{
    if (values_.selectionStep == 0) { // the folder mode, listed as the batch program lists a folder
        std::vector<std::string> names;
        std::string why;
        return !source.empty() && ListShownSources(source, sourceModel_->HiddenShown(), names, why) && !names.empty();
    }
    return UpperExtension(source) == (csv_ ? "TXT" : "MDB"); // "" for a folder, which ends with "/"
}

std::string PathDialog::SourceTreePath() const
{
    return treePath(sourceTree_, sourceModel_);
}

std::string PathDialog::TargetTreePath() const
{
    return treePath(targetTree_, targetModel_);
}

bool PathDialog::ValidatePaths()
{
    sourceTree_->setFocus(Qt::OtherFocusReason);
    const std::string source = SourceTreePath();
    const bool folderMode = values_.selectionStep == 0;
    // Read afresh: the folder may have changed since the entry was chosen.
    std::vector<std::string> names;
    std::string why;
    if (folderMode && !source.empty() && !ListShownSources(source, sourceModel_->HiddenShown(), names, why)) {
        ShowMessageBox(this, "Folder cannot be read...",
                       "The '" + FromLocal8Bit(source) + "' folder cannot be read: " + FromLocal8Bit(why) + "." +
                           kTryAgain,
                       MessageIcon::Warning);
        sourceTree_->setFocus(Qt::OtherFocusReason);
        return false;
    }
    // The folder mode's listing just made says whether it holds sources.
    if (folderMode ? names.empty() : !isSource(source)) {
        if (folderMode)
            ShowMessageBox(this, "Files not found...",
                           "No CineFiler *.MDB data files were found in the '" + FromLocal8Bit(source) + "' folder." +
                               kTryAgain,
                           MessageIcon::Information);
        else
            ShowMessageBox(this, "Valid filename not selected...",
                           QString(csv_ ? "No CineFiler *.TXT (CSV) file was selected in the '"
                                        : "No CineFiler *.MDB data file was selected in the '") +
                               FromLocal8Bit(source) + "' folder." + kTryAgain,
                           MessageIcon::Warning);
        sourceTree_->setFocus(Qt::OtherFocusReason);
        return false;
    }
    values_.sourcePath = source;
    values_.hiddenSourcesShown = sourceModel_->HiddenShown();
    values_.targetFolder = TargetTreePath();
    if (values_.targetFolder.empty() || !IsFolder(values_.targetFolder)) {
        ShowMessageBox(this, "Invalid folder selected...",
                       QString(folderMode ? "The target folder for the new/converted file is invalid (does not exist)."
                                          : "The target folder for new/converted files is invalid (does not exist).") +
                           kTryAgain,
                       MessageIcon::Warning);
        values_.targetFolder.clear();
        targetTree_->setFocus(Qt::OtherFocusReason);
        return false;
    }
    // A folder the new files cannot be made in is told now, not at Start.
    if (const std::string why = FolderCannotTakeFiles(values_.targetFolder); !why.empty()) {
        ShowMessageBox(this, "Invalid folder selected...",
                       "The target folder '" + FromLocal8Bit(values_.targetFolder) +
                           "' cannot take the new/converted files: " + FromLocal8Bit(why) + "." + kTryAgain,
                       MessageIcon::Warning);
        values_.targetFolder.clear();
        targetTree_->setFocus(Qt::OtherFocusReason);
        return false;
    }
    return true;
}

void PathDialog::okay()
{
    if (ValidatePaths())
        accept();
}

void PathDialog::cancel()
{
    values_.sourcePath.clear();
    values_.targetFolder.clear();
    done(QDialog::Rejected);
}

void PathDialog::reject()
{
    // The close box and Alt+F4: the values stay as they were.
    done(QDialog::Rejected);
}

void PathDialog::keyPressEvent(QKeyEvent *event)
{
    // Escape means what the Cancel button does, not what the close box does.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        cancel();
        return;
    }
    // Return on a choice that is not valid yet says what Okay says of it.
    const auto *okayButton = findChild<QPushButton *>("control1009");
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && okayButton && !okayButton->isDefault()) {
        okay();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool PathDialog::eventFilter(QObject *watched, QEvent *event)
{
    // Reached by Tab, the list's first file (or the one it was at) is the
    // current and selected one, told to a screen reader once the list's own
    // focus has been told; leaving it, nothing stays marked.
    if (watched == preview_ && event->type() == QEvent::FocusIn) {
        QTimer::singleShot(0, preview_, [this] {
            if (!preview_->hasFocus() || previewModel_->rowCount() == 0)
                return;
            const QModelIndex at = preview_->currentIndex().isValid() ? preview_->currentIndex() : previewModel_->index(0, 0);
            preview_->selectionModel()->clearCurrentIndex();
            preview_->setCurrentIndex(at);
        });
    } else if (watched == preview_ && event->type() == QEvent::FocusOut) {
        preview_->clearSelection();
    }
    // The preview list only displays: a click goes back to the source tree.
    if (watched == preview_->viewport() && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        preview_->clearSelection();
        sourceTree_->setFocus(Qt::MouseFocusReason);
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

namespace {

void RunPathDialog(QWidget &owner, SharedValues &values, const UiFonts &fonts, bool csv)
{
    PathDialog dialog(&owner, values, fonts, csv);
    dialog.exec();
    owner.activateWindow();
}

} // namespace

namespace {

/* Notes an accepted source (its folder, and the file in the single-file and
   CSV modes) and target, for this run and the next (settings). */
void remember(SharedValues &values, const std::string &sourceFolder, const std::string &sourceFile)
{
    values.lastSourceFolder = sourceFolder;
    values.lastSourceFile = sourceFile;
    if (!values.targetFolder.empty())
        values.lastTargetFolder = values.targetFolder;
    SaveRememberedPaths(values);
}

} // namespace

PathSelection SelectFolderPaths(QWidget &owner, SharedValues &values, const UiFonts &fonts)
{
    PathSelection chosen;
    RunPathDialog(owner, values, fonts, false);
    if (values.sourcePath.empty())
        return chosen;
    chosen.sourceChosen = true;
    remember(values, values.sourcePath, std::string());
    std::vector<std::string> names;
    std::string why;
    if (values.targetFolder.empty())
        return chosen;
    if (!ListShownSources(values.sourcePath, values.hiddenSourcesShown, names, why)) {
        ShowMessageBox(&owner, "Folder cannot be read...",
                       "The '" + FromLocal8Bit(values.sourcePath) + "' folder cannot be read: " + FromLocal8Bit(why) +
                           ".\r\n\r\nPlease try again.",
                       MessageIcon::Warning);
        return chosen;
    }
    for (const std::string &name : names)
        chosen.sources.push_back(values.sourcePath + name);
    if (chosen.sources.empty()) {
        ShowMessageBox(&owner, "Files not found...",
                       "No CineFiler *.MDB data files were found in the '" + FromLocal8Bit(values.sourcePath) +
                           "' folder.\r\n\r\nPlease try again.",
                       MessageIcon::Information);
    }
    return chosen;
}

PathSelection SelectSingleFilePaths(QWidget &owner, SharedValues &values, const UiFonts &fonts, bool csv)
{
    PathSelection chosen;
    RunPathDialog(owner, values, fonts, csv);
    if (values.sourcePath.empty())
        return chosen;
    chosen.sourceChosen = true;
    remember(values, values.sourcePath.substr(0, values.sourcePath.find_last_of('/') + 1), values.sourcePath);
    if (!values.targetFolder.empty())
        chosen.sources.push_back(values.sourcePath);
    return chosen;
}
