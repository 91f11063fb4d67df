#include "common/fileutils.h"
