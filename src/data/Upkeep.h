#pragma once
// Upkeep of a register: the objects a version of the program adds to it (the layer's counts and
// blocks, order columns, indexes, new tables and columns of a feature) are made by numbered steps,
// and the register records each step it has had. Creating a register, importing one and
// `nortap-admin upgrade` run the steps it lacks; an ordinary open runs none and only reads which are
// missing, so that no copy stalls at start-up on work of minutes, and a reader never writes.
//
// A feature adds its step to the list in UpkeepSteps.cpp: a new number (never reused), a title for
// the progress, and either statements for each engine or a function.

#include "Database.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace nortap::data {

struct UpkeepStep {
    int number = 0; // unique; steps run in ascending order
    QString title;  // shown while it runs
    // Run in order in the step's one transaction (an engine without statements runs none)...
    QStringList sqlite, postgres;
    // ...then this, in the same transaction (it may open transactions of its own: they nest).
    std::function<void(Database &)> run;
    // Run again by every upgrade, whether recorded or not: it looks for itself at what is there and
    // makes only what is missing or broken (the layer's counts, a trigger someone dropped).
    bool renewed = false;
};

// Every step, in ascending order.
const std::vector<UpkeepStep> &upkeepSteps();

// The numbers of the steps the register lacks (all of them for one made before upkeep was
// recorded). Reads only.
QList<int> missingUpkeep(Database &db);
// Whether the register lacks a step, or its layer's objects are not all in order for this connection.
bool upkeepNeeded(Database &db);
// Whether this connection may run the steps: SQLite, a file it may write; PostgreSQL, the owner of
// the register's tables.
bool mayUpkeep(Database &db);

// Before each step (done of total, its title); false stops before that step. At the end it is
// called with done == total.
using UpkeepProgress = std::function<bool(int done, int total, const QString &title)>;
// Runs the steps the register lacks and the renewed ones, each in its own transaction and recorded
// with it: a stop or an error keeps the steps done before. Returns false when stopped. Throws
// DbError (a connection that may not run them: err::Other with the reason).
bool upgrade(Database &db, const UpkeepProgress &progress = {});

// For a step's function: adds a column to a register's table where it is not there yet (a register
// made with it, or that had the step), so that a step may run on any register.
void addColumnIfMissing(Database &db, const QString &table, const QString &column, const QString &sqliteType,
                        const QString &postgresType);

// What a user is told on opening a register that lacks steps: what is slow and what to run.
QString upkeepAdvice(const ConnectionInfo &conn);
// The command that brings the register up to date, as typed in a shell.
QString upgradeCommand(const ConnectionInfo &conn);

} // namespace nortap::data
