#include "startup/shellutils.h"
