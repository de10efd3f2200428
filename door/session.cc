/*
 * Holds the session state the door's units share.
 */
#include "door/session.h"

DoorSessionRecord DoorSession;
// StartSession saves the earlier handler here; SessionExitHandler reinstates it.
runtime::ExitHandler SavedExitProc = nullptr;
