#include "kinds/notes/notemap.h"

#include "model/note.h"
#include "outlook/mapi/mapiguid.h"
#include "outlook/mapi/mapitags.h"
#include "outlook/mapiholder.h"
#include "outlook/mapiprops.h"
#include "outlook/mapisession.h"
#include "outlook/mappinglog.h"
#include "outlook/msgstore.h"
#include "tagged_text/taggedtext.h"

#include <algorithm>
#include <cstring>

namespace {

using NP = TNamedProperty;

// The bytes the Notes table gives a title (its tagged form, UTF-8).
constexpr qsizetype TitleColumnBytes = 400;
// Outlook's yellow, which every note written gets.
constexpr int32_t NoteColorYellow = 3;

// Positions in the tag list read from an item.
enum TReadIndex { riCreated, riBody, riPrivate, riCount };

// Title and first tab joined, before any cut.
QString FullBody(TNote& Note) {
    if (Note.Tabs()->Count() == 0) return Note.Title();
    return Note.Title() + QStringLiteral("\r\n") + Note.Tabs()->Get(0)->Text();
}

// Text cut to Length characters, never between the two halves of a
// surrogate pair: a lone half would not come back as the same text.
QString CutText(const QString& Text, qsizetype Length) {
    if (Text.size() <= Length) return Text;
    if (Length > 0 && Text.at(Length - 1).isHighSurrogate() && Text.at(Length).isLowSurrogate()) --Length;
    return Text.left(Length);
}

bool TitleFits(const QString& Title) {
    return TextToTags(Title).toUtf8().size() <= TitleColumnBytes;
}

// The longest start of Line the title column keeps whole. The database would
// cut a longer title when the note is stored, and what it cut off would be
// gone from both sides after the next write.
qsizetype FittingTitleLength(const QString& Line) {
    if (TitleFits(Line)) return Line.size();
    // Every character takes at least one byte.
    qsizetype length = CutText(Line, TitleColumnBytes).size();
    while (length > 0 && !TitleFits(Line.left(length))) {
        --length;
        if (length > 0 && Line.at(length - 1).isHighSurrogate() && Line.at(length).isLowSurrogate()) --length;
    }
    return length;
}

// Splits a body into the title and the first tab's text at its first line
// break, whatever its form (CR LF, a bare LF or a bare CR: bodies written by
// other programs use all three).
void SplitBody(const QString& Body, QString& Title, QString& TabText) {
    qsizetype lineEnd = 0;
    while (lineEnd < Body.size() && Body.at(lineEnd) != u'\r' && Body.at(lineEnd) != u'\n')
        ++lineEnd;
    const QString line = Body.left(lineEnd);
    const qsizetype titleLength = FittingTitleLength(line);
    Title = line.left(titleLength);
    if (titleLength < line.size()) {
        // The rest of an over-long first line starts the tab, its line break
        // and all, so reading loses and repeats nothing.
        TabText = Body.mid(titleLength);
        return;
    }
    qsizetype textStart = lineEnd;
    if (textStart < Body.size()) {
        const bool crlf =
            Body.at(textStart) == u'\r' && textStart + 1 < Body.size() && Body.at(textStart + 1) == u'\n';
        textStart += crlf ? 2 : 1;
    }
    TabText = Body.mid(textStart);
}

qsizetype CommonPrefix(const QString& A, const QString& B) {
    const qsizetype n = std::min(A.size(), B.size());
    qsizetype i = 0;
    while (i < n && A.at(i) == B.at(i))
        ++i;
    return i;
}

qsizetype CommonSuffix(const QString& A, const QString& B) {
    const qsizetype n = std::min(A.size(), B.size());
    qsizetype i = 0;
    while (i < n && A.at(A.size() - 1 - i) == B.at(B.size() - 1 - i))
        ++i;
    return i;
}

// Typed text that happens to go on as the text beyond the cut did: beyond
// this many characters it is no longer chance.
constexpr qsizetype ChanceMatch = 32;

// Versions before this one wrote at most OlderNoteBodyLimit characters, so
// Outlook may still hold such a cut copy of a longer note, edited there or
// not. Such a body ends as the cut did rather than as the whole text, and
// holds nothing of what lay beyond the cut (no Outlook user ever saw that).
// Returns what ORPA holds beyond the cut when Body is such a copy, so that
// an edit in Outlook does not shorten the ORPA text; else empty text.
QString BeyondOlderCut(const QString& Body, const QString& Whole) {
    QString cut = CutText(Whole, OlderNoteBodyLimit);
    if (cut.size() == Whole.size()) return {};
    qsizetype rest = cut.size();
    // The reader drops a closing line break; the cut copy may end in one.
    if (cut.endsWith(QStringLiteral("\r\n")) && !Body.endsWith(QStringLiteral("\r\n"))) {
        cut.chop(2);
        rest -= 2;
    }
    if (CommonSuffix(Body, Whole) > CommonSuffix(Body, cut)) return {};
    if (CommonPrefix(Body, Whole) >= cut.size() + ChanceMatch) return {};
    return Whole.mid(rest);
}

} // namespace

