#include "door/input.h"

#include "runtime/halt.h"

char GetKey() { return 13; }
char WaitKey() { return 13; }
char ReadLocalKey() { return 0; }
bool RemoteGetChar(char&) { return false; }
bool KeyAvailable() { return false; }
void ElapsedTime(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                 std::int16_t& hours, std::int16_t& minutes, std::int16_t& seconds) {
  hours = minutes = seconds = 0;
}
std::int16_t TimeLeftMinutes() { return 0; }
void CheckTimeOut() {}
void HandleCarrierLoss() { runtime::Halt(0); }
