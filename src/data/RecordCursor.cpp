#include "RecordCursor.h"

#include <algorithm>

namespace nortap::data {

RecordCursor::RecordCursor(const RecordSource &source, Database *db, int pageRows)
    : set_(RecordSet::open(source, db)), pageRows_(std::max(1, pageRows)) {}

bool RecordCursor::next() {
    if (started_ && at_ + 1 < rows_.size()) {
        ++at_;
        return true;
    }
    if (ended_) return false;
    readPage();
    started_ = true;
    at_ = 0;
    return !rows_.empty();
}

void RecordCursor::readPage() {
    const RecordSet &s = *set_;
    const int nf = s.fieldCount(), no = int(s.orderExpr_.size());
    QStringList cols;
    for (int c = 0; c < nf; ++c)
        cols << s.fieldSql_[c];
    for (const QString &e : s.orderExpr_)
        cols << e;
    QVariantList params;
    QString w = s.where(QString(), params);
    if (!rows_.empty()) {
        // After the last row read, by the order's values kept behind the shown fields.
        const std::vector<QVariant> &last = rows_.back();
        const std::vector<QVariant> order(last.begin() + nf, last.end());
        w += (w.isEmpty() ? QStringLiteral(" WHERE ") : QStringLiteral(" AND ")) +
             s.beyond(order, false, params);
    }
    const QString sql = QStringLiteral("SELECT ") + cols.join(QStringLiteral(", ")) +
                        QStringLiteral(" FROM ") + s.fromSql_ + w + QStringLiteral(" ORDER BY ") +
                        s.orderBy(false) + QStringLiteral(" LIMIT ?");
    params << pageRows_;
    rows_ = s.db_->rows(sql, params, nf + no);
    for (std::vector<QVariant> &r : rows_)
        for (int c = 0; c < nf; ++c)
            r[c] = Database::fromEngine(r[c], s.fields_[c].type);
    ended_ = int(rows_.size()) < pageRows_;
}

} // namespace nortap::data
