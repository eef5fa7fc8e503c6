/*
** The file system by its bytes, for the path dialog's trees. See entry_model.h.
*/
#include "entry_model.h"

#include "file_system.h"

#include <QApplication>
#include <QFileIconProvider>
#include <QIcon>
#include <QStyle>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

// Builds a tree of the file system on demand and serves it to Qt's views. A view comes in through
// canFetchMore and fetchMore, a path lookup through Index; both end in list, which reads a folder
// once and announces its rows. Each parent owns its children, and a model index carries a bare
// pointer to its Entry, so indexes below "/" stop being usable once ListAnew clears the tree.
// Names are kept as bytes for building paths and decoded only for display and sorting.
struct EntryModel::Entry {
    std::string name;       /* as the system lists it ("/" for the top) */
    QString shown;          /* the name decoded, undecodable bytes replaced */
    bool folder = false;    /* a folder, or a link to one */
    bool listed = false;    /* the children below have been read */
    int row = 0;            /* its place among its folder's children, fixed once listed */
    Entry *up = nullptr;    /* the folder it stands in; null for the invisible root */
    std::vector<std::unique_ptr<Entry>> children;
};

namespace {

/* A folder icon or a file icon: the icon theme's, else the style's own. */
QIcon entryIcon(bool folder)
{
    // Built on the first call and kept, since the views ask for an icon again and again through
    // data.
    static const QFileIconProvider provider;
    const QIcon themed = provider.icon(folder ? QAbstractFileIconProvider::Folder : QAbstractFileIconProvider::File);
    return themed.isNull() ? QApplication::style()->standardIcon(folder ? QStyle::SP_DirIcon : QStyle::SP_FileIcon)
                           : themed;
}

} // namespace

EntryModel::EntryModel(QObject *parent, Shows shows, const std::string &extension)
    : QAbstractItemModel(parent), shows_(shows), extension_(UpperExtension("." + extension)),
      top_(std::make_unique<Entry>())
{
    // This entry is never removed, which is why the other methods take top_->children.front()
    // without a check. Its row stays 0, right for an only child.
    auto slash = std::make_unique<Entry>();
    slash->name = "/";
    slash->shown = "/";
    slash->folder = true;
    slash->up = top_.get();
    top_->children.push_back(std::move(slash));
    top_->listed = true;
}

EntryModel::~EntryModel() = default;

void EntryModel::SetHiddenShown(bool shown)
{
    // An unchanged setting must not reach the reset below, which would make the views drop their
    // open folders and selection.
    if (shown == hiddenShown_)
        return;
    hiddenShown_ = shown;
    ListAnew();
}

void EntryModel::ListAnew()
{
    beginResetModel();
    Entry *slash = top_->children.front().get();
    // Frees the whole subtree, so it has to stand between the begin and end of the reset: views
    // then let go of indexes that point into it.
    slash->children.clear();
    slash->listed = false;
    endResetModel();
}

void EntryModel::list(Entry *entry)
{
    if (entry->listed || !entry->folder)
        return;
    // Set before the folder is read, so one that is empty or can't be opened also counts as listed
    // and isn't tried again until ListAnew.
    entry->listed = true;
    const std::string folder = Path(indexOf(entry));
    std::vector<std::unique_ptr<Entry>> found;
    if (DIR *dir = opendir(folder.c_str())) {
        while (const dirent *item = readdir(dir)) {
            const std::string name = item->d_name;
            if (name == "." || name == ".." || (!hiddenShown_ && name[0] == '.'))
                continue;
            // The top already ends in a slash: "/" gives "/home", while "/home" gives "/home/ann".
            const std::string path = (folder == "/" ? folder : folder + "/") + name;
            struct stat info;
            // stat follows links, so a link to a folder counts as a folder; a broken link fails
            // here and is treated as a file.
            const bool isFolder = stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
            if (!isFolder && (shows_ == Shows::Folders || UpperExtension(name) != extension_))
                continue;
            auto child = std::make_unique<Entry>();
            child->name = name;
            // Each byte that starts no valid UTF-8 sequence shows as U+FFFD.
            child->shown = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
            child->folder = isFolder;
            child->up = entry;
            found.push_back(std::move(child));
        }
        closedir(dir);
    }
    std::sort(found.begin(), found.end(), [](const auto &a, const auto &b) {
        if (a->folder != b->folder)
            return a->folder;
        // Names that differ only in case, or whose bad bytes show alike, compare equal here; their
        // bytes then decide, which keeps the order the same on each listing.
        const int byName = a->shown.compare(b->shown, Qt::CaseInsensitive);
        return byName != 0 ? byName < 0 : a->name < b->name;
    });
    // With no children the last row below would be -1, not a valid range to insert.
    if (found.empty())
        return;
    // Rows are numbered after sorting and before the views hear of them, because indexOf builds an
    // index from this number.
    for (std::size_t i = 0; i < found.size(); ++i)
        found[i]->row = static_cast<int>(i);
    beginInsertRows(indexOf(entry), 0, static_cast<int>(found.size()) - 1);
    entry->children = std::move(found);
    endInsertRows();
}

