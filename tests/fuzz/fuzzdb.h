#pragma once

// What the targets whose parsers reach into the item classes share: a
// throw-away ORPA database, made once per process through the embedded
// engine, and the writing of seed inputs from items the program makes.

#include "database/tdb.h"

#include <QByteArray>
#include <QString>

namespace fuzz {

TDB& Database();

// With ORPA_FUZZ_WRITE_SEEDS set to a folder, a target writes its seeds
// there once at start (see README.md); false otherwise.
bool WritingSeeds();
void WriteSeed(const QString& name, const QByteArray& bytes);

} // namespace fuzz
