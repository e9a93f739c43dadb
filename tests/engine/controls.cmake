# Host engine (controls): tests added by that part of the engine.
