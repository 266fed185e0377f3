#!/usr/bin/env bash
# Builds the effect, the headless host and the ondravell tool, then renders
# frames 12 to 23 of the built-in default shot (a stretch where its three
# looks are all in frame) into out/default/ as PNG files.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
# Parallel jobs: JOBS, or the cores this process may use.
jobs=${JOBS:-$(nproc)}
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$jobs" --target ondravell Ondravell
./build/ondravell render --frames 12-23 --out out/default
echo "The frames are in $(pwd)/out/default/ (default_0012.png to default_0023.png)."