QString NoteToBody(TNote& Note) {
    return FullBody(Note);
}

void OutlookToNote(TMsgStore& MsgStore, IMAPIFolder* Folder, const QByteArray& EntryID, TNote& Note) {
    TMAPIPtr<IMessage> message = OpenMessage(Folder, EntryID);
    const ULONG privateTag = MsgStore.GetPropertyID(NP::npPrivate);

    std::vector<ULONG> tags(riCount);
    tags[riCreated] = PR_CREATION_TIME;
    tags[riBody] = PR_BODY_W;
    tags[riPrivate] = privateTag;
    const TItemProps values(message.get(), tags);
    auto value = [&values](int index) -> const SPropValue& { return values[index]; };

    // An item without a creation time keeps the note's own.
    const TDateTime created = PropToDateTime(value(riCreated));
    if (created != 0) Note.setCreated(created);

    if (Note.Tabs()->Count() == 0) Note.Tabs()->AddNew();
    QString body;
    // A body the store holds but cannot hand over keeps title and tab: read
    // as empty, it would be written back as empty.
    if (TryPropToText(value(riBody), message.get(), PR_BODY_W, body)) {
        // A body that reads as what this note would write is no change: it
        // may have lost a closing line break to the reader, and split again
        // it would drop the tab's formatting in ORPA.
        const QString whole = NoteToBody(Note);
        if (body != whole) {
            const QString kept = BeyondOlderCut(body, whole);
            if (!kept.isEmpty()) {
                MappingLog(QStringLiteral("Note \"%1\": Outlook holds a copy an older version cut to %2 "
                                          "characters; the %3 characters beyond the cut are kept in ORPA.")
                               .arg(Note.Title())
                               .arg(OlderNoteBodyLimit)
                               .arg(kept.size()));
                body += kept;
            }
        }
        QString written = whole;
        if (written.endsWith(QStringLiteral("\r\n"))) written.chop(2);
        if (body != written && body != whole) {
            QString title;
            QString text;
            SplitBody(body, title, text);
            Note.setTitle(title);
            Note.Tabs()->Get(0)->setText(text);
        }
    }

    if (PropToBool(value(riPrivate)))
        Note.setStatus(TItemStatus::isPrivate);
    else if (Note.Status() == TItemStatus::isPrivate)
        Note.setStatus(TItemStatus::isPublic);
}

QString NoteToOutlook(TNote& Note, TMsgStore& MsgStore, IMAPIFolder* Folder, const QByteArray& EntryID) {
    TMAPIPtr<IMessage> message = OpenOrCreateMessage(Folder, EntryID);
    TMAPIProps props(message.get());

    props.SetProp(PR_MESSAGE_CLASS_W, QStringLiteral("IPM.StickyNote"));
    props.SetProp(PR_CREATION_TIME, double(Note.Created()));
    props.SetProp(PR_SUBJECT_W, Note.Title(), QString());
    props.SetProp(PR_BODY_W, NoteToBody(Note), QString());
    // A property the store could not name is left out rather than written
    // under tag 0.
    if (const ULONG color = MsgStore.GetPropertyID(NP::npNoteColor)) props.SetProp(color, NoteColorYellow);
    const bool isPrivate = Note.Status() == TItemStatus::isPrivate;
    if (const ULONG privateTag = MsgStore.GetPropertyID(NP::npPrivate)) props.SetProp(privateTag, isPrivate);
    props.SetProp(PR_SENSITIVITY, int32_t(isPrivate ? 2 : 0));
    props.Save();
    return EntryID.isEmpty() ? props.EntryIDStr() : QString();
}

TDateTime ReadNoteCreated(IMAPIFolder* Folder, const QByteArray& EntryID) {
    TMAPIPtr<IMessage> message = OpenMessage(Folder, EntryID);
    return PropToDateTime(TItemProps(message.get(), {PR_CREATION_TIME})[0]);
}
