/*
** Paths in lists too narrow for them. See path_elision.h.
*/
#include "path_elision.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFontMetrics>
#include <QStyle>

#include <algorithm>

QString ElidePathKeepingName(const QString &path, const QFontMetrics &metrics, int width, int nameRoom)
{
    if (metrics.horizontalAdvance(path) <= width)
        return path;
    const int slash = path.lastIndexOf('/');
    const QString name = path.mid(slash + 1), folder = path.left(slash + 1);
    const int nameWidth = metrics.horizontalAdvance(name);
    // A name wider than the list's room for names keeps its beginning and its
    // end (names made alike differ at either) after "…/": the folder is there,
    // shortened to nothing, and whole in the tooltip.
    const QString anyFolder = QStringLiteral("\u2026/");
    nameRoom = std::min(nameRoom, width - metrics.horizontalAdvance(anyFolder));
    if (slash < 0)
        return metrics.elidedText(name, Qt::ElideMiddle, width);
    if (nameWidth > nameRoom)
        return anyFolder + metrics.elidedText(name, Qt::ElideMiddle, width - metrics.horizontalAdvance(anyFolder));
    return metrics.elidedText(folder, Qt::ElideMiddle, width - nameRoom) + name;
}

namespace {

/* `path` broken into lines no wider than `width` pixels: before the line's
   last "/" when the name after it fits a line by itself, so that the name
   stays whole; else where the line is full. */
QStringList wrapPath(const QString &path, const QFontMetrics &metrics, int width)
{
    QStringList lines;
    qsizetype start = 0; // of the line being filled
    for (qsizetype i = 0; i < path.size(); ++i) {
        if (i == start || metrics.horizontalAdvance(path.mid(start, i - start + 1)) <= width)
            continue;
        const qsizetype slash = path.lastIndexOf('/', i);
        const qsizetype nameEnd = path.indexOf('/', slash + 1) < 0 ? path.size() : path.indexOf('/', slash + 1);
        const qsizetype end =
            slash > start && metrics.horizontalAdvance(path.mid(slash, nameEnd - slash)) <= width ? slash : i;
        lines.append(path.mid(start, end - start));
        start = end;
    }
    if (start < path.size())
        lines.append(path.mid(start));
    return lines;
}

} // namespace

QString FitPathInLines(const QString &path, const QFontMetrics &metrics, int width, int lines)
{
    QStringList wrapped = wrapPath(path, metrics, width);
    // Fewer characters kept, half from each end, until it fits.
    for (qsizetype kept = path.size() - 1; wrapped.size() > lines && kept > 0; --kept)
        wrapped = wrapPath(path.left(kept - kept / 2) + QChar(0x2026) + path.right(kept / 2), metrics, width);
    return wrapped.join('\n');
}

PathElidingDelegate::PathElidingDelegate(QAbstractItemView *view) : QStyledItemDelegate(view), view_(view)
{
    QAbstractItemModel *model = view->model();
    const auto forget = [this] { widestName_ = -1; };
    connect(model, &QAbstractItemModel::rowsInserted, this, forget);
    connect(model, &QAbstractItemModel::rowsRemoved, this, forget);
    connect(model, &QAbstractItemModel::modelReset, this, forget);
    connect(model, &QAbstractItemModel::dataChanged, this, forget);
}

int PathElidingDelegate::widestName(const QFontMetrics &metrics) const
{
    if (widestName_ >= 0)
        return widestName_;
    widestName_ = 0;
    const QAbstractItemModel *model = view_->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        const QString path = model->index(row, 0).data().toString();
        widestName_ = std::max(widestName_, metrics.horizontalAdvance(path.mid(path.lastIndexOf('/') + 1)));
    }
    return widestName_;
}

QSize PathElidingDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setWidth(std::min(size.width(), view_->viewport()->width()));
    return size;
}

void PathElidingDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    const QStyle *style = option->widget ? option->widget->style() : QApplication::style();
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, option->widget) + 1;
    const int width = style->subElementRect(QStyle::SE_ItemViewItemText, option, option->widget).width() - 2 * margin;
    const int nameRoom = std::min(widestName(option->fontMetrics), width * 2 / 3);
    option->text = ElidePathKeepingName(option->text, option->fontMetrics, width, nameRoom);
    option->textElideMode = Qt::ElideNone;
}
