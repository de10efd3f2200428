// The program's own arguments, as ParamCount and ParamStr gave them: the
// door's slash options, split at blanks, and apart from them the name the
// program was started by.
#pragma once

#include <string>
#include <vector>

namespace runtime {

void SetProgramArguments(std::vector<std::string> args, std::string program = {});
int ParamCount();
// 1-based; 0 gives the program's name as it was started (empty when not
// known), an index out of range an empty text.
std::string ParamStr(int i);

}  // namespace runtime
