// The program's own arguments, as ParamCount and ParamStr gave them: the
// door's slash options, split at blanks, without the program name.
#pragma once

#include <string>
#include <vector>

namespace runtime {

void SetProgramArguments(std::vector<std::string> args);
int ParamCount();
// 1-based; an index out of range gives an empty text.
std::string ParamStr(int i);

}  // namespace runtime
