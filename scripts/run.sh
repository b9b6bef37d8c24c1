#!/usr/bin/env bash
# Installs what is missing, builds, and starts Нортап on a demo database.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_packages
# The program and its help only: the tests and benchmarks are test.sh's.
build nortap
cd "$ROOT"
exec "$BUILD/nortap" --demo "$@"
