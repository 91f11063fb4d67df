#include "settings/hive.h"
