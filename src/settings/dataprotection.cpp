#include "settings/dataprotection.h"
