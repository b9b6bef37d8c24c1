#pragma once
// One test database per engine, made on first use and kept for the whole test program,
// for tests whose cases each bring their own rows.

#include "TestDb.h"

#include <map>
#include <memory>

namespace nortap::test {

class SharedDbs {
  public:
    explicit SharedDbs(bool withSchema = true, bool withRows = false)
        : schema_(withSchema), rows_(withRows) {}
    data::Database &operator()(data::Engine e) {
        auto &t = dbs_[e];
        if (!t) t = std::make_unique<TestDb>(e, schema_, rows_);
        return t->db();
    }

  private:
    bool schema_, rows_;
    std::map<data::Engine, std::unique_ptr<TestDb>> dbs_;
};

} // namespace nortap::test
