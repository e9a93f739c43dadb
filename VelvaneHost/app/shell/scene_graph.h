#pragma once
// The windows' scene graph, chosen at start-up (startup_rules.h chooseSceneGraph): the
// software scene graph where OpenGL is a software rasteriser or cannot be made, else Qt's own
// choice. The environment's QT_QUICK_BACKEND and QSG_RHI_BACKEND are kept as they are.
//
// GUI thread. applySceneGraph() runs after the QGuiApplication exists and before the first
// window is made (the scene graph cannot change afterwards).

#include "app/shell/startup_rules.h"

namespace velvane::app {

// Asks OpenGL for its renderer (a context of its own on an offscreen surface, made and dropped
// here), applies the choice and returns it with its day-log line.
SceneGraphChoice applySceneGraph();

}  // namespace velvane::app
