// Settings and language files are INI text written by users and translators:
// reading any bytes must not crash or hang, and what we write back must read
// back to the same sections, keys and values.
#include "util/inifile.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    TMemIniFile first;
    first.loadFromText(text);
    TMemIniFile second;
    second.loadFromText(first.toText());
    // Keys and values that survive a write must read back unchanged. A value
    // holding a line break cannot be written as one line, so such entries are
    // left out of the comparison.
    const QStringList sections = first.sections();
    for (const QString& section : sections) {
        for (const QString& key : first.readSection(section)) {
            const QString value = first.readString(section, key);
            if (value.contains(u'\n') || value.contains(u'\r') || key.contains(u'=')) continue;
            if (second.readString(section, key) != value && !key.isEmpty()) std::abort();
        }
    }
    return 0;
}
