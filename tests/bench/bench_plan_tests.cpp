// The benchmark's plan: what the floors replay and the profile compares the engine's calls
// with. A line read wrongly would make a floor do other work than the engine, or the check pass
// calls that differ.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bench/plan.h"
#include "tests/support/testenv.h"

namespace {

// Writes the lines as a plan file and loads it; the steps keep pointing into the plan.
bool load(const std::vector<std::string> &lines, Plan *plan, testenv::TempDir &dir,
          const char *ending = "\n") {
  std::string text;
  for (const std::string &line : lines) text += line + ending;
  testenv::writeFile(dir / "p.plan", text);
  return loadPlan((dir / "p.plan").c_str(), plan);
}

const std::vector<std::string> kEveryKind = {
    "F\tC:\\p\\Setup.ini",
    "I\tQuembosInstaller\tInstallPath\t%%\t261",
    "D\tC:\\q\\Slot-SD\\Quembos",
    "C\tC:\\p\\a.bin\tC:\\q\\Slot-SD\\Quembos\\a.bin",
    "i\tUD151\t1001\t16",
    "i\tUD103\t1001\t256",
    "i\tIA118\t1001\t11\tC:\\p\\Lo-res\\b.pdb",
    "i\tIA103\tAlice\tC:\\p\\b.pdb",
    "i\tIA123\t1001\t11\tC:\\p\\a.bin\tQuembos\\Levels\t1415013225",
    "U\tA\tResolution_Dependent\tfalse\t260",
    "u\tIA119\t1001\t0\tb.pdb",
    "u\tIA106\tAlice\tb.pdb",
    "u\tIA300\tAlice\t260",
    "X\tC:\\q\\Slot-SD\\Quembos\\a.bin",
    "x\tC:\\q\\Slot-SD-2\\Quembos\\a.bin",
    "E\tC:\\q\\Slot-Internal\\Quembos\\a.bin",
    "R\tC:\\q\\Slot-SD\\Quembos\\/",
};

}  // namespace

TEST(BenchPlan, EveryKindOfLineReadsBackAsWritten) {
  for (const char *ending : {"\n", "\r\n"}) {
    SCOPED_TRACE(ending[0] == '\r' ? "CR LF" : "LF");
    testenv::TempDir dir;
    std::vector<std::string> lines = {"# a comment", ""};
    lines.insert(lines.end(), kEveryKind.begin(), kEveryKind.end());
    Plan plan;
    ASSERT_TRUE(load(lines, &plan, dir, ending));
    ASSERT_STREQ("C:\\p\\Setup.ini", plan.configPath);
    ASSERT_EQ((int)kEveryKind.size() - 1, plan.count);
    // The text the profile compares a made call with is the line without its letter.
    for (int i = 0; i < plan.count; ++i) {
      const std::string &line = kEveryKind[i + 1];
      SCOPED_TRACE(line);
      EXPECT_EQ(line[0], plan.steps[i].op);
      char text[600];
      ASSERT_TRUE(planStepText(plan.steps[i], text, sizeof text));
      EXPECT_EQ(line.substr(2), text);
    }
    EXPECT_EQ(261u, plan.steps[0].size);
    EXPECT_STREQ("%%", plan.steps[0].defaultText);
    EXPECT_STREQ("C:\\q\\Slot-SD\\Quembos\\a.bin", plan.steps[2].target);
    EXPECT_EQ(5, plan.steps[7].argCount);
  }
}

TEST(BenchPlan, MalformedLinesAreRefused) {
  const char *cases[] = {
      "Q\tx",                              // no such operation
      "XX\tC:\\a",                         // an operation of two letters
      "C\tC:\\only-the-source",            // a copy without its target
      "X\tC:\\a\tC:\\b",                   // a deletion with two paths
      "I\tSection\tKey\t%%",               // a read without its size
      "I\tSection\tKey\t%%\t0",            // a read into no buffer
      "X\t",                               // an empty path
      "i\tUD151",                          // a call without arguments
      "u\tIA123\t1\t2\t3\t4\t5\t6\t7",     // more fields than any call has
  };
  for (const char *line : cases) {
    SCOPED_TRACE(line);
    testenv::TempDir dir;
    Plan plan;
    EXPECT_FALSE(load({"F\tC:\\p\\Setup.ini", line}, &plan, dir));
  }
}

TEST(BenchPlan, CallsPreparedWithTheirArguments) {
  testenv::TempDir dir;
  Plan plan;
  ASSERT_TRUE(load(kEveryKind, &plan, dir));
  struct Expected {
    int step;
    PlanCallKind kind;
    DWORD numbers[3];
    const char *texts[2];
  } cases[] = {
      {3, kCallUserDataSlotList, {1001, 16}, {}},
      {4, kCallUserDataUserName, {1001, 256}, {}},
      {5, kCallInstAideQueueSlot, {1001, 11}, {"C:\\p\\Lo-res\\b.pdb"}},
      {6, kCallInstAideQueueMain, {}, {"Alice", "C:\\p\\b.pdb"}},
      {7, kCallInstAideQueueVfs, {1001, 11, 0x54576369}, {"C:\\p\\a.bin", "Quembos\\Levels"}},
      {9, kCallInstAideWithdrawSlot, {1001, 0}, {"b.pdb"}},
      {10, kCallInstAideWithdrawMain, {}, {"Alice", "b.pdb"}},
      {11, kCallInstAideUserFolder, {260}, {"Alice"}},
  };
  for (const Expected &e : cases) {
    SCOPED_TRACE(e.step);
    PlanCall call = {};
    ASSERT_TRUE(planCall(plan.steps[e.step], &call));
    EXPECT_EQ(e.kind, call.kind);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(e.numbers[k], call.number[k]) << k;
    for (int k = 0; k < 2 && e.texts[k]; ++k) EXPECT_STREQ(e.texts[k], call.text[k]) << k;
  }
}

TEST(BenchPlan, CallsThatCannotBeMadeAreRefused) {
  const char *cases[] = {
      "i\tUD999\t1001",                  // no such call
      "i\tUD151\t1001",                  // one argument short
      "i\tUD103\t1001\t256\t7",          // one too many
      "i\tIA118\tAlice\t11\tC:\\a",      // a name where the user id goes
      "i\tIA118\t1001\t-1\tC:\\a",       // a sign: numbers are written unsigned
      "i\tIA118\t4294967296\t11\tC:\\a", // beyond 32 bits
      "u\tUD103\t1001\t1025",            // a name buffer beyond the largest there is
      "u\tUD151\t1001\t17",              // a SlotList beyond 16 entries
  };
  for (const char *line : cases) {
    SCOPED_TRACE(line);
    testenv::TempDir dir;
    Plan plan;
    ASSERT_TRUE(load({line}, &plan, dir));
    PlanCall call = {};
    EXPECT_FALSE(planCall(plan.steps[0], &call));
  }
}
