// Cases the campaign found, kept as they were found, and a small campaign of each kind so that
// the checks themselves stay honest.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "tests/campaign/campaign.h"
#include "tests/campaign/common.h"
#include "tests/support/pathnames.h"

namespace {

using campaign::ConfigCase;
using campaign::ConfigWorld;
using campaign::Tally;

// The configuration with one key of one section given another value (the bytes as they are).
std::string withValue(std::string ini, const std::string &section, const std::string &key,
                      const std::string &value) {
  size_t at = ini.find("[" + section + "]");
  EXPECT_NE(std::string::npos, at) << section;
  at = ini.find(key + "=", at);
  EXPECT_NE(std::string::npos, at) << key;
  size_t begin = at + key.size() + 1;
  size_t end = ini.find_first_of("\r\n", begin);
  ini.replace(begin, end - begin, value);
  return ini;
}

std::string report(const Tally &t) {
  std::string out;
  for (const std::string &f : t.found) out += f + "\n";
  return out;
}

// The campaign's own reading of a path, which the checker's predictions are judged by, gives
// the table's answers (the checker's rule is held to the same table on its own).
TEST(CampaignJudge, PathsAreComparedAsTheFileSystemComparesThem) {
  using campaign::comparedPath;
  for (const pathnames::ComparedPath &c : pathnames::kComparedPaths) {
    SCOPED_TRACE(c.path);
    switch (c.holds) {
      case pathnames::kEveryCodePage:
        EXPECT_EQ(c.compared, comparedPath(c.path, c.lastIsFolder, pathnames::westernStep));
        // fall through: the same with the Shift-JIS step
      case pathnames::kShiftJis:
        EXPECT_EQ(c.compared, comparedPath(c.path, c.lastIsFolder, pathnames::shiftJisStep));
        break;
      case pathnames::kWesternWindows:
        if (GetACP() == 1252) EXPECT_EQ(c.compared, comparedPath(c.path, c.lastIsFolder));
        break;
      case pathnames::kJapaneseWindows: break;  // japanese_names_tests
    }
  }
}

// The judge's lead bytes, which Python's codecs gave at build time, are those Windows has for
// Shift-JIS (0x81 to 0x9F and 0xE0 to 0xFC) and none for 1252; Wine's table agrees.
TEST(CampaignJudge, LeadBytesFromTheCodecsAreTheCodePagesOwn) {
  for (UINT codePage : {932u, 1252u}) {
    ASSERT_TRUE(campaign::judgeKnowsCodePage(codePage));
    for (int b = 0; b < 256; ++b) {
      SCOPED_TRACE(std::to_string(codePage) + " byte " + std::to_string(b));
      bool judged = campaign::judgeLeadByte(codePage, static_cast<BYTE>(b));
      bool shiftJisLead = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
      EXPECT_EQ(codePage == 932 && shiftJisLead, judged);
      const char text[] = {static_cast<char>(b), 'A', 0};
      if (b) EXPECT_EQ(CharNextExA(static_cast<WORD>(codePage), text, 0) == text + 2, judged);
    }
  }
  EXPECT_TRUE(campaign::judgeKnowsCodePage(GetACP())) << "the campaign could not judge here";
}

// Found by seed 20261218, case 3453 (and 34 more of 4000): the install leaves the optional
// component Background out, so its broken section goes unnoticed and the install succeeds;
// the uninstall handles every entry, stops at Background with its code and undoes nothing, so
// the copies of Character, which comes after it, stay queued. The user is told (an error
// message), and nothing outside the queue folders is touched.
TEST(CampaignFound, UninstallStopsAtABrokenSkippedComponentAndLeavesLaterCopies) {
  ConfigWorld world;
  ASSERT_TRUE(world.ready()) << world.setupError();
  struct Broken {
    std::string what, key, value;
    LONG uninstall;
  } cases[] = {
      {"Target with an embedded NUL", "Target", std::string("VF\0S", 4), 103},
      {"Source %%", "Source", "%%", 101},
      {"Target separators only", "Target", " \t ", 102},
  };
  for (const Broken &b : cases) {
    ConfigCase c;
    c.name = b.what;
    c.ini = withValue(world.sampleIni(), "Background", b.key, b.value);
    c.slotRef = 13;
    c.backgroundAudio = 0;
    Tally tally;
    world.run(c, tally);
    EXPECT_EQ(0, world.lastInstall()) << b.what;
    EXPECT_EQ(b.uninstall, world.lastUninstall()) << b.what;
    EXPECT_EQ(1, tally.keptByFailedUninstall) << b.what;
    EXPECT_EQ(0, tally.violations) << b.what << "\n" << report(tally);
    EXPECT_EQ(0, tally.outside) << b.what;
  }
}

// The generated cases of the CI campaign's first seed, a few dozen of them: none breaks an
// invariant. (The full campaign is the ctest tests campaign_0 to campaign_7, its shards.)
TEST(CampaignSample, GeneratedConfigurationsKeepEveryInvariant) {
  ConfigWorld world;
  ASSERT_TRUE(world.ready()) << world.setupError();
  Tally tally;
  for (long i = 0; i < 40; ++i) world.run(world.generate(20261218, i), tally);
  EXPECT_EQ(0, tally.violations) << report(tally);
}

// For each configuration the checker's model of the stand-ins predicts the codes of the install
// and the uninstall, and for an install that succeeds the files queued: one case of each
// answer, and one whose answer depends on the destination.
TEST(CampaignSample, TheCheckersPredictionIsTheRunsOwn) {
  ConfigWorld world;
  ASSERT_TRUE(world.ready()) << world.setupError();
  const std::string sample = world.sampleIni();
  struct Case {
    std::string what, ini;
    DWORD slotRef;
    LONG install, uninstall;
    std::vector<std::string> extra = {};  // files made beside Setup.ini
  } cases[] = {
      {"the sample on card slot 1", sample, 11, 0, 200},
      {"the sample on card slot 2", sample, 12, 0, 200},
      {"the sample in the internal memory", sample, 13, 0, 200},
      {"a slot the user does not have", sample, 99, -503, 200},
      {"a missing file", withValue(sample, "Core", "Source", "core1.bin nope.bin"), 11, -513, 200},
      {"a file listed twice", withValue(sample, "Core", "Source", "core1.bin core1.bin"), 11, -512, 200},
      {"a leading separator", withValue(sample, "QuembosInstaller", "InstallPath", "\\Games"), 11, -504, 200},
      // A PALM file named like the product folder: on a card it lies where the folder must be.
      {"a file in the folder's way, card", withValue(sample, "Core", "Source", "core1.bin Quembos"), 11, -504, 200,
       {"Quembos"}},
      {"a file in the folder's way, internal", withValue(sample, "Core", "Source", "core1.bin Quembos"), 13, 0, 200,
       {"Quembos"}},
      {"a configuration error", withValue(sample, "Levels", "Target", "VFS2"), 11, 103, 103},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ConfigCase config;
    config.name = c.what;
    config.ini = c.ini;
    config.slotRef = c.slotRef;
    config.extraSources = c.extra;
    Tally tally;
    world.run(config, tally);
    EXPECT_EQ(c.install, world.lastInstall());
    EXPECT_EQ(c.uninstall, world.lastUninstall());
    EXPECT_EQ(c.install, world.predictedInstall());
    EXPECT_EQ(c.uninstall, world.predictedUninstall());
    EXPECT_EQ(0, tally.checkerDisagreed) << report(tally);
    EXPECT_EQ(0, tally.violations) << report(tally);
  }
}

// The checks catch what they are for: a fault whose documented effect is to end the run is
// seen to end it, position by position.
TEST(CampaignSample, FaultsAtTheFirstQueueCallEndTheInstall) {
  for (LONG value : {-504L, -512L, -513L, 0L}) {
    Tally tally;
    std::string error;
    // Call 2 of the clean install for card slot 1 is InstAide #118 for core1.bin.
    ASSERT_TRUE(campaign::runOneFault(11, 2, value, tally, &error)) << error;
    EXPECT_EQ(1, tally.faults);
    EXPECT_EQ(0, tally.violations) << report(tally);
  }
}

// The CI campaign runs in shards side by side: together they must inject each fault once, in
// slices that differ by one case at most, whatever the count of shards.
TEST(CampaignShards, TogetherTheyInjectEveryFaultOnce) {
  campaign::FaultOptions options;
  options.slots = {11};
  options.values = {-504};
  Tally whole;
  std::string error;
  ASSERT_TRUE(campaign::runFaultCampaign(options, whole, &error)) << error;
  ASSERT_GT(whole.faults, 3);
  long sum = 0, least = whole.faults, most = 0;
  for (long k = 0; k < 3; ++k) {
    options.shard = campaign::Shard{k, 3};
    Tally part;
    ASSERT_TRUE(campaign::runFaultCampaign(options, part, &error)) << error;
    EXPECT_EQ(0, part.violations) << report(part);
    sum += part.faults;
    least = std::min(least, part.faults);
    most = std::max(most, part.faults);
  }
  EXPECT_EQ(whole.faults, sum);
  EXPECT_LE(most - least, 1);
}

// Found by the start-up faults: a user name written without its terminator took one from what
// the dialog's buffer held before, so the list showed users nobody has ("Boice" after Alice,
// "Cab" after Bob). Such a name is now left out, as a name that fills the buffer is.
TEST(CampaignFound, ANameWithoutItsTerminatorIsLeftOut) {
  campaign::StartupFaultOptions options;
  options.only = {"UserData.103=2@1 'Al'", "UserData.103=2@2 'Bo'", "UserData.103=2@3 'Ca'"};
  Tally tally;
  std::string error;
  ASSERT_TRUE(campaign::runStartupFaultCampaign(options, tally, &error)) << error;
  EXPECT_EQ(3, tally.startupFaults);
  EXPECT_EQ(0, tally.violations) << report(tally);
}

// One start-up fault of each kind through the real Setup.exe: a version that fails, no users,
// a name that fills its buffer, a slot count beyond 3, a slot list of unknown references, and
// another user's id when the dialog closes. None breaks an invariant...
const std::vector<std::string> kStartupSample = {
    "InstAide.312=0@1 5 1",          "UserData.101=0@1",
    "UserData.103=256@1 fill",       "UserData.150=0@2 4294967295",
    "UserData.151=0@1 99,98,2147483648", "InstAide.311=0@3 1003",
};

TEST(CampaignSample, StartupFaultsEndInAMessageBoxOrAUsableDialog) {
  campaign::StartupFaultOptions options;
  options.only = kStartupSample;
  Tally tally;
  std::string error;
  ASSERT_TRUE(campaign::runStartupFaultCampaign(options, tally, &error)) << error;
  EXPECT_EQ(static_cast<long>(kStartupSample.size()), tally.startupFaults);
  EXPECT_EQ(0, tally.violations) << report(tally);
}

// ...and each changes what Setup.exe shows or does: checked against the session without the
// fault, every one of them is caught.
TEST(CampaignSample, StartupFaultChecksSeeWhatEachFaultChanges) {
  // Faults whose change shows before the user does anything, or in the run (a difference that
  // shows only after the user change is seen too, but only when the wait for it runs out).
  const std::vector<std::string> faults = {
      "InstAide.312=0@1 5 1",          "UserData.101=0@1",      "UserData.103=256@1 fill",
      "UserData.150=0@1 1",            "UserData.151=0@1 99,98,2147483648", "InstAide.311=0@3 1003",
  };
  campaign::StartupFaultOptions options;
  options.only = faults;
  options.blind = true;
  Tally tally;
  std::string error;
  ASSERT_TRUE(campaign::runStartupFaultCampaign(options, tally, &error)) << error;
  EXPECT_EQ(0, tally.crashes);
  EXPECT_EQ(0, tally.hangs) << report(tally);
  for (std::string fault : faults) {
    // Cases are named "start-up fault UserData #150=0@1 1".
    std::string name = "start-up fault " + fault.replace(fault.find('.'), 1, " #");
    bool seen = false;
    for (const std::string &f : tally.found) seen = seen || f.compare(0, name.size(), name) == 0;
    EXPECT_TRUE(seen) << name << " was not caught\n" << report(tally);
  }
}

}  // namespace
