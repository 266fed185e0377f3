#!/usr/bin/env bash
# Builds the effect, the headless host and the ondravell tool, then renders
# the first frames of the built-in default shot into out/default/ as PNG files.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
# Parallel jobs: JOBS, or the cores this process may use.
jobs=${JOBS:-$(nproc)}
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$jobs" --target ondravell Ondravell
./build/ondravell render --frames 12-23 --out out/default
echo "The frames are in $(pwd)/out/default/ (default_0000.png to default_0011.png)."
