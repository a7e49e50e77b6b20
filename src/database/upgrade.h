#pragma once

class TDatabase;

// Brings the schema of an open database up to the version this program works
// with, or tells the caller that the database must not be used. version
// receives the stored DBParams.DBVersion. Returns whether the database may be
// used. Runs on every open, after the program version has been registered.
//
// Upgrading older schemas is not available yet: every version other than the
// program's own is refused, and the caller reports why.
bool UpgradeDatabase(TDatabase& database, int& version);
