# Host engine (crowd): tests added by that part of the engine.
