#include "RecordSet.h"

#include <QSqlError>
#include <QSqlRecord>
#include <algorithm>
#include <sqlite3.h>

namespace nortap::data {

namespace {
constexpr int PageSize = 64;
constexpr int MaxPages = 64;

QString normName(QString n) {
    n.remove(QLatin1Char('['));
    n.remove(QLatin1Char(']'));
    return foldText(n.trimmed());
}

// Reads the keys of a query: through the raw SQLite handle where there is one (it is
// several times faster than row-by-row QSqlQuery), else a forward-only query.
std::vector<qint64> readKeys(Database &db, const QString &sql, const QVariantList &params) {
    std::vector<qint64> keys;
    if (auto *h = static_cast<sqlite3 *>(db.sqliteHandle())) {
        sqlite3_stmt *st = nullptr;
        QByteArray s = sql.toUtf8();
        if (sqlite3_prepare_v2(h, s.constData(), int(s.size()), &st, nullptr) != SQLITE_OK) {
            QString msg = QString::fromUtf8(sqlite3_errmsg(h));
            sqlite3_finalize(st);
            throw DbError(msg.contains(QStringLiteral("no such column")) ? err::UnknownName : err::Other,
                          msg);
        }
        int i = 1;
        std::vector<QByteArray> texts;
        texts.reserve(params.size());
        for (const QVariant &p : params) {
            if (!p.isValid() || p.isNull()) {
                sqlite3_bind_null(st, i);
            } else {
                switch (p.typeId()) {
                case QMetaType::Bool:
                    sqlite3_bind_int(st, i, p.toBool() ? 1 : 0);
                    break;
                case QMetaType::Int:
                case QMetaType::UInt:
                case QMetaType::LongLong:
                case QMetaType::ULongLong:
                    sqlite3_bind_int64(st, i, p.toLongLong());
                    break;
                case QMetaType::Double:
                case QMetaType::Float:
                    sqlite3_bind_double(st, i, p.toDouble());
                    break;
                case QMetaType::QDate:
                    texts.push_back(p.toDate().toString(QStringLiteral("yyyy-MM-dd")).toUtf8());
                    sqlite3_bind_text(st, i, texts.back().constData(), int(texts.back().size()),
                                      SQLITE_STATIC);
                    break;
                case QMetaType::QDateTime: {
                    QDateTime dt = p.toDateTime();
                    texts.push_back((dt.time() == QTime(0, 0)
                                         ? dt.toString(QStringLiteral("yyyy-MM-dd"))
                                         : dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))
                                        .toUtf8());
                    sqlite3_bind_text(st, i, texts.back().constData(), int(texts.back().size()),
                                      SQLITE_STATIC);
                    break;
                }
                default:
                    texts.push_back(p.toString().toUtf8());
                    sqlite3_bind_text(st, i, texts.back().constData(), int(texts.back().size()),
                                      SQLITE_STATIC);
                }
            }
            ++i;
        }
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW)
            keys.push_back(sqlite3_column_int64(st, 0));
        if (rc != SQLITE_DONE) {
            QString msg = QString::fromUtf8(sqlite3_errmsg(h));
            sqlite3_finalize(st);
            throw DbError(rc == SQLITE_BUSY ? err::Locked : err::Other, msg);
        }
        sqlite3_finalize(st);
        return keys;
    }
    QSqlQuery q = db.exec(sql, params);
    while (q.next())
        keys.push_back(q.value(0).toLongLong());
    return keys;
}

class SetResolver : public FieldResolver {
  public:
    explicit SetResolver(std::function<std::optional<FieldRef>(const QString &)> f) : f_(std::move(f)) {}
    std::optional<FieldRef> resolve(const QString &name) const override { return f_(name); }

  private:
    std::function<std::optional<FieldRef>(const QString &)> f_;
};
} // namespace

