#include "Secrecy.h"

namespace nortap::data {

namespace {
const QString Open = QStringLiteral("Откр");
const QString SecretField = QStringLiteral("Секрет");
} // namespace

const QStringList &secrecyClasses() {
    static const QStringList classes{Open, QStringLiteral("ДСП"), QStringLiteral("С"), QStringLiteral("СС")};
    return classes;
}

int SecrecyRank(const QVariant &cls) {
    if (cls.isNull()) return -1;
    return int(secrecyClasses().indexOf(cls.toString()));
}

QString NormaliseClearance(const QVariant &clearance) {
    const int rank = SecrecyRank(clearance);
    return rank < 0 ? Open : secrecyClasses().at(rank);
}

QString CurrentClearance(Database &db, qint64 code) {
    QSqlQuery q = db.exec(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?")
                              .arg(db.quote(QStringLiteral("Секретность")),
                                   db.quote(QStringLiteral("Пользователи")), db.quote(QStringLiteral("Код"))),
                          {code});
    if (!q.next()) return Open;
    return NormaliseClearance(q.value(0));
}

bool ClearanceCovers(const QString &clearance, const QVariant &cls) {
    const int classRank = SecrecyRank(cls);
    if (classRank <= 0) return true;
    return classRank <= SecrecyRank(NormaliseClearance(clearance));
}

QString MaskText(const QString &shown) {
    // Characters, not UTF-16 units: a surrogate pair is one character.
    return QString(shown.toUcs4().size(), QLatin1Char('*'));
}

std::optional<Condition> ListFilterFor(const QString &clearance) {
    const int rank = SecrecyRank(NormaliseClearance(clearance));
    const QStringList &all = secrecyClasses();
    if (rank >= all.size() - 1) return std::nullopt;
    QVariantList above;
    for (int i = rank + 1; i < all.size(); ++i)
        above << all.at(i);
    // NOT IN alone would drop NULL (its result is unknown), hence the explicit empty cases.
    return Condition::anyOf({Condition::isNull(SecretField),
                             Condition::compare(SecretField, Condition::Op::Eq, QStringLiteral(""), true),
                             Condition::in(SecretField, above, true, true)});
}

} // namespace nortap::data
