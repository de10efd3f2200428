/*
 * Defines the one session record and the saved exit handler.
 */
#include "base/session.h"

DoorSessionRecord DoorSession;
runtime::ExitHandler SavedExitProc = nullptr;
