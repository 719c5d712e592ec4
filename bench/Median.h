#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace kelvor::bench {

// The middle value (the upper one of an even count); 0 for none.
inline double median(std::vector<double> values) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// A work and its floor timed in interleaved pairs (ms): the median of each
// pair's ratio stays steady when other jobs load the machine.
struct Pairs {
    std::vector<double> times, floors, ratios;

    void add(benchmark::State& state, double time, double floor) {
        times.push_back(time);
        floors.push_back(floor);
        ratios.push_back(time / floor);
        state.SetIterationTime(time / 1000.0);
    }
    // The counters `timeName`, `floorName` and "ratio", each a median.
    void report(benchmark::State& state, const char* timeName, const char* floorName) const {
        state.counters[timeName] = median(times);
        state.counters[floorName] = median(floors);
        state.counters["ratio"] = median(ratios);
    }
};

}  // namespace kelvor::bench
