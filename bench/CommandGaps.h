// How a client paces its commands: the time between one report's write and the next, less the
// pause before the next and the module's answer latency, from the times the simulated module
// stamped on each write. A client that adds nothing has gaps of a few microseconds; where the
// excess is spread evenly it is the hand-over of each answer, where a few gaps hold most of it,
// something else held the thread (painting, a timer, a log line).
#pragma once

#include "bench/IdealClient.h"

#include <algorithm>
#include <cstdio>
#include <vector>

struct TCommandGaps {
    size_t Count = 0;
    double MeanUs = 0, P50Us = 0, P90Us = 0, P99Us = 0, MaxUs = 0;
    // The share of the whole excess that lies in gaps of more than a millisecond.
    double LongShare = 0;
};

inline TCommandGaps CommandGaps(const TIdealClient::TReports& Reports, const std::vector<double>& WrittenUs,
                                unsigned PauseMs, unsigned LatencyMs) {
    TCommandGaps Gaps;
    const size_t Count = std::min(Reports.size(), WrittenUs.size());
    std::vector<double> Excess;
    for (size_t I = 1; I < Count; ++I) {
        const double Expected =
            1000.0 * (PauseMs + (TIdealClient::Unanswered(Reports[I - 1]) ? 0 : LatencyMs));
        Excess.push_back(WrittenUs[I] - WrittenUs[I - 1] - Expected);
    }
    if (Excess.empty())
        return Gaps;
    double Sum = 0, Long = 0;
    for (double E : Excess) {
        Sum += E;
        if (E > 1000)
            Long += E;
    }
    std::sort(Excess.begin(), Excess.end());
    const auto At = [&Excess](double Share) { return Excess[size_t(Share * double(Excess.size() - 1))]; };
    Gaps.Count = Excess.size();
    Gaps.MeanUs = Sum / double(Excess.size());
    Gaps.P50Us = At(0.5);
    Gaps.P90Us = At(0.9);
    Gaps.P99Us = At(0.99);
    Gaps.MaxUs = Excess.back();
    Gaps.LongShare = Sum > 0 ? Long / Sum : 0;
    return Gaps;
}

inline void PrintCommandGaps(const char* Who, const char* What, const TCommandGaps& Gaps) {
    std::fprintf(stderr,
                 "  %-8s %-18s gaps %5zu  excess us: mean %7.1f  p50 %7.1f  p90 %7.1f  p99 %8.1f  max %8.1f"
                 "  in gaps > 1 ms %4.1f %%\n",
                 Who, What, Gaps.Count, Gaps.MeanUs, Gaps.P50Us, Gaps.P90Us, Gaps.P99Us, Gaps.MaxUs,
                 100 * Gaps.LongShare);
}