RecordSet::RecordSet(const RecordSource &source, Database *db)
    : db_(db ? db : Database::current()), source_(source) {
    if (!db_) throw DbError(err::CannotOpen, QStringLiteral("База данных не открыта"));
    build();
    loadKeys();
    pos_ = keys_.empty() ? -1 : 0;
    reached_ = keys_.empty() ? 0 : 1;
}

RecordSet::~RecordSet() = default;

std::shared_ptr<RecordSet> RecordSet::open(const RecordSource &source, Database *db) {
    return std::make_shared<RecordSet>(source, db);
}

std::shared_ptr<RecordSet> RecordSet::openTable(const QString &table, Database *db) {
    return open(RecordSource::table(table), db);
}

void RecordSet::build() {
    const SqlDialect &d = db_->dialect();
    const TableInfo &base = db_->table(source_.base);
    const QString t0 = QStringLiteral("t0");
    fromSql_ = d.quote(source_.base) + QStringLiteral(" t0");
    QHash<QString, QString> alias; // table -> alias
    alias.insert(source_.base, t0);
    for (int j = 0; j < source_.joins.size(); ++j) {
        const JoinDef &jn = source_.joins[j];
        const QString a = QStringLiteral("t%1").arg(j + 1);
        if (!base.column(jn.onColumn))
            throw DbError(err::UnknownName,
                          QStringLiteral("Нет поля '%1' в таблице '%2'").arg(jn.onColumn, source_.base));
        db_->table(jn.table);
        fromSql_ += (jn.inner ? QStringLiteral(" INNER JOIN ") : QStringLiteral(" LEFT JOIN ")) +
                    d.quote(jn.table) + QLatin1Char(' ') + a + QStringLiteral(" ON ") + a + QLatin1Char('.') +
                    d.quote(QStringLiteral("Код")) + QStringLiteral(" = t0.") + d.quote(jn.onColumn);
        alias.insert(jn.table, a);
    }
    tableAlias_ = alias;

    fields_.clear();
    fieldSql_.clear();
    auto addColumn = [&](const QString &table, const ColumnInfo &c) {
        FieldInfo f;
        f.name = c.name;
        f.table = table;
        f.column = c.name;
        f.type = c.type;
        f.size = c.size;
        fields_.push_back(f);
        fieldSql_.push_back(alias.value(table) + QLatin1Char('.') + d.quote(c.name));
    };
    if (source_.baseColumns.isEmpty()) {
        for (const ColumnInfo &c : base.columns)
            addColumn(source_.base, c);
    } else {
        // Код always comes first: position 0 is the key.
        QStringList cols = source_.baseColumns;
        if (!cols.contains(QStringLiteral("Код"))) cols.prepend(QStringLiteral("Код"));
        for (const QString &n : cols) {
            const ColumnInfo *c = base.column(n);
            if (!c)
                throw DbError(err::UnknownName,
                              QStringLiteral("Нет поля '%1' в таблице '%2'").arg(n, source_.base));
            addColumn(source_.base, *c);
        }
    }
    for (const auto &[table, column] : source_.joinedColumns) {
        if (!alias.contains(table))
            throw DbError(err::UnknownName, QStringLiteral("Таблица '%1' не присоединена").arg(table));
        const ColumnInfo *c = db_->table(table).column(column);
        if (!c)
            throw DbError(err::UnknownName,
                          QStringLiteral("Нет поля '%1' в таблице '%2'").arg(column, table));
        addColumn(table, *c);
    }
    for (const ConcatField &cf : source_.concat) {
        if (!alias.contains(cf.table))
            throw DbError(err::UnknownName, QStringLiteral("Таблица '%1' не присоединена").arg(cf.table));
        QStringList parts;
        for (const QString &c : cf.columns)
            parts << QStringLiteral("COALESCE(") + alias.value(cf.table) + QLatin1Char('.') + d.quote(c) +
                         QStringLiteral(", '')");
        FieldInfo f;
        f.name = cf.name;
        f.table = cf.table;
        f.type = FieldType::Text;
        f.readOnly = true;
        fields_.push_back(f);
        fieldSql_.push_back(QLatin1Char('(') + parts.join(QStringLiteral(" || ' ' || ")) + QLatin1Char(')'));
    }
    // Names repeated across tables are addressed table-qualified.
    QHash<QString, int> plainCount;
    for (const auto &f : fields_)
        plainCount[foldText(f.name)]++;
    nameIndex_.clear();
    for (int i = 0; i < int(fields_.size()); ++i) {
        FieldInfo &f = fields_[i];
        const QString qualified = f.table + QLatin1Char('.') + f.name;
        if (plainCount.value(foldText(f.name)) > 1) f.name = qualified;
        if (!nameIndex_.contains(foldText(f.name))) nameIndex_.insert(foldText(f.name), i);
        if (!nameIndex_.contains(foldText(qualified))) nameIndex_.insert(foldText(qualified), i);
    }
    // The joined tables' keys, so that a change of a joined column reaches its own row.
    for (int j = 0; j < source_.joins.size(); ++j)
        fieldSql_.push_back(QStringLiteral("t%1.").arg(j + 1) + d.quote(QStringLiteral("Код")));

    whereSql_.clear();
    whereParams_.clear();
    if (source_.filter) {
        CompiledCondition cc = compile(*source_.filter, true);
        whereSql_ = cc.sql;
        whereParams_ = cc.params;
    }
    orderSql_ = orderSql(source_.order);
}

