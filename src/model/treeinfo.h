#pragma once

#include "model/orpaitem.h"
#include "tagged_text/tagcolors.h"

#include <QString>
#include <cstdint>

class TTreeInfoList;

// Names of trees the user subscribed to from another account carry this
// prefix in the database; in memory the name is shown without it.
inline constexpr char SubscriptionPrefix[] = "_$subscription$_";

// One note tree or to-do list: the container the notes or to-dos of an
// account hang in. The id is 32-bit (the kind in bits 24..31).
class TTreeInfo : public TORPAItem {
    friend class TTreeInfoList;

public:
    explicit TTreeInfo(TORPAItemList* list);

    TTreeInfoList* List() const;
    int32_t idTree() const { return static_cast<int32_t>(FidItem); }
    int32_t idAccount() const { return FidAccount; }
    void setidAccount(int32_t value);
    const QString& Name() const { return FSubject; }
    void setName(const QString& value);
    TColor Color() const { return FColor; }
    void setColor(TColor value);
    // The note or to-do selected in the tree (per user).
    int64_t SelectedItem() const { return FSelectedItem; }
    void setSelectedItem(int64_t value);
    bool IsSubscription() const { return FSubs; }

    // A subscribed tree belongs to someone else: it is never written here.
    bool NetworkReadOnly() const override { return FSubs || TORPAItem::NetworkReadOnly(); }
    bool StatusReadOnly() const override { return FSubs || TORPAItem::StatusReadOnly(); }

    QString FullText() override { return FSubject; }
    void LoadFromSQL(TSQL* sql) override;
    void Store() override;
    void Assign(TORPAItem* item, bool FullCopy) override;

private:
    int32_t FidAccount = 1;
    TColor FColor = clNone;
    int64_t FSelectedItem = 0;
    bool FSubs = false;
};

// The trees of one kind. Kinds give the new-name prefix, the order and the
// store texts in their constructor.
class TTreeInfoList : public TORPAItemList {
    friend class TTreeInfo;

public:
    TTreeInfoList(TDB* db, TItemType itemType);
    ~TTreeInfoList() override;

    TTreeInfo* Get(int index) const { return static_cast<TTreeInfo*>(TORPAItemList::Get(index)); }
    TTreeInfo* FindTree(int32_t id) { return static_cast<TTreeInfo*>(FindItem(id)); }
    const QString& NewName() const { return FNewName; }
    int32_t DefaultidAccount() const { return FDefaultidAccount; }
    void setDefaultidAccount(int32_t value) { FDefaultidAccount = value; }

    // Appended, named with the new-name prefix and the next free number.
    TTreeInfo* AddNew();
    void Load() { LoadAll(); }
    void Load(const QString& IDs) override;
    void LoadAccount(int32_t idAccount);
    void Store();

    // The first tree of the account (of every account for 0) that this user
    // may write; when there is none, a new one is made and stored. Loads
    // the list with the account's trees.
    int32_t DefaultTreeID(int32_t idAccount);

protected:
    TORPAItem* CreateItem() override;

    QString FNewName;
    int32_t FDefaultidAccount = 1;
};

// The user's to-do lists.
class TToDoListInfoList : public TTreeInfoList {
public:
    explicit TToDoListInfoList(TDB* db);
};
