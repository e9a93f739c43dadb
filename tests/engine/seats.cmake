# Host engine (seats): tests added by that part of the engine.
