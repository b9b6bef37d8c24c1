/*
 * Turns short texts from users and declarations into values the windows can use: column numbers, a
 * sort order, a date literal and text matches. The functions share no state. Unusable input gives
 * a fallback result: 0, nothing, an empty string or no match.
 */
#include "FormText.h"

#include "data/Criteria.h"
#include "data/Database.h"

#include <QDateTime>
#include <QRegularExpression>

namespace nortap::forms {

QList<int> numericFieldIndices(const QString &list) {
    QList<int> out;
    if (list.trimmed().isEmpty()) return out;
    for (const QString &piece : list.split(QLatin1Char(','))) {
        int i = 0;
        while (i < piece.size() && piece[i].isSpace())
            ++i;
        int n = 0;
        bool any = false;
        // The bound on n keeps the multiplication from overflowing: "1234567" stops after six
        // digits and gives 123456. Whatever follows the digits is ignored, so "12a" gives 12.
        while (i < piece.size() && piece[i] >= u'0' && piece[i] <= u'9' && n < 100000) {
            n = n * 10 + (piece[i].unicode() - u'0');
            any = true;
            ++i;
        }
        out << (any ? n : 0);
    }
    return out;
}

std::optional<SortAnswer> parseSortAnswer(const QString &answer) {
    SortAnswer a;
    QString s = answer.trimmed();
    // The blank before the word is required, so an answer of just "desc" is taken as a field of
    // that name. "[Имя] DESC" loses " DESC" here and its brackets below.
    static const QRegularExpression order(QStringLiteral(R"(\s+(desc|asc)$)"),
                                          QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = order.match(s);
    if (m.hasMatch()) {
        a.descending = m.captured(1).compare(QStringLiteral("desc"), Qt::CaseInsensitive) == 0;
        s.chop(m.capturedLength(0));
    }
    if (s.startsWith(QLatin1Char('[')) && s.endsWith(QLatin1Char(']')) && s.size() >= 2)
        s = s.mid(1, s.size() - 2);
    a.field = s.trimmed();
    if (a.field.isEmpty() || a.field.contains(QLatin1Char('[')) || a.field.contains(QLatin1Char(']')))
        return std::nullopt;
    return a;
}

QString DateLiteral(const QVariant &value) {
    QDate d;
    switch (value.typeId()) {
    case QMetaType::QDate:
        d = value.toDate();
        break;
    case QMetaType::QDateTime:
        d = value.toDateTime().date();
        break;
    case QMetaType::QString: {
        const QString s = value.toString().trimmed();
        // The first format that yields a valid date wins; if none does, d stays invalid and the
        // result is empty.
        for (const char *f : {"dd.MM.yyyy", "d.M.yyyy", "yyyy-MM-dd"}) {
            d = QDate::fromString(s, QString::fromLatin1(f));
            if (d.isValid()) break;
        }
        break;
    }
    default:
        break;
    }
    return d.isValid() ? data::dateLiteral(d) : QString();
}

bool containsFolded(const QString &value, const QString &sought) {
    return data::foldText(value).contains(data::foldText(sought));
}

bool likeFolded(const QString &text, const QString &accessPattern) {
    QString r;
    const QString &p = accessPattern;
    for (int i = 0; i < p.size(); ++i) {
        const QChar c = p[i];
        // A "[" opens a set only if a "]" follows with something between them; otherwise it is
        // matched as an ordinary character.
        const int close = c == u'[' ? int(p.indexOf(u']', i + 1)) : -1;
        if (c == u'*') {
            r += QStringLiteral(".*");
        } else if (c == u'?') {
            r += u'.';
        } else if (c == u'#') {
            r += QStringLiteral("[0-9]");
        } else if (close > i + 1) {
            QString set = p.mid(i + 1, close - i - 1);
            r += u'[';
            if (set.startsWith(u'!')) {
                r += u'^';
                set.remove(0, 1);
            }
            // "-" is left unescaped so that ranges keep working: "[!0-9]*" becomes "[^0-9].*".
            for (QChar s : set) {
                if (s == u'\\' || s == u']' || s == u'[' || s == u'^') r += u'\\';
                r += s;
            }
            r += u']';
            i = close;
        } else {
            r += QRegularExpression::escape(QString(c));
        }
    }
    // Anchoring makes the pattern cover the whole text, and "*" and "?" also match line breaks.
    const QRegularExpression re(QRegularExpression::anchoredPattern(r),
                                QRegularExpression::CaseInsensitiveOption |
                                    QRegularExpression::DotMatchesEverythingOption);
    return re.isValid() && re.match(text).hasMatch();
}

} // namespace nortap::forms
