# Host engine (sources): tests added by that part of the engine.
