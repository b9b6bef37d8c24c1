/*
 * Turns coordinate system definitions into PROJ objects, converts points between systems, and
 * writes and reads angles. A definition is normalised first; the result is both what PROJ parses
 * and the key of two per-thread caches, one of descriptions and one of transformations, refusals
 * included. A transformation missing from its cache is built with a context of its own. Points
 * then pass through one routine that swaps the register's northing-first order for PROJ's
 * easting-first and back. The angle functions use no PROJ.
 */
#include "Geodesy.h"

#include <QHash>
#include <QRegularExpression>
#include <cmath>
#include <proj.h>

namespace nortap::data::geodesy {

namespace {

// A PROJ context of our own: no network, no messages on the terminal.
struct Context {
    PJ_CONTEXT *c = nullptr;
    Context() {
        c = proj_context_create();
        proj_context_set_enable_network(c, 0);
        proj_log_level(c, PJ_LOG_NONE);
    }
    ~Context() { proj_context_destroy(c); }
    Context(const Context &) = delete;
    Context &operator=(const Context &) = delete;
};

// The context of the thread that asks: PROJ's objects belong to one, and one thread at a time.
PJ_CONTEXT *threadContext() {
    // Built at the thread's first call and destroyed when the thread ends, so objects made on it
    // must not outlive or leave the thread.
    thread_local Context ctx;
    return ctx.c;
}

// Sole owner of a PROJ object. Move assignment swaps, so the old object is destroyed with the
// temporary on the right; in h = Pj(f(h.p)) the call has therefore finished with h.p before it is
// released.
struct Pj {
    PJ *p = nullptr;
    explicit Pj(PJ *p = nullptr) : p(p) {}
    ~Pj() {
        if (p) proj_destroy(p);
    }
    Pj(Pj &&o) noexcept : p(std::exchange(o.p, nullptr)) {}
    Pj &operator=(Pj &&o) noexcept {
        std::swap(p, o.p);
        return *this;
    }
    explicit operator bool() const { return p != nullptr; }
};

QString lastError(PJ_CONTEXT *ctx) {
    const int e = proj_context_errno(ctx);
    const char *t = e ? proj_context_errno_string(ctx, e) : nullptr;
    return t ? QString::fromUtf8(t) : QString();
}

// The system a definition names, its horizontal part bare of any shift to WGS 84: the one that
// decides what kind of system it is and what its own latitude and longitude are.
Pj horizontalOf(PJ_CONTEXT *ctx, PJ *crs) {
    // A clone, so the caller keeps its own object. Each turn strips one layer: a projected system
    // with a datum shift is a bound system whose source is the projected one. A null from PROJ
    // ends the loop with an empty result.
    Pj h(proj_clone(ctx, crs));
    for (int depth = 0; h && depth < 4; ++depth) {
        const PJ_TYPE t = proj_get_type(h.p);
        if (t == PJ_TYPE_BOUND_CRS)
            h = Pj(proj_get_source_crs(ctx, h.p));
        else if (t == PJ_TYPE_COMPOUND_CRS)
            h = Pj(proj_crs_get_sub_crs(ctx, h.p, 0));
        else
            break;
    }
    return h;
}

bool acceptedKind(PJ_TYPE t, SystemKind *kind) {
    switch (t) {
    case PJ_TYPE_PROJECTED_CRS:
        *kind = SystemKind::Projected;
        return true;
    case PJ_TYPE_GEOGRAPHIC_2D_CRS:
    case PJ_TYPE_GEOGRAPHIC_3D_CRS:
        *kind = SystemKind::Geographic;
        return true;
    default:
        return false;
    }
}

QString nameOf(PJ_CONTEXT *ctx, PJ *crs, PJ *horizontal) {
    const char *n = proj_get_name(crs);
    QString name = n ? QString::fromUtf8(n) : QString();
    if (!name.isEmpty() && name != QLatin1String("unknown")) return name;
    // A PROJ string names nothing: say what it is made of, the projection and the ellipsoid.
    QStringList parts;
    if (proj_get_type(horizontal) == PJ_TYPE_PROJECTED_CRS) {
        Pj op(proj_crs_get_coordoperation(ctx, horizontal));
        const char *method = nullptr;
        if (op && proj_coordoperation_get_method_info(ctx, op.p, &method, nullptr, nullptr) && method)
            parts << QString::fromUtf8(method);
    } else {
        parts << QStringLiteral("Географическая");
    }
    Pj ellipsoid(proj_get_ellipsoid(ctx, horizontal));
    if (ellipsoid) {
        const char *e = proj_get_name(ellipsoid.p);
        if (e && qstrcmp(e, "unknown") != 0) parts << QString::fromUtf8(e);
    }
    return parts.join(QStringLiteral(", "));
}

struct Made {
    Pj crs;
    SystemInfo info;
};

// Either info.ok is set and crs holds the system, or info.error holds the reason and crs is empty.
// The crs keeps any shift to WGS 84; only the kind and the fallback name come from the bare
// horizontal part.
Made makeSystem(PJ_CONTEXT *ctx, const QString &definition) {
    Made m;
    const QString text = NormaliseDefinition(definition);
    if (text.isEmpty()) {
        m.info.error = QStringLiteral("Определение системы координат не задано");
        return m;
    }
    m.crs = Pj(proj_create(ctx, text.toUtf8().constData()));
    if (!m.crs) {
        const QString why = lastError(ctx);
        m.info.error = QStringLiteral("PROJ не понимает определение") +
                       (why.isEmpty() ? QString() : QStringLiteral(": ") + why);
        return m;
    }
    if (!proj_is_crs(m.crs.p)) {
        m.info.error = QStringLiteral("Определение задает не систему координат");
        m.crs = Pj();
        return m;
    }
    Pj h = horizontalOf(ctx, m.crs.p);
    if (!h || !acceptedKind(proj_get_type(h.p), &m.info.kind)) {
        m.info.error = QStringLiteral("Система координат не плоская и не географическая");
        m.crs = Pj();
        return m;
    }
    m.info.ok = true;
    m.info.name = nameOf(ctx, m.crs.p, h.p);
    return m;
}

} // namespace

// Applying it twice changes nothing more: "28408" and "epsg : 28408" both become "EPSG:28408",
// which then maps to itself. Text that matches no form here, such as WKT, is only trimmed.
QString NormaliseDefinition(const QString &definition) {
    QString t = definition.trimmed();
    static const QRegularExpression number(QStringLiteral("^\\d{1,9}$"));
    if (number.match(t).hasMatch()) return QStringLiteral("EPSG:") + t;
    static const QRegularExpression code(QStringLiteral("^epsg\\s*:\\s*(\\d{1,9})$"),
                                         QRegularExpression::CaseInsensitiveOption);
    if (const auto m = code.match(t); m.hasMatch()) return QStringLiteral("EPSG:") + m.captured(1);
    if (t.startsWith(QLatin1Char('+')) || t.startsWith(QLatin1String("proj="))) {
        // Without type=crs PROJ would build a bare projection operation, which makeSystem refuses
        // as no coordinate system. Collapsing the spaces lets PROJ strings that differ only in
        // spacing share a cache key.
        static const QRegularExpression typeCrs(QStringLiteral("(^|\\s)\\+?type=crs(\\s|$)"));
        t.replace(QRegularExpression(QStringLiteral("\\s+")), QStringLiteral(" "));
        if (!typeCrs.match(t).hasMatch()) t += QStringLiteral(" +type=crs");
    }
    return t;
}

SystemInfo DescribeSystem(const QString &definition) {
    // Asked at every move of a window over the systems: each answer once, from PROJ's database.
    thread_local QHash<QString, SystemInfo> known;
    const QString key = NormaliseDefinition(definition);
    if (auto it = known.constFind(key); it != known.cend()) return *it;
    if (known.size() >= 256) known.clear();
    return *known.insert(key, makeSystem(threadContext(), definition).info);
}

// Members are destroyed in reverse order, so op goes before the context it was made on; keep ctx
// declared first.
struct Transformation::Impl {
    Context ctx; // its own: a kept way may be used after the thread that made it has gone
    Pj op;
};

Transformation::Transformation(std::unique_ptr<Impl> impl) : d(std::move(impl)) {}
Transformation::~Transformation() = default;

namespace {

// Plane{6200000, 8400000} goes in as (8400000, 6200000), and the answer is swapped back the same
// way. The call alters op, so two threads must not use one Transformation at once, although apply
// and reverse are const.
std::optional<Plane> run(PJ *op, PJ_DIRECTION dir, Plane p) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return std::nullopt;
    // Normalised for visualisation: easting (or longitude) first, whatever the system's own order.
    const PJ_COORD out = proj_trans(op, dir, proj_coord(p.y, p.x, 0, 0));
    // A point PROJ refuses leaves an error on the operation; clearing it keeps that failure from
    // touching later points.
    proj_errno_reset(op);
    if (!std::isfinite(out.v[0]) || !std::isfinite(out.v[1]) || std::abs(out.v[0]) == HUGE_VAL)
        return std::nullopt;
    return Plane{out.v[1], out.v[0]};
}

struct KeptWay {
    std::shared_ptr<const Transformation> way;
    QString error; // why there is none
};
using Kept = QHash<QString, KeptWay>;

Kept &kept() {
    // One cache per thread, so lookups need no lock and two threads do not get the same
    // Transformation from it.
    thread_local Kept k;
    return k;
}

std::shared_ptr<const Transformation> make(const QString &from, const QString &to, bool ownGeographic,
                                           QString *error) {
    // Declared before the PROJ objects below, which are made on its context: on an early return
    // they are destroyed first and the context last.
    auto impl = std::make_unique<Transformation::Impl>();
    PJ_CONTEXT *ctx = impl->ctx.c;
    auto fail = [&](const QString &why) {
        if (error) *error = why;
        return std::shared_ptr<const Transformation>();
    };
    Made source = makeSystem(ctx, from);
    if (!source.info.ok) return fail(source.info.error);
    Pj src, dst;
    if (ownGeographic) {
        // Taking the bare horizontal part drops the shift to WGS 84, so the way to the geodetic
        // system is the inverse projection alone. The `to` argument is not read on this branch.
        src = horizontalOf(ctx, source.crs.p);
        dst = Pj(proj_crs_get_geodetic_crs(ctx, src.p));
        if (!dst) return fail(QStringLiteral("У системы координат нет географической системы"));
    } else {
        Made target = makeSystem(ctx, to);
        if (!target.info.ok) return fail(target.info.error);
        src = std::move(source.crs);
        dst = std::move(target.crs);
    }
    Pj raw(proj_create_crs_to_crs_from_pj(ctx, src.p, dst.p, nullptr, nullptr));
    if (!raw) return fail(QStringLiteral("PROJ не находит пересчета между системами координат"));
    // Puts easting or longitude first whatever axis order the systems define, which run relies on.
    // It returns a new object, and raw is released on return.
    impl->op = Pj(proj_normalize_for_visualization(ctx, raw.p));
    if (!impl->op) return fail(QStringLiteral("PROJ не находит пересчета между системами координат"));
    return std::make_shared<Transformation>(std::move(impl));
}

std::shared_ptr<const Transformation> findKept(const QString &from, const QString &to, bool own,
                                               QString *error) {
    // The zero character keeps the two definitions from running together in the key; "*" marks the
    // way to a system's own geographic one.
    const QString key =
        NormaliseDefinition(from) + QChar(0) + (own ? QStringLiteral("*") : NormaliseDefinition(to));
    Kept &k = kept();
    if (auto it = k.constFind(key); it != k.cend()) {
        if (!it->way && error) *error = it->error;
        return it->way;
    }
    // Refusals are kept too: a card moving over points of a mistyped system asks again and again.
    QString why;
    auto t = make(from, to, own, &why);
    // A handful of systems serve a register; past that they are made anew rather than grow without end.
    if (k.size() >= 64) k.clear();
    k.insert(key, {t, why});
    if (!t && error) *error = why;
    return t;
}

} // namespace

