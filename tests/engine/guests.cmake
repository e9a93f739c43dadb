# Host engine (guests): tests added by that part of the engine.
