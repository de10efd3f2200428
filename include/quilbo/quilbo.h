// The Quilbo door kit: everything a door includes.
#pragma once

#include "quilbo/door.h"
#include "quilbo/input.h"
#include "quilbo/output.h"
#include "quilbo/stream.h"
#include "quilbo/text.h"
#include "quilbo/version.h"
