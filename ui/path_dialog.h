/*
** The path selection dialog: the source (a folder of v1 data files, or one v1
** data file or CSV export) in a file-system tree on the left, the target folder
** in a folder tree on the right. Okay checks both and stores them in the
** shared values; the selection operations then say which sources to list, and
** the command that ran them fills the window's available list.
**
** Controls carry the object names "control<id>" (1001 to 1010); the dialog is
** "control1000".
**
** Usage:
**     PathSelection chosen = SelectFolderPaths(window, values, fonts);   // selection step 0
**     if (chosen.sourceChosen) ... list chosen.sources ...
*/
#pragma once

#include "shared_values.h"

#include <QDialog>

#include <string>
#include <vector>

class EntryModel;
class QStandardItemModel;
class QKeyEvent;
class QLabel;
class QListView;
class QTreeView;
struct UiFonts;
class QWidget;

class PathDialog : public QDialog {
    Q_OBJECT
public:
    /* `csv`: in selection step 1, a v1 CSV export (*.TXT) instead of a v1 data file (*.MDB). */
    PathDialog(QWidget *owner, SharedValues &values, const UiFonts &fonts, bool csv);

    /* The path of the entry selected in each tree: a folder ends with "/". */
    std::string SourceTreePath() const;
    std::string TargetTreePath() const;

    /* Checks the choices; true when they are stored and the dialog may close. */
    bool ValidatePaths();

protected:
    /* The close box: the earlier paths stay. */
    void reject() override;
    /* Escape: Cancel (both paths emptied). */
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void okay();
    void cancel();
    std::string treePath(const QTreeView *tree, const EntryModel *model) const;
    /* Lists in the preview the v1 data files that the folder mode finds in `folder`. */
    void showPreview(const std::string &folder);
    /* True when `source` is what this dialog's mode converts: a folder that
       holds v1 data files (folder mode), or a file with the mode's extension. */
    bool isSource(const std::string &source) const;

    SharedValues &values_;
    bool csv_;
    EntryModel *sourceModel_;
    QStandardItemModel *previewModel_;
    EntryModel *targetModel_;
    QTreeView *sourceTree_;
    QTreeView *targetTree_;
    QListView *preview_;
    QLabel *sourceField_;
    QLabel *targetField_;
    bool sourceValid_ = false; /* the source tree's entry is a source (as isSource()), checked as it changes */
};

/* Where the source tree starts (a folder ending with "/"): the last source
   folder accepted, else (never chosen, or gone since) the next place of v1
   data that is there, else the home folder. */
std::string DefaultSourceFolder(const SharedValues &values);
/* Where the target tree starts: the working folder's "data" sub-folder (any
   letter case) or the working folder itself, ending with "/". */
std::string DefaultTargetFolder(const SharedValues &values);

/* What a selection gave: whether a source was chosen (the available list is
   then built anew) and the sources to list in it (none: nothing to convert). */
struct PathSelection {
    bool sourceChosen = false;
    std::vector<std::string> sources;
};

/* Runs the dialog for a folder; its *.MDB files are the sources ("Files not
   found..." when it holds none). */
PathSelection SelectFolderPaths(QWidget &owner, SharedValues &values, const UiFonts &fonts);
/* Runs the dialog for one file (*.TXT when `csv`, else *.MDB): the source. */
PathSelection SelectSingleFilePaths(QWidget &owner, SharedValues &values, const UiFonts &fonts, bool csv);
