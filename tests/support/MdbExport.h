#pragma once
// mdbtools' own command line reader, as the reference the tests compare against, and the real
// Access files fetched by tests/fixtures/fetch_jet.sh.

#include <QList>
#include <QString>
#include <QStringList>

namespace nortap::test {

// The folder holding testodbc.mdb (Jet 3) and Monitor.mdb (Jet 4): NORTAP_JET_FIXTURES, else
// <build>/jet-fixtures; empty when the files are not there.
QString jetFixtures();

bool haveMdbExport();

// The rows of a table as mdb-export prints them: dates as "yyyy-MM-dd HH:mm:ss", Yes/No as 1/0.
// A null value is a null QString; mdb-export prints an empty text the same way. `jet3Charset`
// goes to MDB_JET3_CHARSET.
QList<QStringList> mdbExport(const QString &file, const QString &table, const QByteArray &jet3Charset = {});

} // namespace nortap::test
