# Host engine (send): tests added by that part of the engine.
