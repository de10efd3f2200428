#include "tagline/tagline.h"

void RunTaglineDoor() {}
