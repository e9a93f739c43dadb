/*
 * Decides whether the windows are drawn by Qt's software scene graph. A backend named in the
 * environment settles it without touching OpenGL; otherwise a throwaway context is probed. What
 * the probe learns goes to chooseSceneGraph, and a software verdict alone changes Qt's setting.
 */
#include "app/shell/scene_graph.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QtGlobal>

#include <string>

namespace velvane::app {
namespace {

// "NAME=value" of the first of Qt's scene-graph variables that is set, else empty.
std::string configuredSceneGraph() {
    for (const char* name : {"QT_QUICK_BACKEND", "QSG_RHI_BACKEND"}) {
        if (qEnvironmentVariableIsSet(name)) return std::string(name) + "=" + qEnvironmentVariable(name).toStdString();
    }
    return {};
}

}  // namespace

SceneGraphChoice applySceneGraph() {
    const std::string configured = configuredSceneGraph();
    bool openGL = false;
    std::string renderer;
    if (configured.empty()) {
        QOpenGLContext context;
        openGL = context.create();
        QOffscreenSurface surface;
        // The surface takes the format the context really got, because makeCurrent needs the two
        // to be compatible.
        surface.setFormat(context.format());
        surface.create();
        if (openGL && context.makeCurrent(&surface)) {
            if (const auto* name = context.functions()->glGetString(GL_RENDERER)) {
                renderer = reinterpret_cast<const char*>(name);
            }
            // The surface, declared later, is destroyed before the context, so the context lets go
            // of it first.
            context.doneCurrent();
        }
    }
    SceneGraphChoice choice = chooseSceneGraph(configured, openGL, renderer);
    if (choice.graph == SceneGraph::software) QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    return choice;
}

}  // namespace velvane::app
