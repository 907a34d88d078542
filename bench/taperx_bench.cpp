// Times the window plug-in through the host's loader for long windows at
// r = 100 dB, beside two loops of the same number of steps, all measured in
// this run and interleaved so that their ratios hold even on a busy machine:
//
// - plain: the bare dependency chain of one running product and sum,
//   term = term * f; sum = sum + term, one chain at a time. A series formed
//   one step after another cannot beat it.
// - divided: the series' own steps, f = ((a b) T) / divisor; term = term f;
//   sum = sum + term, with two chains side by side in the lanes of SSE2
//   registers as the plug-in runs them, but nothing else: no call, no result,
//   no stores, no maximum, no normalisation. The divider's throughput bounds
//   it; it is what the machine can do with all these steps.
// - settled: the divided loop ending each pair of series, as the plug-in
//   does, at the step from which the remaining ones cannot change the sums;
//   "steps taken" counts its steps. It is what the machine can do with the
//   steps the plug-in takes.
//
// Then the call's fixed costs at the shortest length: what the whole call
// takes beyond its series, and what that is made of; and the attenuations
// a hostile caller may give (negative, NaN, so large that the power
// overflows, infinite) beside 100 dB at the same length.
//
//   taperx_bench [REPEATS]     (default 3; the best time of the repeats counts;
//                               short windows are repeated more)
#include "bench_clock.h"
#include "plx.h"

#include <windows.h>

#include <emmintrin.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

namespace {

const int kCounts[] = {1000, 10000, 50000, 92684};
const double kAttenuation = 100.0;
const double kTargetSteps = 5e7;  // short windows are repeated up to about this many steps

int HalfLength(int count) { return count / 2 + count % 2; }

// Inner steps of the series over one half of an N-point window: k - 1 for
// each k = 1 .. n-1, n = N/2 rounded up.
double MultiplyAdds(int count) {
    const double half = HalfLength(count);
    return (half - 1) * (half - 2) / 2;
}

// Seconds for one call of the plug-in; negative when it failed.
double TimePlugin(plxPlugin *plugin, int count, double attenuation = kAttenuation) {
    kaArray *n = kaCreateDoubleMatrix(1, 1, kaREAL);
    kaArray *r = kaCreateDoubleMatrix(1, 1, kaREAL);
    kaGetPr(n)[0] = count;
    kaGetPr(r)[0] = attenuation;
    const kaArray *args[] = {n, r};
    kaArray *results[1] = {nullptr};
    const double start = Now();
    const int raised = plxHostCallPlugin(plugin, 1, results, 2, args);
    const double seconds = Now() - start;
    if (raised) fprintf(stderr, "taperx raised: %s\n", kaHostLastError());
    kaDestroyArray(results[0]);
    kaDestroyArray(n);
    kaDestroyArray(r);
    return raised ? -1.0 : seconds;
}

volatile double g_factor = 1.0;  // read at run time, so the loop cannot be folded
volatile double g_sink = 0.0;

// The same loop nest and count of multiply-adds, with the factor given:
// term = term * f; sum = sum + term.
double TimePlainLoop(int count) {
    const int half = HalfLength(count);
    const double f = g_factor;
    const double start = Now();
    double total = 0.0;
    for (int k = 1; k <= half - 1; ++k) {
        double term = 1.0;
        double sum = 0.0;
        for (int i = 0; i <= k - 2; ++i) {
            term = term * f;
            sum = sum + term;
        }
        total = total + sum;
    }
    const double seconds = Now() - start;
    g_sink = total;
    return seconds;
}

// The series' ratio T = tanh(acosh(10^(r/20)) / (N-1))^2 and its divisors
// (i+1)(i+2), so that the divided loop runs on the plug-in's own values
// (including the few steps where the terms pass through the subnormal range).
struct SeriesInputs {
    double ratio;
    double *divisors;  // n - 2 entries, at least one
};

SeriesInputs MakeSeriesInputs(int count) {
    SeriesInputs in;
    const double x0 = pow(10.0, kAttenuation * 0.05);
    const double t = tanh(log(x0 + sqrt(x0 * x0 - 1.0)) / (count - 1));
    in.ratio = t * t;
    const int entries = HalfLength(count) > 3 ? HalfLength(count) - 2 : 1;
    in.divisors = static_cast<double *>(malloc(sizeof(double) * entries));
    for (int j = 0; j < entries; ++j) in.divisors[j] = double(j + 1) * double(j + 2);
    return in;
}

// The series' steps and nothing else: chains k and k + 1 side by side, the
// longer one's last step alone, and a chain left without a partner alone.
// With `settle`, a pair ends once both its sums have stopped changing at a
// factor of at most 1 (the plug-in also ends at an infinite sum; at
// r = 100 dB the sums stay finite). Counts the steps into *steps.
double TimeDividedLoop(int count, const SeriesInputs &in, bool settle, double *steps) {
    const int half = HalfLength(count);
    const double *d = in.divisors;
    long long taken = 0;
    const double start = Now();
    const __m128d t = _mm_set1_pd(in.ratio);
    const __m128d one = _mm_set1_pd(1.0);
    __m128d total = _mm_setzero_pd();
    int k = 1;
    for (; k + 1 <= half - 1; k += 2) {
        __m128d a = _mm_set_pd(count - k - 3, count - k - 2);
        __m128d b = _mm_set_pd(k, k - 1);
        __m128d term = t, sum = _mm_setzero_pd();
        int i = 0;
        for (; i <= k - 2; ++i) {
            const __m128d f = _mm_div_pd(_mm_mul_pd(_mm_mul_pd(a, b), t), _mm_set1_pd(d[i]));
            term = _mm_mul_pd(term, f);
            const __m128d before = sum;
            sum = _mm_add_pd(sum, term);
            a = _mm_sub_pd(a, one);
            b = _mm_sub_pd(b, one);
            if (settle && _mm_movemask_pd(_mm_cmpeq_pd(sum, before)) == 3 && _mm_movemask_pd(_mm_cmple_pd(f, one)) == 3)
                break;
        }
        taken += 2 * i;
        if (i == k - 1) {
            const __m128d last = _mm_mul_pd(term, _mm_div_pd(_mm_mul_pd(_mm_mul_pd(a, b), t), _mm_set1_pd(d[k - 1])));
            sum = _mm_add_pd(sum, _mm_unpackhi_pd(_mm_setzero_pd(), last));
            taken += 1;
        }
        total = _mm_add_pd(total, sum);
    }
    double left = 0.0;
    if (k <= half - 1) {
        double term = in.ratio;
        for (int i = 0; i <= k - 2; ++i) {
            term = term * ((double(count - k - 2 - i) * double(k - 1 - i)) * in.ratio / d[i]);
            left = left + term;
            ++taken;
        }
    }
    const double seconds = Now() - start;
    g_sink = _mm_cvtsd_f64(total) + _mm_cvtsd_f64(_mm_unpackhi_pd(total, total)) + left;
    *steps = static_cast<double>(taken);
    return seconds;
}

// Best of `runs` timings of one measure.
template <typename Measure> double BestOf(int runs, Measure measure) {
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        const double s = measure();
        if (s < best) best = s;
    }
    return best;
}

