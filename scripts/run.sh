#!/usr/bin/env bash
# Builds the effect, the headless host and the ondravell tool, then runs the main job.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target ondravell Ondravell
./build/ondravell about
