#pragma once

// The action layouts are shared with the host's generator, so they live with the shared headers.
#include "pgm/h/ruroze_action_format.h"
