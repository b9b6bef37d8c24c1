#!/usr/bin/env bash
# Installs what is missing, builds, and starts Нортап on a demo database.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_packages
build
cd "$ROOT"
exec "$BUILD/nortap" --demo "$@"
