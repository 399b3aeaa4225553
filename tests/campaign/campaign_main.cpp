// The campaign command: hostile configurations, injected faults and start-up inputs against
// the stand-in libraries. Prints its counts and exits non-zero on any violation.
//
//   campaign.exe [--cases N] [--seed S] [--no-faults] [--no-startup] [--no-ui]
//                [--fault-slots 11,13] [--case K]   (K: rerun one configuration case)
//                [--startup-faults N] (default: every one when N >= 3000, else N / 16 of them,
//                chosen by the seed) [--list-startup-faults] (each with what it came to)
//                [--show K] (print case K's configuration) [--hang-limit MS] (default 30000)
//                [--selftest-crash | --selftest-hang] (the report of a crash or a hang)
//                [--shard K/N] (the K-th of N processes that run side by side, K from 0: a
//                fixed slice of the configurations, faults and start-up faults; the
//                start-up inputs go to the first; the N summary lines add up to the
//                campaign's)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/campaign/campaign.h"
#include "tests/campaign/common.h"

using namespace campaign;

namespace {

void usage() {
  fprintf(stderr,
          "usage: campaign [--cases N] [--seed S] [--no-faults] [--no-startup] [--no-ui]\n"
          "                [--fault-slots 11,13] [--case K] [--show K]\n"
          "                [--startup-faults N] [--list-startup-faults] [--shard K/N]\n");
}

}  // namespace

