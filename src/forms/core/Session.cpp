/*
 * Holds the one set of login values, created on first use.
 */
#include "Session.h"

namespace nortap {
Session &session() {
    static Session s;
    return s;
}
} // namespace nortap
