// Start values of every unit, set in the order the program starts them: the
// local screen, the UART driver's port slots, the port front, the
// multitasker probe. The program calls it once; every test session calls it
// so that any number of sessions can run in one process.
#pragma once

void StartUnits();
