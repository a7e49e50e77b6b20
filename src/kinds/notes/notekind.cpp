#include "kinds/notes/notekind.h"

#include "kinds/notes/notemap.h"
#include "model/note.h"
#include "sync/reconcile.h"

TNoteKind::TNoteKind(TKindEnv& Env) : FEnv(Env) {}

TNoteKind::~TNoteKind() = default;

void TNoteKind::Prepare() {
    FNotes = std::make_unique<TNoteList>(&FEnv.DB);
    FNotes->LoadAccount(1);
    // The formatted texts stay in the database: a tab written from Outlook
    // gets plain text, and one that is not written keeps what it has.
    FNotes->LoadTabs(false);
}

void TNoteKind::StoreLists() {
    FNotes->Store();
}

void TNoteKind::DeleteItem(TNote& Item) {
    // Its child notes go to the trash with it and leave the list.
    FNotes->DeleteItem(&Item, true);
}

TIdentityKey TNoteKind::IdentityOf(TNote& Item) {
    return TIdentityKey() << Item.Created();
}

TIdentityKey TNoteKind::ReadIdentity(const TReconcileContext& Context, const TOutlItemInfo& Item) {
    return TIdentityKey() << ReadNoteCreated(Context.Folder, Item.ItemID().bytes());
}

void TNoteKind::OutlookToItem(const TReconcileContext& Context, const QByteArray& EntryID, TNote& Item) {
    OutlookToNote(*Context.MsgStore, Context.Folder, EntryID, Item);
}

QString TNoteKind::ItemToOutlook(const TReconcileContext& Context, TNote& Item, const QByteArray& EntryID) {
    return NoteToOutlook(Item, *Context.MsgStore, Context.Folder, EntryID);
}

void TNoteKind::OutlookVersionTexts(const TReconcileContext& Context, const QByteArray& EntryID,
                                    QString& Title, QString& Text) {
    TemporaryTexts([&](TNote& item) { OutlookToNote(*Context.MsgStore, Context.Folder, EntryID, item); },
                   Title, Text);
}

std::unique_ptr<TReconcileKind> MakeNoteKind(TKindEnv& Env) {
    return std::make_unique<TNoteKind>(Env);
}
