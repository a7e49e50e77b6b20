#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// An INI file held in memory: loaded whole, changed in memory, written back in
// one go. Section and key names compare without case; values are kept exactly
// as written (no quoting or escaping, unlike QSettings). Reads UTF-8 with or
// without a byte-order mark, writes UTF-8 without one.
class TMemIniFile {
public:
    TMemIniFile() = default;
    explicit TMemIniFile(const QString& fileName);

    const QString& fileName() const { return FFileName; }
    // Replaces the contents with the file's; a missing file gives an empty INI.
    // Returns false when the file exists but cannot be read.
    bool load(const QString& fileName);
    void loadFromText(const QString& text);
    // Writes to fileName(); returns false when the file cannot be written.
    bool updateFile() const;
    QString toText() const;

    QString readString(const QString& section, const QString& key, const QString& def = {}) const;
    int readInteger(const QString& section, const QString& key, int def) const;
    bool readBool(const QString& section, const QString& key, bool def) const;
    void writeString(const QString& section, const QString& key, const QString& value);
    void writeInteger(const QString& section, const QString& key, int value);
    void writeBool(const QString& section, const QString& key, bool value);

    bool sectionExists(const QString& section) const;
    bool valueExists(const QString& section, const QString& key) const;
    QStringList sections() const;
    QStringList readSection(const QString& section) const; // keys in file order
    void eraseSection(const QString& section);
    // Makes sure the section exists (so an empty list section is still written).
    void addSection(const QString& section);
    void deleteKey(const QString& section, const QString& key);

private:
    struct Entry {
        QString key;
        QString value;
    };
    struct Section {
        QString name;
        QList<Entry> entries;
    };
    const Section* findSection(const QString& name) const;
    Section& sectionFor(const QString& name);

    QString FFileName;
    QList<Section> FSections;
};
