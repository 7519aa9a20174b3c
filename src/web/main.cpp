// talux in a web page: the page passes the show's options from its address (--card,
// --seed) and the probes tests use (--hash LIST, --hold LIST).
#include <emscripten.h>

#include <cstdio>
#include <string>
#include <vector>

#include "frame/frame.h"
#include "host/core/core.h"
#include "pc/machine.h"
#include "web/web_audio.h"
#include "web/web_host.h"

namespace {

// Takes the probes out of args; the rest are the show's own options.
web::Probes TakeProbes(std::vector<std::string>& args) {
  web::Probes probes;
  std::vector<std::string> rest;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if ((arg == "--hash" || arg == "--hold") && i + 1 < args.size()) {
      // The frame lists read as --record's --frames does.
      (arg == "--hash" ? probes.hashing : probes.holding) = true;
      (arg == "--hash" ? probes.hashed : probes.held) = host::ParseFrames(args[++i]);
    } else {
      rest.push_back(arg);
    }
  }
  args = rest;
  return probes;
}

// The page's wording of a bad option in its address: the address's name for it and the
// values it takes.
std::string AddressError(const std::vector<std::string>& args, const host::OptionError& e) {
  for (size_t i = 0; i + 1 < args.size(); i += 2) {
    try {
      host::ParseOptions({args[i], args[i + 1]});
    } catch (const host::OptionError&) {
      if (args[i] == "--card")
        return "card=" + args[i + 1] + " is not a card: card: none, sb, sbpro or gus";
      if (args[i] == "--seed")
        return "seed=" + args[i + 1] + " is not a seed: seed: a number 0..8639999";
    }
  }
  return e.what();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  host::Options options;
  web::Probes probes;
  try {
    probes = TakeProbes(args);
    options = host::ParseOptions(args);
  } catch (const host::OptionError& e) {
    std::fprintf(stderr, "talux: %s\n", AddressError(args, e).c_str());
    return 2;
  }
  // A browser without WebAudio: the machine has no card.
  const pc::MachineConfig config = host::MachineConfigOf(options, web::WebAudio::DeviceAvailable());
  // The host outlives main, which returns to the browser at the machine's first wait.
  auto* host = new web::WebHost(options, probes);
  return host->Play(config, frame::IntroMain);
}
