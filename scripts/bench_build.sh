# Sourced by the benchmarks: the quorvel they measure.
# bench_quorvel [PATH]: PATH as given, or a Release quorvel built in
# build-bench/ (no tests), so a benchmark never times a debug build.
bench_quorvel() {
  if [ -n "${1:-}" ]; then
    echo "$1"
    return
  fi
  cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVEL_TESTS=OFF >/dev/null
  cmake --build build-bench --target quorvel -j 2 >/dev/null
  echo "$PWD/build-bench/linux/quorvel"
}