QString RecordSet::orderSql(const QList<SortKey> &order) const {
    QStringList terms;
    for (const SortKey &k : order) {
        int i = fieldIndex(k.field);
        if (i < 0)
            throw DbError(err::UnknownName,
                          QStringLiteral("Поле '%1' для сортировки не найдено").arg(k.field));
        const FieldInfo &f = fields_[i];
        QString e = fieldSql_[i];
        if (f.type == FieldType::Text || f.type == FieldType::Memo) e = db_->dialect().textOrder(e);
        terms << e + (k.descending ? QStringLiteral(" DESC") : QString()) +
                     db_->dialect().nullsOrder(k.descending);
    }
    terms << QStringLiteral("t0.") + db_->quote(QStringLiteral("Код"));
    return terms.join(QStringLiteral(", "));
}

CompiledCondition RecordSet::compile(const Condition &c, bool hiddenColumns) const {
    SetResolver r([this, hiddenColumns](const QString &name) -> std::optional<FieldRef> {
        int i = fieldIndex(name);
        if (i >= 0) return FieldRef{fieldSql_[i], fields_[i].type};
        if (!hiddenColumns) return std::nullopt;
        // A column of the source's tables that is not shown (a filter on Архив, say).
        QString n = name;
        n.remove(QLatin1Char('['));
        n.remove(QLatin1Char(']'));
        QString table = source_.base, column = n.trimmed();
        const int dot = column.indexOf(QLatin1Char('.'));
        if (dot > 0) {
            table = column.left(dot).trimmed();
            column = column.mid(dot + 1).trimmed();
        }
        for (auto it = tableAlias_.cbegin(); it != tableAlias_.cend(); ++it) {
            if (foldText(it.key()) != foldText(table)) continue;
            for (const ColumnInfo &c : db_->table(it.key()).columns)
                if (foldText(c.name) == foldText(column))
                    return FieldRef{it.value() + QLatin1Char('.') + db_->quote(c.name), c.type};
        }
        return std::nullopt;
    });
    return compileCondition(c, r, db_->dialect());
}

void RecordSet::loadKeys() {
    QString sql = QStringLiteral("SELECT t0.") + db_->quote(QStringLiteral("Код")) +
                  QStringLiteral(" FROM ") + fromSql_;
    if (!whereSql_.isEmpty()) sql += QStringLiteral(" WHERE ") + whereSql_;
    sql += QStringLiteral(" ORDER BY ") + orderSql_;
    keys_ = readKeys(*db_, sql, whereParams_);
    keyIndex_.clear();
    keyIndexValid_ = false;
    pages_.clear();
    pageLru_.clear();
    missing_.clear();
}

