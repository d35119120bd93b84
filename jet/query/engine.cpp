#include "jet/query/engine.h"

#include "jet/database.h"

namespace jet::query {

Engine::Engine(Database& db) : db_(&db) {}
Engine::~Engine() = default;

}  // namespace jet::query
