// An emulated PC of a profile on a World, the current machine for as long as
// it lives: how every test and benchmark that runs kit code starts one. A
// test that boots again with another profile makes a new one.
#pragma once

#include <utility>

#include "pc/machine.h"

namespace testing_support {

struct BootedMachine {
  explicit BootedMachine(pc::World& world, pc::Profile profile = {})
      : machine(world, std::move(profile)), current(machine) {}
  BootedMachine(const BootedMachine&) = delete;
  BootedMachine& operator=(const BootedMachine&) = delete;

  pc::Machine machine;
  pc::CurrentMachine current;
};

}  // namespace testing_support
