#include "util/inifile.h"

#include <QFile>
#include <QSaveFile>

TMemIniFile::TMemIniFile(const QString& fileName) {
    load(fileName);
}

bool TMemIniFile::load(const QString& fileName) {
    FFileName = fileName;
    FSections.clear();
    QFile file(fileName);
    if (!file.exists()) return true;
    if (!file.open(QIODevice::ReadOnly)) return false;
    QByteArray bytes = file.readAll();
    if (bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);
    loadFromText(QString::fromUtf8(bytes));
    return true;
}

void TMemIniFile::loadFromText(const QString& text) {
    FSections.clear();
    Section* current = nullptr;
    const QStringList lines = (text.startsWith(QChar(0xFEFF)) ? text.mid(1) : text).split(u'\n');
    for (QString line : lines) {
        if (line.endsWith(u'\r')) line.chop(1);
        QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(u';')) continue;
        if (trimmed.startsWith(u'[') && trimmed.endsWith(u']')) {
            current = &sectionFor(trimmed.mid(1, trimmed.size() - 2).trimmed());
            continue;
        }
        if (!current) continue;
        // Leading blanks of the line go; the value after '=' stays as written.
        qsizetype start = 0;
        while (start < line.size() && line[start].isSpace())
            ++start;
        qsizetype eq = line.indexOf(u'=', start);
        Entry entry;
        if (eq < 0) {
            entry.key = line.mid(start).trimmed();
        } else {
            entry.key = line.mid(start, eq - start).trimmed();
            entry.value = line.mid(eq + 1);
        }
        bool replaced = false;
        for (Entry& e : current->entries)
            if (e.key.compare(entry.key, Qt::CaseInsensitive) == 0) {
                e.value = entry.value; // a repeated key keeps its first place, last value
                replaced = true;
                break;
            }
        if (!replaced) current->entries.append(entry);
    }
}

QString TMemIniFile::toText() const {
    QString out;
    bool first = true;
    for (const Section& s : FSections) {
        if (!first) out += u'\n';
        first = false;
        out += u'[' + s.name + QStringLiteral("]\n");
        for (const Entry& e : s.entries)
            out += e.key + u'=' + e.value + u'\n';
    }
    return out;
}

bool TMemIniFile::updateFile() const {
    QSaveFile file(FFileName);
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.write(toText().toUtf8());
    return file.commit();
}

const TMemIniFile::Section* TMemIniFile::findSection(const QString& name) const {
    for (const Section& s : FSections)
        if (s.name.compare(name, Qt::CaseInsensitive) == 0) return &s;
    return nullptr;
}

TMemIniFile::Section& TMemIniFile::sectionFor(const QString& name) {
    for (Section& s : FSections)
        if (s.name.compare(name, Qt::CaseInsensitive) == 0) return s;
    FSections.append(Section{name, {}});
    return FSections.last();
}

QString TMemIniFile::readString(const QString& section, const QString& key, const QString& def) const {
    if (const Section* s = findSection(section))
        for (const Entry& e : s->entries)
            if (e.key.compare(key, Qt::CaseInsensitive) == 0) return e.value;
    return def;
}

int TMemIniFile::readInteger(const QString& section, const QString& key, int def) const {
    QString text = readString(section, key).trimmed();
    if (text.isEmpty()) return def;
    bool ok = false;
    int value = 0;
    if (text.startsWith(u'$'))
        value = text.mid(1).toInt(&ok, 16);
    else if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        value = text.mid(2).toInt(&ok, 16);
    else
        value = text.toInt(&ok, 10);
    return ok ? value : def;
}

bool TMemIniFile::readBool(const QString& section, const QString& key, bool def) const {
    return readInteger(section, key, def ? 1 : 0) != 0;
}

void TMemIniFile::writeString(const QString& section, const QString& key, const QString& value) {
    Section& s = sectionFor(section);
    for (Entry& e : s.entries)
        if (e.key.compare(key, Qt::CaseInsensitive) == 0) {
            e.value = value;
            return;
        }
    s.entries.append(Entry{key, value});
}

void TMemIniFile::writeInteger(const QString& section, const QString& key, int value) {
    writeString(section, key, QString::number(value));
}

void TMemIniFile::writeBool(const QString& section, const QString& key, bool value) {
    writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool TMemIniFile::sectionExists(const QString& section) const {
    return findSection(section) != nullptr;
}

bool TMemIniFile::valueExists(const QString& section, const QString& key) const {
    if (const Section* s = findSection(section))
        for (const Entry& e : s->entries)
            if (e.key.compare(key, Qt::CaseInsensitive) == 0) return true;
    return false;
}

QStringList TMemIniFile::sections() const {
    QStringList names;
    for (const Section& s : FSections)
        names << s.name;
    return names;
}

QStringList TMemIniFile::readSection(const QString& section) const {
    QStringList keys;
    if (const Section* s = findSection(section))
        for (const Entry& e : s->entries)
            keys << e.key;
    return keys;
}

void TMemIniFile::eraseSection(const QString& section) {
    for (qsizetype i = 0; i < FSections.size(); ++i)
        if (FSections[i].name.compare(section, Qt::CaseInsensitive) == 0) {
            FSections.removeAt(i);
            return;
        }
}

void TMemIniFile::addSection(const QString& section) {
    sectionFor(section);
}

void TMemIniFile::deleteKey(const QString& section, const QString& key) {
    for (Section& s : FSections)
        if (s.name.compare(section, Qt::CaseInsensitive) == 0)
            for (qsizetype i = 0; i < s.entries.size(); ++i)
                if (s.entries[i].key.compare(key, Qt::CaseInsensitive) == 0) {
                    s.entries.removeAt(i);
                    return;
                }
}
