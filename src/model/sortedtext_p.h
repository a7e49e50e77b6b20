#pragma once

// Sorted, duplicate-free text lists, as contacts keep their changed date
// fields and groups their members.

#include <QString>
#include <QStringList>
#include <algorithm>

inline void insertSorted(QStringList& list, const QString& value) {
    auto it = std::lower_bound(list.begin(), list.end(), value);
    if (it == list.end() || *it != value) list.insert(it, value);
}

inline QStringList sortedUnique(const QStringList& items) {
    QStringList out;
    for (const QString& item : items) {
        const QString t = item.trimmed();
        if (!t.isEmpty()) insertSorted(out, t);
    }
    return out;
}
