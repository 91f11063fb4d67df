#include "startup/comutils.h"