int main(int argc, char **argv) {
  long cases = 2000;
  unsigned long long seed = 20261218;
  bool faults = true, startup = true, ui = true;
  long only = -1, show = -1;
  DWORD hangLimitMs = 30000;  // a case that takes longer counts as hung
  std::string selftest;  // shows that a crash or a hang names its case
  FaultOptions faultOptions;
  StartupFaultOptions startupFaultOptions;
  bool startupFaultsGiven = false;
  Shard shard;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> const char * {
      if (i + 1 >= argc) {
        usage();
        exit(2);
      }
      return argv[++i];
    };
    if (a == "--cases") cases = atol(value());
    else if (a == "--seed") seed = strtoull(value(), nullptr, 10);
    else if (a == "--no-faults") faults = false;
    else if (a == "--no-startup") startup = false;
    else if (a == "--no-ui") ui = false;
    else if (a == "--case") only = atol(value());
    else if (a == "--hang-limit") hangLimitMs = strtoul(value(), nullptr, 10);
    else if (a == "--selftest-crash" || a == "--selftest-hang") selftest = a;
    else if (a == "--show") show = atol(value());
    else if (a == "--shard") {
      char *end = nullptr;
      const char *text = value();
      shard.index = strtol(text, &end, 10);
      shard.count = *end == '/' ? strtol(end + 1, &end, 10) : 0;
      if (*end || shard.count < 1 || shard.index < 0 || shard.index >= shard.count) {
        usage();
        return 2;
      }
    }
    else if (a == "--startup-faults") {
      startupFaultOptions.limit = atol(value());
      startupFaultsGiven = true;
    } else if (a == "--list-startup-faults") startupFaultOptions.list = true;
    else if (a == "--fault-slots") {
      faultOptions.slots.clear();
      for (char *p = const_cast<char *>(value()); *p;) {
        faultOptions.slots.push_back(strtoul(p, &p, 10));
        if (*p == ',') ++p;
        else if (*p) break;
      }
    } else {
      usage();
      return 2;
    }
  }
  setvbuf(stdout, nullptr, _IONBF, 0);
  if (!judgeKnowsCodePage(GetACP())) {
    fprintf(stderr, "campaign: the judge knows no lead bytes of this system's code page %u "
            "(tests/campaign/lead_bytes.py makes the table): it cannot judge paths here\n",
            GetACP());
    return 2;
  }
  installCrashReporting(hangLimitMs);
  printf("campaign: seed %llu, %ld configuration cases\n", seed, only >= 0 ? 1 : cases);
  if (shard.count > 1) printf("shard %ld of %ld\n", shard.index, shard.count);
  faultOptions.shard = shard;
  startupFaultOptions.shard = shard;
  printf("queue folders \"as before\": every file that was in a queue folder before the install is\n"
         "there after the uninstall with the same size and time; every folder that was there\n"
         "still is; a new folder holds no file; after an uninstall that returned 200 no other file\n"
         "is there, and after an install that returned 0 and an uninstall that returned 200 the\n"
         "only new folders are the empty folders above the product folder (Games of Games\\Quembos).\n"
         "An uninstall that ends in an error stops at the failing entry and undoes nothing: the\n"
         "copies of the entries after it may stay.\n");

  if (!selftest.empty()) {
    beginCase("self-test " + selftest);
    if (selftest == "--selftest-crash") *static_cast<volatile int *>(nullptr) = 1;
    for (;;) Sleep(1000);
  }

  Tally tally;
  std::string error;
  DWORD start = GetTickCount();
  bool setUp = true;
  {
    ConfigWorld world;
    if (!world.ready()) {
      fprintf(stderr, "campaign: %s\n", world.setupError().c_str());
      return 2;
    }
    if (show >= 0) {
      ConfigCase c = world.generate(seed, show);
      printf("%s\n---\n", c.name.c_str());
      fwrite(c.ini.data(), 1, c.ini.size(), stdout);
      printf("---\n");
    }
    long from = only >= 0 ? only : 0, to = only >= 0 ? only + 1 : cases;
    for (long i = from; i < to; ++i) {
      if (only < 0 && !shard.mine(static_cast<size_t>(i))) continue;
      ConfigCase c = world.generate(seed, i);
      ++tally.configs;
      world.run(c, tally);
      if (only >= 0) printf("install %ld, uninstall %ld\n", static_cast<long>(world.lastInstall()),
                            static_cast<long>(world.lastUninstall()));
    }
  }
  DWORD configMs = GetTickCount() - start;
  if (faults && only < 0) {
    start = GetTickCount();
    if (!runFaultCampaign(faultOptions, tally, &error)) {
      fprintf(stderr, "campaign: faults: %s\n", error.c_str());
      setUp = false;
    }
    printf("faults: %lu ms\n", static_cast<unsigned long>(GetTickCount() - start));
  }
  if (startup && only < 0 && shard.index == 0) {
    start = GetTickCount();
    if (!runStartupCampaign(tally, &error)) {
      fprintf(stderr, "campaign: start-up: %s\n", error.c_str());
      setUp = false;
    }
    if (ui && !runStartupUiCampaign(tally, &error)) {
      fprintf(stderr, "campaign: start-up through Setup.exe: %s\n", error.c_str());
      setUp = false;
    }
    printf("start-up inputs: %lu ms\n", static_cast<unsigned long>(GetTickCount() - start));
  }
  if (startup && ui && only < 0) {
    // Each case is two sessions of Setup.exe; a smaller run takes a seeded share of them.
    if (!startupFaultsGiven) startupFaultOptions.limit = cases >= 3000 ? -1 : cases / 16;
    startupFaultOptions.seed = seed;
    start = GetTickCount();
    if (!runStartupFaultCampaign(startupFaultOptions, tally, &error)) {
      fprintf(stderr, "campaign: start-up faults: %s\n", error.c_str());
      setUp = false;
    }
    printf("start-up faults: %lu ms\n", static_cast<unsigned long>(GetTickCount() - start));
  }
  printf("configurations: %lu ms\n", static_cast<unsigned long>(configMs));
  if (!tally.outcomes.empty()) {
    std::vector<std::pair<long, std::string>> byCount;
    for (const auto &o : tally.outcomes) byCount.push_back({-o.second, o.first});
    std::sort(byCount.begin(), byCount.end());
    printf("outcomes of the configurations:");
    for (size_t i = 0; i < byCount.size() && i < 16; ++i)
      printf("%s %s: %ld", i ? "," : "", byCount[i].second.c_str(), -byCount[i].first);
    printf("%s\n", byCount.size() > 16 ? ", ..." : "");
  }
  if (tally.keptByFailedUninstall) {
    printf("uninstalls that ended in an error and left copies queued: %ld (e.g. %s)\n",
           tally.keptByFailedUninstall, tally.keptExamples[0].c_str());
  }
  for (const std::string &f : tally.found) printf("VIOLATION %s\n", f.c_str());
  if (tally.violations > static_cast<long>(tally.found.size()))
    printf("... and %ld more violations\n", tally.violations - static_cast<long>(tally.found.size()));
  printf("configurations tried: %ld, faults injected: %ld, start-up inputs: %ld, "
         "start-up faults injected: %ld, crashes: %ld, hangs: %ld, "
         "files touched outside the queues: %ld, checker disagreed: %ld, violations: %ld\n",
         tally.configs, tally.faults, tally.startupInputs, tally.startupFaults, tally.crashes,
         tally.hangs, tally.outside, tally.checkerDisagreed, tally.violations);
  return tally.violations || !setUp ? 1 : 0;
}