const FieldInfo &RecordSet::field(int i) const {
    if (i < 0 || i >= int(fields_.size()))
        throw DbError(err::ItemNotFound, QStringLiteral("Нет поля с номером %1").arg(i));
    return fields_[i];
}

int RecordSet::fieldIndex(const QString &name) const {
    return nameIndex_.value(normName(name), -1);
}

bool RecordSet::bof() const {
    return keys_.empty() || pos_ < 0;
}
bool RecordSet::eof() const {
    return keys_.empty() || pos_ >= int(keys_.size());
}
bool RecordSet::hasCurrent() const {
    return !onDeleted_ && pos_ >= 0 && pos_ < int(keys_.size());
}
int RecordSet::recordCount() const {
    return std::min<int>(reached_, int(keys_.size()));
}
int RecordSet::absolutePosition() const {
    return hasCurrent() ? pos_ : -1;
}

void RecordSet::ensureCurrent() const {
    if (!open_) throw DbError(err::Other, QStringLiteral("Набор записей закрыт"));
    if (!hasCurrent()) throw DbError(err::NoCurrentRecord, QStringLiteral("Нет текущей записи"));
}

void RecordSet::fetchPage(int pageNo) const {
    const int from = pageNo * PageSize;
    const int to = std::min<int>(from + PageSize, int(keys_.size()));
    QStringList marks;
    QVariantList params;
    for (int i = from; i < from + PageSize; ++i) {
        marks << QStringLiteral("?");
        // Padding keeps one statement text for every page.
        params << QVariant(qlonglong(i < to ? keys_[i] : (to > from ? keys_[from] : -1)));
    }
    QStringList cols;
    for (const QString &s : fieldSql_)
        cols << s;
    const QString sql = QStringLiteral("SELECT ") + cols.join(QStringLiteral(", ")) +
                        QStringLiteral(" FROM ") + fromSql_ + QStringLiteral(" WHERE t0.") +
                        db_->quote(QStringLiteral("Код")) + QStringLiteral(" IN (") +
                        marks.join(QLatin1Char(',')) + QLatin1Char(')');
    QSqlQuery q = db_->exec(sql, params);
    QHash<qint64, std::vector<QVariant>> byKey;
    const int n = int(fieldSql_.size());
    const int nf = int(fields_.size());
    while (q.next()) {
        // The engine's own values go after the shown ones: a save compares with them unchanged, as
        // a converted double, currency or date might not come back equal.
        std::vector<QVariant> row(n + nf);
        for (int c = 0; c < n; ++c) {
            QVariant v = q.value(c);
            if (c < nf) {
                row[c] = Database::fromEngine(v, fields_[c].type);
                row[n + c] = std::move(v);
            } else {
                row[c] = std::move(v);
            }
        }
        const qint64 k = row[0].toLongLong();
        byKey.insert(k, std::move(row));
    }
    std::vector<std::vector<QVariant>> rows(to - from);
    for (int i = from; i < to; ++i) {
        auto it = byKey.find(keys_[i]);
        if (it == byKey.end())
            missing_.insert(i, true);
        else {
            missing_.remove(i);
            rows[i - from] = std::move(*it); // keys are unique: each row is taken once
        }
    }
    pages_.insert(pageNo, std::move(rows));
    pageLru_.removeAll(pageNo);
    pageLru_.append(pageNo);
    while (pageLru_.size() > MaxPages)
        pages_.remove(pageLru_.takeFirst());
}

std::vector<QVariant> *RecordSet::rowAt(int index) const {
    const int pageNo = index / PageSize;
    if (!pages_.contains(pageNo)) fetchPage(pageNo);
    if (missing_.contains(index)) return nullptr;
    auto &rows = pages_[pageNo];
    if (index - pageNo * PageSize >= int(rows.size())) return nullptr;
    return &rows[index - pageNo * PageSize];
}

QVariant RecordSet::value(int i) const {
    field(i);
    if (mode_ != EditMode::None) return buffer_[i];
    ensureCurrent();
    auto *row = rowAt(pos_);
    if (!row) throw DbError(err::RecordDeleted, QStringLiteral("Запись удалена другим пользователем"));
    return (*row)[i];
}

