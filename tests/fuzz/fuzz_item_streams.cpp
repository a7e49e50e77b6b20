// Any bytes as the stream form in which items and lists are copied: the
// first byte picks what reads them (a list of contacts, contact groups,
// calendar events, to-dos or notes, or one item of those kinds), the rest is
// the stream. Reading raises the stream error on bad input and nothing else;
// what was read, written again, reads back.

#include "fuzzdb.h"
#include "model/contactlist.h"
#include "model/contacts.h"
#include "model/memorystream.h"
#include "model/note.h"
#include "model/task.h"
#include "model/tasklist.h"
#include "model/todo.h"

#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

enum TForm : uint8_t { fContacts, fGroups, fEvents, fToDos, fNotes, fContact, fEvent, fToDo, fNote, fCount };

std::unique_ptr<TORPAItemList> NewList(TForm form) {
    TDB* db = &fuzz::Database();
    switch (form) {
    case fContacts:
    case fContact:
        return std::make_unique<TContactList>(db, false);
    case fGroups:
        return std::make_unique<TContactList>(db, true);
    case fEvents:
    case fEvent:
        return std::make_unique<TTaskList>(db);
    case fToDos:
    case fToDo:
        return std::make_unique<TToDoList>(db);
    default:
        return std::make_unique<TNoteList>(db);
    }
}

// Lists read a whole stream through their own entry; items through theirs.
void Read(TForm form, TORPAItemList& list, TMemoryStream& stream) {
    switch (form) {
    case fContacts:
    case fGroups:
        static_cast<TContactList&>(list).LoadFromStream(stream);
        break;
    case fEvents:
        static_cast<TTaskList&>(list).LoadFromStream(stream);
        break;
    case fToDos:
        static_cast<TToDoList&>(list).LoadFromStream(stream);
        break;
    case fNotes:
        static_cast<TNoteList&>(list).LoadFromStream(stream);
        break;
    case fContact:
        static_cast<TContactList&>(list).AddNew()->LoadFromStream(stream);
        break;
    case fEvent:
        static_cast<TTaskList&>(list).AddNew()->LoadFromStream(stream);
        break;
    case fToDo:
        static_cast<TToDoList&>(list).AddNew()->LoadFromStream(stream);
        break;
    default:
        static_cast<TNoteList&>(list).AddNew()->LoadFromStream(stream);
    }
}

void Write(TForm form, TORPAItemList& list, TMemoryStream& stream) {
    if (form < fContact)
        list.StoreToStream(stream);
    else
        list.Get(list.Count() - 1)->StoreToStream(stream);
}

void Seed(const char* name, TForm form, TORPAItemList& list) {
    TMemoryStream stream;
    Write(form, list, stream);
    fuzz::WriteSeed(QString::fromLatin1(name), QByteArray(1, char(form)) + stream.Data());
}

void WriteSeeds() {
    TDB* db = &fuzz::Database();
    TContactList contacts(db, false);
    TContact* ann = contacts.AddNew();
    ann->SetFieldByID(fidFirstName, QStringLiteral("Ann"));
    ann->SetFieldByID(fidLastName, QStringLiteral("Lee \u00e4"));
    ann->SetFieldByID(fidCompany, QStringLiteral("Acme"));
    ann->SetFieldByID(fidBirthday, QStringLiteral("05.06.1970"));
    contacts.AddNew()->SetFieldByID(fidLastName, QStringLiteral("Stone"));
    Seed("contacts", fContacts, contacts);
    Seed("contact", fContact, contacts);
    TContactList groups(db, true);
    groups.AddNew()->SetFieldByID(fidGroupName, QStringLiteral("Friends"));
    Seed("groups", fGroups, groups);

    TTaskList events(db);
    TTask* meeting = events.AddNew();
    meeting->setTitle(QStringLiteral("Meeting"));
    meeting->setText(QStringLiteral("Agenda"));
    meeting->setStartTime(45000.375);
    Seed("events", fEvents, events);
    Seed("event", fEvent, events);

    TToDoList todos(db);
    TToDo* parent = todos.AddNew();
    parent->setTitle(QStringLiteral("Parent"));
    TToDo* child = todos.AddNew();
    child->setTitle(QStringLiteral("Child"));
    child->setidParent(parent->idItem());
    Seed("todos", fToDos, todos);
    Seed("todo", fToDo, todos);

    TNoteList notes(db);
    notes.AddNew()->setTitle(QStringLiteral("Note \u20ac"));
    Seed("notes", fNotes, notes);
    Seed("note", fNote, notes);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::Database();
    if (fuzz::WritingSeeds()) WriteSeeds();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const TForm form = TForm(data[0] % fCount);
    TMemoryStream stream(QByteArray(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1)));
    std::unique_ptr<TORPAItemList> list = NewList(form);
    try {
        Read(form, *list, stream);
    } catch (const EStreamError&) {
        return 0;
    }
    if (list->Count() == 0) return 0;
    TMemoryStream written;
    Write(form, *list, written);
    written.setPosition(0);
    std::unique_ptr<TORPAItemList> again = NewList(form);
    try {
        Read(form, *again, written);
    } catch (const EStreamError&) {
        std::abort();
    }
    return 0;
}
