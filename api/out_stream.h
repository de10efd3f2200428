// The door output stream's two moments in a session, for the face's own
// calls: its start (nothing held from an earlier session) and its end
// (what is held goes out before the door ends).
#pragma once

namespace quilbo {

void StartOutStream();
void FlushOutStream();

}  // namespace quilbo
