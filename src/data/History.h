#pragma once
// The change log the database keeps itself: triggers on the register's tables append to nt_history a
// row per changed column (insert: each value given; delete: each value held), with the time, the
// user's key and the workstation. On SQLite the triggers are stored in the file, so a change made by
// any client is kept; the program names its user through nt_actor, a table it fills inside each of
// its write transactions only. On PostgreSQL the triggers run the owner's function, which records the
// session's own account: no user account may write or delete history rows, and a user of a register
// of server accounts reads them only through nortap.history, which hides coordinates his clearance
// does not cover.

#include "Database.h"

#include <QDateTime>
#include <QIODevice>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace nortap::data {

inline const QString HistoryTable = QStringLiteral("nt_history");

// Makes the log's table and (anew) its triggers on every register table there is. One transaction
// (or the caller's). Harmless to run again: a column added since is logged from then on.
void installHistory(Database &db);
// Takes the triggers away (the log stays): on SQLite they name each column, so a column is dropped
// only without them; installHistory makes them anew.
void dropHistoryTriggers(Database &db);
// The index of the log's time (where the register keeps a log).
void indexHistoryTime(Database &db);
// The index of the classes a record had: every row of a history shown is hidden or not by them.
void indexHistoryClasses(Database &db);
// The register's own settings of the log, which only its owner may write (a user's server account
// reads them at most): a user who could shorten the time kept could have history deleted.
void makeHistorySettings(Database &db);
// The years the log keeps a change; 0: for ever.
int historyYears(Database &db);
// 0: for ever; else 1 to MaxHistoryYears.
void setHistoryYears(Database &db, int years);
inline constexpr int MaxHistoryYears = 1000;
// Deletes the changes older than the register keeps them (none while it keeps them for ever);
// returns the rows deleted. Refused to a user's server account by the server itself.
qint64 purgeHistory(Database &db);
// Whether the register keeps a change log.
bool historyKept(Database &db);

// PostgreSQL, server accounts: the view the users read the log through (made anew).
QStringList historyViewSql(Database &owner);

// The user and workstation the connection's changes are logged under (0: nobody named).
void setHistoryActor(Database &db, qint64 userCode, const QString &workstation);

struct HistoryRow {
    qint64 id = 0;
    QString table;
    qint64 key = 0;
    QString column;
    QVariant oldValue, newValue; // null: none, or hidden from the reader's clearance
    bool hidden = false;         // the values are coordinates the reader's clearance does not cover
    QDateTime at;                // UTC
    QVariant userCode;           // null: not made through the program
    QString userName;            // of that user, when known
    QString station;
    QString account; // PostgreSQL: the server account that made it
};

// The history of one record, newest first; values of coordinates the clearance does not cover are
// left out (on a register of server accounts the server leaves them out itself).
QList<HistoryRow> recordHistory(Database &db, const QString &table, qint64 key, const QString &clearance,
                                int limit = 5000);

struct HistoryFilter {
    QVariant userCode;   // invalid: anyone; null: changes made outside the program; else that user's
    QString table;       // empty: every table
    QDate from, to;      // days, both included; invalid: no bound
    qint64 beforeId = 0; // the next page: changes older than this one
};
// The log newest first, as recordHistory hides it; at most `limit` rows.
QList<HistoryRow> findHistory(Database &db, const HistoryFilter &filter, const QString &clearance,
                              int limit = 500);
// The tables the log holds changes of, by name.
QStringList historyTables(Database &db);
// Whether the record a logged change belongs to is gone.
bool recordGone(Database &db, const QString &table, qint64 key);

// One logged change as its reader may see it (hidden as recordHistory hides); id 0 when there is none.
HistoryRow historyRow(Database &db, qint64 id, const QString &clearance);

// Puts back the value a logged change replaced, as a save of that one field (with the change date,
// where the table keeps one) under the save's own check: refused with RecordChanged when the field
// no longer holds what the change left (another copy changed it since), with RecordDeleted when the
// record is gone, with ReadOnly when the value is hidden from the clearance or is none a user sets.
void restoreHistoryValue(Database &db, qint64 historyId, const QString &clearance);

struct RestoredPoint {
    qint64 key = 0;      // the point's new key (keys are never given twice)
    QStringList missing; // "field: key" of each reference whose record is gone (left empty)
    int inspections = 0; // of those that went with it, brought back
};
// The last state a deleted point held, as its log tells, stored anew by the ordinary insert, with
// the inspections deleted along with it. References to records gone since are left empty (the
// creator's: the one who brings it back) and named. Refused with ReadOnly where the log hides any of
// its coordinates from the clearance, with RecordDeleted when nothing of such a deletion is logged.
RestoredPoint restoreDeletedPoint(Database &db, qint64 oldKey, const QString &clearance, qint64 userCode);

// The log of a period (days from `from` to `to`, both included; an invalid date: no bound) as CSV in
// UTF-8, oldest first, as its owner reads it: every value. Returns the rows written.
qint64 exportHistoryCsv(Database &db, const QDate &from, const QDate &to, QIODevice &out);

} // namespace nortap::data
