/*
 * Forwards each call to the engine held by reference, which must outlive the port; state() hands
 * out the engine's own state, not a copy.
 */
#include "dj/page/dj_model_ports.h"

#include "dj/role/dj_engine.h"

namespace velvane::dj {

const DJEngineState& DJEnginePort::state() const { return engine_.state(); }
void DJEnginePort::addObserver(DJEngineObserver* observer) { engine_.addObserver(observer); }
void DJEnginePort::removeObserver(DJEngineObserver* observer) { engine_.removeObserver(observer); }
void DJEnginePort::start() { engine_.start(); }
void DJEnginePort::stop() { engine_.stop(); }

}  // namespace velvane::dj
