/*
 * Lets the generic reconcile code handle contacts. TContactKind provides the contact and group
 * lists, loads and stores them, builds identity keys on both sides, and hands field mapping to
 * OutlookToContact and ContactToOutlook. It either owns two lists made for a database, which
 * Prepare loads, or borrows lists the caller has loaded. The free functions build a borrowing kind
 * for a single Reconcile or ApplyConflicts call. Groups are stored with the contacts because
 * converting an Outlook contact sets its groups from the categories.
 */
#include "kinds/contacts/contactkind.h"

#include "kinds/contacts/contactmap.h"
#include "model/contacts.h"
#include "outlook/mapi/mapiguid.h"
#include "outlook/mapi/mapitags.h"
#include "outlook/mapisession.h"
#include "sync/reconcile.h"

// FContacts and FGroups point into the owned lists; the list built with true serves as the groups.
TContactKind::TContactKind(TDB& DB)
    : FOwnContacts(std::make_unique<TContactList>(&DB, false)),
      FOwnGroups(std::make_unique<TContactList>(&DB, true)), FContacts(FOwnContacts.get()),
      FGroups(FOwnGroups.get()) {}

// The owning pointers stay null here, so destruction frees nothing the caller passed in.
TContactKind::TContactKind(TContactList& Contacts, TContactList& Groups)
    : FContacts(&Contacts), FGroups(&Groups) {}

TContactKind::~TContactKind() = default;

// Only account 1 is loaded, for both lists.
void TContactKind::Prepare() {
    FContacts->LoadAccount(1);
    FGroups->LoadAccount(1);
}

// Groups are stored along with contacts so group names set during conversion are kept.
void TContactKind::StoreLists() {
    FContacts->Store();
    FGroups->Store();
}

void TContactKind::DeleteItem(TContact& Item) {
    FContacts->DeleteItem(&Item, true);
}

// Built from the same three fields ReadIdentity reads from Outlook, so equal texts on both sides
// give equal keys.
TIdentityKey TContactKind::IdentityOf(TContact& contact) {
    return TContactCompareInfo{contact.GetFieldByID(fidFirstName), contact.GetFieldByID(fidLastName),
                               contact.GetFieldByID(fidCompany)}
        .Key();
}

// Opens the item by its entry id and reads just three properties instead of converting the whole
// contact.
TIdentityKey TContactKind::ReadIdentity(const TReconcileContext& Context, const TOutlItemInfo& Item) {
    TMsgStore& store = *Context.MsgStore;
    TMAPIPtr<IMessage> message;
    ULONG type = 0;
    CheckMAPIError(store.MsgStore()->OpenEntry(Item.ItemID().cb(), Item.ItemID().entryID(), &IID_IMessage, 0,
                                               &type, message.putAs<IUnknown>()),
                   store.MsgStore());
    SizedSPropTagArray<3> tags;
    tags.aulPropTag[0] = PR_GIVEN_NAME_W;
    tags.aulPropTag[1] = PR_SURNAME_W;
    tags.aulPropTag[2] = PR_COMPANY_NAME_W;
    ULONG count = 0;
    TMAPIBuffer<SPropValue> values;
    CheckMAPIError(message->GetProps(tags.get(), 0, &count, values.put()), message.get());
    TContactCompareInfo info;
    // With any other count, info keeps its default fields and the key is built from those.
    if (count == 3) {
        // Long names come back as errors and are read through their streams,
        // so a contact with a long company still pairs with its partner.
        info.FirstName = PropToText(values.get()[0], message.get(), PR_GIVEN_NAME_W);
        info.LastName = PropToText(values.get()[1], message.get(), PR_SURNAME_W);
        info.Company = PropToText(values.get()[2], message.get(), PR_COMPANY_NAME_W);
    }
    return info.Key();
}

void TContactKind::OutlookToItem(const TReconcileContext& Context, const QByteArray& EntryID,
                                 TContact& Item) {
    OutlookToContact(*Context.MsgStore, Context.Folder, EntryID, Item, *FGroups);
}

QString TContactKind::ItemToOutlook(const TReconcileContext& Context, TContact& Item,
                                    const QByteArray& EntryID) {
    return ContactToOutlook(Item, *Context.MsgStore, Context.Folder, EntryID);
}

// The contact is made in the contacts list (so it has the list's fields) and
// taken out again before anything is stored; the groups its categories name
// go to a throw-away list, so no real group gains a member that never exists.
void TContactKind::OutlookVersionTexts(const TReconcileContext& Context, const QByteArray& EntryID,
                                       QString& Title, QString& Text) {
    // Group names from the categories land in this list, which is discarded on return.
    TContactList scratchGroups(Context.DB, true);
    TemporaryTexts(
        [&](TContact& item) {
            OutlookToContact(*Context.MsgStore, Context.Folder, EntryID, item, scratchGroups);
        },
        Title, Text);
}

// Builds an owning kind; the run calls Prepare before using it.
std::unique_ptr<TReconcileKind> MakeContactKind(TKindEnv& Env) {
    return std::make_unique<TContactKind>(Env.DB);
}

TReconcileEnd ReconcileContacts(const TReconcileContext& Context, TContactList& Contacts,
                                TContactList& Groups, TReconcileCounts& Counts) {
    // A borrowing kind over the caller's loaded lists, alive only for this reconcile.
    TContactKind kind(Contacts, Groups);
    return Reconcile(Context, kind, Counts);
}

void ApplyContactConflicts(const TReconcileContext& Context, TContactList& Contacts, TContactList& Groups,
                           TReconcileCounts& Counts) {
    // Same borrowing setup, for applying resolved conflicts.
    TContactKind kind(Contacts, Groups);
    ApplyConflicts(Context, kind, Counts);
}
