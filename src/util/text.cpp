#include "util/text.h"

#include <QDir>

namespace {
bool needsQuotes(const QString& s) {
    if (s.isEmpty()) return true;
    for (QChar c : s)
        if (c.unicode() <= ' ' || c == u',' || c == u'"') return true;
    return false;
}
} // namespace

QString ToCommaText(const QStringList& items) {
    QStringList parts;
    parts.reserve(items.size());
    for (const QString& item : items) {
        if (needsQuotes(item)) {
            QString q = item;
            q.replace(u'"', QStringLiteral("\"\""));
            parts << u'"' + q + u'"';
        } else {
            parts << item;
        }
    }
    return parts.join(u',');
}

QStringList FromCommaText(const QString& text) {
    QStringList result;
    // A NUL ends the text. It is neither a blank nor part of an item, so the
    // walk below would stand still on it and add empty items without end;
    // such text comes only from damaged bytes (a stream, a column).
    const qsizetype nul = text.indexOf(QChar(u'\0'));
    const qsizetype n = nul >= 0 ? nul : text.size();
    qsizetype p = 0;
    auto skipBlanks = [&] {
        while (p < n && text[p].unicode() >= 1 && text[p].unicode() <= ' ')
            ++p;
    };
    skipBlanks();
    while (p < n) {
        QString item;
        if (text[p] == u'"') {
            ++p;
            while (p < n) {
                if (text[p] == u'"') {
                    if (p + 1 < n && text[p + 1] == u'"') {
                        item += u'"';
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                item += text[p++];
            }
        } else {
            qsizetype start = p;
            while (p < n && text[p].unicode() > ' ' && text[p] != u',')
                ++p;
            item = text.mid(start, p - start);
        }
        result << item;
        skipBlanks();
        if (p < n && text[p] == u',') {
            if (p + 1 == n) result << QString();
            ++p;
            skipBlanks();
        }
    }
    return result;
}

qsizetype IndexOfText(const QStringList& list, const QString& value) {
    for (qsizetype i = 0; i < list.size(); ++i)
        if (list[i].compare(value, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

QString ExtractFileName(const QString& path) {
    qsizetype i = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    return path.mid(i + 1);
}

QString ExtractFileExt(const QString& path) {
    QString name = ExtractFileName(path);
    qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? QString() : name.mid(dot);
}

QString ChangeFileExt(const QString& path, const QString& ext) {
    QString name = ExtractFileName(path);
    qsizetype dot = name.lastIndexOf(u'.');
    QString base = dot < 0 ? path : path.left(path.size() - (name.size() - dot));
    return base + ext;
}

QString IncludeTrailingPathDelimiter(const QString& path) {
    if (path.endsWith(u'/') || path.endsWith(QDir::separator())) return path;
    return path + u'/';
}

QString ToDelimitedText(const QStringList& items) {
    QStringList out;
    out.reserve(items.size());
    for (const QString& item : items) {
        if (item.contains(u'|') || item.contains(u'"')) {
            QString q = item;
            q.replace(QStringLiteral("\""), QStringLiteral("\"\""));
            out << u'"' + q + u'"';
        } else {
            out << item;
        }
    }
    return out.join(u'|');
}

QStringList FromDelimitedText(const QString& text) {
    QStringList items;
    if (text.isEmpty()) return items;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (true) {
        QString item;
        if (i < n && text[i] == u'"') {
            ++i;
            while (i < n) {
                if (text[i] == u'"') {
                    if (i + 1 < n && text[i + 1] == u'"') {
                        item += u'"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += text[i++];
            }
            // Anything between the closing quote and the delimiter belongs to the item.
            while (i < n && text[i] != u'|')
                item += text[i++];
        } else {
            while (i < n && text[i] != u'|')
                item += text[i++];
        }
        items << item;
        if (i >= n) break;
        ++i; // the delimiter
        if (i >= n) {
            items << QString();
            break;
        }
    }
    return items;
}
