#!/usr/bin/env bash
# Builds the engine's fuzz targets (side/) with clang and runs each for a while,
# seeded from the test fixtures. Usage: run-side-fuzz.sh <build folder> <seconds>.
# A finding fails the run and leaves its input in <build folder>/artifacts/.
# The seed is fixed so that CI replays the same inputs; set FUZZ_SEED to explore.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$1
seconds=$2
fixtures="$here/../fixtures"

# target and the folder of its seed inputs
targets=(
    "BankOpenFuzz $fixtures/banks"
    "ProgramFileFuzz $fixtures/banks"
    "EffectSlotFuzz $fixtures/effectslot/sessions"
    "SlotSessionFuzz $fixtures/slots/sessions"
    "CustomDataFuzz $fixtures/state"
    "SessionChunkFuzz $fixtures/state/chunks"
    "SFZOpcodeFuzz $fixtures/sfz/bodies"
    "SFZFileFuzz $fixtures/sfz"
    "SampleFileFuzz $fixtures/samplefiles/seeds"
    "MIDIFileFuzz $fixtures/midi"
    "MediaOpenFuzz $fixtures/media/seeds"
    "fuzz_gui_state $fixtures/gui/state"
    "PNGFileFuzz $fixtures/gui/png"
    "fuzz_link_text $fixtures/gui/links"
    "fuzz_link_list $fixtures/gui/links"
)

cmake -S "$here/side" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER="${CC:-clang}" -DCMAKE_CXX_COMPILER="${CXX:-clang++}" >/dev/null
names=()
for entry in "${targets[@]}"; do names+=("${entry%% *}"); done
cmake --build "$build" -j "${FUZZ_JOBS:-$(nproc)}" --target "${names[@]}"

mkdir -p "$build/artifacts"
for entry in "${targets[@]}"; do
    target=${entry%% *}
    seeds=${entry#* }
    corpus="$build/corpus-$target"
    mkdir -p "$corpus"
    # A real song from Debian's yoshimi-data joins the crafted MIDI files.
    if [ "$target" = MIDIFileFuzz ] && [ -f /usr/share/yoshimi/examples/Out_There.mid ]; then
        cp /usr/share/yoshimi/examples/Out_There.mid "$corpus/"
    fi
    echo "== $target for $seconds s"
    "$build/$target" -seed="${FUZZ_SEED:-1}" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -artifact_prefix="$build/artifacts/$target-" -print_final_stats=1 "$corpus" "$seeds"
done
