// Nanoseconds per frame of the vocoding kernel for every layout, mono and stereo, with
// each instruction set this CPU runs, plus the cost of a band decaying into the
// denormal range with and without flushing.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#if defined(__x86_64__)
 #include <xmmintrin.h>
 #include <pmmintrin.h>
#endif

#include "DSP.h"

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int framesPerIteration = 512;

struct Input
{
    std::vector<double> modL, modR, carL, carR;

    Input()
    {
        std::mt19937 rng (3);
        std::uniform_real_distribution<double> noise (-0.5, 0.5);
        for (int i = 0; i < framesPerIteration; ++i)
        {
            modL.push_back (noise (rng) * (0.5 + 0.5 * std::sin (i * 0.01)));
            modR.push_back (noise (rng));
            carL.push_back (std::fmod (i * 110.0 / sampleRate, 1.0) - 0.5);
            carR.push_back (std::fmod (i * 165.0 / sampleRate, 1.0) - 0.5);
        }
    }
};

void reportPerFrame (benchmark::State& state)
{
    state.SetItemsProcessed (state.iterations() * framesPerIteration);
    state.counters["ns_per_frame"] = benchmark::Counter ((double) state.iterations() * framesPerIteration,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                                                         benchmark::Counter::kIs1000);
}

// An engine running the given kernel, or none (and the benchmark skipped) when this CPU
// lacks it.
std::unique_ptr<CDSP> engineWith (benchmark::State& state, const char* isa)
{
    auto dsp = std::make_unique<CDSP>();
    if (dsp->selectKernel (isa))
        return dsp;
    state.SkipWithError ("instruction set not available on this CPU");
    return nullptr;
}

void kernel (benchmark::State& state, const char* isa, int bands, bool mono)
{
    auto dsp = engineWith (state, isa);
    if (dsp == nullptr)
        return;

    static const Input in;
    const bool b16 = bands == 16, b32 = bands == 32;
    double outL = 0, outR = 0;

    for (auto _ : state)
    {
        dsp->DesignFilters (bands, 0.5, sampleRate);   // once per block, as the callback does
        for (int i = 0; i < framesPerIteration; ++i)
        {
            dsp->DoProcess (in.modL[(size_t) i], in.modR[(size_t) i], in.carL[(size_t) i], in.carR[(size_t) i],
                            &outL, &outR, false, b16, b32, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, sampleRate, mono);
            benchmark::DoNotOptimize (outL);
            benchmark::DoNotOptimize (outR);
        }
    }

    reportPerFrame (state);
}

// The same through the block path the audio callback uses.
void frames (benchmark::State& state, const char* isa, int bands, bool mono)
{
    auto dsp = engineWith (state, isa);
    if (dsp == nullptr)
        return;

    static const Input in;
    const bool b16 = bands == 16, b32 = bands == 32;
    std::vector<double> outL (framesPerIteration), outR (framesPerIteration);
    const std::vector<double> half (framesPerIteration, 0.5);

    for (auto _ : state)
    {
        dsp->DesignFilters (bands, 0.5, sampleRate);
        dsp->ProcessFrames (in.modL.data(), in.modR.data(), in.carL.data(), in.carR.data(), outL.data(), outR.data(),
                            framesPerIteration, false, b16, b32, half.data(), half.data(), half.data(), half.data(),
                            half.data(), half.data(), sampleRate, mono);
        benchmark::DoNotOptimize (outL.data());
        benchmark::DoNotOptimize (outR.data());
    }

    reportPerFrame (state);
}

// Silence after a loud burst: every section and envelope decays towards zero and
// passes through the denormal range on the way.
void decay (benchmark::State& state, bool flush)
{
   #if defined(__x86_64__)
    const unsigned int savedCsr = _mm_getcsr();
    if (flush)
        _mm_setcsr (savedCsr | 0x8040);   // flush-to-zero and denormals-are-zero
   #endif

    auto dsp = std::make_unique<CDSP>();
    dsp->DesignFilters (32, 0.5, sampleRate);
    double outL = 0, outR = 0;
    for (int i = 0; i < 4800; ++i)
        dsp->DoProcess (std::sin (i * 0.3), std::sin (i * 0.2), std::sin (i * 0.05), std::sin (i * 0.07),
                        &outL, &outR, false, false, true, 0.5, 0.5, 0.5, 0.5, 0.0, 0.5, sampleRate, false);

    // Push the state deep into the denormal range before timing.
    for (int row = 0; row < 32; ++row)
    {
        dsp->envelopeL[row] = dsp->envelopeR[row] = 1e-300;
        for (int slot = 0; slot < 8; ++slot)
        {
            dsp->x1 (row, slot) *= 1e-300; dsp->x2 (row, slot) *= 1e-300;
            dsp->y1 (row, slot) *= 1e-300; dsp->y2 (row, slot) *= 1e-300;
        }
    }

    for (auto _ : state)
    {
        for (int i = 0; i < framesPerIteration; ++i)
        {
            dsp->DoProcess (0.0, 0.0, 0.0, 0.0, &outL, &outR, false, false, true,
                            0.5, 0.5, 0.5, 0.5, 0.0, 0.5, sampleRate, false);
            benchmark::DoNotOptimize (outL);
        }
    }

   #if defined(__x86_64__)
    _mm_setcsr (savedCsr);
   #endif

    reportPerFrame (state);
}
} // namespace

int main (int argc, char** argv)
{
    for (const char* isa : { "avx512", "avx2", "sse2" })
        for (int bands : { 8, 16, 32 })
            for (bool mono : { true, false })
            {
                const auto name = std::string (isa) + "/" + std::to_string (bands) + "/" + (mono ? "mono" : "stereo");
                benchmark::RegisterBenchmark (("frame/" + name).c_str(), kernel, isa, bands, mono);
                benchmark::RegisterBenchmark (("block/" + name).c_str(), frames, isa, bands, mono);
            }

    benchmark::RegisterBenchmark ("decay/denormals", decay, false);
    benchmark::RegisterBenchmark ("decay/flushed", decay, true);

    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
