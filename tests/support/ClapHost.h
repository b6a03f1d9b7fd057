// The CLAP test host lives with the other test hosts (the hostile host drives it too).
#pragma once

#include "tools/testhost/ClapHost.h"
