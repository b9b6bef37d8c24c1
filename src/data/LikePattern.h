// The Access LIKE pattern of searches and filters, read once and matched in linear time; kept apart
// from the connection so that the criteria compiler and its fuzz target use it without an engine.
#pragma once

#include <QString>
#include <QStringView>
#include <vector>

namespace nortap::data {

// Access LIKE: * any run, ? one character, # one digit, [abc] [!abc] [a-z]; case-insensitive.
bool accessLike(const QString &value, const QString &pattern);
// Why a LIKE pattern cannot be used as written (a NUL, a range whose start follows its end), in
// words for the user; empty when it can.
QString likePatternFault(const QString &pattern);

// An Access LIKE pattern, read once: every element but * stands for exactly one character, so a
// match needs to go back only to the last * seen, never further. That keeps the time proportional
// to text times pattern, whatever the pattern's shape. Runs of stars are one star, and a ? after a
// star goes before it (the same texts match), which leaves the server's matchers less to try.
class LikePattern {
  public:
    explicit LikePattern(const QString &folded) {
        const QString &p = folded;
        for (int i = 0; i < p.size(); ++i) {
            const QChar c = p[i];
            Element e;
            if (c == QLatin1Char('*')) {
                if (!elements_.empty() && elements_.back().kind == Star) continue;
                e.kind = Star;
            } else if (c == QLatin1Char('?')) {
                e.kind = Any;
                if (!elements_.empty() && elements_.back().kind == Star) {
                    elements_.back() = e;
                    e.kind = Star;
                }
            } else if (c == QLatin1Char('#')) {
                e.kind = Digit;
            } else if (c == QLatin1Char('[') && p.indexOf(QLatin1Char(']'), i + 1) >= 0) {
                const int close = p.indexOf(QLatin1Char(']'), i + 1);
                QStringView set = QStringView(p).mid(i + 1, close - i - 1);
                e.kind = Set;
                e.negate = set.startsWith(QLatin1Char('!'));
                if (e.negate) set = set.mid(1);
                e.ranges = int(ranges_.size());
                for (int k = 0; k < set.size(); ++k) {
                    if (k + 2 < set.size() && set[k + 1] == QLatin1Char('-')) {
                        if (set[k] > set[k + 2] && reversed_.isEmpty())
                            reversed_ = QStringView(p).mid(i, close - i + 1).toString();
                        ranges_.push_back({set[k], set[k + 2]});
                        k += 2;
                    } else {
                        ranges_.push_back({set[k], set[k]});
                    }
                }
                e.rangeCount = int(ranges_.size()) - e.ranges;
                i = close;
            } else { // an unclosed bracket stands for itself, as does every other character
                e.kind = Char;
                e.c = c;
            }
            elements_.push_back(e);
        }
    }

    // The first set holding a range whose start follows its end ("[я-а]"), as written; empty if none.
    const QString &reversedSet() const { return reversed_; }

    // Only stars, question marks and characters: SQL's LIKE says the same.
    bool plain() const {
        for (const Element &e : elements_)
            if (e.kind == Digit || e.kind == Set) return false;
        return true;
    }

    // The pattern for SQL's LIKE with backslash as its escape; digits and sets become "one
    // character", so that for other patterns it only narrows the rows the regular expression sees.
    QString sqlLike() const {
        QString r;
        for (const Element &e : elements_) {
            switch (e.kind) {
            case Star:
                r += QLatin1Char('%');
                break;
            case Any:
            case Digit:
            case Set:
                r += QLatin1Char('_');
                break;
            case Char:
                if (e.c == QLatin1Char('%') || e.c == QLatin1Char('_') || e.c == QLatin1Char('\\'))
                    r += QLatin1Char('\\');
                r += e.c;
                break;
            }
        }
        return r;
    }

    // An anchored regular expression (PostgreSQL's advanced form) for the same texts.
    QString regex() const {
        auto put = [](QString &r, QChar c) {
            if (!c.isLetterOrNumber()) r += QLatin1Char('\\');
            r += c;
        };
        QString r = QStringLiteral("^");
        for (const Element &e : elements_) {
            switch (e.kind) {
            case Star:
                r += QStringLiteral(".*");
                break;
            case Any:
                r += QLatin1Char('.');
                break;
            case Digit:
                r += QStringLiteral("[0-9]");
                break;
            case Char:
                put(r, e.c);
                break;
            case Set:
                if (e.rangeCount == 0) {
                    // An empty set takes no character, its negation any.
                    r += e.negate ? QStringLiteral(".") : QStringLiteral("$.");
                    break;
                }
                r += e.negate ? QStringLiteral("[^") : QStringLiteral("[");
                for (int k = e.ranges; k < e.ranges + e.rangeCount; ++k) {
                    put(r, ranges_[k].from);
                    if (ranges_[k].to != ranges_[k].from) {
                        r += QLatin1Char('-');
                        put(r, ranges_[k].to);
                    }
                }
                r += QLatin1Char(']');
                break;
            }
        }
        return r + QLatin1Char('$');
    }

    bool matches(QStringView v) const {
        const int m = int(elements_.size()), n = int(v.size());
        int ei = 0, vi = 0;
        int starE = -1, starV = 0; // after the last *: where its element run starts, and its text
        while (vi < n) {
            if (ei < m && elements_[ei].kind == Star) {
                if (++ei == m) return true;
                starE = ei;
                starV = vi;
            } else if (ei < m && one(elements_[ei], v[vi])) {
                ++ei;
                ++vi;
            } else if (starE >= 0) {
                ei = starE; // the last * takes one character more
                vi = ++starV;
            } else {
                return false;
            }
        }
        while (ei < m && elements_[ei].kind == Star)
            ++ei;
        return ei == m;
    }

  private:
    enum Kind : unsigned char { Char, Any, Digit, Set, Star };
    struct Element {
        Kind kind = Char;
        bool negate = false;
        QChar c;
        int ranges = 0, rangeCount = 0;
    };
    struct Range {
        QChar from, to;
    };

    bool one(const Element &e, QChar x) const {
        switch (e.kind) {
        case Char:
            return x == e.c;
        case Any:
            return true;
        case Digit:
            return x.isDigit();
        case Set: {
            bool in = false;
            for (int k = e.ranges; k < e.ranges + e.rangeCount && !in; ++k)
                in = x >= ranges_[k].from && x <= ranges_[k].to;
            return in != e.negate;
        }
        case Star:
            break;
        }
        return false;
    }

    std::vector<Element> elements_;
    std::vector<Range> ranges_;
    QString reversed_;
};

} // namespace nortap::data
