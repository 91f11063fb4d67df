// The run state is header-only for now; this keeps the library buildable.
#include "app/appstate.h"
