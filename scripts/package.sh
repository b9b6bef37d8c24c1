#!/usr/bin/env bash
# Installs what is missing, builds, and makes the Debian package of Нортап in build/package/.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_packages
build
make_package