std::optional<Plane> Transformation::apply(Plane p) const {
    return run(d->op.p, PJ_FWD, p);
}

std::optional<Plane> Transformation::reverse(Plane p) const {
    return run(d->op.p, PJ_INV, p);
}

std::shared_ptr<const Transformation> Transformation::find(const QString &from, const QString &to,
                                                           QString *error) {
    return findKept(from, to, false, error);
}

std::shared_ptr<const Transformation> Transformation::toGeographic(const QString &system, QString *error) {
    return findKept(system, {}, true, error);
}

std::optional<LatLon> ToGeographic(const QString &system, Plane p, QString *error) {
    const auto t = Transformation::toGeographic(system, error);
    if (!t) return std::nullopt;
    const auto g = t->apply(p);
    if (!g) {
        if (error) *error = QStringLiteral("Точка вне области системы координат");
        return std::nullopt;
    }
    return LatLon{g->x, g->y};
}

QString FormatDms(double degrees, int secondDecimals) {
    if (!std::isfinite(degrees)) return {};
    secondDecimals = std::clamp(secondDecimals, 0, 6);
    qint64 scale = 1;
    for (int i = 0; i < secondDecimals; ++i)
        scale *= 10;
    // Whole units of the last decimal of a second, so that 59.99996″ carries into the minute.
    const qint64 units = std::llround(std::abs(degrees) * 3600.0 * double(scale));
    // With no decimals 1.5° is 5400 units: 1 degree, then 1800 left over, which give 30 minutes
    // and 0 seconds.
    const qint64 perMinute = 60 * scale, perDegree = 3600 * scale;
    const qint64 d = units / perDegree, m = units % perDegree / perMinute, s = units % perMinute;
    // Testing units as well drops the minus from a negative angle that rounds to zero.
    QString text = (degrees < 0 && units > 0 ? QStringLiteral("-") : QString()) + QString::number(d) +
                   QStringLiteral("°") + QStringLiteral("%1").arg(m, 2, 10, QLatin1Char('0')) +
                   QStringLiteral("′") + QStringLiteral("%1").arg(s / scale, 2, 10, QLatin1Char('0'));
    if (secondDecimals > 0)
        text += QLatin1Char('.') + QStringLiteral("%1").arg(s % scale, secondDecimals, 10, QLatin1Char('0'));
    return text + QStringLiteral("″");
}

