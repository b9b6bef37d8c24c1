/*
 * Sets up what a window test needs and takes it down in a fixed order. UiFixture installs its
 * dialogs and its window area globally, so windows opened through the registry land in that area
 * and their questions reach NotingDialogs. On destruction the windows go first, while the dialogs
 * and the database still exist, and the global pointers are cleared last. Two fixtures alive at
 * once would replace each other's dialogs and area.
 */
#pragma once
// What the window tests share: a fresh register (SQLite unless told) without its required rows, scripted
// dialogs that also note the default answers offered, and a child-window area like the main window's.

#include "TestDb.h"
#include "Typing.h"
#include "data/Database.h"
#include "forms/core/Dialogs.h"

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTest>
#include <memory>

#include "forms/WindowRegistry.h"

namespace nortap::test {

// Each override notes the offered default and then lets the base class answer, so scripted
// behaviour is unchanged.
class NotingDialogs : public ScriptedDialogs {
  public:
    bool ask(const QString &text, const QString &caption = {}, bool defaultYes = false) override {
        defaultYes_ << defaultYes;
        return ScriptedDialogs::ask(text, caption, defaultYes);
    }
    std::optional<QString> input(const QString &prompt, const QString &caption = {},
                                 const QString &initial = {}) override {
        initials << initial;
        return ScriptedDialogs::input(prompt, caption, initial);
    }
    QList<bool> defaultYes_;
    QStringList initials;
    int count(const QString &text) const { return int(texts().count(text)); }
};

class UiFixture {
    // Members are destroyed in reverse order, so being declared first makes the database go last.
    TestDb db_; // outlives the windows

  public:
    explicit UiFixture(data::Engine e = data::Engine::SQLite) : db_(e, true, false) {
        setDialogs(&dialogs);
        area.resize(1000, 800);
        area.show();
        WindowRegistry::instance().setArea(&area);
    }
    ~UiFixture() {
        // Answers a test left unused must not be taken by questions that closing windows may ask.
        dialogs.answers.clear();
        for (QMdiSubWindow *s : area.subWindowList()) {
            if (s->widget()) s->widget()->setAttribute(Qt::WA_DeleteOnClose);
            s->close();
        }
        // Closing only posts the deletion; this carries it out now, without an event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // What is left here refused to close, so it is deleted outright.
        for (QMdiSubWindow *s : area.subWindowList())
            delete s;
        WindowRegistry::instance().setArea(nullptr);
        setDialogs(nullptr);
    }
    data::Database &db() { return db_.db(); }
    const TestDb &testDb() const { return db_; }

    qint64 insert(const QString &table, const QList<QPair<QString, QVariant>> &values) {
        QStringList cols;
        QVariantList vals;
        for (const auto &[c, v] : values) {
            cols << c;
            vals << v;
        }
        return db().insertReturningKey(table, cols, vals);
    }
    QVariant scalar(const QString &sql, const QVariantList &params = {}) { return db().scalar(sql, params); }
    int count(const QString &table) {
        return scalar(QStringLiteral("SELECT COUNT(*) FROM ") + db().quote(table)).toInt();
    }

    // Null when the window opened under this name is not a W.
    template <class W> W *open(const QString &name) {
        return dynamic_cast<W *>(WindowRegistry::instance().open(name));
    }
    // Closes a window as its close box does; true when it closed.
    static bool closeWindow(QWidget *w) {
        QMdiSubWindow *s = WindowRegistry::frameOf(w);
        const bool closed = s ? s->close() : w->close();
        // After a successful close the widget may already be deleted, so callers must not use w
        // again.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return closed;
    }
    void activate(QWidget *w) {
        if (QMdiSubWindow *s = WindowRegistry::frameOf(w)) area.setActiveSubWindow(s);
    }

    NotingDialogs dialogs;
    QMdiArea area;
};

} // namespace nortap::test
