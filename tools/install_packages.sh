#!/usr/bin/env bash
# Installs those packages of packages.txt that are missing.
set -euo pipefail
cd "$(dirname "$0")/.."

installed=$(dpkg-query -W -f='${db:Status-Status} ${Package}\n' | awk '$1 == "installed" { print $2 }')
mapfile -t missing < <(grep -v -e '^#' -e '^$' packages.txt | grep -v -x -F "$installed")
((${#missing[@]})) || exit 0

as_root=(env DEBIAN_FRONTEND=noninteractive)
((EUID == 0)) || as_root=(sudo "${as_root[@]}")
echo "Installing ${missing[*]}"
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
