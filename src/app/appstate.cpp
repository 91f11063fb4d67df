#include "app/appstate.h"

#include "app/folderwatcher.h"
#include "app/notifier.h"
#include "app/reconnector.h"

namespace tolvex {

AppState::AppState(Services services)
    : services(services), settings(services.registry, services.protection)
{
}

AppState::~AppState() = default;

} // namespace tolvex
