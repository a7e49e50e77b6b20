/*
 * Builds and edits the contact or group field definitions kept in the ContactFields table; the
 * sign of GrIndex tells the two kinds apart. Ordinary fields are found by kind and name. Address
 * blocks are created as five consecutive ids, and every member stores the first id in its
 * idParent. A new field needs id+1 free, and a new block keeps the ids just before and after it
 * free, so unrelated fields do not look like parts of a block. Enabled fields fill the first
 * EnabledCount positions, so a field that stops being enabled is reported through OnFieldDisabled
 * with its old position.
 */
#include "model/contactfield.h"

#include "database/loginrights.h"
#include "database/tdb.h"
#include "model/links.h"
#include "shell/language.h"
#include "shell/settings.h"
#include "shell/status.h"
#include "tagged_text/taggedtext.h"
#include "util/datetime.h"
#include "util/text.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <cmath>

namespace {

bool fieldsReadOnly() {
    return LoginRights().ContactFieldsReadOnly;
}

} // namespace

// Group lists select fields with a negative GrIndex and contact lists the others; both share the
// table and the SQL, in which :P9 is always idField.
TContactFieldList::TContactFieldList(TDB* db, bool Group) : TBaseFieldList(db), FGroup(Group) {
    FLoadTable = QStringLiteral("ContactFieldFullView");
    FLoadFields = QStringLiteral("idField,idParent,LastChanged,Enabled,Name,FieldType,TaskCategory,"
                                 "ShowAtBottom,FieldIndex,FieldValues");
    FSelectStr = Group ? QStringLiteral("GrIndex<0") : QStringLiteral("GrIndex>=0");
    FidNoteField = fidNotes;
    FUserDataTable = QStringLiteral("ContactFieldUserDataView");
    FDeleteTable = QStringLiteral("ContactFields");
    FUpdateSQL = QStringLiteral(
        "update ContactFields set LastChanged=:P0,Enabled=:P1,Name=:P2,GrIndex=:P3,FieldType=:P4,"
        "TaskCategory=:P5,ShowAtBottom=:P6,FieldValues=:P7,idParent=:P8 where idField=:P9");
    FInsertSQL = QStringLiteral(
        "insert into ContactFields (LastChanged,Enabled,Name,GrIndex,FieldType,TaskCategory,"
        "ShowAtBottom,FieldValues,idParent,idField) values(:P0,:P1,:P2,:P3,:P4,:P5,:P6,:P7,:P8,:P9)");
    if (db) {
        Initialize();
    } else {
        // Without a database only the notes field, which has no row, exists.
        TBaseField* notes = AddNewField();
        notes->setidField(fidNotes);
        notes->setEnabled(1);
        notes->setLastChanged(0);
        // Cleared so that this field, which has no row, does not count as a pending change.
        notes->setModified(false);
        // Counts the notes field as enabled, at position 0.
        FEnabledCount = 1;
    }
}

TBaseField* TContactFieldList::AddNewField() {
    // A new field must not sit right below another one: it would be taken for
    // the next field of an address block.
    int32_t id;
    // Draws ids until both id and id+1 are unused; if 700 is free but 701 is taken, 700 is
    // rejected and another id is drawn.
    do
        id = NewFieldID();
    while (!idFree(id) || !idFree(id + 1));
    auto field = std::make_unique<TContactField>(this);
    field->setidField(id);
    TContactField* added = field.get();
    Append(std::move(field));
    return added;
}

TContactField* TContactFieldList::newField(int32_t id, TFieldType type, int32_t idParent) {
    auto* field = static_cast<TContactField*>(AddNewField());
    // A nonzero id replaces the one AddNewField picked; callers pass only ids they have already
    // checked to be free.
    if (id != 0) field->setidField(id);
    field->FType = uint8_t(type);
    field->FidParent = idParent;
    // The new field's index is its position, the last one.
    field->setIndex(Count() - 1);
    return field;
}

int TContactFieldList::IndexOfField(const QString& name, TFieldType type, bool EnabledOnly) const {
    // With EnabledOnly the search stops at the end of the enabled block.
    const int last = EnabledOnly ? std::min(EnabledCount(), Count()) : Count();
    for (int i = 0; i < last; ++i) {
        const TContactField* field = Get(i);
        if (field->Kind() != type) continue;
        // Address fields are matched by the name of their block, so any field of a block can
        // match; the first in list order wins.
        if ((type == TFieldType::ftAddress ? field->AddressName() : field->Name()) == name) return i;
    }
    return -1;
}

