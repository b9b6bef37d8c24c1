#pragma once
// Copies of the program saving points at once, each on its own connection in its own thread, as
// workstations do: every save is a transaction through the data layer, and what each writer was
// told is kept (saved, or refused), with the longest time it could not save.

#include "PointFixtures.h"
#include "data/Database.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QThread>
#include <atomic>
#include <memory>
#include <vector>

namespace nortap::test {

class Writers {
  public:
    // `op`: the user key the points are written under. `pause`: ms between saves.
    Writers(const data::ConnectionInfo &conn, int count, qint64 op, int pause = 5)
        : conn_(conn), op_(op), pause_(pause), done_(count) {
        clock_.start();
        for (int i = 0; i < count; ++i)
            threads_.emplace_back(QThread::create([this, i] { run(i); }));
    }
    ~Writers() { stop(); }

    void start() {
        for (auto &t : threads_)
            t->start();
    }
    void stop() {
        stop_ = true;
        for (auto &t : threads_)
            t->wait();
    }
    // Waits until `n` saves were reported done since the start (false after `ms`).
    bool waitForSaves(int n, int ms = 30000) const {
        QElapsedTimer t;
        t.start();
        while (savedCount() < n && t.elapsed() < ms)
            QThread::msleep(5);
        return savedCount() >= n;
    }
    int savedCount() const {
        QMutexLocker l(&m_);
        return int(saved_.size());
    }
    QStringList saved() const {
        QMutexLocker l(&m_);
        return saved_;
    }
    int refused() const { return refused_; }
    int opened() const { return opened_; }
    // The longest time, in ms, from a writer's first refused save to its next one done.
    qint64 longestOutage() const { return outage_; }
    // Milliseconds on the writers' clock (started with them).
    qint64 now() const { return clock_.elapsed(); }
    // For each writer, the time from `t` to the end of its first save done after `t` (-1: none).
    QList<qint64> resumedAfter(qint64 t) const {
        QMutexLocker l(&m_);
        QList<qint64> r;
        for (const QList<qint64> &d : done_) {
            qint64 first = -1;
            for (qint64 x : d)
                if (x > t) {
                    first = x - t;
                    break;
                }
            r << first;
        }
        return r;
    }
    QStringList errors() const {
        QMutexLocker l(&m_);
        return errors_;
    }

  private:
    void run(int i) {
        std::unique_ptr<data::Database> db;
        try {
            db = data::Database::open(conn_);
        } catch (const data::DbError &e) {
            QMutexLocker l(&m_);
            errors_ << e.text();
            return;
        }
        ++opened_;
        QElapsedTimer clock;
        clock.start();
        qint64 downSince = -1;
        for (int n = 0; !stop_; ++n) {
            const QString name = QStringLiteral("w%1-%2").arg(i).arg(n);
            try {
                data::Transaction tx(*db);
                addPoint(*db, name, {}, op_);
                tx.commit();
                QMutexLocker l(&m_);
                saved_ << name;
                done_[i] << clock_.elapsed();
                if (downSince >= 0) outage_ = qMax<qint64>(outage_.load(), clock.elapsed() - downSince);
                downSince = -1;
            } catch (const data::DbError &e) {
                ++refused_;
                if (downSince < 0) downSince = clock.elapsed();
                QMutexLocker l(&m_);
                if (errors_.size() < 20) errors_ << e.text();
            }
            if (pause_) QThread::msleep(pause_);
        }
    }

    data::ConnectionInfo conn_;
    qint64 op_;
    int pause_;
    std::vector<std::unique_ptr<QThread>> threads_;
    std::atomic<bool> stop_{false};
    std::atomic<int> refused_{0}, opened_{0};
    std::atomic<qint64> outage_{0};
    mutable QMutex m_;
    QStringList saved_, errors_;
    QElapsedTimer clock_;
    QList<QList<qint64>> done_;
};

} // namespace nortap::test
