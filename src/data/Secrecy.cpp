#include "Secrecy.h"

#include <chrono>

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
    // Every display asks (each move of the card): the answer is kept until this copy writes anything
    // or a few seconds have passed, so that a change made by another copy still reaches it soon.
    using Clock = std::chrono::steady_clock;
    static struct {
        quint64 generation = 0;
        qint64 code = 0;
        Clock::time_point at;
        QString clearance;
    } kept;
    const auto now = Clock::now();
    if (kept.generation == db.writeGeneration() && kept.code == code &&
        now - kept.at < std::chrono::seconds(5))
        return kept.clearance;
    const auto r =
        db.rows(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?")
                    .arg(db.quote(QStringLiteral("Секретность")), db.quote(QStringLiteral("Пользователи")),
                         db.quote(QStringLiteral("Код"))),
                {code}, 1);
    kept = {db.writeGeneration(), code, now, r.empty() ? Open : NormaliseClearance(r[0][0])};
    return kept.clearance;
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