// Follows the path one name at a time from "/", listing each folder before searching it. A ".." is
// looked up like a name and, as list skips it, yields an invalid index.
QModelIndex EntryModel::Index(const std::string &path)
{
    if (path.empty() || path[0] != '/')
        return QModelIndex();
    Entry *entry = top_->children.front().get();
    std::size_t at = 1;
    while (at < path.size()) {
        // Without a further slash find gives npos, which min turns into the path's length. For
        // "/home/ann/" the parts are 1 to 5, "home", and 6 to 9, "ann"; at is then 10, the length,
        // and the loop ends.
        const std::size_t end = std::min(path.find('/', at), path.size());
        const std::string part = path.substr(at, end - at);
        at = end + 1;
        if (part.empty() || part == ".")
            continue;
        list(entry);
        const auto child = std::find_if(entry->children.begin(), entry->children.end(),
                                        [&](const auto &c) { return c->name == part; });
        if (child == entry->children.end())
            return QModelIndex();
        entry = child->get();
    }
    return indexOf(entry);
}

std::string EntryModel::Path(const QModelIndex &index) const
{
    const Entry *entry = entryOf(index);
    if (!entry || entry == top_.get())
        return std::string();
    std::string path;
    // Climbs until "/", putting each name in front: "/ann", then "/home/ann". For "/" itself the
    // loop doesn't run and the empty result becomes "/".
    for (; entry->up != top_.get(); entry = entry->up)
        path.insert(0, "/" + entry->name);
    return path.empty() ? "/" : path;
}

bool EntryModel::IsFolder(const QModelIndex &index) const
{
    const Entry *entry = entryOf(index);
    return entry && entry != top_.get() && entry->folder;
}

EntryModel::Entry *EntryModel::entryOf(const QModelIndex &index) const
{
    // Qt names the root by an invalid index, so that maps to top_ and callers never get null.
    return index.isValid() ? static_cast<Entry *>(index.internalPointer()) : top_.get();
}

QModelIndex EntryModel::indexOf(Entry *entry) const
{
    if (entry == top_.get())
        return QModelIndex();
    return createIndex(entry->row, 0, entry);
}

QModelIndex EntryModel::index(int row, int column, const QModelIndex &parent) const
{
    const Entry *up = entryOf(parent);
    if (column != 0 || row < 0 || row >= static_cast<int>(up->children.size()))
        return QModelIndex();
    return createIndex(row, 0, up->children[static_cast<std::size_t>(row)].get());
}

QModelIndex EntryModel::parent(const QModelIndex &child) const
{
    const Entry *entry = entryOf(child);
    return entry == top_.get() ? QModelIndex() : indexOf(entry->up);
}

int EntryModel::rowCount(const QModelIndex &parent) const
{
    // Only column 0 has children, by Qt's convention for trees; an invalid parent has column -1
    // and passes.
    return parent.column() > 0 ? 0 : static_cast<int>(entryOf(parent)->children.size());
}

int EntryModel::columnCount(const QModelIndex &) const
{
    return 1;
}

bool EntryModel::hasChildren(const QModelIndex &parent) const
{
    const Entry *entry = entryOf(parent);
    // An unread folder claims to have children, so that the view offers to open it without the
    // disk being read; once listed, the real count decides.
    return entry->listed ? !entry->children.empty() : entry->folder;
}

bool EntryModel::canFetchMore(const QModelIndex &parent) const
{
    const Entry *entry = entryOf(parent);
    // top_ is not marked as a folder, so the root is never fetched.
    return entry->folder && !entry->listed;
}

void EntryModel::fetchMore(const QModelIndex &parent)
{
    list(entryOf(parent));
}

QVariant EntryModel::data(const QModelIndex &index, int role) const
{
    const Entry *entry = entryOf(index);
    if (entry == top_.get())
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
        return entry->shown;
    case Qt::ToolTipRole: // the whole name, and where the hidden folders are
        return entry->shown + "\n(Right-click or Ctrl+H: show or hide hidden folders)";
    case Qt::DecorationRole:
        return entryIcon(entry->folder);
    default:
        return QVariant();
    }
}

QVariant EntryModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (section == 0 && orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return QStringLiteral("Name");
    return QAbstractItemModel::headerData(section, orientation, role);
}
