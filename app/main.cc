// The quilbo program: the tagline door on the door kit. RunDoor wires it to
// this Linux machine (host options, DOS paths, signals, the caller's line,
// the sysop's terminal, the console for quilbo-spy), builds the emulated PC
// and runs the tagline flow through the exit chain.
#include "quilbo/door.h"
#include "tagline/tagline.h"

int main(int argc, char** argv) {
  quilbo::DoorProgram door;
  door.title = "Quilbo!";
  door.description = "Shows Commical Taglines To The User At They're Expense";
  door.program_name = "quilbo";
  door.summary =
      "Runs the Quilbo tagline door for one caller. The door's own options\n"
      "(/L local logon, /N node, /P drop-file path, /M control-file suffix,\n"
      "/? their help screen, ...) pass through as they are.\n";
  door.main_block = RunTaglineDoor;
  return quilbo::RunDoor(argc, argv, door);
}