QVariant RecordSet::valueAt(int row, int i) const {
    field(i);
    if (!open_ || row < 0 || row >= int(keys_.size())) return QVariant();
    auto *r = rowAt(row);
    return r ? (*r)[i] : QVariant();
}

QVariant RecordSet::value(const QString &name) const {
    int i = fieldIndex(name);
    if (i < 0) throw DbError(err::ItemNotFound, QStringLiteral("Поле '%1' не найдено").arg(name));
    return value(i);
}

void RecordSet::setValue(int i, const QVariant &v) {
    const FieldInfo &f = field(i);
    if (mode_ == EditMode::None)
        throw DbError(err::NotEditing, QStringLiteral("Запись не открыта для изменения"));
    if (f.readOnly || i == 0)
        throw DbError(err::ReadOnly, QStringLiteral("Поле '%1' изменить нельзя").arg(f.name));
    const ColumnInfo *c = db_->table(f.table).column(f.column);
    QVariant ev = db_->toEngine(v, *c);
    buffer_[i] = Database::fromEngine(ev, f.type);
    dirty_[i] = true;
}

void RecordSet::setValue(const QString &name, const QVariant &v) {
    int i = fieldIndex(name);
    if (i < 0) throw DbError(err::ItemNotFound, QStringLiteral("Поле '%1' не найдено").arg(name));
    setValue(i, v);
}

void RecordSet::setPos(int pos, bool notify) {
    if (notify) emit aboutToMove();
    pos_ = pos;
    onDeleted_ = false;
    if (pos_ >= 0 && pos_ < int(keys_.size())) reached_ = std::max(reached_, pos_ + 1);
    if (mode_ != EditMode::None) cancelUpdate();
    if (notify) emit repositioned();
}

void RecordSet::moveFirst() {
    if (keys_.empty()) throw DbError(err::NoCurrentRecord, QStringLiteral("Нет текущей записи"));
    setPos(0);
}

void RecordSet::moveLast() {
    if (keys_.empty()) throw DbError(err::NoCurrentRecord, QStringLiteral("Нет текущей записи"));
    reached_ = int(keys_.size());
    setPos(int(keys_.size()) - 1);
}

void RecordSet::moveNext() {
    const int n = int(keys_.size());
    if (onDeleted_) { // the deleted row's successor now sits at its place
        setPos(std::min(pos_, n));
        return;
    }
    if (eof()) throw DbError(err::NoCurrentRecord, QStringLiteral("Нет текущей записи"));
    setPos(pos_ + 1);
}

void RecordSet::movePrevious() {
    if (onDeleted_) {
        setPos(std::max(pos_ - 1, -1));
        return;
    }
    if (bof()) throw DbError(err::NoCurrentRecord, QStringLiteral("Нет текущей записи"));
    setPos(pos_ - 1);
}

void RecordSet::setAbsolutePosition(int pos) {
    if (pos < 0 || pos >= int(keys_.size()))
        throw DbError(err::NoCurrentRecord, QStringLiteral("Нет такой записи"));
    setPos(pos);
}

int RecordSet::indexOfKey(qint64 key) const {
    if (!keyIndexValid_) {
        keyIndex_.clear();
        keyIndex_.reserve(int(keys_.size()));
        for (int i = 0; i < int(keys_.size()); ++i)
            keyIndex_.insert(keys_[i], i);
        keyIndexValid_ = true;
    }
    return keyIndex_.value(key, -1);
}

bool RecordSet::seekKey(qint64 key) {
    int i = indexOfKey(key);
    if (i < 0) return false;
    setPos(i);
    return true;
}

qint64 RecordSet::bookmark() const {
    ensureCurrent();
    return keys_[pos_];
}

void RecordSet::setBookmark(qint64 key) {
    if (!seekKey(key))
        throw DbError(err::RecordDeleted, QStringLiteral("Запись не найдена: возможно, она удалена"));
}

