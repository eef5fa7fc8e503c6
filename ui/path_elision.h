/*
** Paths in lists too narrow for them: the file name stays whole and the folder
** part is shortened in the middle ("/home/ann/…/Data/catalog.mdb"), so that
** files in long folders still tell apart. The whole path stays in the item
** (its text or data) and its tooltip.
**
** Usage:
**     list->setItemDelegate(new PathElidingDelegate(list));
**     QString shown = ElidePathKeepingName(path, list->fontMetrics(), 200);
*/
#pragma once

#include <QStyledItemDelegate>

class QFontMetrics;

/* `path` as it fits `width` pixels: whole when it fits, else the folder part
   shortened in the middle and the file name whole (when even the name does
   not fit, the name alone, shortened in its middle). */
QString ElidePathKeepingName(const QString &path, const QFontMetrics &metrics, int width);

/* Draws each item's text (a path) with ElidePathKeepingName. */
class PathElidingDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    /* No wider than the list's visible width: the list never scrolls sideways. */
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;
};
