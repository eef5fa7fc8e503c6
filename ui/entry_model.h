/*
** The entries of the file system as the path dialog's trees show them: every
** entry the system lists, by its exact bytes, whatever its name's encoding (a
** name that is not valid UTF-8 shows with its undecodable bytes replaced, and
** is chosen and converted by its bytes). One column, the name; folders first,
** then files, each in name order. A folder is listed when the tree first opens
** it, or when a path through it is asked for, and anew after ListAnew.
**
** Usage:
**     auto *model = new EntryModel(parent, EntryModel::Shows::FoldersAndFiles, "MDB");
**     tree->setModel(model);
**     tree->setCurrentIndex(model->Index("/home/ann/v1/catalog.mdb"));
**     std::string chosen = model->Path(tree->currentIndex());
*/
#pragma once

#include <QAbstractItemModel>

#include <memory>
#include <string>
#include <vector>

class EntryModel : public QAbstractItemModel {
public:
    enum class Shows { Folders, FoldersAndFiles };

    /* `extension`: with FoldersAndFiles, the files shown (their extension in
       any letter case, "MDB" or "TXT"). The one top-level entry is "/". */
    EntryModel(QObject *parent, Shows shows, const std::string &extension = std::string());
    ~EntryModel() override;

    /* Shows or hides the entries whose names begin with a dot; every folder is
       listed anew. */
    void SetHiddenShown(bool shown);
    bool HiddenShown() const { return hiddenShown_; }

    /* Forgets what was listed: every folder is listed anew when next shown
       (entries made or removed meanwhile show as they are now). */
    void ListAnew();

    /* The entry at `path` (absolute; a trailing "/" is allowed), listing the
       folders on its way; invalid when the path leads to nothing shown. */
    QModelIndex Index(const std::string &path);
    /* The path of the entry at `index` ("/" for the top), its exact bytes. */
    std::string Path(const QModelIndex &index) const;
    /* True for a folder (or a link to one). */
    bool IsFolder(const QModelIndex &index) const;

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex &parent = QModelIndex()) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    /* The one column's title, "Name" (the trees hide it; a screen reader reads it). */
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    struct Entry;
    Entry *entryOf(const QModelIndex &index) const;
    QModelIndex indexOf(Entry *entry) const;
    /* Reads the folder `entry` into its children, once. */
    void list(Entry *entry);

    Shows shows_;           /* what the model shows besides folders */
    std::string extension_; /* the files shown, upper case; with FoldersAndFiles */
    bool hiddenShown_ = false;
    std::unique_ptr<Entry> top_; /* an invisible root whose one child is "/" */
};