std::vector<qint64> RecordSet::matchingKeys(const Condition &c) const {
    CompiledCondition cc = compile(c);
    QString sql = QStringLiteral("SELECT t0.") + db_->quote(QStringLiteral("Код")) +
                  QStringLiteral(" FROM ") + fromSql_ + QStringLiteral(" WHERE ");
    QVariantList params;
    if (!whereSql_.isEmpty()) {
        sql += QLatin1Char('(') + whereSql_ + QStringLiteral(") AND ");
        params = whereParams_;
    }
    sql += QLatin1Char('(') + cc.sql + QLatin1Char(')');
    params += cc.params;
    std::vector<qint64> k = readKeys(*db_, sql, params);
    std::sort(k.begin(), k.end());
    return k;
}

void RecordSet::find(const Condition &c, int start, int step) {
    noMatch_ = true;
    const int n = int(keys_.size());
    // A find by key is a lookup, not a scan.
    if (c.kind == Condition::Kind::Compare && c.op == Condition::Op::Eq && fieldIndex(c.field) == 0 &&
        !source_.filter) {
        bool ok = false;
        qint64 k = c.value.toLongLong(&ok);
        compile(c); // same errors as the general path
        if (ok) {
            int i = indexOfKey(k);
            if (i >= 0 && (step > 0 ? i >= start : i <= start) && !missing_.contains(i)) {
                noMatch_ = false;
                setPos(i);
            }
            return;
        }
    }
    std::vector<qint64> match = matchingKeys(c);
    for (int i = start; i >= 0 && i < n; i += step) {
        if (std::binary_search(match.begin(), match.end(), keys_[i])) {
            noMatch_ = false;
            setPos(i);
            return;
        }
    }
}

void RecordSet::findFirst(const Condition &c) {
    find(c, 0, 1);
}
void RecordSet::findLast(const Condition &c) {
    find(c, int(keys_.size()) - 1, -1);
}
void RecordSet::findNext(const Condition &c) {
    find(c, onDeleted_ ? pos_ : (pos_ < 0 ? 0 : pos_ + 1), 1);
}
void RecordSet::findPrevious(const Condition &c) {
    find(c, pos_ >= int(keys_.size()) ? int(keys_.size()) - 1 : pos_ - 1, -1);
}
void RecordSet::findFirst(const QString &criteria, const QVariantList &args) {
    findFirst(parseCriteria(criteria, args));
}
void RecordSet::findNext(const QString &criteria, const QVariantList &args) {
    findNext(parseCriteria(criteria, args));
}

void RecordSet::edit() {
    ensureCurrent();
    const qint64 k = keys_[pos_];
    const int pageNo = pos_ / PageSize;
    // The edit starts from the row as it was read, which is what the caller has seen; editing the
    // same row again (a refused store being corrected) keeps the first reading.
    std::vector<QVariant> seen;
    if (mode_ == EditMode::Edit && editKey_ == k)
        seen = read_;
    else if (pages_.contains(pageNo) && !missing_.contains(pos_))
        if (auto *row = rowAt(pos_)) seen = *row;
    if (mode_ != EditMode::None) cancelUpdate();
    // Read again: a row another copy deleted is refused now, and the set shows their changes after this edit.
    pages_.remove(pageNo);
    pageLru_.removeAll(pageNo);
    auto *row = rowAt(pos_);
    if (!row) throw DbError(err::RecordDeleted, QStringLiteral("Запись удалена другим пользователем"));
    if (seen.empty()) seen = *row;
    buffer_.assign(seen.begin(), seen.begin() + fields_.size());
    dirty_.assign(fields_.size(), false);
    read_ = std::move(seen);
    editKey_ = k;
    mode_ = EditMode::Edit;
}

