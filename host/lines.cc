#include "host/lines.h"

namespace host {

std::unique_ptr<Line> OpenLine(const Options&, std::string& error) {
  error = "caller lines are not available yet";
  return nullptr;
}

std::unique_ptr<Line> LineFromDescriptor(int, bool) { return nullptr; }

}  // namespace host