// Runs so that a short window is timed over about kTargetSteps steps in all.
int RunsFor(int count, int repeats) {
    const double extra = kTargetSteps / (MultiplyAdds(count) + 1.0);
    return repeats + (extra > 1000 ? 1000 : static_cast<int>(extra));
}

// What one call at the shortest length costs beyond its series, and the
// parts of it that can be timed alone: the loader's call of a 2-point window
// (argument checks, the trap, the result, no series), creating and
// destroying the N-point result, and allocating and freeing the divisor
// table. What is left is the plug-in's own work outside the series: the
// table's fill, the stores, the maximum and the normalisation.
bool PrintFixedCosts(plxPlugin *plugin, int count, int repeats) {
    const int runs = RunsFor(count, repeats);
    const SeriesInputs in = MakeSeriesInputs(count);
    double call = 1e300, series = 1e300, bare = 1e300, steps = 0;
    for (int i = 0; i < runs; ++i) {
        const double p = TimePlugin(plugin, count), q = TimePlugin(plugin, 2);
        if (p < 0 || q < 0) {
            free(in.divisors);
            return false;
        }
        if (p < call) call = p;
        if (q < bare) bare = q;
        const double s = TimeDividedLoop(count, in, true, &steps);
        if (s < series) series = s;
    }
    free(in.divisors);
    const double result = BestOf(runs, [count] {
        const double start = Now();
        kaArray *a = kaCreateDoubleMatrix(count, 1, kaREAL);
        kaGetPr(a)[count - 1] = 1.0;
        kaDestroyArray(a);
        return Now() - start;
    });
    const double table = BestOf(runs, [count] {
        const double start = Now();
        double *d = static_cast<double *>(kaCalloc(HalfLength(count) - 2, sizeof(double)));
        d[0] = 2.0;
        kaFree(d);
        return Now() - start;
    });
    const double us = 1e6;
    const double beyond = call - series;
    printf("\nfixed costs at N = %d, best of %d, microseconds:\n", count, runs);
    printf("  whole call %.1f = series (settled loop, %.0f steps) %.1f + beyond the series %.1f\n", call * us, steps,
           series * us, beyond * us);
    printf("  of which: the loader's call of a 2-point window %.1f, creating and destroying the result %.1f,\n"
           "  allocating and freeing the divisor table %.1f, the rest (table fill, stores, maximum,\n"
           "  normalisation) %.1f\n",
           bare * us, result * us, table * us, (beyond - bare - result - table) * us);
    return true;
}