void RecordSet::addNew() {
    if (!open_) throw DbError(err::Other, QStringLiteral("Набор записей закрыт"));
    buffer_.assign(fields_.size(), QVariant());
    dirty_.assign(fields_.size(), false);
    const TableInfo &base = db_->table(source_.base);
    for (int i = 0; i < int(fields_.size()); ++i) {
        if (fields_[i].table != source_.base || fields_[i].readOnly) continue;
        if (const ColumnInfo *c = base.column(fields_[i].column)) buffer_[i] = c->defaultValue;
    }
    mode_ = EditMode::AddNew;
}

void RecordSet::cancelUpdate() {
    mode_ = EditMode::None;
    buffer_.clear();
    dirty_.clear();
    read_.clear();
}

void RecordSet::update() {
    if (mode_ == EditMode::None)
        throw DbError(err::NotEditing, QStringLiteral("Запись не открыта для изменения"));
    const TableInfo &base = db_->table(source_.base);
    const QString key = db_->quote(QStringLiteral("Код"));
    Transaction tx(*db_);
    if (mode_ == EditMode::AddNew) {
        QStringList cols;
        QVariantList vals;
        for (int i = 1; i < int(fields_.size()); ++i) {
            if (fields_[i].table != source_.base || fields_[i].readOnly) continue;
            if (!dirty_[i] && !buffer_[i].isValid()) continue;
            const ColumnInfo *c = base.column(fields_[i].column);
            cols << fields_[i].column;
            vals << db_->toEngine(buffer_[i], *c);
        }
        const qint64 k = db_->insertReturningKey(source_.base, cols, vals);
        tx.commit();
        keys_.push_back(k);
        if (keyIndexValid_) keyIndex_.insert(k, int(keys_.size()) - 1);
        const int lastPage = (int(keys_.size()) - 1) / PageSize;
        pages_.remove(lastPage);
        pageLru_.removeAll(lastPage);
        ++reached_;
        lastModified_ = k;
    } else {
        const qint64 k = keys_[pos_];
        const int n = int(fieldSql_.size());
        const int pageNo = pos_ / PageSize;
        struct Part {
            QStringList sets, checks;
            QVariantList values, read;
        };
        QHash<QString, Part> perTable;
        for (int i = 1; i < int(fields_.size()); ++i) {
            if (!dirty_[i]) continue;
            const FieldInfo &f = fields_[i];
            const ColumnInfo *c = db_->table(f.table).column(f.column);
            Part &p = perTable[f.table];
            p.sets << db_->quote(f.column) + QStringLiteral(" = ?");
            p.values << db_->toEngine(buffer_[i], *c);
            p.checks << db_->dialect().sameAs(db_->quote(f.column), QStringLiteral("?"));
            p.read << read_[n + i];
        }
        // Writes one owning row where it still holds what was read of the columns written; else the
        // whole save is refused, the edit ends (there is nothing to correct in it), and the set reads
        // the row again on its next look.
        auto store = [&](const QString &table, const QVariant &rowKey, const QString &gone,
                         const QString &changed) {
            Part p = perTable.value(table);
            if (p.sets.isEmpty()) p.sets << key + QStringLiteral(" = ") + key;
            QString sql = QStringLiteral("UPDATE ") + db_->quote(table) + QStringLiteral(" SET ") +
                          p.sets.join(QStringLiteral(", ")) + QStringLiteral(" WHERE ") + key +
                          QStringLiteral(" = ?");
            for (const QString &c : std::as_const(p.checks))
                sql += QStringLiteral(" AND ") + c;
            QSqlQuery q = db_->exec(sql, p.values + QVariantList{rowKey} + p.read);
            if (q.numRowsAffected() != 0) return;
            const bool there = db_->scalar(QStringLiteral("SELECT 1 FROM ") + db_->quote(table) +
                                               QStringLiteral(" WHERE ") + key + QStringLiteral(" = ?"),
                                           {rowKey})
                                   .isValid();
            pages_.remove(pageNo);
            pageLru_.removeAll(pageNo);
            cancelUpdate();
            if (there) throw DbError(err::RecordChanged, changed);
            throw DbError(err::RecordDeleted, gone);
        };
        // Base row first: its absence means another copy deleted it.
        store(source_.base, QVariant(k), QStringLiteral("Запись удалена другим пользователем"),
              QStringLiteral("Запись изменена другим пользователем после начала правки"));
        for (int j = 0; j < source_.joins.size(); ++j) {
            const QString &t = source_.joins[j].table;
            if (!perTable.contains(t)) continue;
            // The joined row that was read, even if another copy has since pointed the base row elsewhere.
            const QVariant jk = read_[fields_.size() + j];
            if (!jk.isValid() || jk.isNull())
                throw DbError(err::ReferenceMissing,
                              QStringLiteral("Нет связанной записи в таблице '%1'").arg(t));
            store(t, jk,
                  QStringLiteral("Связанная запись в таблице '%1' удалена другим пользователем").arg(t),
                  QStringLiteral(
                      "Связанная запись в таблице '%1' изменена другим пользователем после начала правки")
                      .arg(t));
        }
        tx.commit();
        pages_.remove(pageNo);
        pageLru_.removeAll(pageNo);
        lastModified_ = k;
    }
    cancelUpdate();
}

