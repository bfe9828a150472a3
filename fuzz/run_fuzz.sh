#!/bin/sh
# Builds the fuzz target of the option reader with clang's libFuzzer,
# AddressSanitizer and UndefinedBehaviorSanitizer (outside the CMake build)
# and runs it from the seed corpus.
#   fuzz/run_fuzz.sh [seconds] [workers]     (defaults: 60 seconds, 1 worker)
# Work files go to fuzz/out/: the binary, the growing corpus, any crash
# inputs (crash-*, leak-*, timeout-*) and fuzz.log.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
out="$here/out"
seconds=${1:-60}
workers=${2:-1}
mkdir -p "$out/corpus" "$out/artifacts"

sources=$(ls "$root"/support/*.cpp "$root"/kepler/*.cpp "$root"/core/*.cpp \
             "$root"/core/init/*.cpp "$root"/options/*.cpp)
flags="-std=c++17 -O1 -g -ffp-contract=off -fno-fast-math \
       -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all -I$root"
objs=""
for s in $sources; do
    o="$out/obj_$(echo "$s" | sed "s|$root/||; s|/|_|g").o"
    if [ ! -f "$o" ] || [ "$s" -nt "$o" ] || [ "$here/exit_as_throw.h" -nt "$o" ]; then
        clang++ $flags -include "$here/exit_as_throw.h" -c "$s" -o "$o"
    fi
    objs="$objs $o"
done
clang++ $flags "$here/option_reader_fuzz.cpp" $objs -o "$out/option_reader_fuzz"

# Independent workers share the growing corpus; each writes its own log.
cd "$out"
rm -f "$out"/fuzz-*.log
i=1
while [ "$i" -le "$workers" ]; do
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 \
    "$out/option_reader_fuzz" "$out/corpus" "$here/corpus" \
        -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -max_len=4096 -close_fd_mask=3 -print_final_stats=1 \
        -artifact_prefix="$out/artifacts/" < /dev/null > "$out/fuzz-$i.log" 2>&1 &
    i=$((i + 1))
done
wait

total=$(grep -h "stat::number_of_executed_units" "$out"/fuzz-*.log | awk '{s += $2} END {print s + 0}')
reports=$(grep -l -E "ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error|SUMMARY" \
          "$out"/fuzz-*.log 2>/dev/null | wc -l)
artifacts=$(ls "$out/artifacts" | wc -l)
echo "workers: $workers, seconds: $seconds, executions: $total"
echo "logs with a sanitizer or libFuzzer report: $reports, crash/leak/timeout inputs: $artifacts"
