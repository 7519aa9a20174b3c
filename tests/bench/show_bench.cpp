#include <benchmark/benchmark.h>

#include "frame/frame.h"
#include "host/capture/capture.h"
#include "pc/machine.h"
#include "testkit/testkit.h"

// The whole show headless, music included, as --timedemo runs it; the counter is how many
// times faster than real time it ran.
static void BM_WholeShow(benchmark::State& state) {
  testkit::TempDir dir;
  pc::MachineConfig config;
  config.card = pc::DefaultCard(pc::CardType(state.range(0)));
  config.currentDirectory = dir.path();
  double virtualSeconds = 0;
  for (auto _ : state) {
    host::Timedemo timedemo;
    pc::Machine machine(config, timedemo);
    machine.Run(frame::IntroMain);
    virtualSeconds += double(machine.Now()) / 1e9;
  }
  state.counters["realtime_x"] = benchmark::Counter(virtualSeconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WholeShow)
    ->Arg(int(pc::CardType::None))
    ->Arg(int(pc::CardType::SoundBlaster))
    ->Arg(int(pc::CardType::Gus))
    ->Unit(benchmark::kMillisecond);
