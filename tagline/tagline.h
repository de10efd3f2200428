// The door's own main block: open the session, type out one tagline picked
// at random from TAGLINES.TAG, wait at the Enter prompt, say goodbye.
#pragma once

void RunTaglineDoor();
