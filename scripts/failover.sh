#!/usr/bin/env bash
# The standby taking over, by hand: two throwaway servers on sockets in a temporary folder (a primary
# and its synchronous streaming standby), four copies saving points through the program's data layer
# with an address naming both, the primary stopped by force in the middle and the standby promoted.
# Prints, per run, the time from the primary's stop to each copy's next save done, and the saves
# reported done that the new primary lacks (lost) or holds twice (doubled): both must be 0.
#   scripts/failover.sh [RUNS]     (default 3)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_packages
build >/dev/null
runs=${1:-3}
for i in $(seq 1 "$runs"); do
  echo "run $i:"
  NORTAP_TEST_OWN_SERVERS=1 QT_QPA_PLATFORM=offscreen "$BUILD/tests/test_failover" standbyTakesOver </dev/null 2>/dev/null \
    | sed -n -e 's/^QINFO *: [^)]*) /  /p' -e 's/^\(FAIL!.*\)/  \1/p' -e 's/^   \(Loc\|Actual\|Expected\)/    \1/p'
done
