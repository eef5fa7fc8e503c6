/*
** Paths in lists too narrow for them: the file name stays whole and the folder
** part is shortened in the middle ("/home/ann/…/Data/catalog.mdb"), so that
** files in long folders still tell apart. In one list, one folder is shortened
** one way whatever the length of the names after it. The whole path stays in
** the item (its text or data) and its tooltip.
**
** Usage:
**     list->setItemDelegate(new PathElidingDelegate(list));
**     QString shown = ElidePathKeepingName(path, list->fontMetrics(), 200, nameRoom);
*/
#pragma once

#include <QStyledItemDelegate>

class QAbstractItemView;
class QFontMetrics;

/* `path` as it fits `width` pixels: whole when it fits; else, when its file
   name fits `nameRoom` pixels (the room a list keeps for the names of all its
   paths), the folder part shortened in the middle to the rest of the width and
   the name whole; else "…/" and the name shortened in its middle: the folder
   is never dropped without a sign. */
QString ElidePathKeepingName(const QString &path, const QFontMetrics &metrics, int width, int nameRoom);

/* `path` broken into at most `lines` lines of `width` pixels (before a "/",
   inside a name only when the name is wider than a line), with line breaks;
   when it needs more, shortened in the middle ("…"), so that its beginning
   and its file name show. */
QString FitPathInLines(const QString &path, const QFontMetrics &metrics, int width, int lines);

/* Draws each item's text (a path) of `view` with ElidePathKeepingName, the
   room for names being that of the widest name of the list (at most two
   thirds of the width). */
class PathElidingDelegate : public QStyledItemDelegate {
public:
    explicit PathElidingDelegate(QAbstractItemView *view);
    /* No wider than the list's visible width: the list never scrolls sideways. */
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;

private:
    /* The width of the widest file name of the list's items in `metrics`. */
    int widestName(const QFontMetrics &metrics) const;

    QAbstractItemView *view_;     /* the list drawn */
    mutable int widestName_ = -1; /* widestName(), until the list's items change; -1: not known */
};