int TContactFieldList::AddField(const QString& name, TFieldType type) {
    // Addresses go through the block logic and are looked up by name only.
    if (type == TFieldType::ftAddress) return AddAddress(name, 0);
    if (fieldsReadOnly()) return -1;
    // Disabled fields are searched too, so a field of the same kind and name is enabled again
    // rather than duplicated.
    int index = IndexOfField(name, type, false);
    if (index < 0) {
        TContactField* field = newField(0, type, 0);
        field->setName(name);
        index = Count() - 1;
    }
    return EnableField(index);
}

int TContactFieldList::AddAddress(const QString& name, int32_t idBlock) {
    if (fieldsReadOnly()) return -1;
    // Tries the block of the field idBlock names, then a block with this address name, and creates
    // a block only if both fail.
    int32_t block = 0;
    if (idBlock != 0) {
        const TContactField* field = FindField(idBlock);
        if (field && field->Kind() == TFieldType::ftAddress) block = field->idParent();
    }
    if (block == 0 && !name.isEmpty()) {
        const int i = IndexOfField(name, TFieldType::ftAddress, false);
        if (i >= 0) block = Get(i)->idParent();
    }
    if (block == 0) {
        // True when id-1 through id+5 are all unused and lie within 1..INT32_MAX, which covers the
        // five block ids plus one free id on each side; for id 100 it checks 99 to 105.
        auto rangeFree = [this](int64_t id) {
            for (int64_t k = id - 1; k <= id + 5; ++k)
                if (k < 1 || k > INT32_MAX || !idFree(static_cast<int32_t>(k))) return false;
            return true;
        };
        int64_t id = idBlock;
        // idBlock becomes the new block id when its range is free; otherwise random ids of at
        // least 10000 and below 2^31 are drawn until one fits.
        if (id <= 0 || !rangeFree(id)) {
            do
                id = RandomBelow(int64_t(1) << 31);
            while (id < 10000 || !rangeFree(id));
        }
        block = static_cast<int32_t>(id);
        for (int k = 0; k < 5; ++k)
            newField(block + k, TFieldType::ftAddress, block);
        // The name goes to the first field, whose id equals the block id.
        FindField(block)->setAddressName(name);
    }
    // Enable the whole block in id order, so that it shows as one piece.
    QList<int32_t> ids;
    for (int i = 0; i < Count(); ++i)
        if (Get(i)->Kind() == TFieldType::ftAddress && Get(i)->idParent() == block) ids << Get(i)->idField();
    std::sort(ids.begin(), ids.end());
    for (int32_t id : ids)
        EnableField(IndexOfField(id, false));
    // Returns the position of the block's first field after enabling.
    return IndexOfField(block, false);
}

int TContactFieldList::IndexOfAddressField(const QString& name, int32_t idBlock, bool EnabledOnly) const {
    const int last = EnabledOnly ? std::min(EnabledCount(), Count()) : Count();
    for (int i = 0; i < last; ++i) {
        const TContactField* field = Get(i);
        // Either the shown name or the stored one matches.
        if (field->Kind() == TFieldType::ftAddress && field->idParent() == idBlock &&
            (field->Name() == name || field->StoredName() == name))
            return i;
    }
    return -1;
}

int TContactFieldList::AddAddressField(const QString& name, int32_t idBlock, int32_t id) {
    if (fieldsReadOnly()) return -1;
    // A given id is looked up first, then the block's field of that name.
    int index = id != 0 ? IndexOfField(id, false) : -1;
    if (index < 0) index = IndexOfAddressField(name, idBlock, false);
    if (index < 0) {
        // The id is kept only if it is unused; otherwise a fresh one is drawn. The field joins
        // block idBlock through its idParent.
        TContactField* field = newField(id != 0 && idFree(id) ? id : 0, TFieldType::ftAddress, idBlock);
        field->setName(name);
        index = Count() - 1;
    }
    return EnableField(index);
}

void TContactFieldList::DeleteField(int32_t idField, bool DeleteInDB) {
    // The position is taken before deleting, because afterwards the field can no longer be found.
    const int before = IndexOfField(idField, false);
    const bool wasEnabled = before >= 0 && before < EnabledCount();
    TBaseFieldList::DeleteField(idField, DeleteInDB);
    // Reported only if the field was in the enabled block and no longer is, and with its old
    // position.
    if (wasEnabled && IndexOfField(idField, true) < 0 && OnFieldDisabled) OnFieldDisabled(before);
}
