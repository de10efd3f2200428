#include "door/startup.h"

LineHandoverHook Door32LineHook = nullptr;
void StartSession() {}
void SessionExitHandler() {}
void OpenSessionPort() {}
void ReleasePort() {}
void StartupStart() {}
