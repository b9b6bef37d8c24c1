#pragma once
// The online flag Работает of Пользователи: one running copy per user name.

#include "data/Database.h"

#include <QString>
#include <functional>
#include <optional>

namespace nortap {

// "В сети уже работает пользователь с именем ..." for the user and the database file name.
QString onlineRefusalText(const QString &userName, const QString &databaseName);

// Clears every flag when no other copy has the database open (flags left by runs that ended
// abnormally), and otherwise each flag whose user's lock no other copy holds (`lockedElsewhere`,
// when given); then sets the user's own flag unless it is already set. Returns the refusal text
// when it was set (nothing written then), nothing when the flag is now this run's. One transaction.
std::optional<QString> claimOnlineFlag(data::Database &db, qint64 userCode, bool otherCopyOpen,
                                       const QString &databaseName,
                                       const std::function<bool(qint64 user)> &lockedElsewhere = {});

// Shutdown: the user's flag off.
void clearOnlineFlag(data::Database &db, qint64 userCode);

// ЗАПИСЬ: the user's Точка := the last point shown. Errors are swallowed: shutdown goes on.
void storeLastPoint(data::Database &db, qint64 userCode, qint64 lastPoint) noexcept;

} // namespace nortap
