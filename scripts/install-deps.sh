#!/usr/bin/env bash
# Kept for the layout's sake; the list and the logic live in tools/.
exec "$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/tools/install-deps" "$@"
