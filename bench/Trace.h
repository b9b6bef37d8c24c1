// Where a screen's time goes, statement by statement (NORTAP_BENCH_TRACE set): on SQLite each
// statement the program's connection runs is timed by the engine and summed by its text per step;
// the slow ones in full; on PostgreSQL each step is marked in the server's log (`SELECT 'nortap-bench step:
// …'`), so that a log with log_min_duration_statement = 0 tells the steps apart.
#pragma once

#include "data/Database.h"

#include <QByteArray>
#include <algorithm>
#include <cstdio>
#include <map>
#include <sqlite3.h>
#include <string>
#include <vector>

namespace nortap::bench {

class Trace {
  public:
    explicit Trace(data::Database &db) : db_(db) {
        on_ = !qEnvironmentVariableIsEmpty("NORTAP_BENCH_TRACE");
        if (!on_) return;
        if (auto *h = static_cast<sqlite3 *>(db.sqliteHandle()))
            sqlite3_trace_v2(h, SQLITE_TRACE_PROFILE, &Trace::profiled, this);
    }
    ~Trace() {
        if (auto *h = static_cast<sqlite3 *>(db_.sqliteHandle()); on_ && h)
            sqlite3_trace_v2(h, 0, nullptr, nullptr);
    }
    Trace(const Trace &) = delete;
    Trace &operator=(const Trace &) = delete;

    // Only what runs between begin and end is the program's; the baselines share the connection.
    void begin(const char *step) {
        if (!on_) return;
        step_ = step;
        seen_.clear();
        if (db_.engine() == data::Engine::PostgreSQL)
            db_.execDirect(QStringLiteral("SELECT 'nortap-bench step: %1'").arg(QString::fromUtf8(step)));
        counting_ = true;
    }
    // Around the baselines' work inside a step.
    void pause() { counting_ = false; }
    void resume() { counting_ = on_; }
    void end() {
        if (!on_) return;
        counting_ = false;
        if (db_.engine() == data::Engine::PostgreSQL) {
            db_.execDirect(QStringLiteral("SELECT 'nortap-bench step end'"));
            return;
        }
        std::vector<std::pair<std::string, Sum>> v(seen_.begin(), seen_.end());
        std::sort(v.begin(), v.end(), [](const auto &a, const auto &b) { return a.second.ns > b.second.ns; });
        long long all = 0, n = 0;
        for (const auto &[sql, s] : v) {
            all += s.ns;
            n += s.count;
        }
        std::printf("      trace of %s: %lld statements, %.2f ms in the engine\n", step_.c_str(), n,
                    double(all) / 1e6);
        for (const auto &[sql, s] : v)
            std::printf("        %9.3f ms %5lld x  %s\n", double(s.ns) / 1e6, s.count,
                        (s.ns > 5000000 ? sql : sql.substr(0, 300)).c_str());
    }

  private:
    struct Sum {
        long long count = 0, ns = 0;
    };
    static int profiled(unsigned, void *self, void *stmt, void *ns) {
        auto *t = static_cast<Trace *>(self);
        if (!t->counting_) return 0;
        const char *sql = sqlite3_sql(static_cast<sqlite3_stmt *>(stmt));
        Sum &s = t->seen_[sql ? sql : "?"];
        ++s.count;
        s.ns += *static_cast<sqlite3_int64 *>(ns);
        return 0;
    }
    data::Database &db_;
    bool on_ = false, counting_ = false;
    std::string step_;
    std::map<std::string, Sum> seen_;
};

} // namespace nortap::bench
