/*
** Paths in lists too narrow for them. See path_elision.h.
*/
#include "path_elision.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFontMetrics>
#include <QStyle>

#include <algorithm>

QString ElidePathKeepingName(const QString &path, const QFontMetrics &metrics, int width)
{
    if (metrics.horizontalAdvance(path) <= width)
        return path;
    const int slash = path.lastIndexOf('/');
    const QString name = path.mid(slash + 1), folder = path.left(slash + 1);
    const int nameWidth = metrics.horizontalAdvance(name);
    // A name too wide on its own keeps its beginning and its end (names made
    // alike differ at either), the folder left to the tooltip.
    if (slash < 0 || nameWidth >= width - metrics.horizontalAdvance(QStringLiteral("\u2026/")))
        return metrics.elidedText(name, Qt::ElideMiddle, width);
    return metrics.elidedText(folder, Qt::ElideMiddle, width - nameWidth) + name;
}

QSize PathElidingDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    if (const auto *view = qobject_cast<const QAbstractItemView *>(option.widget))
        size.setWidth(std::min(size.width(), view->viewport()->width()));
    return size;
}

void PathElidingDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    const QStyle *style = option->widget ? option->widget->style() : QApplication::style();
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, option->widget) + 1;
    const int width = style->subElementRect(QStyle::SE_ItemViewItemText, option, option->widget).width() - 2 * margin;
    option->text = ElidePathKeepingName(option->text, option->fontMetrics, width);
    option->textElideMode = Qt::ElideNone;
}