namespace {
QString withHemisphere(double degrees, int decimals, const char *positive, const char *negative) {
    if (!std::isfinite(degrees)) return {};
    const QString dms = FormatDms(std::abs(degrees), decimals);
    // A small negative angle that prints as zero takes the positive hemisphere, while -0.5 prints
    // as 30 minutes with the negative one.
    const bool south = degrees < 0 && dms != FormatDms(0.0, decimals);
    return dms + QLatin1Char(' ') + QString::fromUtf8(south ? negative : positive);
}
} // namespace

QString FormatLatitude(double degrees, int secondDecimals) {
    return withHemisphere(degrees, secondDecimals, "с.ш.", "ю.ш.");
}

QString FormatLongitude(double degrees, int secondDecimals) {
    return withHemisphere(degrees, secondDecimals, "в.д.", "з.д.");
}

std::optional<double> ParseAngle(const QString &text) {
    // The groups are sign, degrees, minutes, seconds and the rest. The last takes whatever is
    // left, so a malformed tail still matches here and is refused later by the hemisphere lists.
    static const QRegularExpression form(
        QStringLiteral("^\\s*([+-])?\\s*(\\d+(?:[.,]\\d+)?)\\s*°\\s*(?:(\\d+(?:[.,]\\d+)?)\\s*['′’]\\s*)?"
                       "(?:(\\d+(?:[.,]\\d+)?)\\s*(?:\"|″|''|′′|”)\\s*)?(.*?)\\s*$"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch()) return std::nullopt;
    auto number = [](QString t, bool *whole) {
        *whole = !t.contains(QLatin1Char('.')) && !t.contains(QLatin1Char(','));
        t.replace(QLatin1Char(','), QLatin1Char('.'));
        return t.toDouble();
    };
    bool wholeD = true, wholeM = true, wholeS = true;
    const double d = number(m.captured(2), &wholeD);
    const bool hasM = m.hasCaptured(3) && !m.captured(3).isEmpty(),
               hasS = m.hasCaptured(4) && !m.captured(4).isEmpty();
    const double mi = hasM ? number(m.captured(3), &wholeM) : 0,
                 se = hasS ? number(m.captured(4), &wholeS) : 0;
    // A fraction ends the angle: "55.5°30′" says two things at once.
    if ((hasM && !wholeD) || (hasS && (!hasM || !wholeM)) || mi >= 60 || se >= 60) return std::nullopt;
    QString rest = m.captured(5).toLower();
    rest.remove(QLatin1Char('.'));
    rest.remove(QLatin1Char(' '));
    static const QStringList north{QString(), QStringLiteral("сш"), QStringLiteral("n"), QStringLiteral("вд"),
                                   QStringLiteral("e")};
    static const QStringList south{QStringLiteral("юш"), QStringLiteral("s"), QStringLiteral("зд"),
                                   QStringLiteral("w")};
    const bool minus = m.captured(1) == QLatin1String("-");
    // Built unsigned and negated afterwards, since the sign of "-0°30′" would be lost in a degrees
    // part of zero: 0 + 30/60 = 0.5, then -0.5.
    double v = d + mi / 60.0 + se / 3600.0;
    if (south.contains(rest)) {
        if (!m.captured(1).isEmpty()) return std::nullopt;
        v = -v;
    } else if (!north.contains(rest) || (minus && !rest.isEmpty())) {
        return std::nullopt;
    } else if (minus) {
        v = -v;
    }
    // The bound does not tell latitude from longitude, so 120° passes as either; a caller that
    // needs a tighter range must check it.
    if (!std::isfinite(v) || std::abs(v) > 360) return std::nullopt;
    return v;
}

} // namespace nortap::data::geodesy
