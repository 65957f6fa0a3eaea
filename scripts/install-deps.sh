#!/usr/bin/env bash
# Installs every Debian package the build, the programs and the tests use. Quick when all is there.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config ccache clang libclang-rt-14-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libsqlite3-dev sqlite3 libssl-dev libicu-dev zlib1g-dev
  mdbtools-dev mdbtools unixodbc-dev unixodbc tdsodbc libsqliteodbc
  libcurl4-openssl-dev libsmpp34-dev python3 python3-aiosmtpd openssl
  qt6-base-dev qt6-translations-l10n libgl-dev fonts-wqy-zenhei xvfb
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}" >&2
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
fi

# Node.js runs the SMPP server and the proxies of the SMS tests; their npm packages go into that folder.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends nodejs npm >&2
fi
gateway=$(cd "$(dirname "$0")/.." && pwd)/tests/messaging/gateway
if [ ! -d "$gateway/node_modules/smpp" ] || [ "$gateway/package-lock.json" -nt "$gateway/node_modules/.package-lock.json" ]; then
  (cd "$gateway" && npm ci --no-audit --no-fund --loglevel=error) >&2
fi

# mdb-reader, an Access file reader independent of mdbtools, that the reader tests compare ours with.
peer=$(cd "$(dirname "$0")/.." && pwd)/tests/db/peer
if [ ! -d "$peer/node_modules/mdb-reader" ] || [ "$peer/package-lock.json" -nt "$peer/node_modules/.package-lock.json" ]; then
  (cd "$peer" && npm ci --no-audit --no-fund --loglevel=error) >&2
fi