// The attenuations a caller may give that no window needs, each beside
// 100 dB at the same length: a NaN series ends at its first step, one
// whose power overflows (t = 1) once its sums have overflowed.
bool PrintHostileAttenuations(plxPlugin *plugin, int repeats) {
    const int count = 30001;
    struct Row {
        const char *name;
        double attenuation;
    };
    const Row rows[] = {{"100 dB", 100.0},      {"-3 dB", -3.0},  {"-24607 dB", -24607.0},
                        {"NaN", NAN},           {"1e6 dB", 1e6},  {"infinite", INFINITY}};
    double best[sizeof rows / sizeof rows[0]];
    for (double &b : best) b = 1e300;
    for (int rep = 0; rep < repeats + 2; ++rep) {  // interleaved, as above
        for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
            const double t = TimePlugin(plugin, count, rows[i].attenuation);
            if (t < 0) return false;
            if (t < best[i]) best[i] = t;
        }
    }
    printf("\nhostile attenuations at N = %d, best of %d, ms (and / the 100 dB window):\n", count, repeats + 2);
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i)
        printf("  %-10s %10.3f %9.3f\n", rows[i].name, best[i] * 1e3, best[i] / best[0]);
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    const int repeats = argc > 1 && atoi(argv[1]) > 0 ? atoi(argv[1]) : 3;
    char why[300];
    plxPlugin *plugin = plxHostLoadPlugin("taperx.dll", why, sizeof why);
    if (!plugin) {
        fprintf(stderr, "%s\n", why);
        return 1;
    }
    printf("taperx at r = %g dB, best of %d or more; times in ms\n", kAttenuation, repeats);
    printf("%8s %14s %12s %10s %10s %10s %10s %9s %9s %9s\n", "N", "multiply-adds", "steps taken", "taperx", "plain",
           "divided", "settled", "/ plain", "/ divided", "/ settled");
    fflush(stdout);
    for (int count : kCounts) {
        const SeriesInputs in = MakeSeriesInputs(count);
        double plugin_s = 1e300, plain_s = 1e300, divided_s = 1e300, settled_s = 1e300, all = 0, taken = 0;
        const int runs = RunsFor(count, repeats);
        for (int rep = 0; rep < runs; ++rep) {
            const double p = TimePlugin(plugin, count);
            if (p < 0) {
                free(in.divisors);
                plxHostUnloadPlugin(plugin);
                return 1;
            }
            if (p < plugin_s) plugin_s = p;
            const double q = TimePlainLoop(count);
            if (q < plain_s) plain_s = q;
            const double s = TimeDividedLoop(count, in, false, &all);
            if (s < divided_s) divided_s = s;
            const double e = TimeDividedLoop(count, in, true, &taken);
            if (e < settled_s) settled_s = e;
        }
        free(in.divisors);
        const double madds = MultiplyAdds(count);
        printf("%8d %14.0f %12.0f %10.3f %10.3f %10.3f %10.3f %9.4f %9.4f %9.2f\n", count, madds, taken, plugin_s * 1e3,
               plain_s * 1e3, divided_s * 1e3, settled_s * 1e3, plugin_s / plain_s, plugin_s / divided_s,
               plugin_s / settled_s);
        fflush(stdout);
    }
    const bool ok = PrintFixedCosts(plugin, kCounts[0], repeats) && PrintHostileAttenuations(plugin, repeats);
    plxHostUnloadPlugin(plugin);
    return ok ? 0 : 1;
}
