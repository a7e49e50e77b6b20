#pragma once

#include "model/memorystream.h"
#include "model/orpaitem.h"
#include "util/datetime.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

class TDB;
class TSQL;
class TAttachmentList;

// Bytes of the FileName column; longer names are cut on a character boundary.
constexpr int AttachmentFileNameBytes = 400;

// The FileName column holds the file name and the content id of an inline
// picture together: the file name alone, "cid:..|name", or the content id alone.
QString JoinAttachmentName(const QString& cid, const QString& fileName);
void SplitAttachmentName(const QString& stored, QString& cid, QString& fileName);

// One file attached to an item. Its bytes are read from the database only
// when somebody asks for them.
class TAttachment {
    friend class TAttachmentList;

public:
    explicit TAttachment(TAttachmentList* list);
    ~TAttachment();
    TAttachment(const TAttachment&) = delete;
    TAttachment& operator=(const TAttachment&) = delete;

    TAttachmentList* List() const { return FList; }
    TDB* DB() const;

    bool Modified() const { return FModified; }
    void setModified(bool value) { FModified = value; }
    int64_t idAttachment() const { return FidAttachment; }
    void setidAttachment(int64_t value) { FidAttachment = value; }
    int64_t idParent() const { return FidParent; }
    void setidParent(int64_t value);
    TDateTime LastChanged() const { return FLastChanged; }
    void setLastChanged(TDateTime value) { FLastChanged = value; }
    const QString& FileName() const { return FFileName; }
    void setFileName(const QString& value);
    // Empty for an ordinary file; an inline picture's content id otherwise.
    const QString& CID() const { return FCID; }
    void setCID(const QString& value);
    // The data's size when it is here, else the size stored with the row.
    int32_t Size() const;
    // The value of the FileName column.
    QString StoredName() const { return JoinAttachmentName(FCID, FFileName); }

    // The bytes, read from the database on first use.
    TMemoryStream* DataStream();
    bool DataLoaded() const { return FData != nullptr; }
    QByteArray Data() { return DataStream()->Data(); }
    void setData(const QByteArray& value);

    bool IsStored();
    void Store();
    void Assign(TAttachment* Attachment, bool FullCopy);
    // The whole of Stream becomes the data.
    void LoadDataFromStream(TMemoryStream& Stream);
    void StoreDataToStream(TMemoryStream& Stream);
    void StoreDataToAttachment(TAttachment* Attachment);

private:
    void changed();
    void loadData();

    TAttachmentList* FList;
    bool FModified = true;
    int64_t FidAttachment = 0;
    int64_t FidParent = 0;
    TDateTime FLastChanged = 0;
    QString FFileName;
    QString FCID;
    std::unique_ptr<TMemoryStream> FData;
    int32_t FSize = 0;
};

// The attachments of one item (or, with idParent 0, any attachments, each
// keeping its own parent).
class TAttachmentList : public TItemAttachments {
public:
    TAttachmentList(TDB* DB, int64_t idParent);
    // The list of an item follows the item's id (and a series occurrence's
    // attachments are its series').
    explicit TAttachmentList(TORPAItem* Item);
    ~TAttachmentList() override;

    TDB* DB() const;
    int64_t idParent() const;
    void setidParent(int64_t value) { FidParent = value; }

    int Count() const override { return int(FItems.size()); }
    bool isEmpty() const { return FItems.empty(); }
    TAttachment* Get(int Index) const { return FItems.at(size_t(Index)).get(); }
    TAttachment* operator[](int Index) const { return Get(Index); }
    TAttachment* AddNew();
    void Clear() override;

    int IndexOfItem(int64_t idAttachment) const;
    TAttachment* FindItem(int64_t idAttachment) const;
    // The last attachment whose file name or content id is Name, or whose
    // "cid:" + decimal id is.
    int IndexOfItem(const QString& Name) const;
    int IndexOfAttachment(const QString& FileName, int32_t Size) const;
    // Inline pictures are not counted: they are shown inside a text.
    int RealAttachmentsCount() const;

    void Load(bool LoadData) override;
    void Load(int32_t MaxSize, bool LoadData);
    void Store() override { Store(false); }
    void Store(bool ShowStatus);
    void Delete(int Index);
    void DeleteItem(int64_t idAttachment);
    void Assign(TAttachmentList* Attachments, bool FullCopy, bool Adding);
    void AssignFrom(TItemAttachments* source, bool FullCopy) override;
    // Whether another connection added, removed or changed attachments of
    // the parent since the list was loaded.
    bool IsChanged();

    void LoadFromStream(TMemoryStream& Stream) override;
    // An item's copy must carry the bytes: a stream read back makes new
    // attachments, which have no row to take the bytes from.
    void StoreToStream(TMemoryStream& Stream) override { StoreToStream(Stream, true); }
    void StoreToStream(TMemoryStream& Stream, bool ForceData);

private:
    void load(const QString& sqlText, int32_t MaxSize, bool withMax);

    TDB* FDB = nullptr;
    TORPAItem* FItem = nullptr;
    int64_t FidParent = 0;
    QString FLoadFields = QStringLiteral("idAttachment,idParent,LastChanged,FileName,Size");
    std::vector<std::unique_ptr<TAttachment>> FItems;
};
