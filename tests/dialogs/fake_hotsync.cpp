/*
 * Answers the HotSync calls of the binding table from one global world, which a test fills after
 * install and may change while a dialog is open. The fakes log their calls by ordinal, so tests
 * can check which calls were made and in what order. They also set badSizes when an in/out
 * argument was not prepared, instead of failing the call.
 */
#include "tests/dialogs/fake_hotsync.h"

#include <cstring>

#include "hotsync/hotsync.h"

namespace fakes {

World world;

namespace {

void log(const std::string &line) { world.calls.push_back(line); }

LONG WINAPI userCount() {
  log("#101");
  // The override is returned whole, so a test can set bits above the low 16.
  return world.userCount == -1 ? static_cast<LONG>(world.users.size()) : world.userCount;
}

LONG WINAPI userId(int index, DWORD *id) {
  log("#102 " + std::to_string(index));
  if (index < 0 || index >= static_cast<int>(world.users.size())) return -1;
  const User &u = world.users[index];
  if (u.idFails) return 5;
  *id = u.id;
  return 0;
}

LONG WINAPI userName(DWORD id, char *name, DWORD *size) {
  log("#103 " + std::to_string(id));
  if (*size != 256) world.badSizes = true;
  for (const User &u : world.users) {
    if (u.id != id) continue;
    if (u.nameResult <= 0) return u.nameResult;
    // The result still reports the full length; bytes after the name keep what the buffer held.
    if (u.unterminated) {
      std::memcpy(name, u.name.data(), u.name.size());
      return static_cast<LONG>(u.name.size());
    }
    std::strcpy(name, u.name.c_str());
    return static_cast<LONG>(u.name.size());
  }
  return -1;
}

LONG WINAPI slotCount(DWORD id, DWORD *count) {
  log("#150 " + std::to_string(id));
  if (*count != 0) world.badSizes = true;
  for (const User &u : world.users)
    if (u.id == id) *count = u.slotCount;
  return 0;
}

LONG WINAPI slotList(DWORD id, DWORD *list, DWORD *capacity) {
  log("#151 " + std::to_string(id));
  if (*capacity != 16) world.badSizes = true;
  for (int i = 0; i < 16; ++i)
    if (list[i] != 0) world.badSizes = true;
  if (world.slotListResult != 0) return world.slotListResult;
  // Three entries are written whatever the user's slotCount says.
  for (int i = 0; i < 3; ++i) list[i] = slotRef(id, i);
  *capacity = 3;
  return 0;
}

LONG WINAPI instAideUserIdFake(const char *name, DWORD *id) {
  log(std::string("#311 ") + name);
  for (const User &u : world.users) {
    if (u.name == name) {
      *id = u.id;
      return 0;
    }
  }
  return -1;
}

LONG WINAPI unexpected2(DWORD *, DWORD *) { return 1; }

}  // namespace

// For user 1001 the entries are 100111, 100122 and 100133, so a result shows both user and entry.
DWORD slotRef(DWORD userId, int entry) { return userId * 100 + 11 * (entry + 1); }

void install() {
  world = World();
  HotSyncOps ops = {};
  ops.instAideVersion = unexpected2;
  ops.userDataVersion = unexpected2;
  ops.instAideUserId = instAideUserIdFake;
  ops.userDataUserCount = userCount;
  ops.userDataUserId = userId;
  ops.userDataUserName = userName;
  ops.userDataSlotCount = slotCount;
  ops.userDataSlotList = slotList;
  hotsyncUseFakes(ops);
}

void uninstall() { hotsyncReset(); }

}  // namespace fakes