void RecordSet::remove() {
    ensureCurrent();
    if (mode_ != EditMode::None) cancelUpdate();
    const qint64 k = keys_[pos_];
    QSqlQuery q =
        db_->exec(QStringLiteral("DELETE FROM ") + db_->quote(source_.base) + QStringLiteral(" WHERE ") +
                      db_->quote(QStringLiteral("Код")) + QStringLiteral(" = ?"),
                  {QVariant(k)}, true);
    if (q.numRowsAffected() == 0) {
        // Gone already: drop it here too.
    }
    keys_.erase(keys_.begin() + pos_);
    keyIndexValid_ = false;
    pages_.clear();
    pageLru_.clear();
    missing_.clear();
    if (reached_ > pos_) --reached_;
    onDeleted_ = true;
}

std::shared_ptr<RecordSet> RecordSet::filtered(const Condition &c) const {
    compile(c); // a derived filter names only the set's own fields
    RecordSource s = source_;
    if (s.filter)
        s.filter = Condition::allOf({*s.filter, c});
    else
        s.filter = c;
    return open(s, db_);
}

std::shared_ptr<RecordSet> RecordSet::filtered(const QString &criteria, const QVariantList &args) const {
    return filtered(parseCriteria(criteria, args));
}

std::shared_ptr<RecordSet> RecordSet::sorted(const QList<SortKey> &order) const {
    orderSql(order); // unknown names: 3070 before anything is opened
    RecordSource s = source_;
    s.order = order;
    return open(s, db_);
}

std::shared_ptr<RecordSet> RecordSet::sorted(const QString &orderText) const {
    QList<SortKey> order;
    const QStringList parts = orderText.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (QString p : parts) {
        p = p.trimmed();
        SortKey k;
        if (p.endsWith(QStringLiteral(" DESC"), Qt::CaseInsensitive)) {
            k.descending = true;
            p.chop(5);
        } else if (p.endsWith(QStringLiteral(" ASC"), Qt::CaseInsensitive)) {
            p.chop(4);
        }
        k.field = p.trimmed();
        k.field.remove(QLatin1Char('['));
        k.field.remove(QLatin1Char(']'));
        order << k;
    }
    return sorted(order);
}

void RecordSet::requery() {
    if (!open_) throw DbError(err::Other, QStringLiteral("Набор записей закрыт"));
    cancelUpdate();
    loadKeys();
    reached_ = keys_.empty() ? 0 : 1;
    emit aboutToMove();
    pos_ = keys_.empty() ? -1 : 0;
    onDeleted_ = false;
    emit requeried();
    emit repositioned();
}

void RecordSet::close() {
    open_ = false;
    keys_.clear();
    pages_.clear();
    pos_ = -1;
}

void RecordSet::invalidateCache() {
    pages_.clear();
    pageLru_.clear();
    missing_.clear();
}

RecordSource RecordSource::table(const QString &name) {
    RecordSource s;
    s.base = name;
    return s;
}

} // namespace nortap::data
