// HotSync users and handhelds as the dialogs see them through the binding table.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace fakes {

struct User {
  std::string name;
  DWORD id;
  DWORD slotCount;          // what #150 reports (its low 16 bits count)
  bool idFails = false;     // #102 fails for this user's index
  LONG nameResult = 1;      // #103's result when > 0 is not wanted (0 or negative: failure)
  bool unterminated = false;  // #103 writes the name's bytes and no terminator
};

struct World {
  std::vector<User> users;
  LONG userCount = -1;   // what #101 returns; -1: the number of users
  LONG slotListResult = 0;
  std::vector<std::string> calls;  // "#150 1001" and so on
  bool badSizes = false;           // a #103 or #151 size/capacity was not as required
};

extern World world;

// Installs the fakes in the binding table, with an empty world.
void install();
void uninstall();

// The SlotList entries the fake #151 writes for a user.
DWORD slotRef(DWORD userId, int entry);

}  // namespace fakes
