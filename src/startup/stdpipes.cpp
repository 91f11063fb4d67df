#include "startup/stdpipes.h"
