#pragma once

// Tagged text as the data model keeps it: a text with the small mark-up of
// tagged_text/texttags.h, stored next to its plain form.
//
//   TagsToText(QStringLiteral("A <b>bold</b> &lt;word&gt;"))  // "A bold <word>"
//   TextToTags(QStringLiteral("a < b"))                      // "a &lt; b"
//   TaggedLinks(text)                                        // the href of every <a> tag
//   ReplaceTaggedLinks(text, [&](const QString& url) {       // link <-> link id
//       return IsItemLink(url) ? QString::number(AddLink(url)) : url;
//   });
//
// All functions are QtCore only and safe to call from any thread.

#include <QString>
#include <QStringList>
#include <functional>

// The plain text of a tagged text: the mark-up removed, "&lt;" and "&gt;"
// decoded, line breaks kept. An empty text gives an empty text.
QString TagsToText(const QString& tagged);

// A plain text as tagged text: "<" becomes "&lt;" and ">" "&gt;", so that
// TagsToText gives the plain text back. A plain "&" followed by "lt;" or "gt;"
// gets an empty "</m>" after it, which keeps the two apart and changes nothing
// else (text is never marked in stored values).
QString TextToTags(const QString& plain);

// The href values of the link tags ("<a href=...>") in the order they appear,
// read exactly as the parser reads them (tags that are not mark-up are skipped).
QStringList TaggedLinks(const QString& tagged);

// The text with the href value of every link tag replaced by what replace
// returns for it (return the value unchanged to keep it); the rest of the text
// stays as it is, character for character.
QString ReplaceTaggedLinks(const QString& tagged, const std::function<QString(const QString& url)>& replace);

// Prepares a text with list items for drawing: after each "<li>" (and any
// opening tags right after it) the item marker is inserted, "●" and a tab in
// an unordered list, the item number, "." and a tab in an ordered one; before
// each "</li>" a line break. A text without "<li>" comes back unchanged.
QString InsertListMarkers(const QString& tagged);
