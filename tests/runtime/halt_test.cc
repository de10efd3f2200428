/*
 * Runs small programs under runtime::RunProgram and checks the exit code and the order of exit
 * handlers. Each program saves ExitProc in a global before installing its own handler, and that
 * handler puts the saved one back, which is how the chain moves on.
 */
#include "runtime/halt.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<int> g_order;
runtime::ExitHandler g_saved_first = nullptr;
runtime::ExitHandler g_saved_second = nullptr;

void FirstHandler() {
  g_order.push_back(1);
  runtime::ExitProc = g_saved_first;
}

void SecondHandler() {
  g_order.push_back(2);
  runtime::ExitProc = g_saved_second;
}

TEST(Halt, RunsTheChainOnceNewestFirstAndReturnsTheCode) {
  g_order.clear();
  const int code = runtime::RunProgram([] {
    g_saved_first = runtime::ExitProc;
    runtime::ExitProc = FirstHandler;
    g_saved_second = runtime::ExitProc;
    runtime::ExitProc = SecondHandler;
    runtime::Halt(7);
  });
  EXPECT_EQ(code, 7);
  EXPECT_EQ(g_order, (std::vector<int>{2, 1}));
}

TEST(Halt, RunErrorEndsWithItsNumberAndAPlainEndRunsTheChainToo) {
  g_order.clear();
  EXPECT_EQ(runtime::RunProgram([] {
              g_saved_first = runtime::ExitProc;
              runtime::ExitProc = FirstHandler;
              runtime::RunError(100);
            }),
            100);
  EXPECT_EQ(runtime::ErrorCode, 100);
  EXPECT_EQ(runtime::RunProgram([] {
              g_saved_first = runtime::ExitProc;
              runtime::ExitProc = FirstHandler;
            }),
            0);
  // One entry comes from the RunError run and one from the plain end, since g_order is not cleared
  // between them.
  EXPECT_EQ(g_order, (std::vector<int>{1, 1}));
}

}  // namespace
